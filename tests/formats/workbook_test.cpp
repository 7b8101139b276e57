#include "formats/workbook.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using ReadBack = test::WorkbookReadBack;

ReadBack read_back(const fs::path& file, const fs::path& /*scratch*/) {
  ReadBack r = test::read_workbook(file);
  EXPECT_TRUE(r.ok) << "openpyxl could not read " << file;
  return r;
}

std::map<std::string, std::string> parts_of(const fs::path& file);

std::vector<std::string> folder(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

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

// A built sheet's columns: as wide as the widest cell (the header among
// them) plus 2, by the sheet's rule: texts in bytes or in characters, a cap
// or none, an infinity as its text or as that of 0; a blank cell (a value
// that is not a number) takes no width, and a facts column measures the
// numbers it shows in place of its empty texts.
TEST(SheetBuilder, ColumnsAsWideAsTheirContentByTheRule) {
  const SheetWidths bytes{}, chars{.characters = true, .max_width = 12},
      zero_inf{.infinity_text = false};
  const std::string cafe = "caf\xC3\xA9";  // 4 characters, 5 bytes
  const struct Case {
    const char* what;
    SheetWidths rule;
    std::vector<std::string> texts;  // empty: a column of numbers
    std::vector<double> numbers;
    double width;
  } cases[] = {
      {"numbers narrower than the header", bytes, {}, {1, 2}, 3 + 2},  // "1.0"
      {"a number wider than the header", bytes, {}, {0.058890935305238055}, 20 + 2},
      {"NaN is blank", bytes, {}, {kNaN, kNaN}, 2 + 2},
      {"-inf as its text", bytes, {}, {-kInf}, 4 + 2},
      {"-inf as 0", zero_inf, {}, {-kInf, kInf}, 3 + 2},
      {"texts in bytes", bytes, {cafe, cafe + cafe}, {}, 10 + 2},
      {"texts in characters", chars, {cafe, cafe + cafe}, {}, 8 + 2},
      {"capped", chars, {std::string(40, 'x')}, {}, 12},
      {"uncapped", bytes, {std::string(40, 'x')}, {}, 40 + 2},
      {"facts: numbers of empty texts", bytes, {"", "abc"}, {123456.5, 1}, 8 + 2},
      {"facts: a blank number", bytes, {"", "abc"}, {kNaN, 1}, 3 + 2},
      {"numbers not one per row show none", bytes, {"", "abc", ""}, {123456.5, 1}, 3 + 2},
  };
  for (const Case& c : cases) {
    SheetBuilder b("S", "", std::vector<std::string>(std::max(c.texts.size(), c.numbers.size()), "r"),
                   c.rule);
    if (c.texts.empty())
      b.number("P5", c.numbers);
    else
      b.text("P5", c.texts, c.numbers);
    EXPECT_EQ(b.sheet().col_widths, std::vector<double>{c.width}) << c.what;
  }

  // The labels' column by the same rule, its header among them; the sheet
  // ours: header frozen, blank NaN.
  SheetBuilder b("S", "Group", {cafe + cafe + cafe, "x"}, chars);
  EXPECT_EQ(b.sheet().label_width, 12);
  EXPECT_TRUE(b.sheet().freeze_header && b.sheet().blank_nan);
  EXPECT_EQ(SheetBuilder("S", "G", {cafe}, bytes).sheet().label_width, 5 + 2);

  // A finished sheet goes on with columns by another rule; its own keep
  // their widths, and its number columns stay numbers.
  b.number("Mean", {1.5, 2});
  SheetBuilder more(std::move(b).finish(), zero_inf);
  more.number("P5", {kInf, kInf});
  more.text("Note", {"a", "bcdefg"});
  const WorkbookSheet s = std::move(more).finish();
  EXPECT_EQ(s.col_names, (std::vector<std::string>{"Mean", "P5", "Note"}));
  EXPECT_EQ(s.col_widths, (std::vector<double>{4 + 2, 3 + 2, 6 + 2}));
  EXPECT_FALSE(s.is_text(0));
  EXPECT_TRUE(s.is_text(2));
}

TEST(Workbook, SheetsLayoutValuesAndWidthsReadBack) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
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
  EXPECT_EQ(r.widths["First!B"], "24.7109375");
  EXPECT_EQ(r.widths["First!C"], "21.7109375");
  EXPECT_EQ(r.widths.count("First!A"), 0u);  // the label column keeps the default
  // Values that are not finite are shown as their number text.
  EXPECT_EQ(r.cells["Second!B2"], "s:nan");
  EXPECT_EQ(r.cells["Second!B3"], "s:inf");
  EXPECT_EQ(r.cells["Second!B4"], "s:-inf");
  EXPECT_EQ(r.widths.count("Second!B"), 0u);
  // Nothing but the workbook is left in the folder.
  EXPECT_EQ(folder(dir.path()), (std::vector<std::string>{"book.xlsx"}));
}

