#include "input/check.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <set>
#include <string_view>

#include "input/analysis.hpp"
#include "input/domains.hpp"
#include "input/plausibility.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/schema.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/records.hpp"

namespace duv {
namespace {

// The cell or row a problem names: its text up to the first ": "
// ("tbl_X line N, column C"). Two problems of one place are one problem.
std::string_view place_of(std::string_view problem) {
  const std::size_t at = problem.find(": ");
  return at == std::string_view::npos ? problem : problem.substr(0, at);
}

struct Problems {
  std::vector<std::string>& list;
  std::set<std::string> places;
  explicit Problems(std::vector<std::string>& l) : list(l) {}
  // Adds a problem unless one at its place is listed; says whether it did.
  bool add(std::string problem) {
    if (!places.insert(std::string(place_of(problem))).second) return false;
    list.push_back(std::move(problem));
    return true;
  }
  // Adds a problem of resolution: one of a cell once, any other (a missing
  // column, a missing row: the place is the table) each.
  void add_resolved(std::string problem) {
    const std::string_view place = place_of(problem);
    if (place.find(", column ") != std::string_view::npos) {
      add(std::move(problem));
      return;
    }
    places.insert(std::string(place));
    list.push_back(std::move(problem));
  }
};

// The rows of `t` whose Analysis_ID is a_id.
std::vector<std::size_t> rows_of(const Table& t, double a_id) {
  std::vector<std::size_t> out;
  if (!t.has("Analysis_ID")) return out;
  for (std::size_t r = 0; r < t.rows(); ++r) {
    double id;
    try {
      id = RowRef(t, r).num("Analysis_ID");
    } catch (const Error&) {
      continue;
    }
    if (id == a_id) out.push_back(r);
  }
  return out;
}

// The analysis' distribution rows, each alone (so that one bad row hides
// no other), then those that pass together with its correlations (a
// repeated parameter, a correlation's faults). A correlation of a
// parameter whose row is bad is left out: its row is the problem. A
// sampled parameter of the analysis row that none of the analysis' models
// reads (by the schema's readers) is a warning: its draws change nothing.
void check_uncertainty(const UncertaintyTables& tables, const Analysis& an, Problems& out,
                       std::vector<std::string>& warnings) {
  if (!tables.distributions) return;
  const Table& dt = *tables.distributions;
  std::vector<std::size_t> good;
  std::vector<std::string> failed;  // the Parameter cells of the bad rows
  for (std::size_t r : rows_of(dt, an.a_id)) {
    UncertaintyTables one;
    one.distributions = dt.select_rows(std::span(&r, 1));
    try {
      uncertainty_of(one, an);
      good.push_back(r);
    } catch (const Error& e) {
      out.add(e.what());
      failed.push_back(trimmed(RowRef(dt, r).text("Parameter")));
    }
  }
  UncertaintyTables rest;
  rest.distributions = dt.select_rows(good);
  if (tables.correlations) {
    const Table& ct = *tables.correlations;
    std::vector<std::size_t> kept;
    for (std::size_t r = 0; r < ct.rows(); ++r) {
      bool of_failed = false;
      for (const char* col : {"Parameter_A", "Parameter_B"}) {
        const std::string name = trimmed(RowRef(ct, r).text(col));
        for (const std::string& f : failed)
          of_failed = of_failed || (!f.empty() && name.starts_with(f) &&
                                    (name.size() == f.size() || name[f.size()] == '['));
      }
      if (!of_failed) kept.push_back(r);
    }
    rest.correlations = ct.select_rows(kept);
  }
  UncertaintySpec spec;
  try {
    spec = uncertainty_of(rest, an);
  } catch (const Error& e) {
    out.add(e.what());
    return;
  }
  const ReadContext ctx = read_context(an);
  for (const UncertainParam& q : spec.params) {
    if (q.table != ParamTable::SavedAnalyses) continue;  // every exposure factor is read
    const InputColumn* col = input_column(kSavedAnalysesTable, q.column);
    if (col && !column_read(*col, ctx))
      warnings.push_back(std::string(kDistributionsTable) + " line " + std::to_string(q.line) +
                         ": " + q.label +
                         " is sampled, but no model of this analysis reads it; its draws "
                         "change no result");
  }
}

CheckedAnalysis check_one(const Inputs& inputs, const AnalysisPair& p,
                          const UncertaintyTables& uncertainty, const ModelChecks& model_checks) {
  CheckedAnalysis c;
  c.a_id = p.a_id;
  c.console_id = console_id(inputs, p.a_id);
  Problems problems(c.problems);
  if (analysis_rows(inputs, p.a_id).empty()) {
    problems.add("no row in tbl_Saved_Analyses");
    return c;
  }
  // The run's own resolution, every problem listed; past a bad cell it
  // reads the cell as empty, so the faults behind it are found too.
  std::vector<std::string> found;
  const std::optional<Analysis> an = resolve_analysis(inputs, p.root_a_id, p.a_id, found);
  for (std::string& f : found) problems.add_resolved(std::move(f));
  // What the models check before they compute, once the analysis is
  // whole: they read the values resolution has passed.
  if (an && found.empty() && model_checks) {
    try {
      model_checks(*an);
    } catch (const Error& e) {
      problems.add(e.what());
    }
  }
  if (!an) return c;
  for (const std::string& w : an->empty_reads)
    if (!problems.places.count(w))
      c.warnings.push_back(w + ": empty cell read as a number; the results that depend on it "
                               "are not numbers");
  // Values allowed but unlikely, and cells at odds with each other: the
  // analysis still runs, as entered.
  for (std::string& w : plausibility_warnings(inputs, *an)) c.warnings.push_back(std::move(w));
  check_uncertainty(uncertainty, *an, problems, c.warnings);
  return c;
}

}  // namespace

CheckFindings check_analyses(const Inputs& inputs, const std::vector<AnalysisPair>& pairs,
                             const UncertaintyTables& uncertainty,
                             const AssessmentTables& assessments, const ModelChecks& model_checks) {
  CheckFindings f;
  std::set<double> seen;
  for (const AnalysisPair& p : pairs)
    if (seen.insert(p.a_id).second) f.analyses.push_back(check_one(inputs, p, uncertainty, model_checks));
  for (std::string& w : rows_of_no_analysis(uncertainty, inputs.analysis_ids))
    f.warnings.push_back(w.starts_with("warning: ") ? w.substr(9) : std::move(w));
  // Text cells the files would not hold as they are: the run mends them
  // and says so too.
  for (const Table* t : {&inputs.tbl_Analysis_Activity, &inputs.tbl_Analysis_Receptors,
                         &inputs.tbl_Default_Product_Models_SVOC, &inputs.tbl_Saved_Analyses,
                         &inputs.tbl_Analysis_Activity_InUse})
    for (std::string& w : text_flaw_lines(*t)) f.warnings.push_back(std::move(w));
  for (const std::optional<Table>* t : {&uncertainty.distributions, &uncertainty.correlations,
                                        &assessments.assessments, &assessments.reference_values})
    if (*t)
      for (std::string& w : text_flaw_lines(**t)) f.warnings.push_back(std::move(w));
  const AssessmentsRead read = assessments_of(assessments, inputs.analysis_ids);
  for (const std::string& p : read.problems) f.problems.push_back(p);
  for (const AssessmentDefinition& a : read.assessments)
    for (const std::string& fault : a.faults)
      f.problems.push_back("Assessment " + std::to_string(a.id) + ": " + fault);
  return f;
}

}  // namespace duv
