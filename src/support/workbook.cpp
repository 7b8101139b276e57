#include "support/workbook.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

#include "support/files.hpp"
#include "support/number_text.hpp"
#include "support/table.hpp"

namespace duv {
namespace {

// Owns the libxlsxwriter workbook; closing frees it and writes the file.
class LxwBook {
 public:
  explicit LxwBook(const std::filesystem::path& temp) : wb_(workbook_new(temp.c_str())) {}
  ~LxwBook() {
    if (wb_) workbook_close(wb_);  // error path only: the temporary is dropped anyway
  }
  LxwBook(const LxwBook&) = delete;
  LxwBook& operator=(const LxwBook&) = delete;
  lxw_workbook* get() const { return wb_; }
  lxw_error close() {
    lxw_error err = workbook_close(wb_);
    wb_ = nullptr;
    return err;
  }

 private:
  lxw_workbook* wb_;
};

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& what) {
  throw Error("cannot write " + file.string() + ": " + what);
}

void check(lxw_error err, const std::filesystem::path& file, const std::string& sheet,
           const char* what) {
  if (err != LXW_NO_ERROR)
    fail(file, std::string(what) + " in sheet " + sheet + ": " + lxw_strerror(err));
}

void write_sheet(lxw_workbook* wb, const WorkbookSheet& s, const std::filesystem::path& file) {
  if (s.cols.size() != s.col_names.size())
    fail(file, "sheet " + s.name + " has " + std::to_string(s.col_names.size()) +
                   " column names for " + std::to_string(s.cols.size()) + " columns");
  for (std::size_t c = 0; c < s.cols.size(); ++c)
    if (s.cols[c].size() != s.row_labels.size())
      fail(file, "sheet " + s.name + ", column " + s.col_names[c] + " has " +
                     std::to_string(s.cols[c].size()) + " values for " +
                     std::to_string(s.row_labels.size()) + " rows");
  if (s.cols.size() + 1 > LXW_COL_MAX || s.row_labels.size() + 1 > LXW_ROW_MAX)
    fail(file, "sheet " + s.name + " is larger than a worksheet");

  lxw_worksheet* ws = workbook_add_worksheet(wb, s.name.c_str());
  if (!ws) fail(file, "cannot add the sheet '" + s.name + "'");

  for (std::size_t c = 0; c < s.col_names.size(); ++c)
    check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c + 1), s.col_names[c].c_str(),
                                 nullptr),
          file, s.name, "column name");
  for (std::size_t r = 0; r < s.row_labels.size(); ++r)
    check(worksheet_write_string(ws, static_cast<lxw_row_t>(r + 1), 0, s.row_labels[r].c_str(),
                                 nullptr),
          file, s.name, "row label");
  for (std::size_t c = 0; c < s.cols.size(); ++c) {
    const auto col = static_cast<lxw_col_t>(c + 1);
    for (std::size_t r = 0; r < s.cols[c].size(); ++r) {
      const auto row = static_cast<lxw_row_t>(r + 1);
      const double v = s.cols[c][r];
      if (std::isfinite(v)) {
        check(worksheet_write_number(ws, row, col, v, nullptr), file, s.name, "value");
      } else {
        check(worksheet_write_string(ws, row, col, number_text(v).c_str(), nullptr), file,
              s.name, "value");
      }
    }
  }
  for (std::size_t c = 0; c < s.col_widths.size() && c < s.cols.size(); ++c) {
    const double w = s.col_widths[c];
    if (!(w > 0)) continue;
    const auto col = static_cast<lxw_col_t>(c + 1);
    check(worksheet_set_column(ws, col, col, std::min(w, 255.0), nullptr), file, s.name,
          "column width");
  }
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

void write_workbook(const std::filesystem::path& file, const std::vector<WorkbookSheet>& sheets) {
  const std::filesystem::path temp = temp_path_for(file);
  try {
    LxwBook book(temp);
    if (!book.get()) fail(file, "cannot start a workbook");
    for (const WorkbookSheet& s : sheets) write_sheet(book.get(), s, file);
    const lxw_error err = book.close();
    if (err != LXW_NO_ERROR) fail(file, lxw_strerror(err));
  } catch (...) {
    remove_temp(temp);
    throw;
  }
  commit_temp(temp, file);
}

}  // namespace duv
