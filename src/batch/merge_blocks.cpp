#include "batch/merge_blocks.hpp"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run/probabilistic.hpp"
#include "batch/batch_plan.hpp"
#include "batch/failures.hpp"
#include "batch/outputs_basis.hpp"
#include "batch/record.hpp"
#include "batch/report_run.hpp"
#include "batch/shard_blocks.hpp"
#include "batch/staging.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "system/process.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

// An analysis whose blocks are ready to merge.
struct Merge {
  AnalysisPair pair;
  RunOptions run;     // the options of the run that wrote the blocks
  RecordBasis basis;  // of the merged outputs
  BatchStamp batch = 0;  // the batch the blocks are of, which the merged outputs are of too
  std::size_t evaluations = 0;
  std::vector<BatchUnit> units;
};

// One split of an analysis: ready to merge, already merged, or what is
// wrong with it.
struct Examined {
  std::optional<Merge> merge;
  bool merged = false;
  std::string problem;
};

// What examining the splits takes.
struct MergeContext {
  const RunOptions& opt;
  const Inputs& inputs;
  const ProbabilisticInputs& prob;
  std::map<std::string, AnalysisPair> by_file_id;  // every analysis of the tables now
  std::string where;                               // the blocks' folder, as messages name it
};

// Numbers as a reader lists them: "3", "1 and 2", "1, 2 and 4".
std::string count_list(const std::vector<std::size_t>& ns) {
  std::string out;
  for (std::size_t k = 0; k < ns.size(); ++k)
    out += (k == 0 ? "" : k + 1 == ns.size() ? " and " : ", ") + std::to_string(ns[k]);
  return out;
}

