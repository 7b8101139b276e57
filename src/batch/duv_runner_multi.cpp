#include "batch/duv_runner_multi.hpp"

#include <memory>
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
#include "batch/results_db.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

// The assessments whose members are complete now (or failed in this run).
// Returns the number of problems.
std::size_t run_batch_assessments(const RunOptions& opt, const BatchPlan& plan,
                                  const WorkersOutcome& ran, const ReportRun* report,
                                  std::vector<AssessmentIndexRow>& listed, ResultsDb* db) {
  AssessmentRunOptions a =
      assessment_options(opt, plan.bases.deterministic, plan.read.prob, report, &listed);
  if (db) a.sheets = [db](double id, const std::vector<WorkbookSheet>& s) { db->assessment(id, s); };
  for (const AnalysisPair& p : plan.read.pairs()) a.batch.insert(p.a_id);
  const std::vector<BatchUnit>& members = plan.shard.members;
  for (std::size_t k = 0; k < members.size(); ++k)
    if (ran.rows[k].status == RunStatus::Failed)
      a.failed.emplace(plan.read.pairs()[members[k].analysis].a_id,
                       ran.said_above[k] ? std::string("see its line above") : ran.rows[k].message);
  return run_assessments(plan.read.inputs, a);
}

// The run's results database, told of the members about to run (pending)
// and of those --resume keeps (put in from their rows where it lacks
// them); then, through the returned function, of each member that ends.
// Blocks of iterations shared with other shards are --finish's.
struct RunDb {
  std::unique_ptr<ResultsDb> db;
  std::vector<DbAnalysis> analyses;  // per member of the plan
  MemberEnded ended;                 // refers to db, which stays where it is
};
std::optional<RunDb> open_run_db(const RunOptions& opt, const BatchPlan& plan) {
  RunDb r;
  r.db = open_results_db(shard_db_path(opt.results_db, opt.shard.index, opt.shard.count));
  if (!r.db) return std::nullopt;
  const std::vector<BatchUnit>& members = plan.shard.members;
  for (const BatchUnit& m : members)
    r.analyses.push_back(db_analysis(plan.read.inputs, plan.read.pairs()[m.analysis]));
  std::vector<bool> runs(members.size(), false);
  std::vector<DbAnalysis> starting;
  for (std::size_t k : plan.pending.to_run) {
    runs[k] = true;
    if (members[k].block <= 1) starting.push_back(r.analyses[k]);
  }
  r.db->starting(starting);
  for (std::size_t k = 0; k < members.size(); ++k)
    if (!runs[k] && members[k].block == 0) r.db->keep(r.analyses[k], opt.outputs);
  r.ended = [db = r.db.get(), analyses = r.analyses, outputs = opt.outputs,
              members = &members](std::size_t k, const ManifestRow& row) {
    if ((*members)[k].block > 0) return;
    if (row.status == RunStatus::Done)
      db->done(analyses[k], outputs, row.seconds);
    else
      db->failed(analyses[k], row.message, row.seconds);
  };
  return r;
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
  std::optional<RunDb> db;
  if (!opt.results_db.empty()) {
    db = open_run_db(opt, plan);
    if (!db) return 2;
  }
  const std::optional<WorkersOutcome> ran =
      run_members(opt, plan, !opt.manifest.empty() || assessments || db,
                  report ? &*report : nullptr, db ? db->ended : MemberEnded());
  if (!ran) return 2;

  std::vector<AssessmentIndexRow> listed;
  const std::size_t assessment_problems =
      ran->completed && assessments
          ? run_batch_assessments(opt, plan, *ran, report ? &*report : nullptr, listed,
                                  db ? db->db.get() : nullptr)
          : 0;
  const bool db_failed = db && db->db->problems() > 0;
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
  return manifest_failed || index_failed || mark_failed || assessment_problems || db_failed ? 1
                                                                                           : 0;
}

int duv_runner_multi(const RunOptions& opt) {
  if (opt.finish) return finish_command(opt);
  if (opt.check) return check_command(opt);
  if (opt.explaining) return explain_command(opt);
  return run_command(opt);
}

}  // namespace duv
