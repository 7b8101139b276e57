#include "formats/csv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_set>

#include "formats/sha256.hpp"
#include "formats/text_cells.hpp"

namespace duv {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parse_int(std::string_view s, std::int64_t& out) {
  s = trim(s);
  if (s.empty()) return false;
  std::string_view d = s;
  if (d.front() == '+') d.remove_prefix(1);
  auto r = std::from_chars(d.data(), d.data() + d.size(), out);
  return r.ec == std::errc() && r.ptr == d.data() + d.size();
}

// A plain decimal number: digits, one point, optional exponent (s trimmed,
// a leading '+' removed).
bool plain_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  std::size_t mant_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mant_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++mant_digits;
  }
  if (mant_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return false;
  }
  return i == s.size();
}

// Whether a cell reads as a number: plain_decimal, as parse_double tests it,
// without the conversion.
bool is_number(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return plain_decimal(s);
}

bool parse_double(std::string_view s, double& out) {
  s = trim(s);
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  if (!plain_decimal(s)) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves `out` unchanged here; strtod gives inf / 0 / subnormal.
    std::string tmp(s);
    out = std::strtod(tmp.c_str(), nullptr);
    return true;
  }
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int parse_bool(std::string_view s) {  // 1 true, 0 false, -1 neither
  if (s == "True" || s == "TRUE" || s == "true") return 1;
  if (s == "False" || s == "FALSE" || s == "false") return 0;
  return -1;
}

// UTF-16 text, told by its byte-order mark or, without one, by the zero
// high (or low) byte of every ASCII character: "LE", "BE" or nullptr.
const char* utf16_form(std::string_view text) {
  if (text.size() >= 2) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b0 == 0xFF && b1 == 0xFE) return "little-endian, with a byte-order mark";
    if (b0 == 0xFE && b1 == 0xFF) return "big-endian, with a byte-order mark";
  }
  const std::size_t n = std::min<std::size_t>(text.size(), 256) & ~std::size_t{1};
  if (n < 2) return nullptr;
  std::size_t zero_even = 0, zero_odd = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] == '\0') ++(i % 2 ? zero_odd : zero_even);
  const std::size_t pairs = n / 2;
  if (zero_even == 0 && zero_odd * 2 >= pairs) return "little-endian";
  if (zero_odd == 0 && zero_even * 2 >= pairs) return "big-endian";
  return nullptr;
}

// The text of a table, handed over in chunks: all of it at once for text in
// memory, a buffer at a time for a file. rewind() starts again from the
// beginning, for the second pass.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // The next chunk; empty at the end of the text.
  virtual std::string_view next_chunk() = 0;
  virtual void rewind() = 0;
  // Throws when the text changed between the passes (a file rewritten
  // while it was read).
  virtual void check_unchanged() {}
};

class TextSource : public ChunkSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::string_view next_chunk() override {
    if (done_) return {};
    done_ = true;
    return text_;
  }
  void rewind() override { done_ = false; }

 private:
  std::string_view text_;
  bool done_ = false;
};

// Splits CSV text into fields, one at a time. A field is a view into the
// current chunk, or into a scratch buffer when it was quoted or crosses the
// end of a chunk; the view lasts until the next call.
class Scanner {
 public:
  Scanner(ChunkSource& src, const std::string& source) : src_(src), source_(source) {}