// Text columns between numeric ones: strings where given, blank cells for
// empty strings, and the numbers beside them still exact.
TEST(Workbook, TextColumnsBesideNumbers) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  WorkbookSheet s{"Mixed", {"a", "b"}, {"Name", "Value", "Note"}, {{}, {0.1 + 0.2, 7}, {}}, {}};
  s.texts = {{"lognormal", "point"}, {}, {"", "x < 1"}};
  write_workbook(file, {s});
  ReadBack r = read_back(file, dir.path());
  EXPECT_EQ(r.cells["Mixed!B2"], "s:lognormal");
  EXPECT_EQ(r.cells["Mixed!B3"], "s:point");
  EXPECT_EQ(r.cells["Mixed!C2"], "n:0.30000000000000004");
  EXPECT_EQ(r.cells["Mixed!C3"], "n:7.0");
  EXPECT_EQ(r.cells.count("Mixed!D2"), 0u);
  EXPECT_EQ(r.cells["Mixed!D3"], "s:x < 1");

  WorkbookSheet short_text = s;
  short_text.texts[0] = {"only one"};
  EXPECT_THROW(write_workbook(file, {short_text}), Error);
}

// Text that XML cannot hold (bytes that are not UTF-8, U+FFFE, control
// characters) in a name, a label, the corner or a text cell: the file
// still opens in a spreadsheet reader, U+FFFD in place of each; a text over
// 32,767 characters is cut to fit instead of failing the write.
TEST(Workbook, EveryTextIsOneACellCanHold) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  const std::string R = "\xEF\xBF\xBD";
  WorkbookSheet s{"Text", {"caf\xE9", "ok"}, {"Name\xEF\xBF\xBE", "Value"}, {{}, {1.5, 2}}, {}};
  s.corner = std::string("c\0r", 3);
  s.texts = {{"x\x01y", std::string(40000, 'z')}, {}};
  write_workbook(file, {s});
  ReadBack r = read_back(file, dir.path());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.cells["Text!A2"], "s:caf" + R);
  EXPECT_EQ(r.cells["Text!B1"], "s:Name" + R);
  EXPECT_EQ(r.cells["Text!A1"], "s:c" + R + "r");
  EXPECT_EQ(r.cells["Text!B2"], "s:x" + R + "y");
  EXPECT_EQ(r.cells["Text!B3"], "s:" + std::string(32766, 'z') + "\xE2\x80\xA6");
  EXPECT_EQ(r.cells["Text!C2"], "n:1.5");
  for (const auto& [name, xml] : parts_of(file))
    EXPECT_EQ(xml.find("\xEF\xBF\xBE"), std::string::npos) << name;
}

// A facts column: texts, and numbers where a row's text is empty (counts
// and times as number cells), exact like any other number; a text column
// without numbers leaves those rows blank.
TEST(Workbook, FactsColumnHoldsNumbersBesideTexts) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  WorkbookSheet s{"Run", {"Seed", "Sampler", "Time", "Missing"}, {"Value"}, {{}}, {}};
  s.texts = {{"", "lhs", "", ""}};
  s.cols = {{271828, 99, 0.1 + 0.2, kNaN}};
  s.blank_nan = true;
  write_workbook(file, {s});
  ReadBack r = read_back(file, dir.path());
  EXPECT_EQ(r.cells["Run!B2"], "n:271828.0");
  EXPECT_EQ(r.cells["Run!B3"], "s:lhs");  // the text wins over the number
  EXPECT_EQ(r.cells["Run!B4"], "n:0.30000000000000004");
  EXPECT_EQ(r.cells.count("Run!B5"), 0u);

  s.cols = {{}};  // texts alone: empty texts are blank cells
  write_workbook(file, {s});
  r = read_back(file, dir.path());
  EXPECT_EQ(r.cells.count("Run!B2"), 0u);
  EXPECT_EQ(r.cells["Run!B3"], "s:lhs");
}

