/*
 * Tests the EditableCsv editor. A table read from text must render back its own bytes until it is
 * edited, and cell and row edits must touch only the bytes they need while keeping the dialect
 * (byte-order mark, line end, final line break, quoting). In each case, what the editor holds must
 * match what parse_csv reads from the rendered text. The save tests write a table file into a
 * fresh temporary folder, load it, edit it, and then check the file, its .bak copy and the folder
 * listing. Save must refuse when the file on disk no longer matches the digest taken at load or
 * has become a link, and errors must name the table and leave its text as it was.
 */
#include "formats/csv_edit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "formats/csv.hpp"
#include "formats/sha256.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The names in a folder: what a save left behind.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  // Only file names are collected, and a set ignores iteration order, so a comparison with an
  // expected set fails on any extra entry, such as a temporary file a save left behind.
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The text the engine's reader makes of a cell of a text column.
std::string read_back(const std::string& text, std::size_t row, const std::string& col) {
  const Table t = parse_csv(text, "back.csv");
  return std::string(t.text(col)[row]);
}

TEST(CsvEdit, UnchangedTablesRenderTheirOwnBytes) {
  struct Case {
    const char* what;
    std::string text;
    bool bom;
    const char* line_end;
    bool final_line_end;
    std::size_t row;  // a cell that must read as the reader reads it
    // A null col, as in the header-only case, skips the cell checks.
    const char* col;
    const char* value;
  } cases[] = {
      {"LF", "a,b\n1,x\n", false, "\n", true, 0, "b", "x"},
      {"CRLF", "a,b\r\n1,x\r\n2,y\r\n", false, "\r\n", true, 1, "b", "y"},
      {"BOM", "\xEF\xBB\xBF" "a,b\r\n1,x\r\n", true, "\r\n", true, 0, "b", "x"},
      {"quoted commas", "a,b\n\"x,y\",2\n", false, "\n", true, 0, "a", "x,y"},
      {"quoted quotes", "a,b\n\"say \"\"hi\"\"\",2\n", false, "\n", true, 0, "a", "say \"hi\""},
      {"line breaks in quotes", "a,b\r\n\"one\r\ntwo\",\"three\nfour\"\r\n", false, "\r\n", true, 0,
       "b", "three\nfour"},
      {"extra columns", "ID,Notes nobody reads,V\n1,keep me,2\n", false, "\n", true, 0,
       "Notes nobody reads", "keep me"},
      {"empty cells", "a,b,c\nx,,\n,,z\n", false, "\n", true, 1, "a", ""},
      {"no final line break", "a,b\n1,x", false, "\n", false, 0, "b", "x"},
      {"blank lines", "\na,b\r\n\r\n1,x\r\n\r\n", false, "\r\n", true, 0, "b", "x"},
      {"mixed line ends", "a,b\r\n1,x\n2,y\r\n", false, "\r\n", true, 1, "b", "y"},
      {"quoted throughout", "\"a\",\"b\"\n\"1\",\"x\"\n", false, "\n", true, 0, "b", "x"},
      {"text after a closing quote", "a,b\n\"x\"y,1\n", false, "\n", true, 0, "a", "xy"},
      {"header only, no break", "a,b", false, "\n", false, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const EditableCsv t = EditableCsv::from_text(c.text, "T");
    // The whole input must come back unchanged. For example, the mixed case reports a CRLF
    // dialect, yet its lone LF after "1,x" still renders as LF.
    EXPECT_EQ(t.render(), c.text);
    EXPECT_FALSE(t.changed());
    EXPECT_EQ(t.dialect().bom, c.bom);
    EXPECT_EQ(t.dialect().line_end, c.line_end);
    EXPECT_EQ(t.dialect().final_line_end, c.final_line_end);
    if (c.col) {
      EXPECT_EQ(t.cell(c.row, c.col), c.value);
      // The editor's cell must match the engine's reading. For example, "\"x\"y" reads as xy in
      // both.
      EXPECT_EQ(t.cell(c.row, c.col), read_back(c.text, c.row, c.col));
    }
  }
}

// The tables users really keep: every example input, as it is and as a
// spreadsheet on another system saves it (CRLF, a byte-order mark, no final
// line break), round trips byte for byte, and the editor reads every cell
// as the engine does.
TEST(CsvEdit, ExampleInputsRoundTripAndReadAsTheEngineReads) {
  std::size_t tables = 0;
  for (const auto& e : fs::directory_iterator(test::example_inputs())) {
    if (e.path().extension() != ".csv") continue;
    ++tables;
    const std::string lf = read_file(e.path());
    // This builds the spreadsheet-style variant: a byte-order mark, each LF widened to CRLF, then
    // every trailing CRLF stripped so the text ends without a final line break.
    std::string crlf = "\xEF\xBB\xBF";
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    while (crlf.ends_with("\r\n")) crlf.resize(crlf.size() - 2);
    for (const std::string& text : {lf, crlf}) {
      SCOPED_TRACE(e.path().filename().string() + (text == lf ? "" : " (CRLF, BOM)"));
      EditableCsv t = EditableCsv::from_text(text, "T");
      EXPECT_EQ(t.render(), text);
      const Table engine = parse_csv(text, "t.csv");
      // Header and row count must agree before cells are indexed by the engine's row number.
      ASSERT_EQ(t.header(), engine.column_names());
      ASSERT_EQ(t.row_count(), engine.rows());
      for (const Column& col : engine.columns()) {
        for (std::size_t r = 0; r < engine.rows(); ++r) {
          // Only text columns are compared directly, because the engine turns the other kinds into
          // numbers or flags while the editor always holds text.
          if (col.kind() == Kind::Text) {
            EXPECT_EQ(t.cell(r, col.name), std::get<TextVec>(col.data)[r]) << col.name << r;
          }
          // Every cell given the text it holds: not a byte moves.
          t.set_cell(r, col.name, t.cell(r, col.name));
        }
      }
      // Writing each cell's own text back, quoted and multi-line cells included, must not mark the
      // table as changed.
      EXPECT_FALSE(t.changed());
    }
  }
  // This keeps an empty example folder from letting the test pass with nothing checked.
  EXPECT_GT(tables, 0u);
}

TEST(CsvEdit, EditingACellChangesOnlyItsBytes) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t row;
    const char* col;
    std::string value;
    std::string expect;
  } cases[] = {
      {"plain", "a,b\n1,x\n2,y\n", 1, "b", "z", "a,b\n1,x\n2,z\n"},
      {"CRLF, BOM and an untouched quoted neighbour",
       "\xEF\xBB\xBF" "a,b,c\r\n\"p,q\",x,\"r\"\"s\"\r\n", 0, "b", "w",
       "\xEF\xBB\xBF" "a,b,c\r\n\"p,q\",w,\"r\"\"s\"\r\n"},
      {"a quoted field stays quoted", "a,b\n\"x\",1\ny,2\n", 0, "a", "z", "a,b\n\"z\",1\ny,2\n"},
      {"a comma needs quotes", "a,b\nx,1\n", 0, "a", "p,q", "a,b\n\"p,q\",1\n"},
      {"inner quotes are doubled", "a,b\nx,1\n", 0, "a", "say \"hi\"", "a,b\n\"say \"\"hi\"\"\",1\n"},
      {"a line break needs quotes", "a,b\r\nx,1\r\n", 0, "a", "l1\r\nl2", "a,b\r\n\"l1\r\nl2\",1\r\n"},
      {"emptied", "a,b\nx,1\ny,2\n", 1, "a", "", "a,b\nx,1\n,2\n"},
      {"emptied, one column: not a blank line", "a\nx\ny\n", 0, "a", "", "a\n\"\"\ny\n"},
      {"no final line break", "a,b\nx,1\ny,2", 1, "a", "z", "a,b\nx,1\nz,2"},
      {"extra columns keep their bytes", "ID,Notes,V\n1,\" spaced \",x\n", 0, "V", "y",
       "ID,Notes,V\n1,\" spaced \",y\n"},
      {"the same text keeps the old bytes", "a,b\n\"x\"y,1\nz,2\n", 0, "a", "xy",
       "a,b\n\"x\"y,1\nz,2\n"},
      {"quoted header names", "\"a b\",c\nx,1\n", 0, "a b", "y", "\"a b\",c\ny,1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditableCsv t = EditableCsv::from_text(c.text, "T");
    // The old field's form decides the new one. A quoted "x" becomes "z" with quotes, while
    // "\"x\"y" set to its own text xy keeps its old bytes. A single-column cell emptied is written
    // as "" because a bare empty line would read as a blank line and lose the row.
    t.set_cell(c.row, c.col, c.value);
    const std::string out = t.render();
    EXPECT_EQ(out, c.expect);
    EXPECT_EQ(t.cell(c.row, c.col), c.value);
    // The rendered text, parsed by the engine, must give back exactly the value that was set.
    EXPECT_EQ(read_back(out, c.row, c.col), c.value);
  }
}

