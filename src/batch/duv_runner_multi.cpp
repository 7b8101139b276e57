#include "batch/duv_runner_multi.hpp"

#include <optional>
#include <string>
#include <vector>

#include "batch/assessment_run.hpp"
#include "batch/batch.hpp"
#include "batch/batch_plan.hpp"
#include "batch/batch_workers.hpp"
#include "batch/commands.hpp"
#include "batch/manifest.hpp"
#include "batch/report_run.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

// The assessments whose members are complete now (or failed in this run).
// Returns the number of problems.
std::size_t run_batch_assessments(const RunOptions& opt, const BatchPlan& plan,
                                  const WorkersOutcome& ran, const ReportRun* report,
                                  std::vector<AssessmentIndexRow>& listed) {
  AssessmentRunOptions a =
      assessment_options(opt, plan.bases.deterministic, plan.read.prob, report, &listed);
  for (const AnalysisPair& p : plan.read.pairs()) a.batch.insert(p.a_id);
  const std::vector<BatchUnit>& members = plan.shard.members;
  for (std::size_t k = 0; k < members.size(); ++k)
    if (ran.rows[k].status == RunStatus::Failed)
      a.failed.emplace(plan.read.pairs()[members[k].analysis].a_id,
                       ran.said_above[k] ? std::string("see its line above") : ran.rows[k].message);
  return run_assessments(plan.read.inputs, a);
}

// The report's index: every analysis of the batch, this process' own (run
// now, or kept from an earlier run by --resume) and those of the other
// shards. False when it could not be written.
bool write_batch_index(const RunOptions& opt, const BatchPlan& plan, const WorkersOutcome& ran,
                       const ReportRun& report, const std::vector<AssessmentIndexRow>& listed) {
  const std::vector<AnalysisPair>& pairs = plan.read.pairs();
  const std::vector<BatchUnit>& members = plan.shard.members;
  std::vector<int> position(pairs.size(), -1);  // in `members`
  // A split analysis' page comes from --finish: it counts as another's.
  for (std::size_t k = 0; k < members.size(); ++k)
    if (members[k].block == 0) position[members[k].analysis] = static_cast<int>(k);
  std::vector<int> task_of(members.size(), -1);
  for (std::size_t i = 0; i < plan.pending.to_run.size(); ++i)
    task_of[plan.pending.to_run[i]] = static_cast<int>(i);
  std::vector<ReportIndexEntry> entries;
  for (std::size_t n = 0; n < pairs.size(); ++n) {
    ReportIndexEntry e{pairs[n], ReportIndexEntry::Source::Elsewhere, 0};
    if (position[n] >= 0) {
      const int t = task_of[static_cast<std::size_t>(position[n])];
      e.source = t >= 0 ? ReportIndexEntry::Source::Run : ReportIndexEntry::Source::Kept;
      e.task = t >= 0 ? static_cast<std::size_t>(t) : 0;
    }
    entries.push_back(e);
  }
  return write_report_index(report, plan.read.inputs, entries, !ran.completed, opt.inputs,
                            listed);
}

// A shard run to its end says so, for a later batch in the folder to know
// this one finished. False when it could not.
bool mark_shard_end(const RunOptions& opt, const BatchPlan& plan) {
  try {
    mark_shard_done(opt.outputs, opt.shard, plan.bases.fingerprint, plan.bases.began);
    return true;
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: the shard's end not recorded: ") + e.what());
    return false;
  }
}

// False (said on stderr) when the manifest could not be written.
bool write_manifest(const RunOptions& opt, const std::vector<ManifestRow>& rows) {
  try {
    if (opt.manifest.has_parent_path()) ensure_dir(opt.manifest.parent_path());
    check_manifest_path(opt.manifest, opt.inputs, opt.outputs);
    write_file_atomic(opt.manifest, manifest_text(rows));
    return true;
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: the manifest: ") + e.what());
    return false;
  }
}

}  // namespace

int run_command(const RunOptions& opt) {
  const Clock::time_point start = Clock::now();
  std::optional<BatchRead> read = read_batch(opt);
  if (!read) return 2;
  warn_text_flaws(read->inputs, opt.sampling.iterations > 0 ? &read->prob.tables : nullptr,
                  opt.inputs);
  warn_implausible(read->inputs, read->pairs());
  BatchPlan plan{std::move(*read), {}, {}, {}};
  plan.shard = plan_shard(opt, plan.read);
  plan.bases = plan_bases(opt, plan.read);
  plan.pending = pending_units(opt, plan);
  if (opt.list) return list_pending(plan);
  const std::optional<BatchStamp> began = preflight(opt, plan);
  if (!began) return 2;
  plan.bases.began = *began;
  announce(opt, plan);

  // Failure messages come back from the workers for the manifest and the
  // assessments.
  const bool assessments = has_assessments(opt.inputs);
  std::optional<ReportRun> report;
  if (opt.report) report.emplace(opt.outputs, plan.pending.to_run.size());
  if (report && assessments) report->read_assessments(opt.inputs, plan.read.inputs.analysis_ids);
  const std::optional<WorkersOutcome> ran =
      run_members(opt, plan, !opt.manifest.empty() || assessments, report ? &*report : nullptr);
  if (!ran) return 2;

  std::vector<AssessmentIndexRow> listed;
  const std::size_t assessment_problems =
      ran->completed && assessments
          ? run_batch_assessments(opt, plan, *ran, report ? &*report : nullptr, listed)
          : 0;
  const bool index_failed = report && !write_batch_index(opt, plan, *ran, *report, listed);
  const bool mark_failed = ran->completed && opt.shard.count > 1 && !mark_shard_end(opt, plan);
  print_run_time(start);
  const bool manifest_failed = !opt.manifest.empty() && !write_manifest(opt, ran->rows);
  if (!ran->completed) {
    error_line("duv_runner_multi: interrupted; analyses not finished have no results");
    return 130;
  }
  if (ran->failed) {
    error_line("duv_runner_multi: " + std::to_string(ran->failed) + " of " +
               std::to_string(plan.pending.to_run.size()) + " analyses failed");
    return 1;
  }
  return manifest_failed || index_failed || mark_failed || assessment_problems ? 1 : 0;
}

int duv_runner_multi(const RunOptions& opt) {
  if (opt.finish) return finish_command(opt);
  if (opt.check) return check_command(opt);
  if (opt.explaining) return explain_command(opt);
  return run_command(opt);
}

}  // namespace duv
