#include "formats/workbook.hpp"

#include <xlsxwriter.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "system/files.hpp"
#include "core/number_text.hpp"
#include "formats/text_cells.hpp"

namespace duv {
namespace {

// Owns the libxlsxwriter workbook until it is closed (which writes the file).
class LxwBook {
 public:
  LxwBook(const std::string& file, const std::string& tmpdir) : tmpdir_(tmpdir) {
    lxw_workbook_options options{};
    options.tmpdir = tmpdir_.data();  // the library's own scratch files
    wb_ = workbook_new_opt(file.c_str(), &options);
  }
  ~LxwBook() {
    if (wb_) lxw_workbook_free(wb_);  // error path: nothing is written
  }
  LxwBook(const LxwBook&) = delete;
  LxwBook& operator=(const LxwBook&) = delete;
  lxw_workbook* get() const { return wb_; }
  // Writes the file; on failure `sys_err` is the errno the library left.
  lxw_error close(int& sys_err) {
    errno = 0;
    const lxw_error err = workbook_close(wb_);
    sys_err = errno;
    wb_ = nullptr;
    return err;
  }

 private:
  std::string tmpdir_;
  lxw_workbook* wb_ = nullptr;
};

// libxlsxwriter reports its own failures on the stdio stream stderr. Ours
// name the analysis and the file in one line, so the library's lines are
// held back while it works: stderr is swapped for a stream that drops what
// it is given. That takes no file descriptor, so it also holds when the
// open-files limit is reached (a worker is single-threaded; nothing else
// writes meanwhile).
class QuietStderr {
 public:
  QuietStderr() : saved_(stderr) {
    static FILE* const sink = [] {
      cookie_io_functions_t io{};
      io.write = [](void*, const char*, std::size_t n) -> ssize_t {
        return static_cast<ssize_t>(n);
      };
      return ::fopencookie(nullptr, "w", io);
    }();
    if (sink) stderr = sink;
  }
  ~QuietStderr() {
    if (stderr != saved_) std::fflush(stderr);
    stderr = saved_;
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  FILE* saved_;
};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
  throw Error("cannot write " + file.string() + ": " + what);
}

void check(lxw_error err, const std::filesystem::path& file, const std::string& sheet,
           const char* what) {
  if (err != LXW_NO_ERROR)
    fail(file, std::string(what) + " in sheet " + sheet + ": " + lxw_strerror(err));
}

// Counts, ranks and zero: shown exactly by General, so they keep it.
bool whole_number(double v) { return std::trunc(v) == v; }

// `digits`: the number format of a filed workbook (which also sets the
// sheet up for printing), or nullptr for a plain one.
void write_sheet(lxw_workbook* wb, const WorkbookSheet& s, const std::filesystem::path& file,
                 lxw_format* digits) {
  if (s.cols.size() != s.col_names.size())
    fail(file, "sheet " + s.name + " has " + std::to_string(s.col_names.size()) +
                   " column names for " + std::to_string(s.cols.size()) + " columns");
  if (!s.texts.empty() && s.texts.size() != s.cols.size())
    fail(file, "sheet " + s.name + " has " + std::to_string(s.texts.size()) +
                   " text column entries for " + std::to_string(s.cols.size()) + " columns");
  for (std::size_t c = 0; c < s.cols.size(); ++c)
    if ((s.is_text(c) ? s.texts[c].size() : s.cols[c].size()) != s.row_labels.size())
      fail(file, "sheet " + s.name + ", column " + s.col_names[c] + " has " +
                     std::to_string(s.is_text(c) ? s.texts[c].size() : s.cols[c].size()) +
                     " values for " +
                     std::to_string(s.row_labels.size()) + " rows");
  if (s.cols.size() + 1 > LXW_COL_MAX || s.row_labels.size() + 1 > LXW_ROW_MAX)
    fail(file, "sheet " + s.name + " is larger than a worksheet");

  lxw_worksheet* ws = workbook_add_worksheet(wb, s.name.c_str());
  if (!ws) fail(file, "cannot add the sheet '" + s.name + "'");

  for (std::size_t c = 0; c < s.col_names.size(); ++c)
    check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c + 1),
                                 cell_text(s.col_names[c]).c_str(), nullptr),
          file, s.name, "column name");
  if (!s.corner.empty())
    check(worksheet_write_string(ws, 0, 0, cell_text(s.corner).c_str(), nullptr), file, s.name,
          "column name");
  if (s.freeze_header || digits) worksheet_freeze_panes(ws, 1, 0);
  if (digits) {
    worksheet_set_landscape(ws);
    worksheet_fit_to_pages(ws, 1, 0);  // one page wide, as many pages high as it takes
    check(worksheet_repeat_rows(ws, 0, 0), file, s.name, "print titles");
  }
  if (!s.label_numbers.empty() && s.label_numbers.size() != s.row_labels.size())
    fail(file, "sheet " + s.name + " has " + std::to_string(s.label_numbers.size()) +
                   " numeric row labels for " + std::to_string(s.row_labels.size()) + " rows");
  for (std::size_t r = 0; r < s.row_labels.size(); ++r) {
    const auto row = static_cast<lxw_row_t>(r + 1);
    if (s.row_labels[r].empty() && !s.label_numbers.empty()) {
      const double v = s.label_numbers[r];
      if (std::isfinite(v)) check(worksheet_write_number(ws, row, 0, v, nullptr), file, s.name, "row label");
      continue;
    }
    check(worksheet_write_string(ws, row, 0, cell_text(s.row_labels[r]).c_str(), nullptr), file,
          s.name, "row label");
  }
  for (std::size_t c = 0; c < s.cols.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c + 1);
    if (s.is_text(c)) {
      for (std::size_t r = 0; r < s.texts[c].size(); ++r)
        if (!s.texts[c][r].empty())
          check(worksheet_write_string(ws, static_cast<lxw_row_t>(r + 1), col,
                                       cell_text(s.texts[c][r]).c_str(), nullptr),
                file, s.name, "text");
    }
    if (s.is_boolean(c)) {
      for (std::size_t r = 0; r < s.cols[c].size(); ++r)
        if (!std::isnan(s.cols[c][r]))
          check(worksheet_write_boolean(ws, static_cast<lxw_row_t>(r + 1), col,
                                        s.cols[c][r] != 0, nullptr),
                file, s.name, "value");
      continue;
    }
    for (std::size_t r = 0; r < s.cols[c].size(); ++r) {
      const double* number = s.number_at(c, r);
      if (!number) continue;
      const auto row = static_cast<lxw_row_t>(r + 1);
      const double v = *number;
      if (std::isfinite(v)) {
        lxw_format* f = digits && !whole_number(v) ? digits : nullptr;
        check(worksheet_write_number(ws, row, col, v, f), file, s.name, "value");
      } else if (std::isnan(v) && s.blank_nan) {
        continue;
      } else {
        check(worksheet_write_string(ws, row, col, number_text(v).c_str(), nullptr), file,
              s.name, "value");
      }
    }
  }
  if (s.label_width > 0)
    check(worksheet_set_column(ws, 0, 0, std::min(s.label_width, 255.0), nullptr), file, s.name,
          "column width");
  for (std::size_t c = 0; c < s.col_widths.size() && c < s.cols.size(); ++c) {
    const double w = s.col_widths[c];
    if (!(w > 0)) continue;
    const auto col = static_cast<lxw_col_t>(c + 1);
    check(worksheet_set_column(ws, col, col, std::min(w, 255.0), nullptr), file, s.name,
          "column width");
  }
}


