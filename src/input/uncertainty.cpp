/*
 * Reads one analysis' sampled parameters from the distributions table and its rank correlations
 * from the correlations table, and turns each bad row into a duv::Error that names its line.
 * check_uncertainty_tables and rows_of_no_analysis scan whole tables for missing columns and for
 * rows that match no analysis. uncertainty_of takes the rows whose Analysis_ID equals the
 * analysis' id and builds each parameter through param_of_row. It then checks each correlation
 * against the parameters already read. The correlations become a normal-scale matrix, which is
 * factored with Eigen's Cholesky in the parameters' canonical order and stored back in their row
 * order.
 */
#include "input/uncertainty.hpp"

#include <Eigen/Cholesky>
#include <Eigen/Core>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <optional>

#include "input/read_exposure_factors.hpp"
#include "input/schema.hpp"
#include "numerics/counter_rng.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The back is stripped first, so an all-blank string is already empty before the front is scanned.
std::string trimmed(std::string s) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

// The cast to unsigned char keeps std::tolower away from negative char values, which it does not
// accept.
std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

// Uses the table's own line numbering for a row, not the row index, so messages point into the
// file.
std::string line_of(const Table& t, std::size_t row) {
  return t.name() + " line " + std::to_string(t.line_of(row));
}

// A number of an optional column: NaN where the column is absent or the
// cell empty; text that is not a number is an error naming the cell.
double optional_number(const Table& t, std::size_t row, std::string_view col) {
  return t.has(col) ? RowRef(t, row).num(col) : kNaN;
}

// The row's Analysis_ID, or NaN where it is empty or not a number.
double row_id(const Table& t, std::size_t row) {
  return RowRef(t, row).maybe_num("Analysis_ID").value_or(kNaN);
}

// Columns that identify, name or switch rather than measure.
bool is_switch_or_key(ParamTable table, std::string_view col) {
  // Only Receptors has its own key list. Any other table is held to the analysis row's keys plus
  // the opt_ and chk_ prefixes, so opt_DUV04 is refused as a parameter.
  if (table == ParamTable::Receptors)
    return col == "Analysis_ID" || col == "Receptor_ID" || col == "Receptor_Name";
  return col == "Analysis_ID" || col == "Analysis_Name" || col == "Prod_Art" ||
         col == "Product_ID" || col == "Environment_ID" || col.starts_with("opt_") ||
         col.starts_with("chk_");
}

// The parameter's column in the analysis' own table, checked: it exists, is
// a numeric parameter, and the analysis' cell holds a number or nothing.
void check_column(const Table& t, std::size_t row, ParamTable table, const std::string& col) {
  const Column* c = t.find(col);
  // On a missing column, a case-insensitive match is offered as a hint. If several columns match,
  // the last one found is named.
  if (!c) {
    std::string hint;
    for (const Column& other : t.columns())
      if (lower(other.name) == lower(col)) hint = " (column names are exact: " + other.name + "?)";
    throw Error("Parameter '" + col + "': " + t.name() + " has no such column" + hint);
  }
  if (is_switch_or_key(table, col))
    throw Error("Parameter '" + col + "' is " +
                (col.starts_with("opt_") || col.starts_with("chk_")
                     ? std::string("a model switch")
                     : std::string("an identifier or name")) +
                ", not a numeric parameter");
  // The checks run in a fixed order: existence, then key or switch, then a True/False column, then
  // the analysis' own cell.
  if (c->kind() == Kind::Boolean)
    throw Error("Parameter '" + col + "': the column holds True or False, not numbers");
  const RowRef cell(t, row);
  // The value is thrown away; only whether num throws matters. Its error is replaced by one that
  // quotes the cell's text.
  try {
    (void)cell.num(col);
  } catch (const Error&) {
    throw Error("Parameter '" + col + "': " + cell.where(col) + " holds text ('" +
                cell.text(col) + "'), not a number");
  }
}

// Exact comparison of doubles: a Receptor_ID of 1.0 matches id 1, but 1.5 matches no group. The
// error lists every group as "id name".
std::size_t age_group_of(double receptor_id) {
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    if (static_cast<double>(kReceptorIds[g]) == receptor_id) return g;
  std::string groups;
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    groups += (g ? ", " : "") + std::to_string(kReceptorIds[g]) + " " + std::string(kAgeGroups[g]);
  throw Error("Receptor_ID " + param_text(receptor_id) + " is not an age group (" + groups + ")");
}

