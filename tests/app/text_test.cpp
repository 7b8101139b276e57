// Text from the tables that a file could not hold as it is, end to end: a
// name saved as Latin-1, U+FFFE, a surrogate encoded in UTF-8, a control
// character, a text longer than a workbook cell. --check and the run each
// say so once, naming table, line and column, and exit 0; the workbooks
// open in a spreadsheet reader and every XML part parses, with U+FFFD where
// a character could not stand and the long text cut to 32,767 characters;
// the pages are UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;
using test::CsvText;
using test::Fixture;

constexpr const char* kFffd = "\xEF\xBF\xBD";

struct TextCase {
  const char* name;
  std::string table, column;
  std::string row_id;  // the first cell of the row changed (the first such row)
  std::string value;
  std::string sheet_column;  // the assessment workbook's cell that shows it: "Risk!Source" ...
  std::string shown;         // what that cell shows (for a long text: its last characters)
  std::string warning;       // part of the warning after "table line N, column C: "
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

const std::string kLong(40000, 'x');

const TextCase kTextCases[] = {
    {"Latin1AnalysisName", "tbl_Saved_Analyses", "Analysis_Name", "1", "Caf\xE9 cleaner",
     "Contributions!Analysis_Name", std::string("Caf") + kFffd + " cleaner",
     "holds 1 byte sequence not UTF-8, the first (byte 0xE9) at character 4; each is written as "
     "U+FFFD (is the table saved as CSV UTF-8?)"},
    {"NoncharacterInAssessmentName", "tbl_Assessments", "Assessment_Name", "1",
     "Cleaner \xEF\xBF\xBE and floor", "Run!Value", std::string("Cleaner ") + kFffd + " and floor",
     "holds 1 noncharacter (U+FFFE, U+FFFF), the first (U+FFFE) at character 9"},
    {"SurrogateInAssessmentName", "tbl_Assessments", "Assessment_Name", "1", "A\xED\xA0\x80Z",
     "Run!Value", std::string("A") + kFffd + kFffd + kFffd + "Z",
     "holds 3 byte sequences not UTF-8, the first (byte 0xED) at character 2"},
    {"Latin1Source", "tbl_Reference_Values", "Source", "1", "Valeur \xE9tablie",
     "Risk!Source", std::string("Valeur ") + kFffd + "tablie", "byte 0xE9"},
    {"ControlCharacterInSource", "tbl_Reference_Values", "Source", "1", "before\x01" "after",
     "Risk!Source", std::string("before") + kFffd + "after",
     "holds 1 control character, the first (U+0001) at character 7"},
    {"LongSource", "tbl_Reference_Values", "Source", "1", kLong, "Risk!Source",
     "xxx\xE2\x80\xA6",
     "40000 characters, more than a workbook cell holds (32767): the workbooks show the first "
     "32766 and \xE2\x80\xA6, the pages all of it"},
    {"LongAssessmentName", "tbl_Assessments", "Assessment_Name", "1", kLong, "Run!Value",
     "xxx\xE2\x80\xA6", "40000 characters"},
};

// Each file of `files` read by Python: every page decodes as UTF-8 and
// holds no U+FFFE; every XML part of every workbook parses.
std::string python_verdict(const std::vector<fs::path>& files) {
  std::vector<std::string> argv = {
      "/usr/bin/python3", "-c",
      "import sys, zipfile, xml.etree.ElementTree as E\n"
      "for f in sys.argv[1:]:\n"
      "    if f.endswith('.xlsx'):\n"
      "        z = zipfile.ZipFile(f)\n"
      "        for n in z.namelist():\n"
      "            if n.endswith(('.xml', '.rels')): E.fromstring(z.read(n))\n"
      "    else:\n"
      "        t = open(f, 'rb').read().decode('utf-8')\n"
      "        assert '\\ufffe' not in t and '\\x01' not in t, f\n"
      "print('ok')\n"};
  for (const fs::path& f : files) argv.push_back(f.string());
  const test::RunResult r = test::run_program(argv);
  return r.out + r.err;
}

// Sheet!Column -> the sheet's cells of that column, by its header in row 1.
std::vector<std::string> column_cells(const test::WorkbookReadBack& wb, const std::string& where) {
  const std::string sheet = where.substr(0, where.find('!')), name = where.substr(where.find('!') + 1);
  std::string letter;
  for (char c = 'A'; c <= 'Z' && letter.empty(); ++c) {
    const auto it = wb.cells.find(sheet + "!" + c + "1");
    if (it != wb.cells.end() && it->second == "s:" + name) letter = std::string(1, c);
  }
  std::vector<std::string> out;
  for (int row = 2; !letter.empty() && row < 200; ++row) {
    const auto it = wb.cells.find(sheet + "!" + letter + std::to_string(row));
    out.push_back(it == wb.cells.end() ? std::string() : it->second);
  }
  return out;
}

class TextCells : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextCells, AreMendedAndSaidSoAndEveryFileOpens) {
  const TextCase& c = GetParam();
  Fixture fx;
  std::size_t line = 0;
  fx.edit(c.table, [&](CsvText& t) {
    for (std::size_t r = 0; r < t.rows.size(); ++r)
      if (t.rows[r][0] == c.row_id) {
        t.rows[r][t.col(c.column)] = c.value;
        line = r + 2;
        return;
      }
  });
  ASSERT_NE(line, 0u);
  const std::string place = c.table + " line " + std::to_string(line) + ", column " + c.column + ": ";