// ---- exact numbers ----
//
// The writer library prints numbers with 16 significant digits, which does
// not always read back as the same double (0.058890935305238055 would be
// stored as 0.05889093530523806). After the library has written the file,
// the numeric cells of each worksheet part are given the shortest text that
// reads back exactly; the rest of the package is kept as it is.

// "B12" -> (column 1, row 11), 0-based.
bool parse_ref(std::string_view ref, std::size_t& col, std::size_t& row) {
  std::size_t i = 0, c = 0, r = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') c = c * 26 + (ref[i++] - 'A' + 1);
  if (i == 0 || i == ref.size()) return false;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    r = r * 10 + static_cast<std::size_t>(ref[i] - '0');
  }
  if (c == 0 || r == 0) return false;
  col = c - 1;
  row = r - 1;
  return true;
}

// Rewrites the value of every numeric cell of one worksheet part.
std::string exact_numbers(const std::string& xml, const WorkbookSheet& s) {
  std::string out;
  out.reserve(xml.size() + xml.size() / 8);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t c = xml.find("<c r=\"", pos);
    if (c == std::string::npos) break;
    const std::size_t ref_end = xml.find('"', c + 6);
    const std::size_t tag_end = xml.find('>', c);
    if (ref_end == std::string::npos || tag_end == std::string::npos) break;
    const std::string_view tag(xml.data() + c, tag_end - c);
    const std::string v_open = "<v>";
    std::size_t col, row;
    const bool numeric = tag.find(" t=\"") == std::string_view::npos && tag.back() != '/' &&
                         xml.compare(tag_end + 1, v_open.size(), v_open) == 0 &&
                         parse_ref(std::string_view(xml).substr(c + 6, ref_end - c - 6), col, row);
    const double* number = numeric && col > 0 && row > 0 ? s.number_at(col - 1, row - 1) : nullptr;
    if (!number || !std::isfinite(*number)) {
      out.append(xml, pos, tag_end + 1 - pos);
      pos = tag_end + 1;
      continue;
    }
    const std::size_t v_start = tag_end + 1 + v_open.size();
    const std::size_t v_end = xml.find("</v>", v_start);
    if (v_end == std::string::npos) break;
    out.append(xml, pos, v_start - pos);
    append_number(out, *number);
    pos = v_end;
  }
  out.append(xml, pos, std::string::npos);
  return out;
}