// A sampled parameter's draws must stay within its column's domain: the
// distribution's support, after truncation, must lie inside it.
void check_support(const UncertainParam& p) {
  const ColumnDomain* d = domain_of(p.table, p.column);
  // A column with no domain in the schema is not checked.
  if (!d) return;
  const double low = p.dist.support_low(), high = p.dist.support_high();
  const double dl = domain_low(d->domain), dh = domain_high(d->domain);
  // For a Positive domain, a support with no value above zero also counts as below, even when its
  // low end equals the domain's low. A point at 0 is one such case. The negated comparison also
  // catches a NaN end.
  const bool below = low < dl || (d->domain == Domain::Positive && !(high > 0.0));
  const bool above = high > dh || (d->domain == Domain::BelowOne && !(low < 1.0));
  if (!below && !above) return;
  std::string reach, fix;
  if (below) {
    // "reaches below X" replaces "reaches X or below" when the support truly starts under the low
    // end. When both sides fail, the two clauses are joined with "and".
    reach = "reaches " + param_text(dl) + " or below";
    if (low < dl) reach = "reaches below " + param_text(dl);
    fix = "Lower " + param_text(dl) + " or more";
  }
  if (above) {
    reach += std::string(reach.empty() ? "reaches" : " and") + " above " + param_text(dh);
    fix += (fix.empty() ? "" : " and ") + std::string("Upper ") + param_text(dh) + " or less";
  }
  std::string dist = std::string(dist_name(p.dist.kind())) + "(" + p.dist.describe_params() + ")";
  if (p.dist.truncated()) dist += " truncated to " + p.dist.describe_truncation();
  throw Error(p.label + " is the " + std::string(d->what) + ", which " +
              std::string(domain_rule(d->domain)) + ", but " + dist + " " + reach +
              "; truncate it with " + fix);
}

// The row's Kind: true for uncertainty, false for variability or an empty
// cell (or no Kind column); empty for any other text.
std::optional<bool> maybe_uncertain_kind(const Table& t, std::size_t r) {
  // With no Kind column, every row is variability. The text is trimmed and lowercased, so "
  // Uncertainty " counts, and "nan" is treated like an empty cell.
  if (!t.has("Kind")) return false;
  const std::string kind = lower(trimmed(RowRef(t, r).text("Kind")));
  if (kind.empty() || kind == "nan" || kind == "variability") return false;
  if (kind == "uncertainty") return true;
  return std::nullopt;
}

// The same, where a Kind of another text is an error.
bool uncertain_kind(const Table& t, std::size_t r) {
  if (const std::optional<bool> k = maybe_uncertain_kind(t, r)) return *k;
  const std::string text = trimmed(RowRef(t, r).text("Kind"));
  throw Error("Kind '" + visible_text(text) +
              "' is neither variability (between people and uses, the default) nor "
              "uncertainty (how well a fixed quantity is known)");
}

