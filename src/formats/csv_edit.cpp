#include "formats/csv_edit.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/error.hpp"
#include "formats/csv.hpp"
#include "formats/sha256.hpp"
#include "system/files.hpp"

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_quoted(std::string_view raw) { return !raw.empty() && raw.front() == '"'; }

// The length of the line end at the start of s: CRLF, CR or LF (as the
// reader takes them); 0 when s does not start with one.
std::size_t line_end_size(std::string_view s) {
  if (s.empty()) return 0;
  if (s[0] == '\r') return s.size() > 1 && s[1] == '\n' ? 2 : 1;
  return s[0] == '\n' ? 1 : 0;
}

struct RawLines {
  std::string lead;              // blank lines before the first line
  std::vector<CsvRawRow> lines;  // the header line, then the data rows
};

// Splits text the reader has accepted into lines of fields, the bytes of
// each field as they are: the same fields and lines the reader sees (a line
// with nothing on it is a blank line and belongs to the end of the line
// before), with every byte of the text in exactly one place.
RawLines split_raw(std::string_view s) {
  RawLines out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (const std::size_t blank = line_end_size(s.substr(i)); blank > 0) {
      (out.lines.empty() ? out.lead : out.lines.back().end).append(s.substr(i, blank));
      i += blank;
      continue;
    }
    CsvRawRow row;
    for (;;) {
      const std::size_t start = i;
      if (i < s.size() && s[i] == '"') {
        ++i;
        for (;;) {  // to the closing quote, past doubled quotes
          const std::size_t q = s.find('"', i);
          if (q == std::string_view::npos) {
            i = s.size();
            break;
          }
          i = q + 1;
          if (i < s.size() && s[i] == '"') {
            ++i;
            continue;
          }
          break;
        }
      }
      // An unquoted field, or what follows a closing quote, up to the delimiter.
      while (i < s.size() && s[i] != ',' && s[i] != '\r' && s[i] != '\n') ++i;
      row.fields.emplace_back(s.substr(start, i - start));
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      const std::size_t end = line_end_size(s.substr(i));
      row.end = std::string(s.data() + i, end);
      i += end;
      break;
    }
    out.lines.push_back(std::move(row));
  }
  return out;
}

std::string join(const CsvRawRow& row) {
  std::string out;
  for (std::size_t c = 0; c < row.fields.size(); ++c) {
    if (c > 0) out += ',';
    out += row.fields[c];
  }
  return out;
}

// The file's bytes; only a regular file, never through a link.
std::string read_regular(const fs::path& file, const std::string& table_name) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP)
      throw Error("table " + table_name + ": " + file.string() +
                  " is a symbolic link; only a regular file can be edited (a save would "
                  "replace the link, not the file it points to)");
    throw Error("cannot read table " + table_name + " from " + file.string() + ": " +
                std::strerror(err));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw Error("table " + table_name + ": " + file.string() +
                " is not a regular file; each table must be a CSV file");
  }
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int err = errno;
      ::close(fd);
      throw Error("cannot read table " + table_name + " from " + file.string() + ": " +
                  std::strerror(err));
    }
    if (r == 0) break;
    text.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::string csv_field_value(std::string_view raw) {
  if (!is_quoted(raw)) return std::string(raw);
  std::string out;
  std::size_t i = 1;
  while (i < raw.size()) {
    if (raw[i] != '"') {
      out += raw[i++];
    } else if (i + 1 < raw.size() && raw[i + 1] == '"') {
      out += '"';
      i += 2;
    } else {
      ++i;  // the closing quote; the reader keeps what follows it
      out.append(raw.substr(i));
      break;
    }
  }
  return out;
}

EditableCsv EditableCsv::load(const fs::path& file, std::string table_name) {
  std::string text = read_regular(file, table_name);
  return from_text(std::move(text), std::move(table_name), file);
}

EditableCsv EditableCsv::from_text(std::string text, std::string table_name, fs::path file) {
  // The reader's own checks first: a table the engine would refuse is not
  // edited, and its error names the file and line.
  parse_csv(text, file.empty() ? table_name : file.filename().string());

  EditableCsv t;
  t.name_ = std::move(table_name);
  t.file_ = std::move(file);
  t.sha256_ = sha256_hex(text);
  std::string_view body = text;
  t.dialect_.bom = body.starts_with(kBom);
  if (t.dialect_.bom) body.remove_prefix(kBom.size());
  RawLines raw = split_raw(body);
  t.lead_ = std::move(raw.lead);
  t.header_ = std::move(raw.lines.front());
  t.rows_.assign(std::make_move_iterator(raw.lines.begin() + 1),
                 std::make_move_iterator(raw.lines.end()));
  for (const std::string& f : t.header_.fields) t.names_.push_back(csv_field_value(f));

  for (std::string_view ends : {std::string_view(t.header_.end), std::string_view(t.lead_)})
    if (const std::size_t n = line_end_size(ends); n > 0) {
      t.dialect_.line_end.assign(ends.substr(0, n));
      break;
    }
  t.dialect_.final_line_end = !(t.rows_.empty() ? t.header_ : t.rows_.back()).end.empty();
  t.loaded_ = std::move(text);
  return t;
}

