/*
 * Tests the column table and its helpers. A `Table` keeps named columns of doubles, integers or
 * text in insertion order. Re-adding a name replaces the column in place, and reading a column as
 * the wrong type raises `Error` with the table name in the message. Column references survive
 * later additions, renames and copies. Free functions reduce, roll, repeat and join plain vectors,
 * with NaN treated as missing. `select_rows` carries each row's source line along, whether the
 * lines are listed or counted from the file layout.
 */
#include "core/table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace duv {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(Table, ColumnsKeepOrderAndReplaceInPlace) {
  Table t("t");
  t.add_double("a", {1, 2});
  t.add_int("b", {3, 4});
  // Adding an existing name replaces its values and keeps its first position.
  t.add_double("a", {5, 6});
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(t.dbl("a")[1], 6);
  // A column whose length differs from the table's two rows is rejected with `std::logic_error`,
  // not `Error`.
  EXPECT_THROW(t.add_double("c", {1}), std::logic_error);
  try {
    t.dbl("b");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "t: column 'b' holds integer values where double values are needed");
  }
  EXPECT_THROW(t.column("zz"), Error);
}

TEST(Table, ColumnReferencesSurviveAddedColumns) {
  Table t("t");
  const std::vector<double>& a = t.add_double("a", {1, 2});
  // The reference taken before a hundred more columns are added must still point at the same
  // column.
  for (int k = 0; k < 100; ++k) t.add_double(std::to_string(k) + "c", {0, 0});
  EXPECT_EQ(&a, &t.dbl("a"));
  EXPECT_EQ(a[1], 2);
}

TEST(Table, NanSkippingReductions) {
  std::vector<double> v = {1, nan, 3};
  EXPECT_EQ(nan_sum(v), 4);
  EXPECT_EQ(nan_mean(v), 2);
  EXPECT_EQ(nan_max(v), 3);
  std::vector<double> none = {nan, nan};
  // Missing values are skipped: an all-NaN input sums to 0, but its mean and max are NaN.
  EXPECT_EQ(nan_sum(none), 0);
  EXPECT_TRUE(std::isnan(nan_mean(none)));
  EXPECT_TRUE(std::isnan(nan_max(none)));
  std::vector<double> with_inf = {1, inf, nan};
  // Infinity is a value, not a gap, so it carries through mean and max.
  EXPECT_EQ(nan_mean(with_inf), inf);
  EXPECT_EQ(nan_max(with_inf), inf);
}

TEST(Table, RollingMean) {
  std::vector<double> v = {1, 2, 3, nan, 5, 6, 7};
  // Window 2: each entry is the mean of itself and the one before, so the first is NaN. Any NaN in
  // the window gives NaN, which is why r[3] (3, nan) and r[4] (nan, 5) are both NaN.
  auto r = rolling_mean(v, 2);
  EXPECT_TRUE(std::isnan(r[0]));
  EXPECT_EQ(r[1], 1.5);
  EXPECT_EQ(r[2], 2.5);
  EXPECT_TRUE(std::isnan(r[3]));
  EXPECT_TRUE(std::isnan(r[4]));
  EXPECT_EQ(r[5], 5.5);
  EXPECT_EQ(r[6], 6.5);
  // long constant series stays exact (no drift of the running sum)
  std::vector<double> c(172800, 0.1);
  // A window of 2880 over 172800 equal values first fills at index 2879 and must still give 0.1
  // within 1e-15 at the end.
  auto rc = rolling_mean(c, 2880);
  EXPECT_NEAR(rc.back(), 0.1, 1e-15);
  EXPECT_TRUE(std::isnan(rc[2878]));
  EXPECT_FALSE(std::isnan(rc[2879]));
  // A window longer than the series leaves every entry NaN.
  auto shorter = rolling_mean(std::vector<double>{1, 2}, 3);
  EXPECT_TRUE(std::isnan(shorter[1]));
}

TEST(Table, RepeatTileJoin) {
  std::vector<int> v = {1, 2};
  // `repeat_each` repeats each element in place, while `tile` repeats the whole sequence.
  EXPECT_EQ(repeat_each<int>(v, 2), (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(tile<int>(v, 2), (std::vector<int>{1, 2, 1, 2}));
  std::vector<double> left = {0.0, 0.5, 1.0, 7.0};
  std::vector<double> right = {1.0, 0.5, -0.0, 0.5};
  // For each left value this is the index of an equal right value. 0.5 occurs at 1 and 3 and gives
  // 1. 0.0 matches -0.0 because they compare equal. 7.0 has no match and gives `npos`.
  auto idx = left_join_index(left, right);
  EXPECT_EQ(idx, (std::vector<std::size_t>{2, 1, 0, npos}));
}

TEST(Table, SelectRowsKeepsSourceLines) {
  Table t("t");
  t.add_text("s", {"a", "b", "c"});
  t.source_lines = {2, 3, 5};
  std::vector<std::size_t> idx = {2, 0};
  Table s = t.select_rows(idx);
  EXPECT_EQ(s.text("s"), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(s.line_of(0), 5u);

  // A file table whose rows stand on lines 2, 3, 4... keeps no line list,
  // and its selected rows still know their lines.
  Table f("f");
  f.add_double("x", {1, 2, 3});
  f.lines_from_file = true;
  Table g = f.select_rows(idx);
  EXPECT_EQ(g.line_of(0), 4u);
  EXPECT_EQ(g.line_of(1), 2u);
  EXPECT_EQ(g.select_rows(std::vector<std::size_t>{1}).line_of(0), 2u);
}

TEST(TextVec, KeepsEveryCellWhole) {
  using namespace std::string_view_literals;
  // The `sv` literal keeps the embedded null, so that cell holds three characters.
  TextVec v = {"", "ab", "x\0y"sv, ""};
  v.push_back("last");
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0], "");
  EXPECT_EQ(v[1], "ab");
  EXPECT_EQ(v[2], "x\0y"sv);
  EXPECT_EQ(v[3], "");
  EXPECT_EQ(v[4], "last");
  EXPECT_EQ(v.strings(), (std::vector<std::string>{"", "ab", std::string("x\0y", 3), "", "last"}));
  EXPECT_FALSE(v == TextVec({"", "ab", "x", "", "last"}));
  // Equality compares cell boundaries, not just the joined characters.
  EXPECT_FALSE(v == TextVec({"", "a", "bx\0y"sv, "", "last"}));  // same characters, other cells
  EXPECT_TRUE(v == TextVec(v.strings()));
}

TEST(Table, ColumnsFoundByNameAfterRenameAndCopy) {
  Table t("t");
  t.add_double("a", {5, 6});
  t.add_int("b", {3, 4});
  t.rename_column("a", "c");
  EXPECT_FALSE(t.has("a"));
  EXPECT_EQ(t.dbl("c")[1], 6);
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"c", "b"}));
  // Renaming onto a taken name is a `logic_error`; renaming a missing column is an `Error`.
  EXPECT_THROW(t.rename_column("c", "b"), std::logic_error);
  EXPECT_THROW(t.rename_column("a", "d"), Error);
  t.add_double("a", {7, 8});  // a new column under the old name
  EXPECT_EQ(t.column_names(), (std::vector<std::string>{"c", "b", "a"}));
  Table copy = t;
  EXPECT_EQ(copy.dbl("a")[1], 8);
  // The copy's lookup by name must return the copy's own third column, not the source table's.
  EXPECT_EQ(&copy.column("a"), &copy.columns()[2]);
}

}  // namespace
}  // namespace duv