  // The next field; false at the end of the text. `row_end` tells that the
  // field is the last of its row, `blank` that the row has no content at
  // all (one empty unquoted field: a blank line, which readers skip).
  bool next(std::string_view& field, bool& row_end, bool& blank) {
    // At the end of the text a row is over, unless a comma just opened one
    // more (empty) field.
    if (!more() && at_row_start_) return false;
    if (at_row_start_) row_line_ = line_;
    const bool first = at_row_start_;
    bool quoted = false;
    if (more() && chunk_[i_] == '"') {
      quoted = true;
      scratch_.clear();
      const std::size_t quote_line = line_;
      ++i_;
      for (;;) {
        if (!more())
          throw Error(source_ + " line " + std::to_string(quote_line) +
                      ": unterminated quoted field");
        // The run of plain characters up to the next quote, at once.
        std::size_t q = chunk_.find('"', i_);
        if (q == std::string_view::npos) q = chunk_.size();
        for (std::size_t k = i_; k < q; ++k)
          if (chunk_[k] == '\n') ++line_;
        scratch_.append(chunk_.data() + i_, q - i_);
        i_ = q;
        if (i_ == chunk_.size()) continue;  // more text, or unterminated
        ++i_;                               // the quote
        if (more() && chunk_[i_] == '"') {  // a doubled quote
          scratch_ += '"';
          ++i_;
          continue;
        }
        break;
      }
      // Text after the closing quote up to the delimiter is kept as is.
      std::size_t start = i_;
      for (;;) {
        while (i_ < chunk_.size() && !delimiter(chunk_[i_])) ++i_;
        scratch_.append(chunk_.data() + start, i_ - start);
        if (i_ < chunk_.size() || !more()) break;
        start = i_;
      }
      field = scratch_;
    } else {
      bool spans = false;  // part of the field is in scratch_
      std::size_t start = i_;
      for (;;) {
        while (i_ < chunk_.size() && !delimiter(chunk_[i_])) {
          if (chunk_[i_] == '"')
            throw Error(source_ + " line " + std::to_string(line_) +
                        ": stray double quote inside an unquoted field");
          ++i_;
        }
        if (i_ < chunk_.size()) break;
        // The chunk ends inside the field: keep its start, read on.
        if (!spans) scratch_.clear();
        spans = true;
        scratch_.append(chunk_.data() + start, i_ - start);
        const bool go_on = more();
        start = i_;  // the start of the next chunk (or of none)
        if (!go_on) break;
      }
      if (spans) {
        scratch_.append(chunk_.data() + start, i_ - start);
        field = scratch_;
      } else {
        field = chunk_.substr(start, i_ - start);
      }
    }
    if (more() && chunk_[i_] == ',') {
      ++i_;
      row_end = blank = false;
      at_row_start_ = false;
      return true;
    }
    // End of line or end of text. The field may sit in the chunk that a
    // look past the line end replaces: keep it first.
    if (more() && chunk_[i_] == '\r') {
      ++i_;
      if (i_ == chunk_.size() && field.data() != scratch_.data()) {
        scratch_.assign(field);
        field = scratch_;
      }
      if (more() && chunk_[i_] == '\n') ++i_;
    } else if (more() && chunk_[i_] == '\n') {
      ++i_;
    }
    ++line_;
    row_end = true;
    blank = first && !quoted && field.empty();
    at_row_start_ = true;
    return true;
  }

  // Line on which the row of the last field starts.
  std::size_t row_line() const { return row_line_; }

 private:
  static bool delimiter(char c) { return c == ',' || c == '\n' || c == '\r'; }
  // Whether text is left, reading the next chunk when this one is used up.
  bool more() {
    while (i_ == chunk_.size()) {
      if (eof_) return false;
      chunk_ = src_.next_chunk();
      i_ = 0;
      if (chunk_.empty()) eof_ = true;
    }
    return true;
  }

  ChunkSource& src_;
  const std::string& source_;
  std::string_view chunk_;
  std::size_t i_ = 0;
  bool eof_ = false;
  std::size_t line_ = 1;
  std::size_t row_line_ = 1;
  bool at_row_start_ = true;
  std::string scratch_;
};

// What the first pass learns of a column from all its cells.
struct ColumnScan {
  bool all_int = true, all_num = true, all_bool = true;
  std::size_t text_bytes = 0;
};

std::string file_kind(mode_t m) {
  if (S_ISDIR(m)) return "a folder";
  if (S_ISFIFO(m)) return "a FIFO (named pipe)";
  if (S_ISCHR(m)) return "a character device";
  if (S_ISBLK(m)) return "a block device";
  if (S_ISSOCK(m)) return "a socket";
  return "not a regular file";
}

[[noreturn]] void fail_read(const std::filesystem::path& file, int err) {
  throw Error("cannot read input file " + file.string() + ": " + std::strerror(err));
}

