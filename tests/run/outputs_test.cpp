// The files an analysis writes, as a resumed run expects them, and when
// they count as complete.
#include "run/outputs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "run/duv_main.hpp"
#include "support/number_text.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// Lines of `text` whose first field is `from`, with that field set to `to`.
std::string copy_rows(const std::string& text, const std::string& from, const std::string& to) {
  // A line matches when it starts with `from` and a comma, so "1" takes "1,..." but not "10,..."
  // or "1.1,...". substr keeps that comma and the rest, so "1,a,b" with `to` "3" becomes "3,a,b",
  // and each kept line ends with a newline.
  std::string out;
  for (const std::string& line : test::lines_of(text))
    if (line.rfind(from + ",", 0) == 0) out += to + line.substr(from.size()) + "\n";
  return out;
}

void append(const fs::path& file, const std::string& text) {
  // The file must already exist: its whole text is read and written back with `text` after it.
  test::write_file(file, test::read_file(file) + text);
}

// The example analyses (1 and 1.1 with the air models, article 2 with them)
// and two without any model that needs the air: product 3, article 4.
fs::path inputs_with_and_without_air(const fs::path& dir) {
  const fs::path in = test::copy_example_inputs(dir);
  // Two default model rows, ids 102 and 202, are added here for the copied analyses below to point
  // at.
  append(in / "tbl_Default_Product_Models_SVOC.csv",
         "102,No air spray,False,False,False,True,True,False,False,False,False,True,True,True,"
         "False,False,False,True,False,False,False,False\n"
         "202,Mouthed toy,False,False,False,False,False,False,True,False,False,False,False,False,"
         "False,True,False,False,False,False,False,False\n");
  std::string saved = test::read_file(in / "tbl_Saved_Analyses.csv");
  // Analysis 1's rows are copied as analysis 3 and analysis 2's as 4; rows of 1.1 do not match.
  std::string extra = copy_rows(saved, "1", "3") + copy_rows(saved, "2", "4");
  // Each searched text is 13 characters long, so replace swaps exactly it, and only its first
  // occurrence, pointing analysis 3 at model 102 and analysis 4 at 202.
  extra.replace(extra.find(",Product,101,"), 13, ",Product,102,");
  extra.replace(extra.find(",Article,201,"), 13, ",Article,202,");
  append(in / "tbl_Saved_Analyses.csv", extra);
  // The activity and receptor tables get the same copies, so analyses 3 and 4 have the rows that 1
  // and 2 have.
  for (const char* t : {"tbl_Analysis_Activity", "tbl_Analysis_Activity_InUse",
                        "tbl_Analysis_Receptors"}) {
    const fs::path f = in / (std::string(t) + ".csv");
    const std::string text = test::read_file(f);
    append(f, copy_rows(text, "1", "3") + copy_rows(text, "2", "4"));
  }
  return in;
}

// What expected_outputs lists is what the analyses write, file for file,
// with the results workbook last; with or without the air models, under
// each series option.
TEST(Outputs, ExpectedAreTheFilesWritten) {
  test::TempDir d;
  Inputs in = read_inputs(inputs_with_and_without_air(d.path()));
  const std::pair<std::int64_t, double> analyses[] = {{1, 1.1}, {2, 2}, {3, 3}, {4, 4}};
  struct Case {
    const char* what;
    SeriesOptions series;
    std::size_t product_files, article_files;  // with the air models
  } cases[] = {
      {"all", {SeriesMode::All, false}, 7, 2},
      {"brief, compressed", {SeriesMode::Brief, true}, 5, 2},
      {"none", {SeriesMode::None, false}, 1, 1},
  };
  for (const Case& c : cases) {
    // Each case writes into its own folder named by `what`, so the listing below sees only that
    // case's files.
    in.outputs = d.path() / c.what;
    std::set<std::string> expected;
    // The runs' printed output is captured to keep it out of the test log; GetCapturedStdout ends
    // the capture and the text is dropped.
    testing::internal::CaptureStdout();
    for (const auto& [root, id] : analyses) {
      duv_main(in, root, id, c.series);
      const std::vector<std::string> names = expected_outputs(outputs_of(in, id), c.series);
      EXPECT_EQ(names.back(), "DUV_Results_Analysis_ID_" + id_text(id) + ".xlsx");
      // Naming the outputs from the inputs and id, and from the resolved analysis, must give the
      // same list in the same order.
      EXPECT_EQ(names, expected_outputs(outputs_of(resolve_analysis(in, root, id)), c.series));
      expected.insert(names.begin(), names.end());
    }
    testing::internal::GetCapturedStdout();
    std::set<std::string> written;
    for (const auto& e : fs::directory_iterator(in.outputs))
      written.insert(e.path().filename().string());
    // Set equality fails both on a listed file that was not written and on a written file that was
    // not listed.
    EXPECT_EQ(written, expected) << c.what;
    EXPECT_EQ(expected_outputs(outputs_of(in, 1.1), c.series).size(), c.product_files) << c.what;
    EXPECT_EQ(expected_outputs(outputs_of(in, 2), c.series).size(), c.article_files) << c.what;
    EXPECT_EQ(expected_outputs(outputs_of(in, 3), c.series).size(), 1u);  // the workbook alone
    EXPECT_EQ(expected_outputs(outputs_of(in, 4), c.series).size(), 1u);
  }
}

// Complete: every file a regular file, strictly newer than the newest
// input table.
TEST(Outputs, CompleteOnlyWhenEveryFileIsThereAndNewer) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const fs::path out = d.path() / "Outputs";
  fs::create_directories(out);
  // All inputs are set an hour back and one table a minute later, so that table alone is the
  // newest and newest_input_time must return its time.
  const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : fs::directory_iterator(in)) fs::last_write_time(e.path(), t0);
  fs::last_write_time(in / "tbl_Analysis_Activity.csv", t0 + std::chrono::minutes(1));
  const auto newest = newest_input_time(in);
  ASSERT_TRUE(newest.has_value());
  EXPECT_EQ(*newest, t0 + std::chrono::minutes(1));

  const std::vector<std::string> names = {"a.txt", "b.txt", "book.xlsx"};
  struct Case {
    const char* what;
    std::function<void()> change;
    bool complete;
  } cases[] = {
      {"all newer", [] {}, true},
      {"the workbook missing", [&] { fs::remove(out / "book.xlsx"); }, false},
      {"a series missing", [&] { fs::remove(out / "a.txt"); }, false},
      {"a series as old as the newest table",
       [&] { fs::last_write_time(out / "b.txt", *newest); }, false},
      {"a series older than one table",
       [&] { fs::last_write_time(out / "b.txt", t0 + std::chrono::seconds(30)); }, false},
      {"a folder in a file's place", [&] {
         fs::remove(out / "a.txt");
         fs::create_directory(out / "a.txt");
       }, false},
  };
  for (const Case& c : cases) {
    // Each case starts over with all three files written now, well after the newest table's time,
    // and then makes its one change.
    fs::remove_all(out);
    fs::create_directories(out);
    for (const std::string& n : names) test::write_file(out / n, "x");
    c.change();
    EXPECT_EQ(outputs_complete(out, names, *newest), c.complete) << c.what;
  }
  // With one input table removed, newest_input_time gives no time at all.
  fs::remove(in / "tbl_Analysis_Receptors.csv");
  EXPECT_FALSE(newest_input_time(in).has_value());
}

}  // namespace
}  // namespace duv