  // --check: one warning for the cell, no problem.
  const test::RunResult check = fx.run("1,2", {"--check"});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  std::size_t said = 0;
  for (const std::string& l : test::lines_of(check.out))
    if (l.rfind("warning: " + place, 0) == 0) {
      ++said;
      EXPECT_NE(l.find(c.warning), std::string::npos) << l;
    }
  EXPECT_EQ(said, 1u) << check.out;

  // The run: the same warning once, before the analyses; every file whole.
  const test::RunResult run = fx.run("1,2", {"--report", "--series", "none", "--progress", "never"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  said = 0;
  for (const std::string& l : test::lines_of(run.err)) {
    if (l.rfind("duv_runner_multi: warning: " + place, 0) == 0) ++said;
    else ADD_FAILURE() << "stderr: " << l;
  }
  EXPECT_EQ(said, 1u) << run.err;
  EXPECT_LT(run.out.find("Assessment Complete for assessment:  1"), std::string::npos) << run.out;

  std::vector<fs::path> files;
  for (const std::string& f : fx.files())
    if (f.ends_with(".xlsx") || f.ends_with(".html")) files.push_back(fx.out / f);
  EXPECT_EQ(python_verdict(files), "ok\n");

  const test::WorkbookReadBack wb = test::read_workbook(fx.out / "DUV_Assessment_ID_1.xlsx");
  ASSERT_TRUE(wb.ok) << "a spreadsheet reader cannot open the assessment's workbook";
  bool shown = false;
  for (const std::string& cell : column_cells(wb, c.sheet_column)) {
    // "s:", then at most 32,766 characters and the ellipsis (3 bytes).
    if (cell.size() > 2 + 32766 + 3) ADD_FAILURE() << "a cell of " << cell.size() << " bytes";
    shown = shown || (cell.size() >= c.shown.size() + 2 &&
                      cell.compare(cell.size() - c.shown.size(), c.shown.size(), c.shown) == 0);
  }
  EXPECT_TRUE(shown) << c.sheet_column << " shows no '" << c.shown << "'";
  if (c.value.size() == kLong.size()) {
    // Cut to the first 32,766 characters and the ellipsis.
    bool cut = false;
    for (const std::string& cell : column_cells(wb, c.sheet_column))
      cut = cut || cell == "s:" + std::string(32766, 'x') + "\xE2\x80\xA6";
    EXPECT_TRUE(cut);
  }
  // The verdicts are there, as logical cells a reader shows and filters on.
  for (const std::string& v : column_cells(wb, "Risk!Of_Concern"))
    if (!v.empty()) {
      EXPECT_TRUE(v == "b:TRUE" || v == "b:FALSE") << v;
    }
  EXPECT_FALSE(column_cells(wb, "Risk!Of_Concern").empty());

  // The page shows the text whole (the long one too), mended.
  const std::string page = test::read_file(fx.out / "DUV_Report_Assessment_ID_1.html");
  if (c.value.size() == kLong.size()) {
    EXPECT_NE(page.find(kLong), std::string::npos);
  } else {
    EXPECT_NE(page.find(c.shown), std::string::npos) << c.shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, TextCells, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace duv