TEST(CsvEdit, AddedAndRemovedRowsKeepTheLayout) {
  using Edit = std::function<void(EditableCsv&)>;
  struct Case {
    const char* what;
    std::string text;
    Edit edit;
    std::string expect;
  } cases[] = {
      {"append, LF", "a,b,c\nx,1,p\n", [](EditableCsv& t) { t.append_row({{"c", "q"}, {"a", "y"}}); },
       "a,b,c\nx,1,p\ny,,q\n"},
      {"append, CRLF without a final break", "a,b\r\nx,1",
       [](EditableCsv& t) { t.append_row({{"a", "y"}}); }, "a,b\r\nx,1\r\ny,"},
      {"append to a bare header", "a,b", [](EditableCsv& t) { t.append_row({{"b", "2"}}); },
       "a,b\n,2"},
      {"append after trailing blank lines: no existing byte moves", "a\nx\n\n",
       [](EditableCsv& t) { t.append_row({{"a", "y"}}); }, "a\nx\n\ny\n"},
      {"append to a column quoted throughout", "\"a\",b\n\"x\",1\n\"y\",2\n",
       [](EditableCsv& t) { t.append_row({{"a", "z"}, {"b", "3"}}); },
       "\"a\",b\n\"x\",1\n\"y\",2\n\"z\",3\n"},
      {"a column whose cells needed quotes is not quoted throughout", "a,b\n\"x,y\",1\n",
       [](EditableCsv& t) { t.append_row({{"a", "z"}, {"b", "3"}}); },
       "a,b\n\"x,y\",1\nz,3\n"},
      {"append text that needs quotes", "a,b\nx,1\n",
       [](EditableCsv& t) { t.append_row({{"a", "p,\"q\""}}); }, "a,b\nx,1\n\"p,\"\"q\"\"\",\n"},
      {"append an empty row to one column", "a\nx\n", [](EditableCsv& t) { t.append_row({}); },
       "a\nx\n\"\"\n"},
      {"remove a middle row", "a\r\nx\r\ny\r\nz\r\n", [](EditableCsv& t) { t.remove_row(1); },
       "a\r\nx\r\nz\r\n"},
      {"remove the last row, no final break", "a,b\nx,1\ny,2",
       [](EditableCsv& t) { t.remove_row(1); }, "a,b\nx,1"},
      {"remove the only row, no final break", "a,b\nx,1", [](EditableCsv& t) { t.remove_row(0); },
       "a,b"},
      {"remove the first row under a BOM", "\xEF\xBB\xBF" "a\r\nx\r\ny\r\n",
       [](EditableCsv& t) { t.remove_row(0); }, "\xEF\xBB\xBF" "a\r\ny\r\n"},
      {"remove, then append", "a,b\nx,1\ny,2",
       [](EditableCsv& t) {
         // Removing row 0 from a text with no final break, then appending, must still end without
         // a break: the appended row takes the place of the last line.
         t.remove_row(0);
         t.append_row({{"a", "z"}, {"b", "3"}});
       },
       "a,b\ny,2\nz,3"},
  };
  // Appending fills unnamed columns with empty cells in header order, so {c:q, a:y} on a,b,c gives
  // "y,,q". The new row uses the table's line end and keeps its choice about a final break:
  // "a,b\r\nx,1" gains "\r\ny," with no trailing CRLF. A column is quoted for appends only when
  // every existing cell in it was quoted without needing to be.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditableCsv t = EditableCsv::from_text(c.text, "T");
    c.edit(t);
    const std::string out = t.render();
    EXPECT_EQ(out, c.expect);
    // What the reader makes of it is what the editor holds.
    const Table back = parse_csv(out, "back.csv");
    // Only the shape is compared here; cell values are covered by the cell-editing test.
    EXPECT_EQ(back.rows(), t.row_count());
    EXPECT_EQ(back.column_names(), t.header());
  }
}