// A regular file, read a buffer at a time. Opened without blocking, so
// that a FIFO in its place cannot stop the run; anything but a regular file
// is an error. Only one buffer of the file is in memory at a time.
class FileSource : public ChunkSource {
 public:
  FileSource(const std::filesystem::path& file, std::size_t chunk)
      : file_(file), chunk_(chunk == 0 ? 1 : chunk) {
    fd_ = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) fail_read(file, errno);
    if (::fstat(fd_, &st_) != 0) {
      const int e = errno;
      ::close(fd_);
      fail_read(file, e);
    }
    if (!S_ISREG(st_.st_mode)) {
      ::close(fd_);
      throw Error("input file " + file.string() + " is " + file_kind(st_.st_mode) +
                  ", not a regular file; each input table must be a CSV file");
    }
  }
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Up to n bytes from the start of the file (for a look at its encoding).
  std::string prefix(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(got));
      if (r < 0) {
        if (errno == EINTR) continue;
        fail_read(file_, errno);
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  }
  // Where the text starts (after a byte-order mark).
  void set_start(std::size_t start) { start_ = pos_ = start; }

  std::string_view next_chunk() override {
    if (buf_.empty()) buf_.resize(chunk_);
    if (digesting_ && pos_ == start_ && start_ > 0) digest_.update(prefix(start_));
    for (;;) {
      const ssize_t r = ::pread(fd_, buf_.data(), buf_.size(), static_cast<off_t>(pos_));
      if (r < 0) {
        if (errno == EINTR) continue;
        fail_read(file_, errno);
      }
      pos_ += static_cast<std::size_t>(r);
      const std::string_view chunk(buf_.data(), static_cast<std::size_t>(r));
      if (digesting_) digest_.update(chunk);
      return chunk;
    }
  }
  void rewind() override {
    ends_.push_back(pos_);
    pos_ = start_;
    digesting_ = false;
  }
  // The SHA-256 of the bytes of the first pass: the whole file, as read.
  std::string digest() const { return digest_.hex(); }
  void check_unchanged() override {
    struct stat now{};
    ends_.push_back(pos_);
    const bool same = ::fstat(fd_, &now) == 0 && now.st_size == st_.st_size &&
                      now.st_mtim.tv_sec == st_.st_mtim.tv_sec &&
                      now.st_mtim.tv_nsec == st_.st_mtim.tv_nsec && ends_.size() == 2 &&
                      ends_[0] == ends_[1];
    if (!same)
      throw Error("input file " + file_.string() +
                  " changed while it was being read; run again once it is written in full");
  }

 private:
  std::filesystem::path file_;
  std::size_t chunk_;
  int fd_ = -1;
  struct stat st_{};
  std::string buf_;
  std::size_t start_ = 0, pos_ = 0;
  std::vector<std::size_t> ends_;  // where each pass stopped
  Sha256 digest_;
  bool digesting_ = true;
};

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What a text cell holds that a workbook or page cannot, and what becomes
// of it; empty when nothing.
std::string flaw_text(const TextFlaws& f) {
  std::string out;
  if (f.any()) {
    std::string kinds;
    const auto add = [&](const std::string& k) { kinds += (kinds.empty() ? "" : " and ") + k; };
    if (f.not_utf8) add(counted(f.not_utf8, "byte sequence", "byte sequences") + " not UTF-8");
    if (f.forbidden > f.controls)
      add(counted(f.forbidden - f.controls, "noncharacter", "noncharacters") +
          " (U+FFFE, U+FFFF)");
    if (f.controls) add(counted(f.controls, "control character", "control characters"));
    out = "holds " + kinds + ", the first (" + f.first + ") at character " +
          std::to_string(f.first_at) + "; each is written as U+FFFD";
    if (f.not_utf8) out += " (is the table saved as CSV UTF-8?)";
  }
  if (f.characters > kMaxCellCharacters)
    out += (out.empty() ? "" : "; ") + std::to_string(f.characters) +
           " characters, more than a workbook cell holds (" +
           std::to_string(kMaxCellCharacters) + "): the workbooks show the first " +
           std::to_string(kMaxCellCharacters - 1) + " and \u2026, the pages all of it";
  return out;
}

[[noreturn]] void changed(const std::string& source) {
  throw Error(source + " changed while it was being read; run again once it is written in full");
}

