#include "formats/csv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string_view>

#include "test_util.hpp"

namespace duv {
namespace {

TEST(Csv, InfersColumnKinds) {
  Table t = parse_csv(
      "i,d,mixed,b,t,gap,empty\n"
      "12,1.5,12,True,x,True,\n"
      "13,2,,False,\"a,b\",,\n",
      "f.csv");
  EXPECT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.column("i").kind(), Kind::Integer);
  EXPECT_EQ(t.column("d").kind(), Kind::Double);
  EXPECT_EQ(t.column("mixed").kind(), Kind::Double);  // whole numbers with an empty cell
  EXPECT_TRUE(std::isnan(t.dbl("mixed")[1]));
  EXPECT_EQ(t.column("b").kind(), Kind::Boolean);
  EXPECT_EQ(t.column("t").kind(), Kind::Text);
  EXPECT_EQ(t.text("t")[1], "a,b");
  EXPECT_EQ(t.column("gap").kind(), Kind::Text);  // a flag with an empty cell
  EXPECT_EQ(t.column("empty").kind(), Kind::Double);
  EXPECT_EQ(t.i64("i")[1], 13);
}

TEST(Csv, FractionalIdTurnsColumnIntoDoubles) {
  EXPECT_EQ(parse_csv("Analysis_ID\n12\n13\n14\n", "f").column("Analysis_ID").kind(),
            Kind::Integer);
  EXPECT_EQ(parse_csv("Analysis_ID\n12\n13\n12.5\n", "f").column("Analysis_ID").kind(),
            Kind::Double);
}

TEST(Csv, AcceptsBomCrlfQuotesAndBlankLines) {
  Table t = parse_csv("\xEF\xBB\xBF" "a,\"b \"\"q\"\"\"\r\n1,\"line\nbreak\"\r\n\r\n2,y\r\n", "f");
  ASSERT_EQ(t.column_names(), (std::vector<std::string>{"a", "b \"q\""}));
  EXPECT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.text("b \"q\"")[0], "line\nbreak");
  EXPECT_EQ(t.line_of(1), 5u);  // the quoted line break counts
}