TEST(CsvEdit, BadRowsAndColumnsNameTheTableAndChangeNothing) {
  EditableCsv t = EditableCsv::from_text("a,b\nx,1\n", "Products");
  // Each edit is invalid against a one-row table: row 1 is past the end, "nope" is not a column,
  // and an append that mixes a valid and an unknown column must be refused whole.
  const std::function<void()> edits[] = {
      [&] { t.set_cell(1, "a", "y"); },
      [&] { t.set_cell(0, "nope", "y"); },
      [&] { t.append_row({{"a", "y"}, {"nope", "z"}}); },
      [&] { t.remove_row(1); },
  };
  for (const auto& edit : edits) {
    try {
      edit();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The message carries the name passed to from_text, not a file name.
      EXPECT_NE(std::string(e.what()).find("table Products"), std::string::npos) << e.what();
    }
    // This is checked after every failed edit, so no failure may leave a partial change behind.
    EXPECT_EQ(t.render(), "a,b\nx,1\n");
  }
}

TEST(CsvEdit, RefusesWhatTheReaderRefuses) {
  // These are a short row, a duplicate header, an unterminated quote and empty text, the same
  // kinds of input parse_csv rejects.
  for (const char* text : {"a,b\n1\n", "a,a\n1,2\n", "a\n\"open\n", ""}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(EditableCsv::from_text(text, "T"), Error);
  }
}