// What the first pass learns of a table's text.
struct TableScan {
  std::vector<std::string> header;
  std::vector<ColumnScan> columns;
  std::size_t rows = 0;
  std::size_t header_line = 0;
  bool plain_lines = true;  // data row r on line r + 2
  std::size_t bad_line = 0, bad_fields = 0;  // the first row of a wrong length
};

// A field of a data row noted in the scan of its column: its size, and
// whether it still reads as an integer, a number, a flag.
void note_field(ColumnScan& s, std::string_view f) {
  s.text_bytes += f.size();
  if (!(s.all_int || s.all_num || s.all_bool)) return;
  std::string_view tv = trim(f);
  if (tv.empty()) {
    s.all_int = false;
    s.all_bool = false;
  } else {
    std::int64_t iv;
    // A whole number is a number too, and neither is True or False.
    if (s.all_int && !parse_int(tv, iv)) s.all_int = false;
    if (!s.all_int && s.all_num && !is_number(tv)) s.all_num = false;
    if (s.all_bool && parse_bool(tv) < 0) s.all_bool = false;
  }
}

// First pass: the header, the number of rows, the first row of a wrong
// length, and the kind of each column. Nothing is kept per cell.
TableScan scan_table(ChunkSource& src, const std::string& source_name) {
  TableScan t;
  Scanner sc(src, source_name);
  std::string_view f;
  bool row_end = false, blank = false;
  bool in_header = true;
  std::size_t col = 0;
  while (sc.next(f, row_end, blank)) {
    if (blank) continue;
    if (in_header) {
      t.header.emplace_back(f);
      if (row_end) {
        in_header = false;
        t.header_line = sc.row_line();
        t.columns.resize(t.header.size());
      }
      continue;
    }
    if (col < t.columns.size()) note_field(t.columns[col], f);
    ++col;
    if (row_end) {
      if (col != t.header.size() && t.bad_line == 0) {
        t.bad_line = sc.row_line();
        t.bad_fields = col;
      }
      if (sc.row_line() != t.rows + 2) t.plain_lines = false;
      ++t.rows;
      col = 0;
    }
  }
  // Every row ends with row_end, so only a text without any row is left
  // in the header.
  if (in_header) throw Error(source_name + ": the file is empty (no header line)");
  return t;
}

// The scan's columns, named and each sized once for its rows; the header
// names must differ and every row must have as many fields.
std::vector<Column> sized_columns(TableScan scan, const std::string& source_name) {
  const std::size_t ncol = scan.header.size();
  const std::size_t nrow = scan.rows;
  {
    std::unordered_set<std::string_view> seen;
    seen.reserve(ncol * 2);
    for (const std::string& h : scan.header)
      if (!seen.insert(h).second)
        throw Error(source_name + " line " + std::to_string(scan.header_line) +
                    ": duplicate column name '" + h + "'");
  }
  if (scan.bad_line != 0)
    throw Error(source_name + " line " + std::to_string(scan.bad_line) + ": " +
                std::to_string(scan.bad_fields) + " fields where the header has " +
                std::to_string(ncol));

  std::vector<Column> cols(ncol);
  for (std::size_t c = 0; c < ncol; ++c) {
    ColumnScan& s = scan.columns[c];
    if (nrow == 0) s.all_int = s.all_bool = false;  // nothing to decide on: double
    cols[c].name = std::move(scan.header[c]);
    if (s.all_int) cols[c].data = std::vector<std::int64_t>(nrow);
    else if (s.all_num)
      cols[c].data = std::vector<double>(nrow, std::numeric_limits<double>::quiet_NaN());
    else if (s.all_bool) cols[c].data = BoolVec(nrow);
    else {
      TextVec v;
      v.reserve(nrow, s.text_bytes);
      cols[c].data = std::move(v);
    }
  }
  return cols;
}

