/*
 * Checks column_width and write_workbook by reading the written file back with
 * test::read_workbook. Cells come back keyed as Sheet!Cell, with values prefixed "s:" for text and
 * "n:" for numbers. The tests cover sheet layout, exact doubles, column widths, non-finite values,
 * and what failures leave behind.
 */
#include "support/workbook.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/table.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using ReadBack = test::WorkbookReadBack;

// A failed read is recorded but still returned, so the checks that follow report as well.
ReadBack read_back(const fs::path& file, const fs::path& /*scratch*/) {
  ReadBack r = test::read_workbook(file);
  EXPECT_TRUE(r.ok) << "openpyxl could not read " << file;
  return r;
}

// Names are sorted so a whole folder can be compared with a fixed vector.
std::vector<std::string> folder(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The width is the longer of the name's length and the longest number_text of the values: "Adult"
// with 0.0012345678901234567 gives 21 characters, NaN gives "nan" (3), and no values leave the
// name's length (1).
TEST(ColumnWidth, LongerOfNameAndNumberTexts) {
  struct Case {
    std::string name;
    std::vector<double> values;
    std::size_t width;
  } cases[] = {
      {"P_DER1_Vapor_to_Skin_ADR", {0, 0, 0, 0, 0, 0, 0}, 24},
      {"Adult", {0.1, 0.0012345678901234567, 2}, 21},
      {"A", {kNaN}, 3},
      {"A", {1.5e-05}, 7},
      {"A", {-kInf}, 4},
      {"A", {}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(column_width(c.name, c.values), c.width) << c.name;
}

TEST(Workbook, SheetsLayoutValuesAndWidthsReadBack) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  // Row labels fill column A from row 2 and column names fill row 1 from column B, leaving A1
  // empty; each inner vector is one column's values, and the widths apply to B and C.
  WorkbookSheet first{"First",
                      {"Adult", "Youth2", "Youth1"},
                      {"Alpha", "Beta"},
                      {{1.5, 0.1, 0.058890935305238055}, {-2, 1e-300, 0.30000000000000004}},
                      {24, 21}};
  WorkbookSheet second{"Second", {"x", "y", "z"}, {"Odd"}, {{kNaN, kInf, -kInf}}, {}};
  write_workbook(file, {first, second});

  ReadBack r = read_back(file, dir.path());
  EXPECT_EQ(r.sheets, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(r.cells.count("First!A1"), 0u);
  EXPECT_EQ(r.cells["First!B1"], "s:Alpha");
  EXPECT_EQ(r.cells["First!C1"], "s:Beta");
  EXPECT_EQ(r.cells["First!A2"], "s:Adult");
  EXPECT_EQ(r.cells["First!A3"], "s:Youth2");
  EXPECT_EQ(r.cells["First!B2"], "n:1.5");
  EXPECT_EQ(r.cells["First!B3"], "n:0.1");
  EXPECT_EQ(r.cells["First!C2"], "n:-2.0");
  EXPECT_EQ(r.cells["First!C3"], "n:1e-300");
  // Numbers read back as the very same doubles, also where 16 digits don't do.
  EXPECT_EQ(r.cells["First!B4"], "n:0.058890935305238055");
  EXPECT_EQ(r.cells["First!C4"], "n:0.30000000000000004");
  // The requested width 24 reads back as 24.7109375, with the same 0.7109375 added to 21 for
  // column C.
  EXPECT_EQ(r.widths["First!B"], "24.7109375");
  EXPECT_EQ(r.widths["First!C"], "21.7109375");
  EXPECT_EQ(r.widths.count("First!A"), 0u);  // the label column keeps the default
  // Values that are not finite are shown as their number text.
  EXPECT_EQ(r.cells["Second!B2"], "s:nan");
  EXPECT_EQ(r.cells["Second!B3"], "s:inf");
  EXPECT_EQ(r.cells["Second!B4"], "s:-inf");
  // The second sheet gives no widths, so no width is set for any of its columns.
  EXPECT_EQ(r.widths.count("Second!B"), 0u);
  // Nothing but the workbook is left in the folder.
  EXPECT_EQ(folder(dir.path()), (std::vector<std::string>{"book.xlsx"}));
}

TEST(Workbook, FailureLeavesTheTargetUntouchedAndNamesTheFile) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  test::write_file(file, "previous content");
  // Each case must fail: a '/' in a sheet name, a repeated sheet name, two row labels against one
  // value, or a folder that does not exist.
  struct Case {
    const char* what;
    fs::path target;
    std::vector<WorkbookSheet> sheets;
  } cases[] = {
      {"invalid sheet name", file, {WorkbookSheet{"bad/name", {"r"}, {"c"}, {{1}}, {}}}},
      {"duplicate sheet", file,
       {WorkbookSheet{"S", {"r"}, {"c"}, {{1}}, {}}, WorkbookSheet{"S", {"r"}, {"c"}, {{1}}, {}}}},
      {"ragged column", file, {WorkbookSheet{"S", {"r", "q"}, {"c"}, {{1}}, {}}}},
      {"missing folder", dir.path() / "nowhere" / "book.xlsx",
       {WorkbookSheet{"S", {"r"}, {"c"}, {{1}}, {}}}},
  };
  for (const Case& c : cases) {
    // The error is ours alone: the library's own stderr lines are held back.
    ::testing::internal::CaptureStderr();
    try {
      write_workbook(c.target, c.sheets);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.target.string()), std::string::npos)
          << c.what << ": " << e.what();
    }
    // Captured stderr must be empty, and the old file and the folder must be exactly as before the
    // failed write.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ(test::read_file(file), "previous content") << c.what;
    EXPECT_EQ(folder(dir.path()), (std::vector<std::string>{"book.xlsx"})) << c.what;
  }
}

}  // namespace
}  // namespace duv
