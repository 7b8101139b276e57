// CSV reading into a Table.
//
// RFC 4180 quoting; a UTF-8 byte-order mark and CRLF line ends are accepted;
// blank lines are skipped. The first line names the columns. Each column
// gets one kind from all its cells:
//   integer - every cell a whole number without a point, none empty;
//   double  - every non-empty cell a number (empty = NaN);
//   boolean - every cell True or False (also TRUE/true, FALSE/false);
//   text    - otherwise.
// Malformed input (unterminated quote, a row with the wrong number of
// fields, a duplicate column name) throws duv::Error naming file and line;
// so does UTF-16 text, with or without a byte-order mark, which is told
// apart and named as such.
//
// A text cell that a workbook or page could not hold as it is (bytes that
// are not UTF-8, such as a table saved as Latin-1; U+FFFE or U+FFFF; a
// control character; more characters than a workbook cell holds) is listed
// in the table's text_flaws with its line and column; its bytes that are
// not text are read as U+FFFD (core/table.hpp says what else becomes of
// it).
//
// The text is read twice, once to learn the shape and the kind of each
// column and once to store the cells, so that each column is allocated
// once at its final size and no cell is held as a string of its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/table.hpp"

namespace duv {

Table parse_csv(std::string_view text, const std::string& source_name);

// One cell read as a number by the rules above (blanks around it allowed):
// a whole number or a plain decimal number. False for anything else,
// including an empty cell.
bool parse_number(std::string_view cell, double& out);

// A CSV file read into a table named table_name; errors name the file. The
// file must be a regular file (a folder, a FIFO or a device is an error,
// and a FIFO is opened without waiting for a writer). It is read
// chunk_bytes at a time, never whole; a file that changes between the two
// passes is an error.
inline constexpr std::size_t kReadChunkBytes = std::size_t{1} << 20;
Table read_csv(const std::filesystem::path& file, const std::string& table_name,
               std::size_t chunk_bytes = kReadChunkBytes);

// A text cell (a name, a label) as the CSV files we write carry it.
// Where it starts with =, +, -, @, a tab or a carriage return, a leading
// apostrophe keeps a spreadsheet from taking it for a formula (shown as
// text, the apostrophe hidden); where it holds a comma, a double quote or a
// line break, it is enclosed in double quotes, inner quotes doubled. Other
// text is returned as it is. Numbers are not text cells: they go into a
// file as number text, a negative one with its sign.
std::string csv_text_cell(std::string_view text);

// `text` as one quoted CSV field: in double quotes, its own quotes doubled.
std::string csv_quoted(std::string_view text);

}  // namespace duv