// A table file in a fresh folder.
struct TableFile {
  TempDir dir;
  // Members initialise in declaration order, so dir must be declared before file, whose path is
  // built from it.
  fs::path file = dir.path() / "Products.csv";
  explicit TableFile(const std::string& text) { write_file(file, text); }
};

TEST(CsvEditSave, WritesTheEditsAndKeepsThePreviousFile) {
  const std::string before = "\xEF\xBB\xBF" "ID,Name,Extra\r\n1,\"Soap, bar\",k\r\n2,Gel,k";
  TableFile f(before);
  EditableCsv t = EditableCsv::load(f.file, "Products");
  // The digest covers the exact loaded bytes, byte-order mark and missing final break included.
  EXPECT_EQ(t.loaded_sha256(), sha256_hex(before));
  t.set_cell(1, "Name", "Gel \"blue\"");
  t.append_row({{"ID", "3"}, {"Name", "Wax"}});
  EXPECT_TRUE(t.save());

  // Only the edited and appended rows differ from before. Row 2 is quoted with its inner quotes
  // doubled, row 3 gets an empty Extra cell, and CRLF with no final break is kept.
  const std::string after = "\xEF\xBB\xBF" "ID,Name,Extra\r\n1,\"Soap, bar\",k\r\n"
                            "2,\"Gel \"\"blue\"\"\",k\r\n3,Wax,";
  EXPECT_EQ(read_file(f.file), after);
  EXPECT_EQ(read_file(f.dir.path() / "Products.csv.bak"), before);
  // The previous text survives as Products.csv.bak, and nothing else, such as a temporary file, is
  // left in the folder.
  EXPECT_EQ(names_in(f.dir.path()), (std::set<std::string>{"Products.csv", "Products.csv.bak"}));
  const Table back = read_csv(f.file, "Products");
  EXPECT_EQ(back.text("Name")[1], "Gel \"blue\"");
  EXPECT_EQ(back.text("Name")[2], "Wax");
  // The appended ID still reads as an integer, so the column kind is unchanged.
  EXPECT_EQ(back.i64("ID")[2], 3);

  // The saved text is now the one loaded: the next save checks against it
  // and backs it up.
  EXPECT_EQ(t.loaded_sha256(), sha256_hex(after));
  t.remove_row(0);
  EXPECT_TRUE(t.save());
  // The second save backs up the first save's result, replacing the older backup.
  EXPECT_EQ(read_file(f.dir.path() / "Products.csv.bak"), after);
  EXPECT_EQ(read_file(f.file), "\xEF\xBB\xBF" "ID,Name,Extra\r\n2,\"Gel \"\"blue\"\"\",k\r\n3,Wax,");
}