// Checks run in order: table, parameter, Receptor_ID, the column in the analysis' own table, then
// label, stream, distribution, support and Kind.
UncertainParam param_of_row(const Table& t, std::size_t r, const Analysis& an) {
  const RowRef row(t, r);
  UncertainParam p;
  p.line = t.line_of(r);
  const std::string table = trimmed(row.text("Table"));
  // Both the short and the tbl_ names are accepted, in exact case only.
  if (table == "Saved_Analyses" || table == "tbl_Saved_Analyses")
    p.table = ParamTable::SavedAnalyses;
  else if (table == "Receptors" || table == "tbl_Analysis_Receptors")
    p.table = ParamTable::Receptors;
  else
    throw Error("Table '" + table + "' is neither Saved_Analyses nor Receptors");
  p.column = trimmed(row.text("Parameter"));
  if (p.column.empty() || p.column == "nan") throw Error("Parameter is empty");

  const double receptor = optional_number(t, r, "Receptor_ID");
  // Receptor_ID must be given for a Receptors parameter and left empty otherwise. The receptors
  // row checked is the one at the age group's index.
  if (p.table == ParamTable::Receptors) {
    if (std::isnan(receptor))
      throw Error("Receptor_ID is empty; a Receptors parameter names its age group");
    p.age_group = age_group_of(receptor);
    check_column(an.receptors, p.age_group, p.table, p.column);
  } else {
    if (!std::isnan(receptor))
      throw Error("Receptor_ID (" + param_text(receptor) +
                  ") is given for a Saved_Analyses parameter; leave it empty");
    check_column(an.saved, 0, p.table, p.column);
  }
  p.label = param_label(p.table, p.column, p.age_group);
  // For example, "Saved_Analyses/M_Acute" hashes to the same stream in every analysis and every
  // row order. A Receptors key also ends in the receptor id, so the same column gets a separate
  // stream in each age group.
  std::string key = p.table == ParamTable::Receptors ? "Receptors/" : "Saved_Analyses/";
  key += p.column;
  if (p.table == ParamTable::Receptors) key += '/' + std::to_string(kReceptorIds[p.age_group]);
  p.stream = fnv1a64(key);

  const std::string name = trimmed(row.text("Distribution"));
  DistKind kind;
  if (!dist_kind_named(name, kind))
    throw Error("Distribution '" + name +
                "' is not one of uniform, loguniform, triangular, normal, lognormal, beta, point");
  // A P or bound column that is absent gives NaN. The Distribution constructor decides which of
  // them the kind needs.
  const std::array<double, 4> ps = {
      optional_number(t, r, "P1"), optional_number(t, r, "P2"), optional_number(t, r, "P3"),
      optional_number(t, r, "P4")};
  p.dist = Distribution(kind, ps, optional_number(t, r, "Lower"), optional_number(t, r, "Upper"));
  // The support is checked after construction, so Lower and Upper truncation is counted.
  check_support(p);
  p.uncertain = uncertain_kind(t, r);
  return p;
}

}  // namespace

// The order ties by label only when streams collide. uncertainty_of refuses repeated labels, so
// the order is fixed whatever the row order.
std::vector<std::size_t> canonical_order(const std::vector<UncertainParam>& params) {
  std::vector<std::size_t> order(params.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (params[a].stream != params[b].stream) return params[a].stream < params[b].stream;
    return params[a].label < params[b].label;
  });
  return order;
}

std::string param_label(ParamTable table, std::string_view column, std::size_t age_group) {
  if (table == ParamTable::Receptors)
    return std::string(column) + "[" + std::string(kAgeGroups.at(age_group)) + "]";
  return std::string(column);
}

void check_uncertainty_tables(const UncertaintyTables& tables, std::vector<std::string>& notes) {
  // The columns each must have, as the schema marks them.
  if (tables.distributions) require_columns(*tables.distributions);
  if (tables.correlations) require_columns(*tables.correlations);
  // Pointers to both optionals let one loop serve both tables. A table that is absent is skipped.
  for (const std::optional<Table>* t : {&tables.distributions, &tables.correlations}) {
    if (!*t) continue;
    for (std::size_t r = 0; r < (*t)->rows(); ++r)
      if (!std::isfinite(row_id(**t, r))) {
        const std::string cell = RowRef(**t, r).text("Analysis_ID");
        std::string note = "note: " + RowRef(**t, r).where("Analysis_ID") + ": ";
        // Blank text and "nan" are both reported as an empty cell. Rows with a non-finite id are
        // noted here, not refused.
        if (cell == "nan" || trimmed(cell).empty())
          note += "empty cell";
        else
          note += '\'' + visible_text(cell) + "' is not an analysis id";
        note += "; the row belongs to no analysis and is skipped";
        notes.push_back(std::move(note));
      }
  }
}

