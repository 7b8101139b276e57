// Column tables: ordered, named, equal-length typed columns.
//
// A Table keeps its columns in insertion order and finds them by name through
// an index (no scan of the header). Numeric columns are plain contiguous
// vectors and text columns keep their cells in one character buffer: no
// per-cell allocation. Missing numbers are NaN.
// Errors (missing column, wrong kind) throw duv::Error with a message that
// names the table and the column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/error.hpp"

namespace duv {

enum class Kind : std::uint8_t { Double, Integer, Boolean, Text };
const char* kind_name(Kind k);

// Booleans are stored one byte each (no std::vector<bool>).
using BoolVec = std::vector<std::uint8_t>;

// The cells of a text column: their characters one after another in a
// single buffer, and where each cell ends (4 bytes a cell while the buffer
// is below 4 GiB, 8 bytes beyond). Cells are read as string_views, valid
// until the next change of the column.
class TextVec {
 public:
  TextVec() = default;
  TextVec(std::initializer_list<std::string_view> cells);
  TextVec(const std::vector<std::string>& cells);  // NOLINT: implicit on purpose

  std::size_t size() const { return ends32_.size() + ends64_.size(); }
  bool empty() const { return size() == 0; }
  std::string_view operator[](std::size_t i) const {
    const std::size_t b = i == 0 ? 0 : end_of(i - 1);
    return std::string_view(chars_.data() + b, end_of(i) - b);
  }
  // Room for `cells` more cells holding `bytes` more characters in all.
  void reserve(std::size_t cells, std::size_t bytes = 0);
  void push_back(std::string_view cell);
  std::vector<std::string> strings() const;
  // Bytes held (characters and cell ends), for measuring.
  std::size_t bytes_used() const {
    return chars_.capacity() + ends32_.capacity() * 4 + ends64_.capacity() * 8;
  }

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    const_iterator(const TextVec* v, std::size_t i) : v_(v), i_(i) {}
    std::string_view operator*() const { return (*v_)[i_]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { const_iterator t = *this; ++i_; return t; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const TextVec* v_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  friend bool operator==(const TextVec& a, const TextVec& b);

 private:
  std::size_t end_of(std::size_t i) const {
    return i < ends32_.size() ? ends32_[i] : static_cast<std::size_t>(ends64_[i - ends32_.size()]);
  }
  std::string chars_;
  std::vector<std::uint32_t> ends32_;  // ends of the first cells, while they fit
  std::vector<std::uint64_t> ends64_;  // ends of the later cells
};

struct Column {
  std::string name;
  std::variant<std::vector<double>, std::vector<std::int64_t>, BoolVec, TextVec> data;

  Kind kind() const { return static_cast<Kind>(data.index()); }
  std::size_t size() const;
};

class Table {
 public:
  Table() = default;
  explicit Table(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }
  // The SHA-256 (lower-case hex) of the file the table was read from, as
  // `sha256sum` prints it; empty for a table not read from a file.
  const std::string& source_sha256() const { return source_sha256_; }
  void set_source_sha256(std::string d) { source_sha256_ = std::move(d); }

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return columns_.size(); }
  bool has(std::string_view col) const { return find(col) != nullptr; }
  const std::deque<Column>& columns() const { return columns_; }
  std::vector<std::string> column_names() const;

  const Column& column(std::string_view col) const;
  Column& column(std::string_view col);
  const Column* find(std::string_view col) const;
  Column* find(std::string_view col);

  // Which columns were looked up by name (every read of a cell, and has()),
  // since the table was made or the marks cleared: what a computation over
  // the table read of it. A lookup writes its mark, so a table is not to be
  // read from two threads at once.
  void clear_lookups() const { looked_up_.clear(); }
  bool looked_up(std::string_view col) const;

  // Typed access; throws when the column is missing or of another kind.
  const std::vector<double>& dbl(std::string_view col) const;
  std::vector<double>& dbl(std::string_view col);
  const std::vector<std::int64_t>& i64(std::string_view col) const;
  std::vector<std::int64_t>& i64(std::string_view col);
  const BoolVec& boolean(std::string_view col) const;
  BoolVec& boolean(std::string_view col);
  const TextVec& text(std::string_view col) const;

  // Value of a numeric column at a row, as a double (integers converted).
  double number(std::string_view col, std::size_t row) const;

  // Append a column (or replace one of the same name in place, keeping its
  // position). The first column sets the row count; later ones must match.
  std::vector<double>& add_double(std::string col, std::vector<double> v);
  std::vector<std::int64_t>& add_int(std::string col, std::vector<std::int64_t> v);
  BoolVec& add_bool(std::string col, BoolVec v);
  TextVec& add_text(std::string col, TextVec v);
  void add_column(Column c);
  // Renames a column (the only way to rename one: columns are found by name
  // through an index).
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
  // Empty when row r stands on line r + 2 for every row (the header on line
  // 1, no blank line and no line break inside a cell), which is then what
  // line_of gives. lines_from_file tells that select_rows must carry the
  // lines over even when source_lines is empty.
  std::vector<std::size_t> source_lines;
  bool lines_from_file = false;
  // Text cells of the file that a workbook or page cannot hold as they
  // are, in the order read (kept with the table as read: select_rows does
  // not carry them). The reader mends bytes that are not UTF-8 and U+FFFE /
  // U+FFFF into U+FFFD at once; control characters stay in the cell (a
  // message shows them as \xNN) and the writers of files replace them; a
  // text too long for a workbook cell stays whole, and the workbook writer
  // shortens it.
  struct TextFlaw {
    std::size_t line = 0;  // the line its row starts on
    std::string column;
    std::string what;      // what it held and what becomes of it
  };
  std::vector<TextFlaw> text_flaws;
  std::size_t line_of(std::size_t row) const {
    return row < source_lines.size() ? source_lines[row] : row + 2;
  }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void check_length(std::size_t n, std::string_view col);
  std::string name_;
  std::string source_sha256_;
  // A deque: adding a column never moves the others, so references to
  // column data stay valid while a table grows.
  std::deque<Column> columns_;
  // Position of each column in columns_, by name.
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
  std::size_t rows_ = 0;
  mutable std::vector<bool> looked_up_;  // by position in columns_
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