// A failure of the package rewrite, with the system's reason where there is one.
struct PackageError {
  std::string reason;
};

std::string zip_reason(const zip_error_t* e) {
  if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
    return write_failure_reason(zip_error_code_system(e));
  return zip_error_strerror(const_cast<zip_error_t*>(e));
}

struct ZipDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};

// An XML part the writer library wrote whole ends with the closing tag of
// its root element. The library writes each part to a scratch file first
// and does not check those writes: a part cut short there (a file-size
// limit, a full disk) still goes into a package it calls complete.
bool whole_xml(std::string_view xml) {
  while (!xml.empty() && std::isspace(static_cast<unsigned char>(xml.back())))
    xml.remove_suffix(1);
  std::size_t i = 0;
  for (;;) {  // past the declaration and any comments
    i = xml.find('<', i);
    if (i == std::string_view::npos || i + 1 >= xml.size()) return false;
    if (xml[i + 1] != '?' && xml[i + 1] != '!') break;
    i = xml.find('>', i);
    if (i == std::string_view::npos) return false;
  }
  const std::size_t end = xml.find_first_of(" \t\r\n/>", i + 1);
  if (end == std::string_view::npos || end == i + 1) return false;
  const std::string close = "</" + std::string(xml.substr(i + 1, end - i - 1)) + ">";
  if (xml.ends_with(close)) return true;
  return xml.ends_with("/>") && xml.find('<', i + 1) == std::string_view::npos;  // <root/>
}

// Why a part came out short: the file-size limit, when the part reached it.
std::string short_part_reason(const std::string& part, std::uint64_t size) {
  struct rlimit lim{};
  if (::getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
      size >= lim.rlim_cur)
    return write_failure_reason(EFBIG);
  return "the part " + part + " came out incomplete; check that the disk has space and run again";
}