TEST(Csv, MalformedInputNamesFileAndLine) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    const char* expect;
  } cases[] = {
      {"a,b\n1,2\n3\n", "f.csv line 3: 1 fields where the header has 2"},
      {"a,b\n1,\"open\n", "f.csv line 2: unterminated quoted field"},
      {"a,a\n1,2\n", "f.csv line 1: duplicate column name 'a'"},
      {"", "f.csv: the file is empty"},
      {"\n\r\n", "f.csv: the file is empty"},
      // UTF-16, with and without a byte-order mark, in either byte order.
      {"a\0,\0b\0\n\0001\0,\0002\0\n\0"sv, "f.csv: the file is UTF-16 text (little-endian)"},
      {"\xFF\xFE" "a\0,\0b\0\n\0"sv, "UTF-16 text (little-endian, with a byte-order mark)"},
      {"\0a\0,\0b\0\n"sv, "UTF-16 text (big-endian)"},
      {"\xFE\xFF\0a\0,\0b\0\n"sv, "save it as UTF-8"},
      // A NUL byte is shown, and the message goes on past it.
      {"a\0b,a\0b\n1,2\n"sv, "f.csv line 1: duplicate column name 'a\\x00b'"},
  };
  for (const Case& c : cases) {
    try {
      parse_csv(c.text, "f.csv");
      ADD_FAILURE() << "no error for " << c.expect;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(Csv, NulByteInACellIsNotTakenForUtf16) {
  using namespace std::string_view_literals;
  Table t = parse_csv("a,b\n1,x\0y\n2,z\n"sv, "f.csv");
  EXPECT_EQ(t.text("b")[0], "x\0y"sv);
  EXPECT_EQ(t.i64("a")[1], 2);
}

// Every column and every line of two tables alike (NaN equal to NaN).
void expect_same_table(const Table& a, const Table& b, const std::string& what) {
  ASSERT_EQ(a.column_names(), b.column_names()) << what;
  ASSERT_EQ(a.rows(), b.rows()) << what;
  for (const Column& c : a.columns()) {
    const Column& d = b.column(c.name);
    ASSERT_EQ(c.kind(), d.kind()) << what << " " << c.name;
    for (std::size_t r = 0; r < a.rows(); ++r) {
      switch (c.kind()) {
        case Kind::Double: {
          double x = a.dbl(c.name)[r], y = b.dbl(c.name)[r];
          EXPECT_TRUE(x == y || (std::isnan(x) && std::isnan(y))) << what << " " << c.name;
          break;
        }
        case Kind::Integer: EXPECT_EQ(a.i64(c.name)[r], b.i64(c.name)[r]) << what; break;
        case Kind::Boolean: EXPECT_EQ(a.boolean(c.name)[r], b.boolean(c.name)[r]) << what; break;
        case Kind::Text: EXPECT_EQ(a.text(c.name)[r], b.text(c.name)[r]) << what; break;
      }
    }
  }
  for (std::size_t r = 0; r < a.rows(); ++r) EXPECT_EQ(a.line_of(r), b.line_of(r)) << what;
}

TEST(Csv, FileReadInChunksGivesTheTableOfTheWholeText) {
  // Every chunk size from 1 byte up puts a chunk end at every place of a
  // row: inside a quote, on a doubled quote, between CR and LF, in a field
  // longer than a chunk, after a trailing comma at the very end.
  const std::string text =
      "\xEF\xBB\xBFid,name,x,flag,note\r\n"
      "1,\"a \"\"b\"\"\",1.5,True,\"multi\nline\"\r\n"
      "\r\n"
      "2,plain text longer than any of the small chunks,  -2e3 ,False,\"x\"tail\n"
      "3,\"\",,true,\n"
      "4,\"q,\r\n\",7,FALSE,";
  const Table whole = parse_csv(text, "f.csv");
  ASSERT_EQ(whole.rows(), 4u);
  EXPECT_EQ(whole.text("name")[0], "a \"b\"");
  EXPECT_EQ(whole.text("note")[1], "xtail");
  EXPECT_EQ(whole.text("name")[3], "q,\r\n");
  EXPECT_EQ(whole.text("note")[3], "");
  EXPECT_EQ(whole.line_of(1), 5u);
  test::TempDir dir;
  const auto file = dir.path() / "f.csv";
  // The text as above, and texts whose last field, plain or quoted, ends
  // the text without a line end.
  for (const std::string& t : {text, std::string("a,b\r\n1,22\n3,last"),
                               std::string("a,b\n1,\"q\"\"\"")}) {
    const Table whole_t = parse_csv(t, "f.csv");
    test::write_file(file, t);
    for (std::size_t chunk = 1; chunk <= t.size() + 1; chunk += chunk < 64 ? 1 : 1000) {
      Table got = read_csv(file, "tbl_f", chunk);
      EXPECT_EQ(got.name(), "tbl_f");
      expect_same_table(got, whole_t, "chunk " + std::to_string(chunk) + " of\n" + t);
    }
    expect_same_table(read_csv(file, "tbl_f"), whole_t, "default chunk of\n" + t);
  }
  EXPECT_EQ(parse_csv("a,b\r\n1,22\n3,last", "f").text("b")[1], "last");
  EXPECT_EQ(parse_csv("a,b\n1,\"q\"\"\"", "f").text("b")[0], "q\"");
}

TEST(Csv, OnlyRegularFilesAreRead) {
  test::TempDir dir;
  const auto folder = dir.path() / "folder.csv";
  std::filesystem::create_directories(folder);
  const auto fifo = dir.path() / "fifo.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a blocking open would wait
  const auto link = dir.path() / "zero.csv";
  std::filesystem::create_symlink("/dev/zero", link);
  struct Case {
    std::filesystem::path file;
    const char* expect;
  } cases[] = {
      {folder, "is a folder, not a regular file"},
      {fifo, "is a FIFO (named pipe), not a regular file"},
      {link, "is a character device, not a regular file"},
      {dir.path() / "missing.csv", "cannot read input file"},
  };
  for (const Case& c : cases) {
    try {
      read_csv(c.file, "t");
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.file.string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.expect), std::string::npos) << what;
    }
  }
}