// When a batch began, in UTC to the second ("2026-12-17 15:40:32 UTC");
// "an unknown time" for records that do not say.
std::string stamp_text(BatchStamp b) {
  if (b == 0) return "an unknown time";
  const std::time_t t = static_cast<std::time_t>(b / 1000000000ULL);
  std::tm tm{};
  char buf[32];
  if (!::gmtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
    return "an unknown time";
  return buf;
}

// A split's newest block record: the batch the split belongs to.
BatchStamp newest_of(const SplitAnalysis& s) {
  BatchStamp b = 0;
  for (const auto& k : s.batches)
    if (k) b = std::max(b, *k);
  return b;
}

// The blocks that cannot be merged, by what is wrong with them, as the
// console says it: "block 2 is missing from ...; blocks 1 and 3 are ...".
std::string faults_text(const std::map<RecordFault, std::vector<std::size_t>>& faults,
                        const std::string& where) {
  std::string what;
  for (const auto& [fault, blocks] : faults) {
    const char* state = fault == RecordFault::Missing      ? "missing from " :
                        fault == RecordFault::Changed      ? "changed since they were written (damaged or replaced) in " :
                        fault == RecordFault::OtherBatch   ? "of an earlier batch in " :
                                                             "computed from other tables or options than the current ones in ";
    std::string state_text = state;
    if (blocks.size() == 1) {
      // "changed since they were written" reads "it was" for one block.
      const std::size_t they = state_text.find("they were");
      if (they != std::string::npos) state_text.replace(they, 9, "it was");
    }
    what += (what.empty() ? "" : "; ") + std::string(blocks.size() == 1 ? "block " : "blocks ") +
            count_list(blocks) + (blocks.size() == 1 ? " is " : " are ") + state_text + where;
  }
  return what;
}

// The blocks of split `s` of the batch begun at `batch`: whether they can
// be merged into the analysis' outputs, under the options of the run that
// wrote them.
Examined examine(const MergeContext& c, const SplitAnalysis& s, BatchStamp batch) {
  Examined x;
  const auto it = c.by_file_id.find(s.file_id);
  if (it == c.by_file_id.end()) {
    x.problem = "blocks of its iterations are in " + c.where +
                ", but tbl_Saved_Analyses has no such analysis now; they are not merged";
    return x;
  }
  // A block of the batch gives the run's options.
  const RecordBasis* recorded = nullptr;
  for (std::size_t k = 0; k < s.recorded.size(); ++k)
    if (s.recorded[k] && s.batches[k] == batch && !recorded) recorded = &*s.recorded[k];
  std::optional<RunOptions> run;
  if (recorded) run = options_of_basis(c.opt, *recorded);
  const std::size_t n = recorded ? block_evaluations(*recorded) : 0;
  if (!run || n == 0) {
    x.problem = "the blocks of its iterations in " + c.where +
                " were written by another version of the program, or their records cannot be "
                "read; run the batch's shards again";
    return x;
  }
  const bool two_d = analysis_settings(c.prob, run->sampling, it->second.a_id).outer > 0;
  const RecordBasis basis = outputs_basis(
      *run, c.inputs, c.prob, two_d ? BasisKind::TwoDimensional : BasisKind::Probabilistic);
  Merge m{it->second, *run, basis, batch, n, {}};
  const auto ranges = block_ranges(n, s.blocks);
  // The blocks that cannot be merged, by what is wrong with them.
  std::map<RecordFault, std::vector<std::size_t>> faults;
  for (std::size_t k = 0; k < s.blocks; ++k) {
    const BatchUnit u{0, k + 1, s.blocks, ranges[k].first, ranges[k].second};
    m.units.push_back(u);
    const RecordFault f =
        check_block(c.opt.outputs, s.file_id, u, block_basis(m.basis, u, n), batch).fault;
    if (f != RecordFault::None)
      faults[f == RecordFault::NoRecord ? RecordFault::Missing : f].push_back(k + 1);
  }
  // Merged by an earlier --finish that stopped before removing them.
  x.merged = recorded_batch(c.opt.outputs, s.file_id) == batch &&
             outputs_complete(*run, c.inputs, m.pair.a_id, true, m.basis);
  if (faults.empty()) {
    x.merge = std::move(m);
    return x;
  }
  x.problem = "its iterations were split into " + std::to_string(s.blocks) + " blocks, and " +
              faults_text(faults, c.where) +
              "; run the shards of the batch again with --resume (only what is missing or "
              "damaged runs), then --finish";
  return x;
}

// The merges to run, and how many analyses cannot be merged (said on
// stderr).
struct MergePlan {
  std::vector<Merge> merges;
  std::size_t problems = 0;
};

// An analysis' splits together (a batch run again with another number of
// shards leaves the blocks of both): only the newest batch's blocks are
// merged, and never over outputs of a batch newer than they are; older
// blocks go, with a note.
MergePlan plan_merges(const MergeContext& c, const std::vector<SplitAnalysis>& splits) {
  const std::filesystem::path& outputs = c.opt.outputs;
  MergePlan plan;
  for (std::size_t a = 0, b = 0; a < splits.size(); a = b) {
    while (b < splits.size() && splits[b].file_id == splits[a].file_id) ++b;
    const std::string& file_id = splits[a].file_id;
    const std::string who = "Analysis " + file_id + ": ";
    std::size_t newest = a;
    for (std::size_t k = a; k < b; ++k)
      if (newest_of(splits[k]) > newest_of(splits[newest])) newest = k;
    const BatchStamp batch = newest_of(splits[newest]);
    const std::optional<BatchStamp> outputs_batch = recorded_batch(outputs, file_id);
    if (outputs_batch && *outputs_batch > batch) {
      for (std::size_t k = a; k < b; ++k) remove_blocks(outputs, file_id, splits[k].blocks);
      error_line(who + "note: the blocks of its iterations in " + c.where + " (of a batch begun " +
                 stamp_text(batch) + ") are older than its outputs there (of " +
                 stamp_text(*outputs_batch) + "); they were removed, not merged");
      continue;
    }
    for (std::size_t k = a; k < b; ++k)
      if (k != newest) {
        remove_blocks(outputs, file_id, splits[k].blocks);
        error_line(who + "note: the blocks of its iterations split into " +
                   std::to_string(splits[k].blocks) + " by an earlier batch (begun " +
                   stamp_text(newest_of(splits[k])) + ") were removed; those of the newest (" +
                   std::to_string(splits[newest].blocks) + " blocks, begun " +
                   stamp_text(batch) + ") count");
      }
    Examined x = examine(c, splits[newest], batch);
    if (x.merged) {
      remove_blocks(outputs, file_id, splits[newest].blocks);
    } else if (x.merge) {
      plan.merges.push_back(std::move(*x.merge));
    } else {
      error_line(who + x.problem);
      ++plan.problems;
    }
  }
  return plan;
}

// One worker per merge, opt.jobs at once. `problems`: the analyses that
// failed already.
MergeOutcome run_merges(const MergeContext& c, const std::vector<Merge>& merges,
                        std::size_t problems) {
  const std::filesystem::path& outputs = c.opt.outputs;
  std::optional<ReportRun> pages;
  for (const Merge& m : merges)
    if (m.run.report && !pages) pages.emplace(outputs, merges.size());
  SharedSlots messages(merges.size(), kFailureMessageBytes);
  auto task = [&](std::size_t i) -> int {
    const Merge& m = merges[i];
    const std::string file_id = id_text(m.pair.a_id);
    ::unlink((outputs / record_name(file_id)).c_str());
    const std::optional<std::string> failed = make_staged(
        outputs, file_id, m.basis, m.batch, [&](const std::filesystem::path& stage, ResultTable& cover) {
          std::vector<IterationBlock> blocks;
          for (const BatchUnit& u : m.units) blocks.push_back(merged_block(outputs, file_id, u));
          duv_probabilistic(c.inputs, c.prob, stage, m.pair.root_a_id, m.pair.a_id, m.run.series,
                            m.run.sampling, m.run.report ? &pages->context() : nullptr, &cover,
                            &blocks);
        });
    if (!failed) {
      remove_blocks(outputs, file_id, m.units.size());
      return 0;
    }
    const std::string why = "merging the blocks of its iterations: " + *failed;
    messages.put(i, why);
    error_line("Analysis " + console_id(c.inputs, m.pair.a_id) + ": " + why);
    return 1;
  };
  auto ended = [&](const WorkerExit& e) {
    if (e.ok() || !messages.get(e.index).empty()) {
      if (!e.ok()) ++problems;
      return;
    }
    ++problems;
    remove_temps_of(outputs, e.pid);
    remove_temps_of(outputs / kRecordsFolder, e.pid);
    error_line("Analysis " + console_id(c.inputs, merges[e.index].pair.a_id) +
               ": merging the blocks of its iterations: " +
               worker_end_text(e, {.worker = "the worker", .not_run = false, .incomplete = false}));
  };
  WorkerOptions workers;
  workers.jobs = c.opt.jobs;
  if (!run_workers(merges.size(), workers, task, ended)) {
    error_line("duv_runner_multi: interrupted; analyses not merged have no results");
    return {problems, true};
  }
  return {problems, false};
}

}  // namespace

MergeOutcome merge_blocks(const RunOptions& opt, Inputs& inputs) {
  const std::vector<SplitAnalysis> splits = split_analyses(opt.outputs);
  if (splits.empty()) return {};
  const std::string where = (opt.outputs / kBlocksFolder).string();
  ProbabilisticInputs prob;
  try {
    std::vector<std::string> notes;
    prob = read_probabilistic_inputs(opt.inputs, inputs, notes);
  } catch (const Error& e) {
    error_line("duv_runner_multi: the blocks of iterations in " + where +
               " are not merged: " + e.what());
    return {splits.size(), false};
  }
  MergeContext c{opt, inputs, prob, {}, where};
  for (const AnalysisPair& p : process_aids(inputs, all_root_ids(inputs)))
    c.by_file_id.emplace(id_text(p.a_id), p);
  const MergePlan plan = plan_merges(c, splits);
  return run_merges(c, plan.merges, plan.problems);
}

}  // namespace duv