// The N of "xl/worksheets/sheet<N>.xml", or 0.
std::size_t sheet_number(std::string_view name) {
  constexpr std::string_view prefix = "xl/worksheets/sheet", suffix = ".xml";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix))
    return 0;
  std::size_t n = 0;
  for (char c : name.substr(prefix.size(), name.size() - prefix.size() - suffix.size())) {
    if (c < '0' || c > '9' || n > 1000000) return 0;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

// Rewrites the package at `path` (in a private folder) with exact numbers in
// the worksheets, after checking that every XML part is whole. The zip
// library writes the new package to a fresh file beside it and renames it
// over `path`; unchanged parts are copied as they are.
void write_exact_numbers(const std::string& path, const std::vector<WorkbookSheet>& sheets) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &error);
  zip_t* opened = src ? zip_open_from_source(src, ZIP_CHECKCONS, &error) : nullptr;
  if (!opened) {
    if (src) zip_source_free(src);
    PackageError e{zip_reason(&error)};
    zip_error_fini(&error);
    throw e;
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, ZipDiscard> za(opened);

  const zip_int64_t entries = zip_get_num_entries(za.get(), 0);
  // Replaced parts are read from these buffers when the package is closed.
  std::deque<std::string> rewritten;
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    if (zip_stat_index(za.get(), index, 0, &st) != 0)
      throw PackageError{zip_reason(zip_get_error(za.get()))};
    const std::string name = st.name;
    const bool xml = name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
    const std::size_t n = sheet_number(name);
    if (!xml && n == 0) continue;

    std::string data(static_cast<std::size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(za.get(), index, 0);
    if (!f) throw PackageError{zip_reason(zip_get_error(za.get()))};
    const zip_int64_t got = zip_fread(f, data.data(), data.size());
    const std::string read_error = got < 0 ? zip_reason(zip_file_get_error(f)) : std::string();
    zip_fclose(f);
    if (got < 0) throw PackageError{read_error};
    if (static_cast<zip_uint64_t>(got) != st.size)
      throw PackageError{"the part " + name + " is short"};
    if (!whole_xml(data)) throw PackageError{short_part_reason(name, st.size)};

    if (n < 1 || n > sheets.size()) continue;
    std::string exact = exact_numbers(data, sheets[n - 1]);
    if (exact == data) continue;
    rewritten.push_back(std::move(exact));
    const std::string& part = rewritten.back();
    zip_source_t* buf = zip_source_buffer(za.get(), part.data(), part.size(), 0);
    if (!buf) throw PackageError{zip_reason(zip_get_error(za.get()))};
    if (zip_file_replace(za.get(), index, buf, 0) != 0) {
      zip_source_free(buf);
      throw PackageError{zip_reason(zip_get_error(za.get()))};
    }
    // Compressed as the library does, and dated as the other parts.
    if (zip_set_file_compression(za.get(), index, ZIP_CM_DEFLATE, 6) != 0 ||
        zip_file_set_mtime(za.get(), index, st.mtime, 0) != 0)
      throw PackageError{zip_reason(zip_get_error(za.get()))};
  }
  if (zip_close(za.get()) != 0) throw PackageError{zip_reason(zip_get_error(za.get()))};
  za.release();  // closed: freed by zip_close
}

}  // namespace

std::size_t column_width(std::string_view name, std::span<const double> values) {
  std::size_t w = name.size();
  std::string text;
  for (double v : values) {
    text.clear();
    append_number(text, v);
    w = std::max(w, text.size());
  }
  return w;
}

SheetBuilder::SheetBuilder(std::string name, std::string corner,
                           std::vector<std::string> row_labels, SheetWidths widths)
    : widths_(widths) {
  sheet_.name = std::move(name);
  sheet_.row_labels = std::move(row_labels);
  sheet_.corner = std::move(corner);
  sheet_.blank_nan = true;
  sheet_.freeze_header = true;
  std::size_t w = text_width(sheet_.corner);
  for (const std::string& r : sheet_.row_labels) w = std::max(w, text_width(r));
  sheet_.label_width = fitted(w);
}

SheetBuilder::SheetBuilder(WorkbookSheet sheet, SheetWidths widths)
    : sheet_(std::move(sheet)), widths_(widths) {
  // Widths of the columns it has, so that the new ones land beside them.
  sheet_.col_widths.resize(sheet_.cols.size());
  if (sheet_.texts.size() < sheet_.cols.size()) sheet_.texts.resize(sheet_.cols.size());
}