TEST(Csv, WideHeaderFindsColumnsAndItsDuplicate) {
  const std::size_t n = 30000;
  std::string header, row;
  for (std::size_t c = 0; c < n; ++c) {
    header += (c ? ",c" : "c") + std::to_string(c);
    row += c ? ",1" : "1";
  }
  Table t = parse_csv(header + "\n" + row + "\n", "w.csv");
  EXPECT_EQ(t.cols(), n);
  EXPECT_TRUE(t.has("c29999"));
  EXPECT_FALSE(t.has("c30000"));
  EXPECT_EQ(t.i64("c24321")[0], 1);
  try {
    parse_csv(header + ",c17777\n", "w.csv");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("duplicate column name 'c17777'"), std::string::npos);
  }
}

TEST(Csv, NumbersOnlyInPlainDecimalForm) {
  Table t = parse_csv("a,b,c\n1e-06,nan,0x10\n-2.5E+3,1,1\n", "f");
  EXPECT_EQ(t.column("a").kind(), Kind::Double);
  EXPECT_DOUBLE_EQ(t.dbl("a")[1], -2500.0);
  EXPECT_EQ(t.column("b").kind(), Kind::Text);
  EXPECT_EQ(t.column("c").kind(), Kind::Text);
}

// A text cell we write can neither start a spreadsheet formula nor break
// the file's rows and columns; it reads back as its text behind the
// apostrophe.
TEST(Csv, TextCellsWeWriteAreInertAndWhole) {
  const struct {
    const char* text;
    const char* cell;
  } cases[] = {
      {"M_Acute", "M_Acute"},
      {"BW[Adult]", "BW[Adult]"},
      {"", ""},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"=A1,B1", "\"'=A1,B1\""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"a=b", "a=b"},  // only the first character can start a formula
  };
  for (const auto& c : cases) {
    EXPECT_EQ(csv_text_cell(c.text), c.cell) << c.text;
    if (!*c.text) continue;
    // Read back as a header cell: one column, named by the text behind the
    // apostrophe.
    const Table t = parse_csv("x," + csv_text_cell(c.text) + "\n1,2\n", "t");
    ASSERT_EQ(t.cols(), 2u) << c.text;
    const std::string name = t.columns()[1].name;
    EXPECT_EQ(name.substr(name.size() - std::string(c.text).size()), c.text);
  }
}

// Text cells a workbook or page could not hold as they are: listed with
// their line and column; bytes that are not UTF-8 and U+FFFE read as
// U+FFFD; control characters and long text kept (the writers replace and
// shorten them); numbers and clean text not listed. A file read in small
// chunks gives the same list.
TEST(Csv, TextCellsFilesCannotHoldAreListedAndMended) {
  using namespace std::string_view_literals;
  const std::string R = "\xEF\xBF\xBD";
  const std::string text = "id,name,note\n"
                           "1,caf\xE9,ok \xC3\xA9\n"
                           "2,\"two\nlines\",x\xEF\xBF\xBEy\n"
                           "3,a\x01" "b," + std::string(32768, 'z') + "\n"
                           "4,plain,\n";
  test::TempDir dir;
  test::write_file(dir.path() / "t.csv", text);
  for (const Table& t : {parse_csv(text, "t.csv"), read_csv(dir.path() / "t.csv", "t", 7)}) {
    EXPECT_EQ(t.text("name")[0], "caf" + R);
    EXPECT_EQ(t.text("note")[0], "ok \xC3\xA9");
    EXPECT_EQ(t.text("note")[1], "x" + R + "y");
    EXPECT_EQ(t.text("name")[2], "a\x01" "b");
    EXPECT_EQ(t.text("note")[2].size(), 32768u);
    ASSERT_EQ(t.text_flaws.size(), 4u);
    const struct {
      std::size_t line;
      const char* column;
      const char* what;
    } want[] = {
        {2, "name", "holds 1 byte sequence not UTF-8, the first (byte 0xE9) at character 4"},
        {3, "note", "holds 1 noncharacter (U+FFFE, U+FFFF), the first (U+FFFE) at character 2"},
        {5, "name", "holds 1 control character, the first (U+0001) at character 2"},
        {5, "note", "32768 characters, more than a workbook cell holds (32767)"},
    };
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(t.text_flaws[k].line, want[k].line) << k;
      EXPECT_EQ(t.text_flaws[k].column, want[k].column) << k;
      EXPECT_EQ(t.text_flaws[k].what.rfind(want[k].what, 0), 0u) << t.text_flaws[k].what;
    }
  }
}

}  // namespace
}  // namespace duv