std::size_t EditableCsv::column(std::string_view name) const {
  for (std::size_t c = 0; c < names_.size(); ++c)
    if (names_[c] == name) return c;
  throw Error("table " + name_ + " has no column '" + std::string(name) + "'");
}

std::size_t EditableCsv::checked_row(std::size_t row) const {
  if (row >= rows_.size())
    throw Error("table " + name_ + " has no row " + std::to_string(row) + " (it has " +
                std::to_string(rows_.size()) + (rows_.size() == 1 ? " row)" : " rows)"));
  return row;
}

std::string EditableCsv::cell(std::size_t row, std::string_view col) const {
  return csv_field_value(rows_[checked_row(row)].fields[column(col)]);
}

bool EditableCsv::column_quoted(std::size_t c) const {
  if (!is_quoted(header_.fields[c])) return false;
  for (const CsvRawRow& r : rows_)
    if (!is_quoted(r.fields[c])) return false;
  return true;
}

std::string EditableCsv::encode(std::size_t c, std::string_view value, bool was_quoted) const {
  const bool quote = was_quoted || value.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (value.empty() && names_.size() == 1) || column_quoted(c);
  return quote ? csv_quoted(value) : std::string(value);
}

void EditableCsv::set_cell(std::size_t row, std::string_view col, std::string_view value) {
  const std::size_t c = column(col);
  std::string& raw = rows_[checked_row(row)].fields[c];
  if (csv_field_value(raw) == value) return;  // its bytes stay as they were
  raw = encode(c, value, is_quoted(raw));
}

void EditableCsv::append_row(const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<const std::string*> given(names_.size(), nullptr);
  for (const auto& [name, value] : values) given[column(name)] = &value;
  CsvRawRow row;
  for (std::size_t c = 0; c < names_.size(); ++c)
    row.fields.push_back(encode(c, given[c] ? *given[c] : std::string_view(), false));
  // The new row takes the end of the file: the line before it gets a line
  // end only if it had none, so no existing byte changes otherwise.
  CsvRawRow& last = rows_.empty() ? header_ : rows_.back();
  if (last.end.empty()) last.end = dialect_.line_end;
  else row.end = dialect_.line_end;
  rows_.push_back(std::move(row));
}

void EditableCsv::remove_row(std::size_t row) {
  checked_row(row);
  // The last row of a file without a final line break: the line now last
  // loses its line end, so the file still ends without one.
  if (row + 1 == rows_.size() && rows_.back().end.empty())
    (row == 0 ? header_ : rows_[row - 1]).end.clear();
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

std::string EditableCsv::render() const {
  std::string out;
  out.reserve(loaded_.size() + 64);
  if (dialect_.bom) out += kBom;
  out += lead_;
  out += join(header_);
  out += header_.end;
  for (const CsvRawRow& r : rows_) {
    out += join(r);
    out += r.end;
  }
  return out;
}

bool EditableCsv::save() {
  if (file_.empty())
    throw Error("table " + name_ + " was not loaded from a file; there is nowhere to save it");
  const std::optional<std::string> now = file_sha256(file_);
  if (!now)
    throw Error("cannot save table " + name_ + ": " + file_.string() +
                " is no longer the regular file that was loaded (removed, or replaced by a "
                "link); nothing was written: load it again and redo the edits");
  if (*now != sha256_)
    throw Error("cannot save table " + name_ + ": " + file_.string() +
                " changed on disk since it was loaded; nothing was written: load it again "
                "and redo the edits");
  std::string text = render();
  if (text == loaded_) return false;
  // The bytes loaded are the file's bytes (the digest says so): the backup
  // is written from them, never by following whatever is at the path.
  write_file_atomic(fs::path(file_.string() + ".bak"), loaded_);
  write_file_atomic(file_, text);
  sha256_ = sha256_hex(text);
  loaded_ = std::move(text);
  return true;
}

}  // namespace duv
