/*
 * Loads the five input CSV tables, checks their key columns and indexes their Analysis_ID values.
 * RowRef reads one cell as a number, flag, code or text, with errors that name the table line and
 * column. read_inputs runs read_csv on each table, then require_key_columns, then
 * index_analysis_ids. The row lookups below use those indexes only while an index's recorded row
 * count still matches its table. Otherwise they scan the table and give the same rows in table
 * order.
 */
#include "input/read_inputs.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <system_error>

#include "input/schema.hpp"
#include "formats/csv.hpp"
#include "core/number_text.hpp"
#include "formats/text_cells.hpp"

namespace duv {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A text cell read as a number: empty is NaN, a number is its value,
// anything else is not a number (returns false).
bool text_number(std::string_view s, double& out) {
  // A blank or all-whitespace cell counts as read and is NaN, so emptiness is never a parse error.
  if (trim(s).empty()) {
    out = kNaN;
    return true;
  }
  return parse_number(s, out);
}

// Renders any cell for messages: flags as "True" or "False", numbers through number_text.
std::string cell_text(const Column& c, std::size_t row) {
  return std::visit(
      [&](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::vector<double>>) return number_text(v[row]);
        if constexpr (std::is_same_v<V, std::vector<std::int64_t>>) return number_text(v[row]);
        if constexpr (std::is_same_v<V, BoolVec>) return v[row] ? "True" : "False";
        if constexpr (std::is_same_v<V, TextVec>) return std::string(v[row]);
      },
      c.data);
}

}  // namespace

// line_of turns the row index into the file line, giving "tbl_X line N, column C".
std::string RowRef::where(std::string_view col) const {
  return table_->name() + " line " + std::to_string(table_->line_of(row_)) + ", column " +
         std::string(col);
}

namespace {

// A cell as a number: an empty cell is NaN; empty for a cell that is not a
// number (a flag, or text that does not read as one).
std::optional<double> cell_number(const Column& c, std::size_t row) {
  switch (c.kind()) {
    // A double cell is returned as stored, so an empty numeric cell arrives here as NaN.
    case Kind::Double: return std::get<std::vector<double>>(c.data)[row];
    case Kind::Integer:
      return static_cast<double>(std::get<std::vector<std::int64_t>>(c.data)[row]);
    case Kind::Boolean: return std::nullopt;
    case Kind::Text: {
      double v;
      if (text_number(std::get<TextVec>(c.data)[row], v)) return v;
      return std::nullopt;
    }
  }
  // Reached only for a kind the switch does not name.
  return kNaN;
}

// A cell as a flag, or why it is none.
enum class FlagCell { True, False, Empty, Other };

// Accepts three spellings each of True and False; a numeric column is judged by its rendered text,
// so a number is never taken as a flag.
FlagCell cell_flag(const Column& c, std::size_t row) {
  if (c.kind() == Kind::Boolean)
    return std::get<BoolVec>(c.data)[row] != 0 ? FlagCell::True : FlagCell::False;
  const std::string s = c.kind() == Kind::Text ? std::string(std::get<TextVec>(c.data)[row])
                                               : cell_text(c, row);
  const std::string_view t = trim(s);
  if (t == "True" || t == "TRUE" || t == "true") return FlagCell::True;
  if (t == "False" || t == "FALSE" || t == "false") return FlagCell::False;
  if (t.empty() || t == "nan") return FlagCell::Empty;
  return FlagCell::Other;
}

}  // namespace

// An empty cell returns NaN; only a cell that is not a number throws.
double RowRef::num(std::string_view col) const {
  const Column& c = table_->column(col);
  if (const std::optional<double> v = cell_number(c, row_)) return *v;
  throw Error(where(col) + ": '" + cell_text(c, row_) + "' is not a number");
}

// A missing column and a cell that is not a number both give nullopt, and nothing throws.
std::optional<double> RowRef::maybe_num(std::string_view col) const {
  const Column* c = table_->find(col);
  return c ? cell_number(*c, row_) : std::nullopt;
}