std::vector<std::string> rows_of_no_analysis(const UncertaintyTables& tables,
                                             const std::vector<double>& analysis_ids) {
  std::vector<std::string> out;
  std::vector<double> ids;
  // Non-finite ids are dropped from the list and, below, from the rows, since
  // check_uncertainty_tables already notes those rows. The list is sorted once for binary_search.
  for (double id : analysis_ids)
    if (std::isfinite(id)) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  for (const std::optional<Table>* t : {&tables.distributions, &tables.correlations}) {
    if (!*t) continue;
    for (std::size_t r = 0; r < (*t)->rows(); ++r) {
      const double id = row_id(**t, r);
      if (!std::isfinite(id) || std::binary_search(ids.begin(), ids.end(), id)) continue;
      out.push_back("warning: " + line_of(**t, r) + ": analysis " + param_text(id) +
                    " has no row in tbl_Saved_Analyses; the row is ignored");
    }
  }
  return out;
}

bool has_uncertain_rows(const UncertaintyTables& tables, double a_id) {
  if (!tables.distributions) return false;
  // Exact comparison of doubles again: a NaN a_id never matches, so it has no uncertain rows.
  for (std::size_t r = 0; r < tables.distributions->rows(); ++r) {
    // A row of an unknown Kind fails when the analysis' parameters are
    // read; here it is one that is not known to be uncertain.
    if (row_id(*tables.distributions, r) == a_id &&
        maybe_uncertain_kind(*tables.distributions, r).value_or(false))
      return true;
  }
  return false;
}

// Counts any row with the id, valid or not. The rows are only checked when uncertainty_of reads
// them.
bool has_uncertainty(const UncertaintyTables& tables, double a_id) {
  if (!tables.distributions) return false;
  for (std::size_t r = 0; r < tables.distributions->rows(); ++r)
    if (row_id(*tables.distributions, r) == a_id) return true;
  return false;
}