// Logical cells and numeric row labels read back as a spreadsheet's own
// TRUE/FALSE and numbers, not texts; a missing verdict or label is no cell,
// and columns after a logical one are numbers again.
TEST(Workbook, BooleanColumnsAndNumericLabels) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  SheetBuilder b("Risk", "Analysis_ID", {}, SheetWidths{});
  b.boolean("Of_Concern", {true, false, std::nullopt, true});
  b.number("Ratio", {2, 0.5, kNaN, 1});
  b.numeric_labels({12, 3, kNaN, 123456});
  const WorkbookSheet s = std::move(b).finish();
  EXPECT_EQ(s.label_width, 11 + 2);  // the header, wider than the ids
  EXPECT_EQ(s.col_widths[0], 10 + 2);  // the name, wider than FALSE
  EXPECT_EQ(s.number_at(0, 0), nullptr);
  for (WorkbookLayout layout : {WorkbookLayout::plain, WorkbookLayout::filed}) {
    write_workbook(file, {s}, layout);
    ReadBack r = read_back(file, dir.path());
    EXPECT_EQ(r.cells["Risk!A1"], "s:Analysis_ID");
    EXPECT_EQ(r.cells["Risk!A2"], "n:12.0");
    EXPECT_EQ(r.cells["Risk!A3"], "n:3.0");
    EXPECT_EQ(r.cells.count("Risk!A4"), 0u);
    EXPECT_EQ(r.cells["Risk!A5"], "n:123456.0");
    EXPECT_EQ(r.cells["Risk!B2"], "b:TRUE");
    EXPECT_EQ(r.cells["Risk!B3"], "b:FALSE");
    EXPECT_EQ(r.cells.count("Risk!B4"), 0u);
    EXPECT_EQ(r.cells["Risk!B5"], "b:TRUE");
    EXPECT_EQ(r.cells["Risk!C2"], "n:2.0");
    EXPECT_EQ(r.cells["Risk!C3"], "n:0.5");
  }
}

// The options of the workbooks that are ours alone: a header over the
// labels, empty cells for values that are not numbers, the header row
// frozen and the labels' column widened.
TEST(Workbook, HeaderOverLabelsBlankNanAndFrozenHeader) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  WorkbookSheet s{"Own", {"a", "b"}, {"Value"}, {{kNaN, kInf}}, {}};
  s.corner = "Member";
  s.blank_nan = true;
  s.freeze_header = true;
  s.label_width = 21;
  write_workbook(file, {s});
  ReadBack r = read_back(file, dir.path());
  EXPECT_EQ(r.cells["Own!A1"], "s:Member");
  EXPECT_EQ(r.cells.count("Own!B2"), 0u);  // NaN: no cell
  EXPECT_EQ(r.cells["Own!B3"], "s:inf");
  EXPECT_EQ(r.widths.count("Own!A"), 1u);
  const auto parts = parts_of(file);
  ASSERT_TRUE(parts.count("xl/worksheets/sheet1.xml"));
  EXPECT_NE(parts.at("xl/worksheets/sheet1.xml").find("state=\"frozen\""), std::string::npos);

  // Without them, the results workbook's cells stay as they were.
  write_workbook(file, {WorkbookSheet{"Own", {"a"}, {"Value"}, {{kNaN}}, {}}});
  r = read_back(file, dir.path());
  EXPECT_EQ(r.cells.count("Own!A1"), 0u);
  EXPECT_EQ(r.cells["Own!B2"], "s:nan");
}

