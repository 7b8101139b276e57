#include "input/analysis.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <utility>

#include "core/number_text.hpp"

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
  // A cell that cannot be read here keeps the default (a number: not-a-number).
  if (const std::optional<std::string> kind = row.maybe_text("Prod_Art"))
    c.product = *kind != "Article";
  for (auto [col, out] : {std::pair{"opt_DUV04", &c.zone_layout},
                          std::pair{"Environment_ID", &c.environment}})
    *out = row.maybe_num(col).value_or(std::nan(""));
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

std::string activity_pattern(const RowRef& analysis) {
  std::string pattern;
  if (analysis.flag("chk_SAH")) pattern = "SAH";
  if (analysis.flag("chk_Part_Time")) pattern = "Part_Time";
  if (analysis.flag("chk_Full_Time")) pattern = "Full_Time";
  if (pattern.empty())
    throw Error(analysis.where("chk_SAH") +
                ": no activity pattern chosen (chk_SAH, chk_Part_Time and chk_Full_Time are all "
                "False)");
  return pattern;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where resolution's problems go: thrown at once for a run, listed for the
// check. A cell listed is then read as empty, and remembered, so that it is
// named once.
class Findings {
 public:
  explicit Findings(std::vector<std::string>* list) : list_(list) {}
  void add(std::string problem) {
    if (!list_) throw Error(std::move(problem));
    list_->push_back(std::move(problem));
  }
  // Runs f; a duv::Error it throws is a problem. Whether f succeeded.
  template <class F>
  bool attempt(F&& f) {
    try {
      f();
      return true;
    } catch (const Error& e) {
      add(e.what());
      return false;
    }
  }
  // The cells read as empty after a problem ("tbl_X line N, column C").
  std::set<std::string> emptied;

 private:
  std::vector<std::string>* list_;
};

// The cell of `c` in row `row` of `t` read as empty from now on: a switch
// as False, a number as not-a-number; a missing column is added, empty.
void read_as_empty(Table& t, std::size_t row, const InputColumn& c, Findings& f) {
  const std::string col(c.column);
  if (c.kind == ValueKind::Flag) {
    BoolVec v(t.rows(), 0);
    if (t.has(col))  // other rows' unreadable flags read as False too
      for (std::size_t r = 0; r < v.size(); ++r)
        v[r] = RowRef(t, r).maybe_flag(col).value_or(false) ? 1 : 0;
    v[row] = 0;
    t.add_bool(col, std::move(v));
  } else if (c.kind == ValueKind::Text) {
    if (!t.has(col)) t.add_text(col, TextVec(std::vector<std::string>(t.rows())));
  } else if (!t.has(col)) {
    t.add_double(col, std::vector<double>(t.rows(), kNaN));
  } else {
    set_number(t, row, col, kNaN);
  }
  f.emptied.insert(RowRef(t, row).where(col));
}

// " (read by P_DER2a, P_ING1)": who of the analysis reads a column.
std::string read_by(const InputColumn& c, std::uint32_t active) {
  std::string out;
  for (std::string_view r : reader_names(c.readers & active))
    out += (out.empty() ? " (read by " : ", ") + std::string(r);
  return out.empty() ? out : out + ")";
}

// A column that a model of the analysis reads must be there.
bool has_column(Table& t, const InputColumn& c, std::uint32_t active, Findings& f) {
  if (t.has(c.column)) return true;
  f.add(t.name() + ": missing column '" + std::string(c.column) + "'" + read_by(c, active));
  for (std::size_t r = 0; r < t.rows(); ++r) read_as_empty(t, r, c, f);
  return false;
}

// One cell, as its column's kind says the models read it: True or False;
// a number or code (empty passes as not-a-number; whether a model can do
// without it is the model's to say) that a double holds, within the
// column's domain. `subject`: how a domain's rule names the value ("the
// weight fraction", "BW of age group Adult").
void check_cell(Table& t, std::size_t row, const InputColumn& c, const std::string& subject,
                Findings& f) {
  const RowRef r(t, row);
  const std::string col(c.column);
  if (c.kind == ValueKind::Flag) {
    if (!f.attempt([&] { r.flag(col); })) read_as_empty(t, row, c, f);
    return;
  }
  if (c.kind == ValueKind::Text) return;
  double v = kNaN;
  if (!f.attempt([&] { v = r.num(col); })) {
    read_as_empty(t, row, c, f);
    return;
  }
  if (std::isinf(v)) {
    f.add(r.where(col) + ": the number is beyond the range a number can hold (about ±1.8e308)");
    read_as_empty(t, row, c, f);
  } else if (c.domain && !std::isnan(v) && !within(*c.domain, v)) {
    f.add(r.where(col) + ": " + subject + " " + std::string(domain_rule(*c.domain)) + ", got " +
          number_text(v));
    read_as_empty(t, row, c, f);
  }
}

// The columns of `table` in the schema, in its order.
template <class F>
void each_column(std::string_view table, F&& f) {
  for (const InputColumn& c : input_columns())
    if (c.table == table) f(c);
}

// The receptor rows: every exposure factor is read, whatever runs.
void check_receptors(Table& t, std::uint32_t active, Findings& f) {
  each_column(kReceptorsTable, [&](const InputColumn& c) {
    if (c.required || c.kind != ValueKind::Number || !has_column(t, c, active, f)) return;
    for (std::size_t g = 0; g < t.rows() && g < kAgeGroupCount; ++g)
      check_cell(t, g, c, std::string(c.column) + " of age group " + std::string(kAgeGroups[g]),
                 f);
  });
}

// The analysis row's cells that the analysis reads, each there and a value
// of its kind: those every analysis reads (`pipeline`), or those its
// models and results tables read (`active`, the others). A number of a
// column with a domain is checked against it whoever reads it. Text is
// read only where it may be anything (names), but for Prod_Art, which has
// a check of its own, as Analysis_ID and Product_ID have.
void check_saved_row(Table& t, bool pipeline, std::uint32_t active, Findings& f) {
  each_column(kSavedAnalysesTable, [&](const InputColumn& c) {
    if (c.required || c.kind == ValueKind::Text || c.column == "Product_ID" ||
        ((c.readers & kPipeline) != 0) != pipeline)
      return;
    const std::string subject = "the " + std::string(c.label);
    if (c.readers & active) {
      if (has_column(t, c, active, f)) check_cell(t, 0, c, subject, f);
    } else if (c.domain && t.has(c.column)) {
      double v;
      try {
        v = RowRef(t, 0).num(c.column);
      } catch (const Error&) {
        return;  // text where no model looks
      }
      if (std::isfinite(v) && !within(*c.domain, v)) check_cell(t, 0, c, subject, f);
    }
  });
}

// The activity rows of the root: the hours in order; where a model of the
// analysis reads them, the chosen pattern's column (location codes, empty
// allowed) and, for the product's zone model, the in-use flags.
void check_activity(Table& t, std::int64_t root_a_id, const std::string& pattern,
                    std::uint32_t active, Findings& f) {
  f.attempt([&] { check_hours(t, root_a_id); });
  each_column(t.name(), [&](const InputColumn& c) {
    if (c.required || !(c.readers & active)) return;
    if (c.kind == ValueKind::Flag || c.column == pattern)
      if (has_column(t, c, active, f))
        for (std::size_t r = 0; r < t.rows(); ++r) check_cell(t, r, c, "", f);
  });
}

std::optional<Analysis> resolve(const Inputs& inputs, std::int64_t root_a_id, double a_id,
                                Findings& f) {
  Analysis an;
  an.root_a_id = root_a_id;
  an.a_id = a_id;
  an.console_id = console_id(inputs, a_id);
  an.file_id = id_text(a_id);

  const std::vector<std::size_t> rows = analysis_rows(inputs, a_id);
  if (rows.empty()) {
    f.add("tbl_Saved_Analyses: no row with Analysis_ID " + number_text(a_id));
    return std::nullopt;
  }
  an.saved = inputs.tbl_Saved_Analyses.select_rows(std::span(rows.data(), 1));
  an.saved_rows = rows.size();
  for (std::size_t r : rows) an.saved_lines.push_back(inputs.tbl_Saved_Analyses.line_of(r));
  bool whole = true;  // every row the analysis needs is there

  // The rows first (receptors, product), then the switches, which say what
  // the models read, then the cells they read.
  const std::uint32_t everyone = kPipeline | kResults;
  std::vector<std::size_t> receptors;
  whole = f.attempt([&] { receptors = receptor_rows(inputs, root_a_id); }) && whole;
  std::optional<std::size_t> product;
  whole = f.attempt([&] { product = product_row(inputs, a_id).row(); }) && whole;
  if (product) {
    an.product = inputs.tbl_Default_Product_Models_SVOC.select_rows(std::span(&*product, 1));
    // The model switches; the emission flags are the zone model's to read
    // (a user-defined rate reads none of them).
    each_column(kProductsTable, [&](const InputColumn& c) {
      if (c.kind == ValueKind::Flag && (c.readers & kPipeline) &&
          has_column(an.product, c, everyone, f))
        check_cell(an.product, 0, c, "", f);
    });
  }
  // What the analysis is decides which of its columns are read.
  bool kind_known = false;
  if (!an.saved.has("Prod_Art")) {
    f.add("tbl_Saved_Analyses: missing column 'Prod_Art' (read by every analysis)");
  } else {
    const RowRef row(an.saved, 0);
    const std::string prod_art = row.text("Prod_Art");
    kind_known = prod_art == "Product" || prod_art == "Article";
    if (!kind_known)
      f.add(row.where("Prod_Art") + ": '" + prod_art +
            "' is neither Product nor Article; the analysis cannot be run");
  }
  check_saved_row(an.saved, true, everyone, f);
  std::uint32_t active = everyone;
  if (product) {
    an.models = read_models(an.row(), an.product_row());
    if (kind_known) active = active_readers(read_context(an));
  }
  if (!receptors.empty()) {
    an.receptors = inputs.tbl_Analysis_Receptors.select_rows(receptors);
    check_receptors(an.receptors, active, f);
    an.exp_fac = exp_fac_of(an.receptors);
    note_empty_factors(an.receptors, an.empty_reads);
  }
  check_saved_row(an.saved, false, active, f);

  // The activity tables, read in the chosen pattern's column.
  std::string pattern;
  const InputColumn* location = input_column(kActivityTable, "SAH");
  bool switches_read = true;  // the pattern's switches, unless listed already
  for (const char* col : {"chk_SAH", "chk_Part_Time", "chk_Full_Time"})
    switches_read = switches_read && !f.emptied.count(RowRef(an.saved, 0).where(col));
  if (location && (location->readers & active) && switches_read)
    f.attempt([&] { pattern = activity_pattern(RowRef(an.saved, 0)); });
  an.activity = inputs.tbl_Analysis_Activity.select_rows(
      activity_rows(inputs, inputs.tbl_Analysis_Activity, root_a_id));
  check_activity(an.activity, root_a_id, pattern, active, f);
  an.activity_in_use = inputs.tbl_Analysis_Activity_InUse.select_rows(
      activity_rows(inputs, inputs.tbl_Analysis_Activity_InUse, root_a_id));
  check_activity(an.activity_in_use, root_a_id, pattern, active, f);

  if (!whole) return std::nullopt;
  // A cell listed as a problem is not an empty one besides.
  std::erase_if(an.empty_reads, [&](const std::string& w) { return f.emptied.count(w) > 0; });
  an.clear_reads();  // what resolution looked at is no model's reading
  return an;
}

}  // namespace

Analysis resolve_analysis(const Inputs& inputs, std::int64_t root_a_id, double a_id) {
  Findings throwing(nullptr);
  return *resolve(inputs, root_a_id, a_id, throwing);
}

std::optional<Analysis> resolve_analysis(const Inputs& inputs, std::int64_t root_a_id,
                                         double a_id, std::vector<std::string>& problems) {
  Findings listing(&problems);
  return resolve(inputs, root_a_id, a_id, listing);
}

}  // namespace duv
