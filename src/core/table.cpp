/*
 * Implements the column table. Each Column holds one typed vector in a variant, and a Table keeps
 * its columns in order with a name-to-position index. The first column fixes the row count, and
 * every later column must match it. Reads through the const find are recorded in looked_up_.
 * TextVec packs all its cells into one character buffer with each cell's end offset, stored as
 * 32-bit while ends stay below 4 GiB and as 64-bit after that. Free functions give NaN-skipping
 * reductions, a rolling mean and a left-join index.
 */
#include "core/table.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

namespace duv {

// "?" is returned only for a value outside the four enumerators.
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Double: return "double";
    case Kind::Integer: return "integer";
    case Kind::Boolean: return "boolean";
    case Kind::Text: return "text";
  }
  return "?";
}

// The cell bytes are summed first so that the buffer and the ends are reserved once before any
// cell is appended.
TextVec::TextVec(std::initializer_list<std::string_view> cells) {
  std::size_t bytes = 0;
  for (std::string_view c : cells) bytes += c.size();
  reserve(cells.size(), bytes);
  for (std::string_view c : cells) push_back(c);
}

TextVec::TextVec(const std::vector<std::string>& cells) {
  std::size_t bytes = 0;
  for (const std::string& c : cells) bytes += c.size();
  reserve(cells.size(), bytes);
  for (const std::string& c : cells) push_back(c);
}

// If the new total fits in 32 bits, every new end is a 32-bit end. If the total could cross the
// limit and none has crossed yet, the 32-bit ends are reserved, since the split point is unknown.
// Otherwise the 64-bit ends are reserved.
void TextVec::reserve(std::size_t cells, std::size_t bytes) {
  const std::size_t total = chars_.size() + bytes;
  chars_.reserve(total);
  if (total <= std::numeric_limits<std::uint32_t>::max())
    ends32_.reserve(ends32_.size() + cells);
  else if (ends64_.empty() && chars_.size() <= std::numeric_limits<std::uint32_t>::max())
    ends32_.reserve(ends32_.size() + cells);  // how many fit below 4 GiB is not known yet
  else
    ends64_.reserve(ends64_.size() + cells);
}

void TextVec::push_back(std::string_view cell) {
  chars_.append(cell);
  const std::size_t end = chars_.size();
  // Once one end passes the uint32 limit, ends64_ is non-empty and every later end goes there.
  // Through push_back, ends32_ therefore holds a leading run of cells and ends64_ the rest.
  if (ends64_.empty() && end <= std::numeric_limits<std::uint32_t>::max())
    ends32_.push_back(static_cast<std::uint32_t>(end));
  else
    ends64_.push_back(end);
}

std::vector<std::string> TextVec::strings() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::string_view c : *this) out.emplace_back(c);
  return out;
}

bool operator==(const TextVec& a, const TextVec& b) {
  // Equal characters are not enough. {"ab","c"} and {"a","bc"} share "abc" but differ at the end
  // of cell 0 (2 against 1).
  if (a.size() != b.size() || a.chars_ != b.chars_) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a.end_of(i) != b.end_of(i)) return false;
  return true;
}

std::size_t Column::size() const {
  return std::visit([](const auto& v) { return v.size(); }, data);
}

std::vector<std::string> Table::column_names() const {
  std::vector<std::string> out;
  out.reserve(columns_.size());
  for (const auto& c : columns_) out.push_back(c.name);
  return out;
}

// Only this const lookup marks a column as looked up, and looked_up_ grows to the current column
// count when the position is past its end.
const Column* Table::find(std::string_view col) const {
  auto it = index_.find(col);
  if (it == index_.end()) return nullptr;
  if (looked_up_.size() <= it->second) looked_up_.resize(columns_.size());
  looked_up_[it->second] = true;
  return &columns_[it->second];
}

// A column counts as looked up only after a const find has reached it. This is false for an
// unknown name.
bool Table::looked_up(std::string_view col) const {
  auto it = index_.find(col);
  return it != index_.end() && it->second < looked_up_.size() && looked_up_[it->second];
}
// The non-const lookup leaves looked_up_ untouched.
Column* Table::find(std::string_view col) {
  auto it = index_.find(col);
  return it == index_.end() ? nullptr : &columns_[it->second];
}

const Column& Table::column(std::string_view col) const {
  if (const Column* c = find(col)) return *c;
  throw Error(name_ + ": missing column '" + std::string(col) + "'");
}
Column& Table::column(std::string_view col) {
  if (Column* c = find(col)) return *c;
  throw Error(name_ + ": missing column '" + std::string(col) + "'");
}