TEST(Workbook, FailureLeavesTheTargetUntouchedAndNamesTheFile) {
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  test::write_file(file, "previous content");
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
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_EQ(test::read_file(file), "previous content") << c.what;
    EXPECT_EQ(folder(dir.path()), (std::vector<std::string>{"book.xlsx"})) << c.what;
  }
}

TEST(Workbook, NumbersReadBackAsTheSameDouble) {
  const std::vector<double> values = {
      0.1,
      1.0 / 3.0,
      0.058890935305238055,  // 16 digits give another double
      0.30000000000000004,
      123456.78901234567,
      -1.5e-7,
      1e22,
      9007199254740993.0,  // 2^53 + 1 rounds to 2^53
      4.9406564584124654e-324,  // the smallest subnormal
      DBL_MIN,
      2.2250738585072009e-308,  // the largest subnormal
      DBL_MAX,
      -DBL_MAX,
      100,
      0,
  };
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  write_workbook(file, {WorkbookSheet{"S", std::vector<std::string>(values.size(), "r"), {"v"},
                                      {values}, {}}});
  ReadBack r = read_back(file, dir.path());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string cell = r.cells["S!B" + std::to_string(i + 2)];
    ASSERT_EQ(cell.substr(0, 2), "n:") << values[i] << ": " << cell;
    const double back = std::strtod(cell.c_str() + 2, nullptr);
    EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0)
        << "wrote " << values[i] << ", read " << cell;
  }
}

// The parts of a package and their content, as a zip reader sees them.
std::map<std::string, std::string> parts_of(const fs::path& file) {
  std::map<std::string, std::string> out = test::workbook_parts(file);
  out.erase("docProps/core.xml");  // carries the time of writing
  return out;
}

// A filed workbook is set up for reading and printing: every sheet's header
// frozen (asked for or not), landscape pages one page wide with the header
// repeated, and the numbers that are not whole shown with 4 significant
// digits while the cells keep every digit. A plain workbook has none of it.
TEST(Workbook, FiledLayoutForPrintingAndFourDigitsPlainWithout) {
  const std::vector<double> values = {0.058890935305238055, -1.2345678e-9, 98765.4321, 42, 0};
  WorkbookSheet a{"Doses", {"a", "b", "c", "d", "e"}, {"v"}, {values}, {}};
  WorkbookSheet b{"Its name", {"r"}, {"n", "t"}, {{1.0 / 3.0}, {}}, {}};
  b.texts = {{}, {"text"}};
  b.freeze_header = true;
  const test::SheetLayout filed_a{true, true, true, true, 3, 2};
  const test::SheetLayout filed_b{true, true, true, true, 1, 0};
  const test::SheetLayout plain_a{false, false, false, false, 0, 5};
  const test::SheetLayout plain_b{true, false, false, false, 0, 1};
  struct Case {
    WorkbookLayout layout;
    std::vector<test::SheetLayout> expected;
  } cases[] = {
      {WorkbookLayout::filed, {filed_a, filed_b}},
      {WorkbookLayout::plain, {plain_a, plain_b}},
  };
  test::TempDir dir;
  const fs::path file = dir.path() / "book.xlsx";
  for (const Case& c : cases) {
    const bool filed = c.layout == WorkbookLayout::filed;
    write_workbook(file, {a, b}, c.layout);
    EXPECT_EQ(test::sheet_layouts(file), c.expected) << "filed " << filed;
    const auto parts = parts_of(file);
    EXPECT_EQ(parts.at("xl/styles.xml").find(kFiledNumberFormat) != std::string::npos, filed);
    EXPECT_EQ(parts.at("xl/workbook.xml").find("_xlnm.Print_Titles") != std::string::npos,
              filed);
    // The format changes what is shown, never what is stored.
    ReadBack r = read_back(file, dir.path());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string cell = r.cells["Doses!B" + std::to_string(i + 2)];
      ASSERT_EQ(cell.substr(0, 2), "n:") << cell;
      const double back = std::strtod(cell.c_str() + 2, nullptr);
      EXPECT_EQ(std::memcmp(&back, &values[i], sizeof back), 0)
          << "filed " << filed << ": wrote " << values[i] << ", read " << cell;
    }
    EXPECT_EQ(r.cells["Its name!C2"], "s:text");
  }
}