bool RowRef::flag(std::string_view col) const {
  const Column& c = table_->column(col);
  switch (cell_flag(c, row_)) {
    case FlagCell::True: return true;
    case FlagCell::False: return false;
    // An empty flag gets its own message, separate from text that is not a flag.
    case FlagCell::Empty: throw Error(where(col) + ": empty flag, True or False is needed");
    case FlagCell::Other: break;
  }
  throw Error(where(col) + ": '" + cell_text(c, row_) + "' is not True or False");
}

// Missing column, empty cell and other text all give nullopt.
std::optional<bool> RowRef::maybe_flag(std::string_view col) const {
  const Column* c = table_->find(col);
  if (!c) return std::nullopt;
  switch (cell_flag(*c, row_)) {
    case FlagCell::True: return true;
    case FlagCell::False: return false;
    default: return std::nullopt;
  }
}

std::int64_t RowRef::code(std::string_view col) const {
  double v = num(col);
  // NaN fails here; the 9e18 bound keeps the cast below the int64 limit, and trunc goes toward
  // zero, so 3.7 gives 3 and -3.7 gives -3.
  if (std::isnan(v)) throw Error(where(col) + ": empty cell, a number is needed");
  if (!std::isfinite(v) || std::fabs(v) > 9.0e18)
    throw Error(where(col) + ": '" + number_text(v) + "' is out of range");
  return static_cast<std::int64_t>(std::trunc(v));
}

std::string RowRef::text(std::string_view col) const {
  return cell_text(table_->column(col), row_);
}

std::optional<std::string> RowRef::maybe_text(std::string_view col) const {
  const Column* c = table_->find(col);
  return c ? std::optional<std::string>(cell_text(*c, row_)) : std::nullopt;
}

std::vector<double> numbers_at(const Table& t, std::string_view col,
                               const std::vector<std::size_t>& rows) {
  std::vector<double> out;
  out.reserve(rows.size());
  const Column& c = t.column(col);
  // Numeric columns are copied directly, NaN included; other kinds go cell by cell through num,
  // which throws on text that is not a number.
  if (auto* d = std::get_if<std::vector<double>>(&c.data)) {
    for (std::size_t r : rows) out.push_back((*d)[r]);
  } else if (auto* i = std::get_if<std::vector<std::int64_t>>(&c.data)) {
    for (std::size_t r : rows) out.push_back(static_cast<double>((*i)[r]));
  } else {
    for (std::size_t r : rows) out.push_back(RowRef(t, r).num(col));
  }
  return out;
}

BoolVec flags_at(const Table& t, std::string_view col, const std::vector<std::size_t>& rows) {
  BoolVec out;
  out.reserve(rows.size());
  // Stored as 1 or 0; an empty or unreadable flag throws.
  for (std::size_t r : rows) out.push_back(RowRef(t, r).flag(col) ? 1 : 0);
  return out;
}

Inputs read_inputs(const std::filesystem::path& dir) {
  Inputs in;
  // tables[k] receives the file kInputTables[k] + ".csv", so this array must follow kInputTables'
  // order.
  Table* tables[] = {&in.tbl_Analysis_Activity, &in.tbl_Analysis_Receptors,
                     &in.tbl_Default_Product_Models_SVOC, &in.tbl_Saved_Analyses,
                     &in.tbl_Analysis_Activity_InUse};
  for (std::size_t k = 0; k < 5; ++k) {
    std::string name(kInputTables[k]);
    const std::filesystem::path file = dir / (name + ".csv");
    try {
      *tables[k] = read_csv(file, name);
    } catch (const std::bad_alloc&) {
      // What was read of this table is freed by now: room for the message.
      *tables[k] = Table();
      std::error_code ec;
      // The error_code overload does not throw; when the size cannot be had, the message leaves it
      // out.
      const auto size = std::filesystem::file_size(file, ec);
      throw Error("out of memory while reading input file " + file.string() +
                  (ec ? std::string() : " (" + std::to_string(size) + " bytes)") +
                  "; the input tables do not fit in the memory this run may use");
    }
  }
  // Key columns are checked before indexing, which looks up Analysis_ID in each table that has it.
  require_key_columns(in);
  index_analysis_ids(in);
  return in;
}

void require_key_columns(const Inputs& in) {
  // The key columns, as the schema marks them.
  for (const Table* t : {&in.tbl_Saved_Analyses, &in.tbl_Analysis_Activity,
                         &in.tbl_Analysis_Activity_InUse, &in.tbl_Analysis_Receptors,
                         &in.tbl_Default_Product_Models_SVOC})
    require_columns(*t);
}

