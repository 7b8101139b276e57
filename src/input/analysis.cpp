#include "input/analysis.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "support/number_text.hpp"

namespace duv {
namespace {

// Sets one cell of a numeric parameter column, turning the column into
// numbers first when it holds something else (the override is a number).
void set_number(Table& t, std::size_t row, std::string_view col, double value) {
  Column* c = t.find(col);
  if (!c)
    throw Error(t.name() + ": no column '" + std::string(col) + "' to set a value for");
  if (c->kind() != Kind::Double) {
    std::vector<double> v(t.rows());
    for (std::size_t r = 0; r < v.size(); ++r) {
      try {
        v[r] = RowRef(t, r).num(col);
      } catch (const Error&) {
        v[r] = std::numeric_limits<double>::quiet_NaN();
      }
    }
    t.add_double(std::string(col), std::move(v));
  }
  t.dbl(col)[row] = value;
}

// The empty factor cells of the receptor rows.
void note_empty_factors(const Table& receptors, std::vector<std::string>& out) {
  static constexpr const char* kFactors[] = {"BW",   "SABW_body",   "EDac",         "ATac",
                                              "EDcr", "ATcr",        "Inhal_After",  "Inhal_During",
                                              "Dust_Ing", "Dur_mouth", "Soil_ing"};
  for (std::size_t g = 0; g < receptors.rows(); ++g) {
    const RowRef row(receptors, g);
    for (const char* col : kFactors)
      if (row.has(col) && std::isnan(row.num(col))) out.push_back(row.where(col));
  }
}

// The analysis row's cells against their columns' domains. An empty cell
// passes (not-a-number, named where a result needs it), and so does text:
// the model that reads it says it is not a number.
void check_domains(const Table& saved) {
  const RowRef row(saved, 0);
  for (const ColumnDomain& d : column_domains()) {
    if (d.table != ParamTable::SavedAnalyses || !row.has(d.column)) continue;
    double v;
    try {
      v = row.num(d.column);
    } catch (const Error&) {
      continue;
    }
    if (!std::isnan(v) && !within(d.domain, v))
      throw Error(row.where(d.column) + ": the " + std::string(d.what) + " " +
                  std::string(domain_rule(d.domain)) + ", got " + number_text(v));
  }
}

}  // namespace

void check_hours(const Table& rows, std::int64_t root_a_id) {
  if (!rows.has("Hour") || rows.rows() == 0) return;
  double first;
  try {
    first = RowRef(rows, 0).num("Hour");
  } catch (const Error&) {
    first = std::numeric_limits<double>::quiet_NaN();
  }
  const double base = first == 0.0 ? 0.0 : 1.0;
  for (std::size_t r = 0; r < rows.rows(); ++r) {
    const RowRef row(rows, r);
    const double due = base + static_cast<double>(r);
    double hour;
    try {
      hour = row.num("Hour");
    } catch (const Error&) {
      hour = std::numeric_limits<double>::quiet_NaN();
    }
    if (hour != due)
      throw Error(row.where("Hour") + ": '" + row.text("Hour") + "' where hour " +
                  std::to_string(static_cast<int>(due)) + " is due; the rows of analysis " +
                  std::to_string(root_a_id) + " must be the hours of the day in order, " +
                  (base == 0.0 ? "0 to 23" : "1 to 24") + ", one row each");
  }
}

double ParamRow::num(std::string_view col) const {
  const double v = ref_.num(col);
  if (std::isnan(v) && empty_reads_) {
    std::string where = ref_.where(col);
    bool seen = false;
    for (const std::string& w : *empty_reads_) seen = seen || w == where;
    if (!seen) empty_reads_->push_back(std::move(where));
  }
  return v;
}

double in_domain(const ParamRow& row, std::string_view col, Domain d, std::string_view what) {
  const double v = row.num(col);
  if (std::isnan(v)) return v;
  if (!within(d, v))
    throw Error(row.where(col) + ": the " + std::string(what) + " " +
                std::string(domain_rule(d)) + ", got " + number_text(v));
  return v;
}

void Analysis::note_reads() const {
  inputs_read.clear();
  for (const InputColumn& c : input_columns())
    if (c.table == kSavedAnalysesTable && saved.looked_up(c.column))
      inputs_read.emplace_back(c.column);
}

ReadContext read_context(const Analysis& an) {
  ReadContext c;
  const RowRef row(an.saved, 0);
  c.models = an.models;
  try {
    c.product = row.text("Prod_Art") != "Article";
  } catch (const Error&) {
  }
  for (auto [col, out] : {std::pair{"opt_DUV04", &c.zone_layout},
                          std::pair{"Environment_ID", &c.environment}}) {
    try {
      *out = row.has(col) ? row.num(col) : std::nan("");
    } catch (const Error&) {
      *out = std::nan("");
    }
  }
  return c;
}

void Analysis::set_param(std::string_view col, double value) {
  set_number(saved, 0, col, value);
  if (!empty_reads.empty()) std::erase(empty_reads, RowRef(saved, 0).where(col));
  // The switches read one cell of the analysis row: an iteration that
  // samples another one leaves them as they are.
  if (col == kModelsAnalysisColumn) models = read_models(row(), product_row());
}

void Analysis::set_receptor_param(std::size_t age_group, std::string_view col, double value) {
  if (age_group >= kAgeGroupCount)
    throw Error("age group " + std::to_string(age_group) + " does not exist (0 to 6)");
  set_number(receptors, age_group, col, value);
  if (!empty_reads.empty()) std::erase(empty_reads, RowRef(receptors, age_group).where(col));
  update_exp_fac(exp_fac, receptors, age_group, col);
}

Analysis resolve_analysis(const Inputs& inputs, std::int64_t root_a_id, double a_id) {
  Analysis an;
  an.root_a_id = root_a_id;
  an.a_id = a_id;
  an.console_id = console_id(inputs, a_id);
  an.file_id = id_text(a_id);

  // The same order of checks as the models met them before: receptors,
  // switches, then the analysis row itself.
  const std::vector<std::size_t> receptors = receptor_rows(inputs, root_a_id);
  const RowRef product = product_row(inputs, a_id);
  const std::vector<std::size_t> rows = analysis_rows(inputs, a_id);
  an.saved = inputs.tbl_Saved_Analyses.select_rows(std::span(rows.data(), 1));
  an.saved_rows = rows.size();
  const std::size_t prow = product.row();
  an.product = inputs.tbl_Default_Product_Models_SVOC.select_rows(std::span(&prow, 1));
  an.receptors = inputs.tbl_Analysis_Receptors.select_rows(receptors);
  an.exp_fac = exp_fac_of(an.receptors);
  note_empty_factors(an.receptors, an.empty_reads);
  an.models = read_models(an.row(), an.product_row());
  check_domains(an.saved);
  const std::vector<std::size_t> act = activity_rows(inputs.tbl_Analysis_Activity, root_a_id);
  an.activity = inputs.tbl_Analysis_Activity.select_rows(act);
  check_hours(an.activity, root_a_id);
  const std::vector<std::size_t> use =
      activity_rows(inputs.tbl_Analysis_Activity_InUse, root_a_id);
  an.activity_in_use = inputs.tbl_Analysis_Activity_InUse.select_rows(use);
  check_hours(an.activity_in_use, root_a_id);
  an.clear_reads();  // what resolution looked at is no model's reading
  return an;
}

}  // namespace duv