// Field f of row `row` into its column; false when it does not read as the
// column's kind. A text cell that a workbook or page cannot hold as it is
// is noted in `flawed` (with the line its row starts on).
bool store_field(Column& col, std::size_t row, std::string_view f, std::size_t line,
                 std::vector<Table::TextFlaw>& flawed) {
  return std::visit(
      [&](auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::vector<std::int64_t>>) {
          return parse_int(f, v[row]);
        } else if constexpr (std::is_same_v<V, std::vector<double>>) {
          return trim(f).empty() || parse_double(f, v[row]);
        } else if constexpr (std::is_same_v<V, BoolVec>) {
          const int b = parse_bool(trim(f));
          v[row] = static_cast<std::uint8_t>(b);
          return b >= 0;
        } else {
          if (f.size() <= kMaxCellCharacters && clean_text(f)) {
            v.push_back(f);
            return true;
          }
          const TextFlaws flaws = text_flaws(f);
          const std::string what = flaw_text(flaws);
          if (!what.empty()) flawed.push_back({line, col.name, what});
          v.push_back(flaws.not_utf8 + flaws.forbidden > flaws.controls
                          ? mended_text(f, /*keep_controls=*/true)
                          : std::string(f));
          return true;
        }
      },
      col.data);
}

// The two passes over the text of one table.
Table parse_chunks(ChunkSource& src, const std::string& source_name) {
  TableScan scan = scan_table(src, source_name);
  const std::size_t nrow = scan.rows;
  const bool plain_lines = scan.plain_lines;
  std::vector<Column> cols = sized_columns(std::move(scan), source_name);
  const std::size_t ncol = cols.size();

  // Second pass: every cell into its column.
  std::vector<std::size_t> lines;
  if (!plain_lines) lines.reserve(nrow);
  std::vector<Table::TextFlaw> flawed;
  src.rewind();
  {
    Scanner sc(src, source_name);
    std::string_view f;
    bool row_end = false, blank = false;
    bool in_header = true;
    std::size_t col = 0, row = 0;
    while (sc.next(f, row_end, blank)) {
      if (blank) continue;
      if (in_header) {
        in_header = !row_end;
        continue;
      }
      // The text is the one of the first pass, unless a file changed in
      // between: then a cell may no longer fit its column.
      if (row >= nrow || col >= ncol) changed(source_name);
      if (!store_field(cols[col], row, f, sc.row_line(), flawed)) changed(source_name);
      ++col;
      if (row_end) {
        if (col != ncol) changed(source_name);
        if (!plain_lines) lines.push_back(sc.row_line());
        ++row;
        col = 0;
      }
    }
    if (row != nrow) changed(source_name);
  }
  src.check_unchanged();

  Table t(source_name);
  t.source_lines = std::move(lines);
  t.lines_from_file = true;
  t.text_flaws = std::move(flawed);
  for (Column& c : cols) t.add_column(std::move(c));
  return t;
}

void check_encoding(std::string_view head, const std::string& source_name) {
  if (const char* form = utf16_form(head))
    throw Error(source_name + ": the file is UTF-16 text (" + form +
                "), which cannot be read; save it as UTF-8 (comma-separated, CSV UTF-8)");
}

bool has_utf8_bom(std::string_view s) {
  return s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xEF &&
         static_cast<unsigned char>(s[1]) == 0xBB && static_cast<unsigned char>(s[2]) == 0xBF;
}

}  // namespace

bool parse_number(std::string_view cell, double& out) {
  std::int64_t i;
  if (parse_int(cell, i)) {
    out = static_cast<double>(i);
    return true;
  }
  return parse_double(cell, out);
}

Table parse_csv(std::string_view text, const std::string& source_name) {
  check_encoding(text.substr(0, 256), source_name);
  if (has_utf8_bom(text)) text.remove_prefix(3);
  TextSource src(text);
  return parse_chunks(src, source_name);
}

Table read_csv(const std::filesystem::path& file, const std::string& table_name,
               std::size_t chunk_bytes) {
  FileSource src(file, chunk_bytes);
  const std::string name = file.filename().string();
  const std::string head = src.prefix(256);
  check_encoding(head, name);
  if (has_utf8_bom(head)) src.set_start(3);
  Table t = parse_chunks(src, name);
  t.set_name(table_name);
  t.set_source_sha256(src.digest());
  return t;
}

std::string csv_text_cell(std::string_view text) {
  std::string cell;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    cell = '\'';
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  return csv_quoted(cell);
}

std::string csv_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace duv