TEST(CsvEditSave, NothingChangedWritesNothing) {
  TableFile f("a,b\nx,1\n");
  EditableCsv t = EditableCsv::load(f.file, "Products");
  // Setting a cell to the text it already holds is no change, so save returns false and makes no
  // backup.
  t.set_cell(0, "a", "x");
  EXPECT_FALSE(t.save());
  EXPECT_EQ(names_in(f.dir.path()), (std::set<std::string>{"Products.csv"}));
}

TEST(CsvEditSave, AFileChangedOnDiskIsNotOverwritten) {
  struct Case {
    const char* what;
    std::function<void(const TableFile&)> meddle;
    const char* says;
  } cases[] = {
      {"saved by another program",
       [](const TableFile& f) { write_file(f.file, "a,b\nx,2\n"); }, "changed on disk"},
      {"removed", [](const TableFile& f) { fs::remove(f.file); }, "no longer the regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableFile f("a,b\nx,1\n");
    EditableCsv t = EditableCsv::load(f.file, "Products");
    t.set_cell(0, "b", "9");
    c.meddle(f);
    // The folder and the file are captured after the meddling, so the later checks show that the
    // refused save added or altered nothing.
    const std::set<std::string> left = names_in(f.dir.path());
    const std::string bytes = fs::exists(f.file) ? read_file(f.file) : "";
    try {
      t.save();
      ADD_FAILURE() << "saved";
    } catch (const Error& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find("table Products"), std::string::npos) << msg;
      // Each kind of meddling has its own wording: a digest mismatch, or the path no longer being
      // a regular file.
      EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    }
    // Nothing written: no temporary, no backup, the file as the other left it.
    EXPECT_EQ(names_in(f.dir.path()), left);
    if (fs::exists(f.file)) {
      EXPECT_EQ(read_file(f.file), bytes);
    }
  }
}

TEST(CsvEditSave, NeverWritesThroughALink) {
  const std::string text = "a,b\nx,1\n";
  // A table swapped for a link to another file with the very same bytes:
  // the digest through the link would match, the save must still refuse.
  {
    TableFile f(text);
    const fs::path victim = f.dir.path() / "victim.csv";
    write_file(victim, text);
    EditableCsv t = EditableCsv::load(f.file, "Products");
    t.set_cell(0, "b", "9");
    fs::remove(f.file);
    fs::create_symlink(victim, f.file);
    EXPECT_THROW(t.save(), Error);
    EXPECT_EQ(read_file(victim), text);
    // symlink_status inspects the path itself rather than what it points to. The link must remain
    // a link, and no backup may appear.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.file)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.dir.path() / "Products.csv.bak")));
    // Nor is a link loaded for editing.
    EXPECT_THROW(EditableCsv::load(f.file, "Products"), Error);
  }
  // A link planted where the backup goes is replaced, not followed.
  {
    TableFile f(text);
    const fs::path victim = f.dir.path() / "victim.txt";
    write_file(victim, "precious");
    // A link sits where the backup goes. The save must still succeed, leaving a regular .bak that
    // holds the old text while the link's target keeps its bytes.
    fs::create_symlink(victim, f.dir.path() / "Products.csv.bak");
    EditableCsv t = EditableCsv::load(f.file, "Products");
    t.set_cell(0, "b", "9");
    EXPECT_TRUE(t.save());
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(f.dir.path() / "Products.csv.bak")));
    EXPECT_EQ(read_file(f.dir.path() / "Products.csv.bak"), text);
    EXPECT_EQ(read_file(f.file), "a,b\nx,9\n");
  }
}

}  // namespace
}  // namespace duv
