// --check: every table read and every analysis of the list resolved, its
// problems listed, nothing run and no file written.
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "input/assessments.hpp"
#include "input/check.hpp"
#include "input/process_aids.hpp"
#include "run/evaluate.hpp"
#include "run/probabilistic.hpp"
#include "batch/batch_plan.hpp"
#include "batch/commands.hpp"
#include "system/console.hpp"
#include "formats/csv.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

// What --check reads: every table, and the analyses of the list.
struct CheckRead {
  Inputs inputs;
  UncertaintyTables uncertainty;
  AssessmentTables assessments;
  std::vector<AnalysisPair> pairs;
};

// None (said on stderr) when a table cannot be used.
std::optional<CheckRead> read_for_check(const RunOptions& opt) {
  CheckRead r;
  try {
    r.inputs = read_inputs(opt.inputs);
    std::vector<std::string> notes;
    r.uncertainty = read_probabilistic_inputs(opt.inputs, notes).tables;
    for (const std::string& n : notes) print_line(n);
    const std::string members(kAssessmentsTable), refs(kReferenceValuesTable);
    for (auto [name, table] : {std::pair{&members, &r.assessments.assessments},
                               std::pair{&refs, &r.assessments.reference_values}}) {
      const std::filesystem::path file = opt.inputs / (*name + ".csv");
      std::error_code ec;
      if (std::filesystem::exists(file, ec) || ec) *table = read_csv(file, *name);
      // A table without one of its columns forms no assessment at all.
      if (*table) require_columns(**table);
    }
    r.pairs = resolve_ids(r.inputs, opt).pairs;
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    error_line("duv_runner_multi: out of memory reading the tables");
    return std::nullopt;
  }
  return r;
}

// The findings on stdout, and the summary line. Returns the exit status.
int print_findings(const CheckFindings& f) {
  std::size_t failing = 0, problems = 0, warnings = f.warnings.size();
  for (const CheckedAnalysis& a : f.analyses) {
    for (const std::string& p : a.problems) print_line("Analysis " + a.console_id + ": " + p);
    for (const std::string& w : a.warnings)
      print_line("Analysis " + a.console_id + ": warning: " + w);
    failing += a.problems.empty() ? 0 : 1;
    problems += a.problems.size();
    warnings += a.warnings.size();
  }
  for (const std::string& p : f.problems) print_line(p);
  for (const std::string& w : f.warnings) print_line("warning: " + w);
  auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string summary = "check: " + count(f.analyses.size(), "analysis", "analyses") + ", " +
                        std::to_string(failing) + " with problems";
  if (problems) summary += " (" + count(problems, "problem", "problems") + ")";
  if (!f.problems.empty())
    summary += ", " + count(f.problems.size(), "problem", "problems") + " of the assessments";
  summary += ", " + count(warnings, "warning", "warnings");
  print_line(summary);
  return problems || !f.problems.empty() ? 1 : 0;
}

}  // namespace

int check_command(const RunOptions& opt) {
  const std::optional<CheckRead> read = read_for_check(opt);
  if (!read) return 2;
  // The models' own checks of their inputs, as the run makes them before
  // computing.
  return print_findings(check_analyses(read->inputs, read->pairs, read->uncertainty,
                                       read->assessments,
                                       [](const Analysis& an) { check_model_inputs(an); }));
}

}  // namespace duv
