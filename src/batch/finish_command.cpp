// --finish: the steps that need every shard's results, from the outputs
// folder: the merge of the probabilistic analyses split over shards, the
// assessments, and the report's index of every analysis with a page there.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "report/pages.hpp"
#include "batch/batch_plan.hpp"
#include "batch/commands.hpp"
#include "batch/merge_blocks.hpp"
#include "batch/outputs_basis.hpp"
#include "batch/results_db.hpp"
#include "batch/shard_blocks.hpp"
#include "system/console.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

// The tables, once the outputs folder is known to be the one the shards
// wrote into: it holds their records (or blocks). Any other is a mistake,
// into which nothing is written. None (said on stderr) when either fails.
std::optional<Inputs> read_finish_inputs(const RunOptions& opt) {
  try {
    Inputs inputs = read_inputs(opt.inputs);
    std::error_code ec;
    if (!std::filesystem::is_directory(opt.outputs, ec))
      throw Error("the outputs folder " + opt.outputs.string() +
                  " does not exist; --finish works on the folder the shards wrote into "
                  "(give it with --outputs)");
    if (!std::filesystem::is_directory(opt.outputs / kRecordsFolder, ec) &&
        !std::filesystem::is_directory(opt.outputs / kBlocksFolder, ec))
      throw Error("the outputs folder " + opt.outputs.string() +
                  " holds no results of a run of this program (no " + kRecordsFolder +
                  "); --finish works on the folder the shards wrote into (give it with "
                  "--outputs)");
    return inputs;
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return std::nullopt;
  }
}

// Every analysis of the tables with a page in the outputs folder, as
// another run's.
std::vector<ReportIndexEntry> pages_there(const RunOptions& opt, Inputs& inputs) {
  std::vector<ReportIndexEntry> entries;
  std::set<double> seen;
  for (const AnalysisPair& p : process_aids(inputs, all_root_ids(inputs))) {
    std::error_code ec;
    if (!seen.insert(p.a_id).second ||
        !std::filesystem::exists(opt.outputs / report_page_name(id_text(p.a_id)), ec))
      continue;
    entries.push_back({p, ReportIndexEntry::Source::Elsewhere, 0});
  }
  return entries;
}

}  // namespace

int finish_command(const RunOptions& opt) {
  const Clock::time_point start = Clock::now();
  // Nothing is written into the outputs folder but what the steps write:
  // with neither assessments nor a report, the folder is left as it is.
  std::optional<Inputs> inputs = read_finish_inputs(opt);
  if (!inputs) return 2;
  warn_text_flaws(*inputs, nullptr, opt.inputs);
  const MergeOutcome merged = merge_blocks(opt, *inputs);
  if (merged.interrupted) {
    // As a run stopped: the steps after the merge are not taken.
    print_run_time(start);
    return 130;
  }
  std::unique_ptr<ResultsDb> db;
  if (!opt.results_db.empty()) {
    db = merge_shard_dbs(opt.results_db, opt.outputs, *inputs);
    if (!db) return 2;
  }
  std::optional<ReportRun> report;
  if (opt.report) report.emplace(opt.outputs, 0);
  // --finish runs no iterations and reads no uncertainty table for them:
  // the assessments read the members' records (and with --iterations
  // given, count no member as sampled).
  const ProbabilisticInputs no_tables;
  std::vector<AssessmentIndexRow> listed;
  AssessmentRunOptions a = assessment_options(
      opt, outputs_basis(opt, *inputs, no_tables, BasisKind::Deterministic), no_tables,
      report ? &*report : nullptr, &listed);
  a.finish = true;
  if (db) a.sheets = [&db](double id, const std::vector<WorkbookSheet>& s) { db->assessment(id, s); };
  const std::size_t problems = run_assessments(*inputs, a);
  const bool index_failed =
      report &&
      !write_report_index(*report, *inputs, pages_there(opt, *inputs), false, opt.inputs, listed);
  print_run_time(start);
  return problems || merged.problems || index_failed || (db && db->problems()) ? 1 : 0;
}

}  // namespace duv