UncertaintySpec uncertainty_of(const UncertaintyTables& tables, const Analysis& an) {
  UncertaintySpec spec;
  // Without a distributions table, the correlations table is never read.
  if (!tables.distributions) return spec;
  const Table& dt = *tables.distributions;
  for (std::size_t r = 0; r < dt.rows(); ++r) {
    if (row_id(dt, r) != an.a_id) continue;
    UncertainParam p;
    try {
      p = param_of_row(dt, r, an);
    } catch (const Error& e) {
      // Each error from the row is prefixed with its table and line.
      throw Error(line_of(dt, r) + ": " + e.what());
    }
    // Repeats are found by label. BW for two age groups gives two labels, so both may be sampled.
    for (const UncertainParam& q : spec.params)
      if (q.label == p.label)
        throw Error(line_of(dt, r) + ": " + p.label + " is already sampled by line " +
                    std::to_string(q.line) + "; one row per parameter");
    spec.params.push_back(std::move(p));
  }
  if (!tables.correlations) return spec;

  const Table& ct = *tables.correlations;
  std::vector<std::size_t> lines;
  for (std::size_t r = 0; r < ct.rows(); ++r) {
    if (row_id(ct, r) != an.a_id) continue;
    const RowRef row(ct, r);
    const std::string where = line_of(ct, r) + ": ";
    // Parameters are named by label, so a receptor value is written with its group, as in
    // BW[Adult]. A name that matches none lists the analysis' labels.
    auto index_of = [&](std::string_view col) {
      const std::string name = trimmed(row.text(col));
      for (std::size_t i = 0; i < spec.params.size(); ++i)
        if (spec.params[i].label == name) return i;
      std::string known;
      for (const UncertainParam& p : spec.params) known += (known.empty() ? "" : ", ") + p.label;
      throw Error(where + std::string(col) + " '" + name +
                  "' is not a sampled parameter of analysis " + an.console_id +
                  (known.empty() ? std::string(" (it has none)") : " (those are " + known + ")"));
    };
    ParamCorrelation c;
    c.a = index_of("Parameter_A");
    c.b = index_of("Parameter_B");
    c.line = ct.line_of(r);
    if (c.a == c.b)
      throw Error(where + "correlates " + spec.params[c.a].label + " with itself");
    double rho;
    try {
      rho = row.num("Spearman");
    } catch (const Error& e) {
      throw Error(where + e.what());
    }
    // An empty cell reads as NaN and gets its own message. The range test below would also reject
    // it, since every comparison with NaN is false.
    if (std::isnan(rho)) throw Error(where + "Spearman is empty");
    if (!(rho >= -1.0 && rho <= 1.0))
      throw Error(where + "Spearman " + param_text(rho) + " lies outside [-1, 1]");
    c.spearman = rho;
    // Correlations are refused between an uncertain parameter and a variable one. The message
    // names the uncertain one first, whichever column it sits in.
    if (spec.params[c.a].uncertain != spec.params[c.b].uncertain) {
      const UncertainParam& u = spec.params[spec.params[c.a].uncertain ? c.a : c.b];
      const UncertainParam& v = spec.params[spec.params[c.a].uncertain ? c.b : c.a];
      throw Error(where + "correlates " + u.label + " (Kind uncertainty, line " +
                  std::to_string(u.line) + ") with " + v.label +
                  " (Kind variability, line " + std::to_string(v.line) +
                  "): a correlation joins parameters of one kind only, as the outer loop "
                  "draws the uncertain ones once for many inner draws of the variable ones");
    }
    // Pairs are unordered: a correlation of (A, B) repeats one of (B, A).
    for (const ParamCorrelation& o : spec.correlations)
      if ((o.a == c.a && o.b == c.b) || (o.a == c.b && o.b == c.a))
        throw Error(where + "the pair " + spec.params[c.a].label + ", " +
                    spec.params[c.b].label + " is already correlated by line " +
                    std::to_string(o.line));
    spec.correlations.push_back(c);
    lines.push_back(c.line);
  }
  // With no correlation, cholesky stays empty.
  if (spec.correlations.empty()) return spec;

  // Normal scores correlated by r = 2 sin(pi rho_s / 6) have the rank
  // correlation rho_s. The factor depends on the order of the parameters:
  // it is taken in their canonical order (stream word, then label), never
  // in row order.
  const std::vector<std::size_t> order = canonical_order(spec.params);
  std::vector<std::size_t> pos(order.size());
  // pos maps a parameter's row index to its canonical position, the inverse of order.
  for (std::size_t k = 0; k < order.size(); ++k) pos[order[k]] = k;
  const auto n = static_cast<Eigen::Index>(spec.params.size());
  Eigen::MatrixXd m = Eigen::MatrixXd::Identity(n, n);
  for (const ParamCorrelation& c : spec.correlations) {
    // For example, rho_s = 0.5 gives 2 sin(pi/12) ≈ 0.5176, and rho_s = ±1 gives exactly ±1.
    const double r = 2.0 * std::sin(std::numbers::pi * c.spearman / 6.0);
    const auto a = static_cast<Eigen::Index>(pos[c.a]), b = static_cast<Eigen::Index>(pos[c.b]);
    m(a, b) = r;
    m(b, a) = r;
  }
  const Eigen::LLT<Eigen::MatrixXd> llt(m);
  const Eigen::MatrixXd l = llt.matrixL();
  bool ok = llt.info() == Eigen::Success;
  // Two parameters with r = 1 give L(1,1) = sqrt(1 − 1) = 0. LLT may report success on such a
  // matrix, so near-zero pivots are refused as well.
  for (Eigen::Index i = 0; ok && i < n; ++i) ok = l(i, i) > 1e-6;  // a perfect correlation is singular
  if (!ok) {
    std::string where;
    // Every correlation line of the analysis is listed, since the fault lies in their combination
    // rather than in one row.
    for (std::size_t line : lines) where += (where.empty() ? "" : ", ") + std::to_string(line);
    throw Error(std::string(kCorrelationsTable) + " lines " + where + ": the correlations of analysis " +
                an.console_id +
                " cannot hold together (their normal-scale correlation matrix is not positive "
                "definite); weaken some of them");
  }
  // Entry (j, k) in row order is the factor's entry at (pos[j], pos[k]). For example, with pos =
  // {1, 0}: entry (0,1) is r, entry (0,0) is sqrt(1 − r²), entry (1,1) is 1 and entry (1,0) is 0.
  const std::size_t np = spec.params.size();
  spec.cholesky.assign(np * np, 0.0);
  for (std::size_t j = 0; j < np; ++j)
    for (std::size_t k = 0; k < np; ++k)
      if (pos[k] <= pos[j])
        spec.cholesky[j * np + k] =
            l(static_cast<Eigen::Index>(pos[j]), static_cast<Eigen::Index>(pos[k]));
  return spec;
}

}  // namespace duv