namespace {
// Returns the variant's alternative, or throws an Error naming the table, the column, the kind it
// holds and the kind wanted.
template <class V>
V& typed(const std::string& table, Column& c, Kind want) {
  if (auto* p = std::get_if<V>(&c.data)) return *p;
  throw Error(table + ": column '" + c.name + "' holds " + kind_name(c.kind()) +
              " values where " + kind_name(want) + " values are needed");
}
}  // namespace

const std::vector<double>& Table::dbl(std::string_view col) const {
  // The const accessor goes through the non-const path, whose column() uses the non-const find.
  // Reading through dbl, i64, boolean or text therefore does not mark the column as looked up.
  return const_cast<Table*>(this)->dbl(col);
}
std::vector<double>& Table::dbl(std::string_view col) {
  return typed<std::vector<double>>(name_, column(col), Kind::Double);
}
const std::vector<std::int64_t>& Table::i64(std::string_view col) const {
  return const_cast<Table*>(this)->i64(col);
}
std::vector<std::int64_t>& Table::i64(std::string_view col) {
  return typed<std::vector<std::int64_t>>(name_, column(col), Kind::Integer);
}
const BoolVec& Table::boolean(std::string_view col) const {
  return const_cast<Table*>(this)->boolean(col);
}
BoolVec& Table::boolean(std::string_view col) {
  return typed<BoolVec>(name_, column(col), Kind::Boolean);
}
const TextVec& Table::text(std::string_view col) const {
  return typed<TextVec>(name_, const_cast<Table*>(this)->column(col), Kind::Text);
}

// Integer cells are converted to double, so values above 2^53 lose precision.
double Table::number(std::string_view col, std::size_t row) const {
  const Column& c = column(col);
  if (auto* d = std::get_if<std::vector<double>>(&c.data)) return (*d)[row];
  if (auto* i = std::get_if<std::vector<std::int64_t>>(&c.data))
    return static_cast<double>((*i)[row]);
  throw Error(name_ + ": column '" + c.name + "' holds " + kind_name(c.kind()) +
              " values where numbers are needed");
}

// The first column added sets the row count.
void Table::check_length(std::size_t n, std::string_view col) {
  if (columns_.empty()) {
    rows_ = n;
    return;
  }
  if (n != rows_)
    throw std::logic_error(name_ + ": column '" + std::string(col) + "' has " +
                           std::to_string(n) + " rows, table has " + std::to_string(rows_));
}

// Replacing the only column may change the row count: with one 5-row column, a new 8-row column
// with the same name sets rows_ to 8. Once there are two or more columns, the lengths must match
// or a logic_error is thrown. The replaced column keeps its position.
void Table::add_column(Column c) {
  if (Column* old = find(c.name)) {
    if (columns_.size() > 1 || c.size() == rows_) {
      if (c.size() != rows_)
        throw std::logic_error(name_ + ": column '" + c.name + "' has wrong length");
    } else {
      rows_ = c.size();
    }
    *old = std::move(c);
    return;
  }
  check_length(c.size(), c.name);
  index_.emplace(c.name, columns_.size());
  columns_.push_back(std::move(c));
}

std::vector<double>& Table::add_double(std::string col, std::vector<double> v) {
  // The name is copied before `col` is moved so that the new column can be found again. The
  // returned reference points into columns_, which a later add_column can reallocate.
  std::string n = col;
  add_column(Column{std::move(col), std::move(v)});
  return std::get<std::vector<double>>(column(n).data);
}
std::vector<std::int64_t>& Table::add_int(std::string col, std::vector<std::int64_t> v) {
  std::string n = col;
  add_column(Column{std::move(col), std::move(v)});
  return std::get<std::vector<std::int64_t>>(column(n).data);
}
BoolVec& Table::add_bool(std::string col, BoolVec v) {
  std::string n = col;
  add_column(Column{std::move(col), std::move(v)});
  return std::get<BoolVec>(column(n).data);
}
TextVec& Table::add_text(std::string col, TextVec v) {
  std::string n = col;
  add_column(Column{std::move(col), std::move(v)});
  return std::get<TextVec>(column(n).data);
}

// Looking up `from` through column() only serves to throw for a missing name. The position is
// kept, so column order is unchanged.
void Table::rename_column(std::string_view from, std::string to) {
  auto it = index_.find(from);
  if (it == index_.end()) column(from);  // throws: missing column
  if (to == from) return;
  if (index_.count(to))
    throw std::logic_error(name_ + ": cannot rename column '" + std::string(from) + "' to '" +
                           to + "', which exists");
  const std::size_t pos = it->second;
  index_.erase(it);
  columns_[pos].name = to;
  index_.emplace(std::move(to), pos);
}

