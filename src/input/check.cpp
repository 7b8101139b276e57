#include "input/check.hpp"

#include <cmath>
#include <set>
#include <string_view>

#include "input/analysis.hpp"
#include "input/domains.hpp"
#include "input/read_exposure_factors.hpp"
#include "support/error.hpp"
#include "support/number_text.hpp"
#include "support/records.hpp"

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
};

// Every numeric cell of a row that has a domain, checked on its own: text
// that is not a number, and a number outside the domain.
void check_cells(const RowRef& row, ParamTable table, const std::string& age_group,
                 Problems& out) {
  for (const ColumnDomain& d : column_domains()) {
    if (d.table != table || !row.has(d.column)) continue;
    double v;
    try {
      v = row.num(d.column);
    } catch (const Error& e) {
      out.add(e.what());
      continue;
    }
    if (std::isnan(v) || within(d.domain, v)) continue;
    // The wording of resolution's own checks (resolve_analysis, exp_fac_of).
    const std::string rule = std::string(domain_rule(d.domain)) + ", got " + number_text(v);
    out.add(age_group.empty()
                ? row.where(d.column) + ": the " + std::string(d.what) + " " + rule
                : row.where(d.column) + ": " + std::string(d.column) + " of age group " +
                      age_group + " " + rule);
  }
}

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
// repeated parameter, a correlation's faults).
void check_uncertainty(const UncertaintyTables& tables, const Analysis& an, Problems& out) {
  if (!tables.distributions) return;
  const Table& dt = *tables.distributions;
  std::vector<std::size_t> good;
  for (std::size_t r : rows_of(dt, an.a_id)) {
    UncertaintyTables one;
    one.distributions = dt.select_rows(std::span(&r, 1));
    try {
      uncertainty_of(one, an);
      good.push_back(r);
    } catch (const Error& e) {
      out.add(e.what());
    }
  }
  UncertaintyTables rest;
  rest.distributions = dt.select_rows(good);
  rest.correlations = tables.correlations;
  try {
    uncertainty_of(rest, an);
  } catch (const Error& e) {
    out.add(e.what());
  }
}

CheckedAnalysis check_one(const Inputs& inputs, const AnalysisPair& p,
                          const UncertaintyTables& uncertainty) {
  CheckedAnalysis c;
  c.a_id = p.a_id;
  c.console_id = console_id(inputs, p.a_id);
  Problems problems(c.problems);
  const std::vector<std::size_t> rows = analysis_rows(inputs, p.a_id);
  if (rows.empty()) {
    problems.add("no row in tbl_Saved_Analyses");
    return c;
  }
  // Every cell first, whatever resolution would stop at.
  check_cells(RowRef(inputs.tbl_Saved_Analyses, rows.front()), ParamTable::SavedAnalyses, "",
              problems);
  try {
    const std::vector<std::size_t> receptors = receptor_rows(inputs, p.root_a_id);
    for (std::size_t g = 0; g < receptors.size(); ++g)
      check_cells(RowRef(inputs.tbl_Analysis_Receptors, receptors[g]), ParamTable::Receptors,
                  std::string(kAgeGroups[g]), problems);
  } catch (const Error&) {
    // A missing receptor row: resolution names it.
  }
  try {
    const Analysis an = resolve_analysis(inputs, p.root_a_id, p.a_id);
    for (const std::string& w : an.empty_reads)
      c.warnings.push_back(w + ": empty cell read as a number; the results that depend on it "
                               "are not numbers");
    check_uncertainty(uncertainty, an, problems);
  } catch (const Error& e) {
    problems.add(e.what());
  }
  return c;
}

}  // namespace

CheckFindings check_analyses(const Inputs& inputs, const std::vector<AnalysisPair>& pairs,
                             const UncertaintyTables& uncertainty,
                             const AssessmentTables& assessments) {
  CheckFindings f;
  std::set<double> seen;
  for (const AnalysisPair& p : pairs)
    if (seen.insert(p.a_id).second) f.analyses.push_back(check_one(inputs, p, uncertainty));
  for (std::string& w : rows_of_no_analysis(uncertainty, inputs.analysis_ids))
    f.warnings.push_back(w.starts_with("warning: ") ? w.substr(9) : std::move(w));
  const AssessmentsRead read = assessments_of(assessments, inputs.analysis_ids);
  for (const std::string& p : read.problems) f.problems.push_back(p);
  for (const AssessmentDefinition& a : read.assessments)
    for (const std::string& fault : a.faults)
      f.problems.push_back("Assessment " + std::to_string(a.id) + ": " + fault);
  return f;
}

}  // namespace duv