// A write that runs into a limit of the system (a file-size limit, as on a
// full disk; the open-files limit) gives the system's reason in one line of
// ours, nothing from the writer library on stderr, and leaves the previous
// file and nothing else. Each case runs in a child process, as in a worker.
TEST(Workbook, WriteFailuresSayWhyAndLeaveNothing) {
  std::vector<double> a(3000), b(3000);
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = 1.0 / static_cast<double>(i + 3);
    b[i] = static_cast<double>(i) * 0.1;
  }
  const std::vector<WorkbookSheet> sheets = {
      WorkbookSheet{"S", std::vector<std::string>(a.size(), "r"), {"a", "b"}, {a, b}, {}}};
  test::TempDir ref_dir;
  write_workbook(ref_dir.path() / "book.xlsx", sheets);
  const auto reference = parts_of(ref_dir.path() / "book.xlsx");
  ASSERT_EQ(reference.size(), 9u);

  struct Case {
    const char* what;
    int resource;
    rlim_t limit;
    const char* reason;  // of a failure; nullptr: the write may also succeed
  } cases[] = {
      // The sheet's part is 420 kB as text and the package 80 kB.
      {"file-size limit below the package", RLIMIT_FSIZE, 4096,
       "File too large; raise the file-size limit"},
      // The writer library cuts its scratch copy of the part short without a
      // word and calls a package of the cut part complete.
      {"file-size limit between package and part", RLIMIT_FSIZE, 200000,
       "File too large; raise the file-size limit"},
      // Descriptors 0 to 3 are taken; the limit leaves 0, 1, 2 or 3 more.
      {"no descriptor to spare", RLIMIT_NOFILE, 4, "Too many open files; raise the open-files"},
      {"one descriptor to spare", RLIMIT_NOFILE, 5, "Too many open files; raise the open-files"},
      {"two descriptors to spare", RLIMIT_NOFILE, 6, nullptr},
      {"three descriptors to spare", RLIMIT_NOFILE, 7, nullptr},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const fs::path file = dir.path() / "book.xlsx";
    test::write_file(file, "previous content");
    int result[2], err[2];
    ASSERT_EQ(::pipe(result), 0);
    ASSERT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(err[1], 2);
      ::dup2(result[1], 3);
      ::close_range(4, ~0U, 0);
      ::signal(SIGXFSZ, SIG_IGN);
      // Only the soft limit, lifted again before the error is read: the
      // sanitizers' runtime needs descriptors of its own to check that call.
      struct rlimit old{};
      ::getrlimit(c.resource, &old);
      struct rlimit lim{c.limit, old.rlim_max};
      ::setrlimit(c.resource, &lim);
      std::string said = "ok";
      try {
        write_workbook(file, sheets);
      } catch (const Error& e) {
        ::setrlimit(c.resource, &old);
        said = e.what();
      }
      (void)!::write(3, said.data(), said.size());
      ::_exit(0);
    }
    ::close(result[1]);
    ::close(err[1]);
    auto drain = [](int fd) {
      std::string s;
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<std::size_t>(n));
      ::close(fd);
      return s;
    };
    const std::string said = drain(result[0]), stderr_text = drain(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.what << ": status " << status << ", stderr: " << stderr_text;
    EXPECT_EQ(stderr_text, "") << c.what;
    if (said == "ok") {
      EXPECT_EQ(c.reason, nullptr) << c.what << ": no error";
      EXPECT_EQ(parts_of(file), reference) << c.what;
    } else {
      EXPECT_EQ(said.find("cannot write " + file.string() + ": "), 0u) << c.what << ": " << said;
      EXPECT_NE(said.find(c.reason ? c.reason : "Too many open files"), std::string::npos)
          << c.what << ": " << said;
      EXPECT_EQ(said.find('\n'), std::string::npos) << c.what << ": " << said;
      EXPECT_EQ(test::read_file(file), "previous content") << c.what;
    }
    EXPECT_EQ(folder(dir.path()), (std::vector<std::string>{"book.xlsx"})) << c.what;
  }
}

}  // namespace
}  // namespace duv