namespace {

// Calls f(value, row) with the Analysis_ID of each row of t that holds a
// number there (a text cell as RowRef::num reads it; one it cannot read
// belongs to no analysis).
template <class F>
void each_root_id(const Table& t, F f) {
  // Numeric columns are read directly; text cells go through num, and a cell it cannot read is
  // skipped. NaN values still reach f, and each caller decides on them.
  const Column& c = t.column("Analysis_ID");
  for (std::size_t r = 0; r < t.rows(); ++r) {
    double v;
    if (c.kind() == Kind::Integer || c.kind() == Kind::Double) {
      v = t.number("Analysis_ID", r);
    } else {
      try {
        v = RowRef(t, r).num("Analysis_ID");
      } catch (const Error&) {
        continue;
      }
    }
    f(v, r);
  }
}

Inputs::RowIndex root_index(const Table& t) {
  Inputs::RowIndex index;
  // A table without Analysis_ID gets no entries.
  if (!t.has("Analysis_ID")) return index;
  each_root_id(t, [&](double v, std::size_t r) {
    if (!std::isnan(v)) index.of[v].push_back(r);
  });
  // The row count at indexing time, compared with the table's current count so that a table that
  // has since grown is scanned instead.
  index.rows = t.rows();
  return index;
}

}  // namespace

void index_analysis_ids(Inputs& in) {
  const Table& sa = in.tbl_Saved_Analyses;
  const Column& ids = sa.column("Analysis_ID");
  // console_id uses this to print ids without a decimal part.
  in.ids_are_integers = ids.kind() == Kind::Integer;
  in.analysis_ids.assign(sa.rows(), kNaN);
  for (std::size_t r = 0; r < sa.rows(); ++r) {
    double v = kNaN;
    if (ids.kind() == Kind::Integer) {
      // Checked before the conversion, which would round 2^53 + 1 to 2^53.
      const std::int64_t i = std::get<std::vector<std::int64_t>>(ids.data)[r];
      // An integer beyond plus or minus kMaxAnalysisId stays NaN.
      if (i >= -kMaxAnalysisId && i <= kMaxAnalysisId) v = static_cast<double>(i);
    } else if (ids.kind() == Kind::Text) {
      // Text that does not read as a number is NaN, as a blank cell is.
      if (!text_number(std::get<TextVec>(ids.data)[r], v)) v = kNaN;
    } else if (ids.kind() == Kind::Double) {
      v = std::get<std::vector<double>>(ids.data)[r];
    }
    // An id the tables cannot hold exactly belongs to no root.
    if (!(std::fabs(v) <= static_cast<double>(kMaxAnalysisId))) v = kNaN;
    in.analysis_ids[r] = v;
  }
  // The index is rebuilt from scratch; setting rows to the size of analysis_ids marks it as
  // current for the lookups below.
  in.saved_index = Inputs::RowIndex{};
  in.saved_index.rows = in.analysis_ids.size();
  for (std::size_t r = 0; r < in.analysis_ids.size(); ++r)
    if (!std::isnan(in.analysis_ids[r])) in.saved_index.of[in.analysis_ids[r]].push_back(r);
  in.activity_index = root_index(in.tbl_Analysis_Activity);
  in.in_use_index = root_index(in.tbl_Analysis_Activity_InUse);
  in.receptor_index = root_index(in.tbl_Analysis_Receptors);
}

std::vector<std::size_t> analysis_rows(const Inputs& in, double a_id) {
  // The index vectors are filled in row order, so both branches return rows in table order.
  if (in.saved_index.rows == in.analysis_ids.size()) {
    const auto it = in.saved_index.of.find(a_id);
    return it == in.saved_index.of.end() ? std::vector<std::size_t>{} : it->second;
  }
  std::vector<std::size_t> out;
  for (std::size_t r = 0; r < in.analysis_ids.size(); ++r)
    if (in.analysis_ids[r] == a_id) out.push_back(r);
  return out;
}

