/*
 * Parses CSV text into a typed Table. Tokenising keeps each row's first source line, skips blank
 * lines and handles quoted fields. The first row is the header: its names must be distinct, and
 * every later row must have as many fields. Each column then gets one type from all its cells:
 * integer, else number, else boolean, else text. read_csv loads a file and parses it under its
 * file name.
 */
#include "support/csv.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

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
  // A leading '+' is dropped because from_chars does not take one. A value outside the int64 range
  // fails here, so "99999999999999999999" is left to parse_double.
  if (d.front() == '+') d.remove_prefix(1);
  auto r = std::from_chars(d.data(), d.data() + d.size(), out);
  return r.ec == std::errc() && r.ptr == d.data() + d.size();
}

bool parse_double(std::string_view s, double& out) {
  s = trim(s);
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  // Only plain decimal numbers: digits, one point, optional exponent.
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
  if (i != s.size()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // "1e400" gives infinity and "1e-400" zero or a subnormal, instead of a failure.
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves `out` unchanged here; strtod gives inf / 0 / subnormal.
    std::string tmp(s);
    out = std::strtod(tmp.c_str(), nullptr);
    return true;
  }
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Only these exact spellings count, and no trimming is done here. "tRUE" is neither.
int parse_bool(std::string_view s) {  // 1 true, 0 false, -1 neither
  if (s == "True" || s == "TRUE" || s == "true") return 1;
  if (s == "False" || s == "FALSE" || s == "false") return 0;
  return -1;
}

struct RawRow {
  std::vector<std::string> fields;
  std::size_t line;
};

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
  // A UTF-8 byte order mark at the start is skipped.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    text.remove_prefix(3);

  std::vector<RawRow> rows;
  std::size_t line = 1;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    RawRow row{{}, line};
    std::string field;
    bool row_done = false;
    bool any_content = false;
    while (!row_done) {
      field.clear();
      // Only a quote as the field's very first character opens a quoted field. Inside one, a
      // doubled quote is a literal quote, and a newline stays in the field while still being
      // counted.
      if (i < n && text[i] == '"') {
        any_content = true;
        std::size_t quote_line = line;
        ++i;
        for (;;) {
          // The error names the line where the quote opened.
          if (i >= n)
            throw Error(source_name + " line " + std::to_string(quote_line) +
                        ": unterminated quoted field");
          char c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (c == '\n') ++line;
          field += c;
          ++i;
        }
        // Text after the closing quote up to the delimiter is kept as is.
        while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') field += text[i++];
      } else {
        while (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          if (text[i] == '"')
            throw Error(source_name + " line " + std::to_string(line) +
                        ": stray double quote inside an unquoted field");
          field += text[i++];
        }
        // An empty unquoted field alone does not make the row count, so an empty line is skipped.
        // A comma does count, so "," is a row of two empty fields.
        if (!field.empty()) any_content = true;
      }
      row.fields.push_back(field);
      if (i < n && text[i] == ',') {
        any_content = true;
        ++i;
        continue;
      }
      // end of line or end of text
      if (i < n && text[i] == '\r') ++i;
      if (i < n && text[i] == '\n') ++i;
      ++line;
      row_done = true;
    }
    if (!any_content) continue;  // blank line
    rows.push_back(std::move(row));
  }

  if (rows.empty()) throw Error(source_name + ": the file is empty (no header line)");

  const std::vector<std::string>& header = rows.front().fields;
  const std::size_t ncol = header.size();
  for (std::size_t c = 0; c < ncol; ++c)
    for (std::size_t d = 0; d < c; ++d)
      if (header[c] == header[d])
        throw Error(source_name + " line " + std::to_string(rows.front().line) +
                    ": duplicate column name '" + header[c] + "'");

  const std::size_t nrow = rows.size() - 1;
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (rows[r].fields.size() != ncol)
      throw Error(source_name + " line " + std::to_string(rows[r].line) + ": " +
                  std::to_string(rows[r].fields.size()) + " fields where the header has " +
                  std::to_string(ncol));

  Table t(source_name);
  t.source_lines.reserve(nrow);
  // Data rows keep their source line, so a later error can point at the file line even after
  // multi-line quoted fields or skipped blank lines.
  for (std::size_t r = 1; r < rows.size(); ++r) t.source_lines.push_back(rows[r].line);

  for (std::size_t c = 0; c < ncol; ++c) {
    bool all_int = true, all_num = true, all_bool = true;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const std::string& f = rows[r].fields[c];
      std::string_view tv = trim(f);
      // An empty cell rules out integer and boolean but not number. A column of numbers with
      // blanks becomes doubles with NaN in the blanks, and an all-blank column is all NaN.
      if (tv.empty()) {
        all_int = false;
        all_bool = false;
        continue;
      }
      std::int64_t iv;
      double dv;
      if (all_int && !parse_int(tv, iv)) all_int = false;
      if (all_num && !parse_double(tv, dv)) all_num = false;
      if (all_bool && parse_bool(tv) < 0) all_bool = false;
      if (!all_int && !all_num && !all_bool) break;
    }
    // With no data rows every test passed vacuously. Number is kept, so a header-only table gets
    // empty double columns.
    if (nrow == 0) all_int = all_bool = false;  // nothing to decide on: double
    Column col{header[c], {}};
    if (all_int) {
      std::vector<std::int64_t> v(nrow);
      for (std::size_t r = 0; r < nrow; ++r) parse_int(rows[r + 1].fields[c], v[r]);
      col.data = std::move(v);
    } else if (all_num) {
      std::vector<double> v(nrow, std::numeric_limits<double>::quiet_NaN());
      for (std::size_t r = 0; r < nrow; ++r) parse_double(rows[r + 1].fields[c], v[r]);
      col.data = std::move(v);
    } else if (all_bool) {
      BoolVec v(nrow);
      for (std::size_t r = 0; r < nrow; ++r)
        v[r] = static_cast<std::uint8_t>(parse_bool(trim(rows[r + 1].fields[c])));
      col.data = std::move(v);
    } else {
      std::vector<std::string> v(nrow);
      // Text cells keep their raw, untrimmed text, moved out of the raw rows.
      for (std::size_t r = 0; r < nrow; ++r) v[r] = std::move(rows[r + 1].fields[c]);
      col.data = std::move(v);
    }
    t.add_column(std::move(col));
  }
  return t;
}

Table read_csv(const std::filesystem::path& file, const std::string& table_name) {
  // Binary mode keeps CR bytes for the parser to handle.
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw Error("cannot read input file " + file.string() + ": " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw Error("cannot read input file " + file.string());
  // Parse errors name the file; the table then takes its table name.
  Table t = parse_csv(ss.str(), file.filename().string());
  t.set_name(table_name);
  return t;
}

}  // namespace duv
