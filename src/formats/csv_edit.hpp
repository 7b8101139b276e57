// A CSV table edited in place and saved as it was written.
//
// Someone who keeps a table in a spreadsheet or a text editor expects a
// save to touch only what was edited: the column order, columns the engine
// never reads, the line ends (CRLF or LF, per line), whether the last line
// ends with a break, quoting and a UTF-8 byte-order mark all stay as they
// were. So the table is held as the bytes of its fields, each kept
// verbatim (quotes and all) until it is edited, and the text is put back
// together from them: a table loaded and rendered unchanged gives back its
// bytes exactly.
//
// Every row keeps the bytes that follow its last field: its line end and any
// blank lines after it (which the reader skips). Blank lines before the
// header are kept too.
//
// A field given new text is written
//   - quoted, when the field it replaces was quoted, when its column is
//     quoted throughout, name and every cell (a file written with all its
//     fields quoted stays so; a column whose cells were quoted only where
//     they needed it does not count), or when the text needs it (a comma, a
//     double quote or a line break; inner quotes doubled);
//   - quoted as "" when it is empty and the table has one column (an empty
//     line would be read as a blank line and skipped);
//   - otherwise as it is.
// New text equal to what the field already reads as leaves its bytes alone.
// A row added ends with the line end of the header line (LF in a file
// without one); it takes the place of the last row at the end of the file,
// so a file without a final line break still has none.
//
// save() writes the file whole and atomically (a private temporary file
// beside it, then a rename; a link is never written through). It first
// checks that the file on disk is still the one loaded (its SHA-256) and
// refuses, naming the table, when it is not; the file it replaces is kept
// as <file>.bak.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duv {

// How a table's text is laid out, as loaded.
struct CsvDialect {
  bool bom = false;              // starts with a UTF-8 byte-order mark
  std::string line_end = "\n";   // of the header line: what added rows end with
  bool final_line_end = true;    // the last line ends with a line break
};

// A line of the table as the file holds it.
struct CsvRawRow {
  std::vector<std::string> fields;  // each field's bytes, quotes included
  std::string end;  // line end and blank lines after it; "" at the end of a file without a break
};

// The text a field's bytes read as: quotes removed, doubled quotes made one
// (as the reader does, text after a closing quote kept).
std::string csv_field_value(std::string_view raw);

class EditableCsv {
 public:
  // The table in `file`, named `table_name` in messages. The file must be a
  // regular file (a link is refused: a save would replace it) and must read
  // as the engine reads CSV (the reader's errors, naming the file and line).
  // Throws duv::Error.
  static EditableCsv load(const std::filesystem::path& file, std::string table_name);
  // The same from text; `file` (empty: none) is where save() writes.
  static EditableCsv from_text(std::string text, std::string table_name,
                               std::filesystem::path file = {});

  const std::string& table_name() const { return name_; }
  const std::filesystem::path& file() const { return file_; }
  const CsvDialect& dialect() const { return dialect_; }
  // SHA-256 (lower-case hex) of the bytes loaded, or of those last saved.
  const std::string& loaded_sha256() const { return sha256_; }

  const std::vector<std::string>& header() const { return names_; }
  const CsvRawRow& header_row() const { return header_; }
  const std::vector<CsvRawRow>& rows() const { return rows_; }
  std::size_t row_count() const { return rows_.size(); }
  // A column's place by name; duv::Error naming table and column when none.
  std::size_t column(std::string_view name) const;
  std::string cell(std::size_t row, std::string_view column) const;

  // Edits; duv::Error (naming the table) for a row or column that is not
  // there, and nothing changes.
  void set_cell(std::size_t row, std::string_view column, std::string_view value);
  // A row at the end, values by column name, the other columns empty.
  void append_row(const std::vector<std::pair<std::string, std::string>>& values);
  void remove_row(std::size_t row);

  // The table's text as save() writes it.
  std::string render() const;
  // Whether the rendered text differs from the bytes loaded (or last saved).
  bool changed() const { return render() != loaded_; }

  // Writes the rendered text over file() and keeps the previous file as
  // <file>.bak. Refuses with duv::Error naming the table, writing nothing,
  // when the file on disk is no longer the one loaded (another program
  // saved it, it was removed or swapped for a link). Nothing is written
  // when nothing changed; returns whether the file was written. After a
  // save, the saved text is the one "loaded".
  bool save();

 private:
  EditableCsv() = default;
  std::string encode(std::size_t column, std::string_view value, bool was_quoted) const;
  std::size_t checked_row(std::size_t row) const;
  bool column_quoted(std::size_t column) const;

  std::string name_;
  std::filesystem::path file_;
  std::string loaded_;  // the bytes loaded or last saved
  std::string sha256_;
  CsvDialect dialect_;
  std::string lead_;  // blank lines before the header
  CsvRawRow header_;
  std::vector<std::string> names_;
  std::vector<CsvRawRow> rows_;
};

}  // namespace duv