RowRef analysis_row(const Inputs& in, double a_id) {
  if (in.saved_index.rows == in.analysis_ids.size()) {
    const auto it = in.saved_index.of.find(a_id);
    // With duplicate ids, the first row in table order is used.
    if (it != in.saved_index.of.end()) return RowRef(in.tbl_Saved_Analyses, it->second.front());
  } else {
    for (std::size_t r = 0; r < in.analysis_ids.size(); ++r)
      if (in.analysis_ids[r] == a_id) return RowRef(in.tbl_Saved_Analyses, r);
  }
  throw Error("tbl_Saved_Analyses: no row with Analysis_ID " + number_text(a_id));
}

RowRef product_row(const Inputs& in, double a_id) {
  RowRef a = analysis_row(in, a_id);
  double pid = a.num("Product_ID");
  if (std::isnan(pid)) throw Error(a.where("Product_ID") + ": empty cell, a product id is needed");
  // Beyond 2^53 neighbouring whole numbers read as the same double: such an
  // id could name another product.
  if (!(std::fabs(pid) <= static_cast<double>(kMaxAnalysisId)))
    throw Error(a.where("Product_ID") + ": '" + a.text("Product_ID") +
                "' is too large to be an exact id (the largest is " +
                std::to_string(kMaxAnalysisId) + ")");
  const Table& p = in.tbl_Default_Product_Models_SVOC;
  // A linear scan; the first row whose Product_ID equals pid is taken.
  for (std::size_t r = 0; r < p.rows(); ++r) {
    double v;
    try {
      v = RowRef(p, r).num("Product_ID");
    } catch (const Error&) {
      continue;  // a broken key cell of another product does not concern this one
    }
    if (v == pid) return RowRef(p, r);
  }
  throw Error("tbl_Default_Product_Models_SVOC: no row with Product_ID " + id_text(pid) +
              " (named by " + a.where("Product_ID") + ")");
}

std::vector<std::size_t> activity_rows(const Table& t, std::int64_t root_a_id) {
  std::vector<std::size_t> out;
  const double root = static_cast<double>(root_a_id);
  each_root_id(t, [&](double v, std::size_t r) {
    if (v == root) out.push_back(r);
  });
  return out;
}

std::vector<std::size_t> activity_rows(const Inputs& in, const Table& t, std::int64_t root_a_id) {
  // The index is chosen by the table's address, not its name, so a copy of a table, such as a
  // select_rows result, always falls back to the scan.
  const Inputs::RowIndex* index = &t == &in.tbl_Analysis_Activity         ? &in.activity_index
                                  : &t == &in.tbl_Analysis_Activity_InUse ? &in.in_use_index
                                  : &t == &in.tbl_Analysis_Receptors      ? &in.receptor_index
                                                                          : nullptr;
  // A stale index (row count changed) or an unindexed table is scanned.
  if (!index || index->rows != t.rows()) return activity_rows(t, root_a_id);
  const auto it = index->of.find(static_cast<double>(root_a_id));
  return it == index->of.end() ? std::vector<std::size_t>{} : it->second;
}

std::vector<std::string> text_flaw_lines(const Table& t, std::size_t max_lines) {
  std::vector<std::string> out;
  for (const Table::TextFlaw& f : t.text_flaws) {
    // After max_lines lines, one summary counts the rest: 12 flaws with max_lines 10 give 10 lines
    // and "2 more text cells". When the count equals max_lines, no summary is added.
    if (out.size() == max_lines) {
      const std::size_t rest = t.text_flaws.size() - max_lines;
      out.push_back(t.name() + ": " + std::to_string(rest) + " more text " +
                    (rest == 1 ? "cell" : "cells") + " like these");
      break;
    }
    out.push_back(t.name() + " line " + std::to_string(f.line) + ", column " +
                  visible_text(mended_text(f.column, true)) + ": " + f.what);
  }
  return out;
}

std::string trimmed(std::string_view s) {
  // All-blank input gives an empty string.
  const std::size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

std::string console_id(const Inputs& in, double a_id) {
  // Ids in use are within +-kMaxAnalysisId; any other value is shown as a
  // double rather than converted out of range.
  if (in.ids_are_integers && std::fabs(a_id) <= static_cast<double>(kMaxAnalysisId))
    return number_text(static_cast<std::int64_t>(a_id));
  return number_text(a_id);
}

}  // namespace duv
