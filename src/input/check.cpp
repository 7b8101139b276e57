#include "input/check.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <set>
#include <string_view>

#include "input/analysis.hpp"
#include "input/domains.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/schema.hpp"
#include "support/error.hpp"
#include "support/number_text.hpp"
#include "support/records.hpp"

namespace duv {
namespace {

std::string trimmed(std::string s) {
  const std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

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

// A cell found bad: its row of the table and its column.
struct BadCell {
  ParamTable table;
  std::size_t row;
  std::string_view column;
};

// Every numeric cell of a row that has a domain, checked on its own: text
// that is not a number, and a number outside the domain.
void check_cells(const RowRef& row, ParamTable table, const std::string& age_group,
                 Problems& out, std::vector<BadCell>& bad) {
  for (const ColumnDomain& d : column_domains()) {
    if (d.table != table || !row.has(d.column)) continue;
    double v;
    try {
      v = row.num(d.column);
    } catch (const Error& e) {
      out.add(e.what());
      bad.push_back({table, row.row(), d.column});
      continue;
    }
    if (std::isnan(v) || within(d.domain, v)) continue;
    bad.push_back({table, row.row(), d.column});
    // The wording of resolution's own checks (resolve_analysis, exp_fac_of).
    const std::string rule = std::string(domain_rule(d.domain)) + ", got " + number_text(v);
    out.add(age_group.empty()
                ? row.where(d.column) + ": the " + std::string(d.what) + " " + rule
                : row.where(d.column) + ": " + std::string(d.column) + " of age group " +
                      age_group + " " + rule);
  }
}

// Empties one cell of a numeric column (turning the column into numbers;
// a cell that is not one becomes empty too).
void empty_cell(Table& t, std::size_t row, std::string_view col) {
  std::vector<double> v(t.rows());
  for (std::size_t r = 0; r < v.size(); ++r) {
    try {
      v[r] = RowRef(t, r).num(col);
    } catch (const Error&) {
      v[r] = std::nan("");
    }
  }
  v[row] = std::nan("");
  t.add_double(std::string(col), std::move(v));
}

// The tables of one analysis alone, its bad cells emptied and its activity
// hours put in order (both listed already): what resolves past them, so
// that the faults behind them (a switch, the distribution rows) are found
// too.
Inputs without_bad_cells(const Inputs& in, const AnalysisPair& p, std::size_t saved_row,
                         const std::vector<std::size_t>& receptors,
                         const std::vector<BadCell>& bad) {
  Inputs sub;
  sub.tbl_Saved_Analyses = in.tbl_Saved_Analyses.select_rows(std::span(&saved_row, 1));
  sub.analysis_ids = {p.a_id};
  sub.ids_are_integers = in.ids_are_integers;
  sub.tbl_Analysis_Receptors = in.tbl_Analysis_Receptors.select_rows(receptors);
  sub.tbl_Default_Product_Models_SVOC = in.tbl_Default_Product_Models_SVOC;
  sub.tbl_Analysis_Activity =
      in.tbl_Analysis_Activity.select_rows(activity_rows(in.tbl_Analysis_Activity, p.root_a_id));
  sub.tbl_Analysis_Activity_InUse = in.tbl_Analysis_Activity_InUse.select_rows(
      activity_rows(in.tbl_Analysis_Activity_InUse, p.root_a_id));
  for (Table* t : {&sub.tbl_Analysis_Activity, &sub.tbl_Analysis_Activity_InUse})
    if (t->has("Hour")) {
      std::vector<double> hours(t->rows());
      for (std::size_t r = 0; r < hours.size(); ++r) hours[r] = static_cast<double>(r + 1);
      t->add_double("Hour", std::move(hours));
    }
  for (const BadCell& c : bad) {
    if (c.table == ParamTable::SavedAnalyses) {
      empty_cell(sub.tbl_Saved_Analyses, 0, c.column);
    } else {
      for (std::size_t g = 0; g < receptors.size(); ++g)
        if (receptors[g] == c.row) empty_cell(sub.tbl_Analysis_Receptors, g, c.column);
    }
  }
  return sub;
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
  std::vector<BadCell> bad;
  check_cells(RowRef(inputs.tbl_Saved_Analyses, rows.front()), ParamTable::SavedAnalyses, "",
              problems, bad);
  std::vector<std::size_t> receptors;
  try {
    receptors = receptor_rows(inputs, p.root_a_id);
    for (std::size_t g = 0; g < receptors.size(); ++g)
      check_cells(RowRef(inputs.tbl_Analysis_Receptors, receptors[g]), ParamTable::Receptors,
                  std::string(kAgeGroups[g]), problems, bad);
  } catch (const Error&) {
    // A missing receptor row: resolution names it.
  }
  for (const Table* t : {&inputs.tbl_Analysis_Activity, &inputs.tbl_Analysis_Activity_InUse}) {
    try {
      check_hours(t->select_rows(activity_rows(*t, p.root_a_id)), p.root_a_id);
    } catch (const Error& e) {
      problems.add(e.what());
    }
  }
  std::optional<Analysis> an;
  try {
    an = resolve_analysis(inputs, p.root_a_id, p.a_id);
  } catch (const Error& e) {
    problems.add(e.what());
  }
  if (!an) {
    try {
      an = resolve_analysis(without_bad_cells(inputs, p, rows.front(), receptors, bad),
                            p.root_a_id, p.a_id);
    } catch (const Error& e) {
      problems.add(e.what());
    }
  }
  if (!an) return c;
  for (const std::string& w : an->empty_reads)
    if (!problems.places.count(w))
      c.warnings.push_back(w + ": empty cell read as a number; the results that depend on it "
                               "are not numbers");
  check_uncertainty(uncertainty, *an, problems, c.warnings);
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
