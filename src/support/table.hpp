// Column tables: ordered, named, equal-length typed columns.
//
// A Table keeps its columns in insertion order. Numeric columns are plain
// contiguous vectors (no per-cell allocation). Missing numbers are NaN.
// Errors (missing column, wrong kind) throw duv::Error with a message that
// names the table and the column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/error.hpp"

namespace duv {

enum class Kind : std::uint8_t { Double, Integer, Boolean, Text };
const char* kind_name(Kind k);

// Booleans are stored one byte each (no std::vector<bool>).
using BoolVec = std::vector<std::uint8_t>;

struct Column {
  std::string name;
  std::variant<std::vector<double>, std::vector<std::int64_t>, BoolVec,
               std::vector<std::string>>
      data;

  Kind kind() const { return static_cast<Kind>(data.index()); }
  std::size_t size() const;
};

class Table {
 public:
  Table() = default;
  explicit Table(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return columns_.size(); }
  bool has(std::string_view col) const { return find(col) != nullptr; }
  const std::deque<Column>& columns() const { return columns_; }
  std::vector<std::string> column_names() const;

  const Column& column(std::string_view col) const;
  Column& column(std::string_view col);
  const Column* find(std::string_view col) const;
  Column* find(std::string_view col);

  // Typed access; throws when the column is missing or of another kind.
  const std::vector<double>& dbl(std::string_view col) const;
  std::vector<double>& dbl(std::string_view col);
  const std::vector<std::int64_t>& i64(std::string_view col) const;
  std::vector<std::int64_t>& i64(std::string_view col);
  const BoolVec& boolean(std::string_view col) const;
  BoolVec& boolean(std::string_view col);
  const std::vector<std::string>& text(std::string_view col) const;

  // A numeric column (double or integer) copied out as doubles.
  std::vector<double> as_doubles(std::string_view col) const;
  // Value of a numeric column at a row, as a double (integers converted).
  double number(std::string_view col, std::size_t row) const;

  // Append a column (or replace one of the same name in place, keeping its
  // position). The first column sets the row count; later ones must match.
  std::vector<double>& add_double(std::string col, std::vector<double> v);
  std::vector<std::int64_t>& add_int(std::string col, std::vector<std::int64_t> v);
  BoolVec& add_bool(std::string col, BoolVec v);
  std::vector<std::string>& add_text(std::string col, std::vector<std::string> v);
  void add_column(Column c);
  void rename_column(std::string_view from, std::string to);

  // New table with the given rows, in the given order (all columns).
  Table select_rows(std::span<const std::size_t> idx) const;
  // Row indices where a predicate over row index holds.
  template <class Pred>
  std::vector<std::size_t> rows_where(Pred&& p) const {
    std::vector<std::size_t> out;
    for (std::size_t r = 0; r < rows_; ++r)
      if (p(r)) out.push_back(r);
    return out;
  }

  // Source line (1-based) of each row, when the table came from a file.
  std::vector<std::size_t> source_lines;
  std::size_t line_of(std::size_t row) const {
    return row < source_lines.size() ? source_lines[row] : row + 2;
  }

 private:
  void check_length(std::size_t n, std::string_view col);
  std::string name_;
  // A deque: adding a column never moves the others, so references to
  // column data stay valid while a table grows.
  std::deque<Column> columns_;
  std::size_t rows_ = 0;
};

// ---- column operations (free functions over spans) ----

// Sum / mean / max skipping NaN. Sum of nothing is 0; mean and max of
// nothing is NaN. Infinite values take part.
double nan_sum(std::span<const double> v);
double nan_mean(std::span<const double> v);
double nan_max(std::span<const double> v);

// Rolling mean with window w: NaN for the first w-1 rows, and for any window
// holding a NaN. O(n): a compensated running sum plus a count of NaNs in the
// window; infinities in a window give inf (or NaN for inf - inf).
std::vector<double> rolling_mean(std::span<const double> v, std::size_t w);

// Repeat each element n times in place: [a,b] -> [a,a,b,b].
template <class T>
std::vector<T> repeat_each(std::span<const T> v, std::size_t n) {
  std::vector<T> out;
  out.reserve(v.size() * n);
  for (const T& x : v)
    for (std::size_t k = 0; k < n; ++k) out.push_back(x);
  return out;
}
// Concatenate n copies: [a,b] -> [a,b,a,b].
template <class T>
std::vector<T> tile(std::span<const T> v, std::size_t n) {
  std::vector<T> out;
  out.reserve(v.size() * n);
  for (std::size_t k = 0; k < n; ++k) out.insert(out.end(), v.begin(), v.end());
  return out;
}

// Left join on a double key: for every row of the left key, the index of the
// first right row with an equal key, or npos when none.
inline constexpr std::size_t npos = static_cast<std::size_t>(-1);
std::vector<std::size_t> left_join_index(std::span<const double> left_key,
                                         std::span<const double> right_key);

// Gather: out[i] = v[idx[i]], or `missing` when idx[i] == npos.
template <class T>
std::vector<T> gather(std::span<const T> v, std::span<const std::size_t> idx, T missing) {
  std::vector<T> out(idx.size());
  for (std::size_t i = 0; i < idx.size(); ++i) out[i] = idx[i] == npos ? missing : v[idx[i]];
  return out;
}

}  // namespace duv
