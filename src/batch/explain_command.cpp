// --explain: how each cover dose of one analysis came about, from the dose
// models' own computation (run/evaluate.hpp evaluate_traced), on stdout.
// Nothing is written.
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "input/check.hpp"
#include "input/process_aids.hpp"
#include "results/explanation.hpp"
#include "run/evaluate.hpp"
#include "batch/commands.hpp"
#include "system/console.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {

int explain_command(const RunOptions& opt) {
  const std::string tool = "duv_runner_multi: ";
  Inputs inputs;
  try {
    inputs = read_inputs(opt.inputs);
  } catch (const Error& e) {
    error_line(tool + e.what());
    return 2;
  }
  const double a_id = opt.explain;
  const std::string id = id_text(a_id);
  try {
    // The root's analyses as a run expands them; the one asked for among them.
    const std::int64_t root = static_cast<std::int64_t>(std::trunc(a_id));
    std::vector<AnalysisPair> pairs;
    for (const AnalysisPair& p : process_aids(inputs, {root}))
      if (p.a_id == a_id) pairs.push_back(p);
    if (pairs.empty()) {
      error_line(tool + "--explain " + id + ": tbl_Saved_Analyses has no analysis " + id);
      return 1;
    }
    // The problems --check would list, in its words: the first of them.
    const CheckFindings found = check_analyses(inputs, pairs, {}, {},
                                               [](const Analysis& an) { check_model_inputs(an); });
    const CheckedAnalysis& c = found.analyses.front();
    if (!c.problems.empty()) {
      const std::size_t more = c.problems.size() - 1;
      error_line(tool + "Analysis " + c.console_id + ": " + c.problems.front() +
                 (more ? " (and " + std::to_string(more) + " more; --check lists them)" : ""));
      return 1;
    }
    const Analysis an = resolve_analysis(inputs, pairs.front().root_a_id, a_id);
    const Evaluation traced = evaluate_traced(an);
    std::optional<std::size_t> group;
    if (!opt.explain_age_group.empty()) group = age_group_named(opt.explain_age_group);
    std::string text =
        explanation_text(explain(an, traced.traces, traced.results, group));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    print_line(text);
  } catch (const Error& e) {
    error_line(tool + "Analysis " + id + ": " + e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    error_line(tool + "Analysis " + id + ": out of memory");
    return 1;
  }
  return 0;
}

}  // namespace duv