std::size_t SheetBuilder::text_width(std::string_view text) const {
  if (!widths_.characters) return text.size();
  std::size_t n = 0;  // UTF-8 continuation bytes not counted
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::size_t SheetBuilder::number_width(double v) const {
  if (std::isnan(v)) return 0;  // a blank cell
  char text[kNumberTextMax];
  return static_cast<std::size_t>(
      write_number(text, std::isinf(v) && !widths_.infinity_text ? 0.0 : v) - text);
}

double SheetBuilder::fitted(std::size_t content) const {
  const double w = static_cast<double>(content + 2);
  return widths_.max_width > 0 ? std::min(w, widths_.max_width) : w;
}

void SheetBuilder::number(std::string name, std::vector<double> values) {
  std::size_t w = text_width(name);
  for (double v : values) w = std::max(w, number_width(v));
  sheet_.col_widths.push_back(fitted(w));
  sheet_.col_names.push_back(std::move(name));
  sheet_.cols.push_back(std::move(values));
  sheet_.texts.emplace_back();
}

void SheetBuilder::text(std::string name, std::vector<std::string> texts,
                        std::vector<double> numbers) {
  // The numbers show only where there is one for every row.
  const bool facts = numbers.size() == texts.size();
  std::size_t w = text_width(name);
  for (std::size_t r = 0; r < texts.size(); ++r)
    w = std::max(w, facts && texts[r].empty() ? number_width(numbers[r]) : text_width(texts[r]));
  sheet_.col_widths.push_back(fitted(w));
  sheet_.col_names.push_back(std::move(name));
  sheet_.cols.push_back(std::move(numbers));
  sheet_.texts.push_back(std::move(texts));
}

void SheetBuilder::boolean(std::string name, const std::vector<std::optional<bool>>& values) {
  std::size_t w = text_width(name);
  std::vector<double> cells;
  for (const std::optional<bool>& v : values) {
    cells.push_back(!v ? std::numeric_limits<double>::quiet_NaN() : *v ? 1.0 : 0.0);
    if (v) w = std::max(w, text_width(*v ? "TRUE" : "FALSE"));
  }
  sheet_.col_widths.push_back(fitted(w));
  sheet_.col_names.push_back(std::move(name));
  sheet_.cols.push_back(std::move(cells));
  sheet_.texts.emplace_back();
  sheet_.booleans.resize(sheet_.cols.size());
  sheet_.booleans.back() = true;
}

void SheetBuilder::numeric_labels(std::vector<double> labels) {
  std::size_t w = text_width(sheet_.corner);
  for (double v : labels) w = std::max(w, number_width(v));
  sheet_.row_labels.assign(labels.size(), std::string());
  sheet_.label_numbers = std::move(labels);
  sheet_.label_width = fitted(w);
}

void write_workbook(const std::filesystem::path& file, const std::vector<WorkbookSheet>& sheets,
                    WorkbookLayout layout) {
  // The library and the zip library create files by name: they do it in a
  // private folder of ours, where nobody else can plant a link or a file.
  PrivateDir dir(file);
  const std::string name = "book.xlsx";
  {
    QuietStderr quiet;
    LxwBook book(dir.path_of(name), dir.path());
    if (!book.get()) fail(file, "cannot start a workbook");
    lxw_format* digits = nullptr;
    if (layout == WorkbookLayout::filed) {
      digits = workbook_add_format(book.get());
      if (!digits) fail(file, "cannot add a number format");
      format_set_num_format(digits, kFiledNumberFormat);
    }
    for (const WorkbookSheet& s : sheets) write_sheet(book.get(), s, file, digits);
    int sys_err = 0;
    const lxw_error err = book.close(sys_err);
    if (err != LXW_NO_ERROR) {
      // Failures of file operations leave the system's reason in errno.
      const bool sys = err == LXW_ERROR_ZIP_FILE_OPERATION || err == LXW_ERROR_CREATING_TMPFILE ||
                       err == LXW_ERROR_CREATING_XLSX_FILE;
      fail(file, sys && sys_err != 0 ? write_failure_reason(sys_err) : lxw_strerror(err));
    }
  }
  try {
    write_exact_numbers(dir.path_of(name), sheets);
  } catch (const PackageError& e) {
    fail(file, e.reason);
  }
  dir.commit(name);
}

}  // namespace duv
