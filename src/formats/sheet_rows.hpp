// The cells of workbook sheets as the workbook writer shows them, kept in
// a compact file of their own: how an analysis' worker hands its results
// tables to the process that writes the results database, without the
// database depending on the workbooks being written, or read back.
//
// A number keeps its 8 bytes, so that every value reaches the database with
// the bits the workbook's cell holds. The file is gzip-compressed (zcat
// shows the layout: a magic line, then length-prefixed names and cells).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/workbook.hpp"

namespace duv {

// One cell as written: nothing, a number, a text or a logical value.
// A value that is not finite is a Number here (the writer shows it as the
// text "nan", "inf" or "-inf", or a blank cell where the sheet asks for
// that): the database keeps infinities as numbers and NaN as NULL.
struct ShownCell {
  enum class Kind : unsigned char { Blank, Number, Text, Boolean };
  Kind kind = Kind::Blank;
  double number = 0;  // Number; Boolean: 0 or 1
  std::string text;   // Text, as the cell holds it (formats/text_cells.hpp)
  bool operator==(const ShownCell&) const = default;
};

// A sheet as shown: its name, the header of its labels' column (A1), the
// column names, and per row its label (column A) and its cells.
struct ShownSheet {
  std::string name;
  std::string corner;
  std::vector<std::string> col_names;
  std::vector<ShownCell> labels;            // one per row
  std::vector<std::vector<ShownCell>> rows;  // rows[r][c]
};

// Cell (c, r) of `s` (a value cell, below the header and right of the
// labels), and row r's label, as write_workbook writes them.
ShownCell shown_cell(const WorkbookSheet& s, std::size_t c, std::size_t r);
ShownCell shown_label(const WorkbookSheet& s, std::size_t r);
ShownSheet shown_sheet(const WorkbookSheet& s);

// The file's bytes for the sheets, and the sheets back. decode_sheets
// throws duv::Error when the bytes are not such a file, whole.
std::string encode_sheets(const std::vector<WorkbookSheet>& sheets);
std::vector<ShownSheet> decode_sheets(std::string_view bytes);

}  // namespace duv