// `idx` may reorder or repeat rows. Each column is rebuilt with the same type.
Table Table::select_rows(std::span<const std::size_t> idx) const {
  Table out(name_);
  for (const auto& c : columns_) {
    Column nc{c.name, {}};
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          V sel;
          sel.reserve(idx.size());
          for (std::size_t i : idx) sel.push_back(v[i]);
          nc.data = std::move(sel);
        },
        c.data);
    out.add_column(std::move(nc));
  }
  // With no columns, add_column never runs, so the row count has to be set here.
  if (columns_.empty()) out.rows_ = idx.size();
  out.lines_from_file = lines_from_file;
  // Source lines follow the selected rows through line_of.
  if (!source_lines.empty() || lines_from_file) {
    out.source_lines.reserve(idx.size());
    for (std::size_t i : idx) out.source_lines.push_back(line_of(i));
  }
  return out;
}

// NaNs are skipped, so an empty or all-NaN span gives 0.
double nan_sum(std::span<const double> v) {
  double s = 0.0;
  for (double x : v)
    if (!std::isnan(x)) s += x;
  return s;
}

// With no non-NaN value, the result is NaN rather than a division by zero.
double nan_mean(std::span<const double> v) {
  double s = 0.0;
  std::size_t n = 0;
  for (double x : v)
    if (!std::isnan(x)) {
      s += x;
      ++n;
    }
  return n ? s / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN();
}

// NaN is returned only when every value is NaN or the span is empty.
double nan_max(std::span<const double> v) {
  double m = std::numeric_limits<double>::quiet_NaN();
  for (double x : v)
    if (!std::isnan(x) && (std::isnan(m) || x > m)) m = x;
  return m;
}

// out[i] is the mean of the w values ending at i. The first w-1 entries stay NaN, and all entries
// stay NaN when w is 0.
std::vector<double> rolling_mean(std::span<const double> v, std::size_t w) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> out(v.size(), nan);
  if (w == 0) return out;
  // Compensated running sum over the finite values of the window; NaNs and
  // infinities are counted separately so that they leave the sum exact.
  double sum = 0.0, comp = 0.0;
  std::size_t nans = 0, pinf = 0, ninf = 0;
  auto add = [&](double x, double sign) {
    if (std::isnan(x)) {
      // A leaving NaN subtracts one by unsigned wraparound, which is well defined for size_t.
      nans += sign > 0 ? 1 : static_cast<std::size_t>(-1);
      return;
    }
    if (std::isinf(x)) {
      std::size_t& c = x > 0 ? pinf : ninf;
      c += sign > 0 ? 1 : static_cast<std::size_t>(-1);
      return;
    }
    // Kahan compensation is applied to both entering and leaving values, so the running sum does
    // not drift over a long series.
    double y = sign * x - comp;
    double t = sum + y;
    comp = (t - sum) - y;
    sum = t;
  };
  for (std::size_t i = 0; i < v.size(); ++i) {
    add(v[i], 1.0);
    if (i >= w) add(v[i - w], -1.0);
    // For w=3 on {1, NaN, 3, 4, 5}, out[2] and out[3] are NaN because their windows hold the NaN,
    // and out[4] is (3+4+5)/3 = 4. A window holding both +inf and -inf also stays NaN.
    if (i + 1 >= w) {
      if (nans) continue;
      if (pinf && ninf) continue;
      if (pinf) out[i] = std::numeric_limits<double>::infinity();
      else if (ninf) out[i] = -std::numeric_limits<double>::infinity();
      else out[i] = sum / static_cast<double>(w);
    }
  }
  return out;
}

// For each left key, gives the position of its first equal key in right_key, or npos when there is
// none. NaN keys never match.
std::vector<std::size_t> left_join_index(std::span<const double> left_key,
                                         std::span<const double> right_key) {
  // Keys on the fast path are exact multiples of a common step: try a hash
  // of the bit patterns (first occurrence wins), which is exact equality for
  // all non-NaN keys except +0/-0, normalised below.
  std::unordered_map<double, std::size_t> first;
  first.reserve(right_key.size() * 2);
  for (std::size_t i = 0; i < right_key.size(); ++i) {
    double k = right_key[i];
    if (std::isnan(k)) continue;
    // Assigning 0.0 puts -0.0 and +0.0 under one key.
    if (k == 0.0) k = 0.0;
    // emplace keeps the first occurrence of a duplicate right key.
    first.emplace(k, i);
  }
  std::vector<std::size_t> out(left_key.size(), npos);
  for (std::size_t i = 0; i < left_key.size(); ++i) {
    double k = left_key[i];
    if (std::isnan(k)) continue;
    if (k == 0.0) k = 0.0;
    // For right {2, 1, 2} and left {2, 3}, the result is {0, npos}.
    if (auto it = first.find(k); it != first.end()) out[i] = it->second;
  }
  return out;
}

}  // namespace duv
