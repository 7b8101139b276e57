// XLSX workbooks of labelled numeric tables.
//
// Each sheet shows one table: cell A1 empty, the column names in row 1 from
// column B on, the row labels in column A from row 2 on, and the values as
// numeric cells. A value that is not finite (NaN, +inf, -inf) cannot be a
// numeric cell of a valid file; it is written as the text cell "nan", "inf"
// or "-inf" (its number text), so the sheet says what the value is.
//
// Every text (names, labels, text cells) is written as a cell can hold it
// (formats/text_cells.hpp): bytes that are not UTF-8 and code points XML
// forbids become U+FFFD, so that every reader opens the file, and a text
// over 32,767 characters keeps its first characters and "…", so that the
// writing never fails on a text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duv {

struct WorkbookSheet {
  std::string name;
  std::vector<std::string> row_labels;
  std::vector<std::string> col_names;
  std::vector<std::vector<double>> cols;  // cols[c][r], one per column name
  // Width in characters of the sheet column showing table column c (sheet
  // column c + 1); empty, or a value <= 0, keeps the writer's default.
  std::vector<double> col_widths;
  // Text columns: empty, or one entry per column. A column whose entry is
  // not empty shows these strings, one per row, instead of numbers. A row
  // whose string is empty shows the number cols[c] holds for it when cols[c]
  // has one per row (a facts column: counts and times as numbers beside
  // texts), else a blank cell.
  std::vector<std::vector<std::string>> texts = {};
  // Text of cell A1, the header of the row labels' column (empty: none).
  std::string corner = {};
  // A value that is not a number leaves its cell empty instead of showing
  // "nan" (infinities still show as "inf" and "-inf").
  bool blank_nan = false;
  // The header row stays in view while the sheet scrolls.
  bool freeze_header = false;
  // Width in characters of the row labels' column; <= 0 keeps the default.
  double label_width = 0;
  // Boolean columns: empty, or one entry per column. A column whose entry is
  // true shows cols[c] as logical cells, so that a reader filters on them:
  // 0 is FALSE, any other number TRUE, a value that is not a number a blank
  // cell.
  std::vector<bool> booleans = {};
  // Numeric row labels: empty, or one per row. A row whose label is empty
  // shows this number in column A instead (identifiers a reader matches as
  // numbers).
  std::vector<double> label_numbers = {};

  bool is_text(std::size_t c) const { return c < texts.size() && !texts[c].empty(); }
  bool is_boolean(std::size_t c) const { return c < booleans.size() && booleans[c]; }
  // Where cell (c, r) shows a number, that number; nullptr for a text or
  // blank cell.
  const double* number_at(std::size_t c, std::size_t r) const {
    if (c >= cols.size() || r >= cols[c].size() || is_boolean(c)) return nullptr;
    if (is_text(c) && (cols[c].size() != texts[c].size() || !texts[c][r].empty())) return nullptr;
    return &cols[c][r];
  }
};

// The width rule of the results workbook: the longer of the column name and
// the number text of each value (NaN counts as "nan").
std::size_t column_width(std::string_view name, std::span<const double> values);

// How a built sheet sizes its columns: each as wide as its widest cell, the
// header among them, plus a margin of 2.
struct SheetWidths {
  // Texts measured in characters (UTF-8 sequences), or in bytes.
  bool characters = false;
  // No column wider than this (0: no limit but the writer's), so that a
  // column of long explanations stays on the screen and wraps in its cell.
  double max_width = 0;
  // An infinite number measured as its text ("inf", "-inf"), or as "0".
  bool infinity_text = true;
};

// A sheet of ours built column by column: a header over the row labels, the
// header row frozen, an empty cell for a value that is not a number (it
// takes no width), and every column, the labels' too, as wide as its
// content by the given rule.
class SheetBuilder {
 public:
  SheetBuilder(std::string name, std::string corner, std::vector<std::string> row_labels,
               SheetWidths widths);
  // Further columns of a finished sheet (those it has keep their widths).
  SheetBuilder(WorkbookSheet sheet, SheetWidths widths);

  void number(std::string name, std::vector<double> values);
  // Texts; with `numbers` one per row, a row whose text is empty shows its
  // number instead (a facts column: counts and times as numbers beside
  // texts).
  void text(std::string name, std::vector<std::string> texts, std::vector<double> numbers = {});
  // Logical cells, TRUE or FALSE; a row without a value is a blank cell.
  void boolean(std::string name, const std::vector<std::optional<bool>>& values);
  // Whole numbers in place of the row labels (identifiers), one per row.
  void numeric_labels(std::vector<double> labels);

  const WorkbookSheet& sheet() const { return sheet_; }
  WorkbookSheet finish() && { return std::move(sheet_); }

 private:
  std::size_t text_width(std::string_view text) const;
  std::size_t number_width(double v) const;
  double fitted(std::size_t content) const;

  WorkbookSheet sheet_;
  SheetWidths widths_;
};

// What a workbook carries beyond its cells, widths and panes.
enum class WorkbookLayout {
  // Nothing more: the results workbook, which other programs read back and
  // whose bytes stay as they are.
  plain,
  // Made to be read and printed by a person: every sheet's header row
  // frozen, printed on landscape pages one page wide with the header row
  // repeated on each, and each number that is not a whole number shown with
  // 4 significant digits (format kFiledNumberFormat; the cell keeps the
  // whole double).
  filed,
};

// Scientific notation with 3 decimals: 4 significant digits whatever the
// magnitude, so that doses of 1e-9 and ratios of 1e3 read alike in one
// column (a fixed number of decimals shows the small ones as 0.000, General
// shows up to 10 digits). Whole numbers (counts, ranks, zero) keep General,
// which shows them exactly.
inline constexpr const char* kFiledNumberFormat = "0.000E+00";

// Writes the sheets, in order, to `file`: every numeric cell reads back as
// the same double. The package is made in a private folder beside `file`
// and renamed over it when complete (a link at `file` is replaced, not
// followed); on any failure `file` is untouched, nothing is left in its
// folder and duv::Error names the file and the reason.
void write_workbook(const std::filesystem::path& file, const std::vector<WorkbookSheet>& sheets,
                    WorkbookLayout layout = WorkbookLayout::plain);

}  // namespace duv
