/*
 * Shared steps of the commands, called around the workers: the closing run-time line, warnings on
 * stderr before the first worker (text cells needing mending, unlikely values), a check for the
 * assessments table, assembling the assessment step's options, and writing the report index.
 * Warnings are gathered per table and printed only at the end, so they appear together. Both of
 * the steps that can fail here catch duv::Error. One reports it as false with a line on stderr.
 * The other falls back to counting every member as sampled.
 */
#include "batch/commands.hpp"

#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "input/assessments.hpp"
#include "input/plausibility.hpp"
#include "run/outputs.hpp"
#include "batch/outputs_basis.hpp"
#include "system/console.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

// Which analyses have distribution rows now, for the assessments (a member
// without any counts as fixed in their iterations); the table is read here
// when the run itself did not need it. A table that cannot be read leaves
// every member counted as sampled.
std::function<bool(double)> sampled_analyses(const RunOptions& opt,
                                             const ProbabilisticInputs& prob) {
  // With iterations the run has already read the uncertainty tables into `prob`. The lambda holds
  // `prob` by reference, so `prob` must outlive every copy of the returned function.
  if (opt.sampling.iterations > 0)
    return [&prob](double a_id) { return has_uncertainty(prob.tables, a_id); };
  // The shared_ptr keeps the tables read here alive inside each copy of the returned function,
  // after this call has returned.
  auto tables = std::make_shared<UncertaintyTables>();
  try {
    std::vector<std::string> notes;
    *tables = read_probabilistic_inputs(opt.inputs, notes).tables;
  } catch (const Error&) {
    // Only duv::Error is caught, and the notes of the read are dropped. Any other exception leaves
    // this function.
    return [](double) { return true; };
  }
  return [tables](double a_id) { return has_uncertainty(*tables, a_id); };
}

}  // namespace

void print_run_time(Clock::time_point start) {
  // A steady clock, so a change of the wall clock during the run does not skew the time shown.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  print_line("Time to run analysis in seconds =  " + number_text(round_decimal(seconds, 3)));
}

void warn_text_flaws(const Inputs& inputs, const UncertaintyTables* uncertainty,
                     const std::filesystem::path& dir) {
  // Flaws from all tables are collected first, then written together, each with the same warning
  // prefix.
  std::vector<std::string> lines;
  for (const Table* t : {&inputs.tbl_Analysis_Activity, &inputs.tbl_Analysis_Receptors,
                         &inputs.tbl_Default_Product_Models_SVOC, &inputs.tbl_Saved_Analyses,
                         &inputs.tbl_Analysis_Activity_InUse})
    for (std::string& l : text_flaw_lines(*t)) lines.push_back(std::move(l));
  // Null when the run takes no iterations. Each uncertainty table is optional and checked only
  // when it was read.
  if (uncertainty)
    for (const std::optional<Table>* t : {&uncertainty->distributions, &uncertainty->correlations})
      if (*t)
        for (std::string& l : text_flaw_lines(**t)) lines.push_back(std::move(l));
  for (std::string& l : assessment_text_flaws(dir)) lines.push_back(std::move(l));
  for (const std::string& l : lines) error_line("duv_runner_multi: warning: " + l);
}

void warn_implausible(const Inputs& inputs, const std::vector<AnalysisPair>& pairs) {
  // A pair list can name one analysis more than once. `seen` warns for each analysis id only on
  // its first pair, and analyses without rows are skipped.
  std::set<double> seen;
  for (const AnalysisPair& p : pairs) {
    if (!seen.insert(p.a_id).second || analysis_rows(inputs, p.a_id).empty()) continue;
    // Resolved with its problems listed rather than thrown: the worker
    // reports those; a value refused there (a percentage for a fraction)
    // still gets its likely slip named here.
    std::vector<std::string> problems;
    const std::optional<Analysis> an = resolve_analysis(inputs, p.root_a_id, p.a_id, problems);
    // An analysis too broken to resolve yields none and gets no plausibility warnings here.
    if (!an) continue;
    for (const std::string& w : plausibility_warnings(inputs, *an))
      error_line("Analysis " + an->console_id + ": warning: " + w);
  }
}

bool has_assessments(const std::filesystem::path& inputs) {
  std::error_code ec;
  // An error while checking counts as the table being present, not absent.
  return std::filesystem::exists(inputs / (std::string(kAssessmentsTable) + ".csv"), ec) || ec;
}

AssessmentRunOptions assessment_options(const RunOptions& opt, const RecordBasis& deterministic,
                                        const ProbabilisticInputs& prob, const ReportRun* report,
                                        std::vector<AssessmentIndexRow>* listed) {
  AssessmentRunOptions a;
  a.inputs = opt.inputs;
  a.outputs = opt.outputs;
  a.current = assessment_basis(deterministic);
  a.current_probabilistic = distribution_digests(opt.inputs);
  a.sampled = sampled_analyses(opt, prob);
  // The report fields are filled only with a report. `listed` is stored as a pointer, so it must
  // outlive the options.
  if (report) {
    a.report = true;
    a.report_context = report->context();
    a.listed = listed;
  }
  return a;
}

bool write_report_index(const ReportRun& report, const Inputs& inputs,
                        const std::vector<ReportIndexEntry>& entries, bool interrupted,
                        const std::filesystem::path& inputs_folder,
                        const std::vector<AssessmentIndexRow>& assessments) {
  // Only duv::Error turns into false. Anything else thrown by write_index reaches the caller.
  try {
    report.write_index(inputs, entries, interrupted, newest_input_time(inputs_folder),
                       assessments);
    return true;
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: report index not written: ") + e.what());
    return false;
  }
}

}  // namespace duv
