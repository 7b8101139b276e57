// The checks of --check: every problem of an analysis at once, each named
// once, with its table, line and column.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input/check.hpp"
#include "formats/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

void set_number(Table& t, std::string_view col, std::size_t row, double value) {
  std::vector<double> v(t.rows());
  for (std::size_t r = 0; r < v.size(); ++r) v[r] = RowRef(t, r).num(col);
  v[row] = value;
  t.add_double(std::string(col), std::move(v));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& part) {
  std::size_t n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

// Three bad cells of analysis 1 (two of its row, one of its root's
// receptor rows): all three listed, each once, though resolution stops at
// the first; its variant 1.1 shares the receptor rows and so their fault.
TEST(Check, EveryBadCellOfAnAnalysisAtOnce) {
  Inputs in = read_inputs(test::example_inputs());
  set_number(in.tbl_Saved_Analyses, "WF", 0, -0.05);
  set_number(in.tbl_Saved_Analyses, "FQac", 0, -1);
  set_number(in.tbl_Analysis_Receptors, "SABW_body", 2, -0.02);  // Youth2 of root 1
  const CheckFindings f = check_analyses(in, {{1, 1.0}, {1, 1.1}, {2, 2.0}}, {}, {});
  ASSERT_EQ(f.analyses.size(), 3u);
  const std::vector<std::string>& p = f.analyses[0].problems;
  EXPECT_EQ(p.size(), 3u) << joined(p);
  EXPECT_EQ(count_of(p, "tbl_Saved_Analyses line 2, column WF: the weight fraction must lie "
                        "between 0 and 1, got -0.05"),
            1u)
      << joined(p);
  EXPECT_EQ(count_of(p, "tbl_Saved_Analyses line 2, column FQac: the acute frequency of use "
                        "cannot be negative, got -1"),
            1u)
      << joined(p);
  EXPECT_EQ(count_of(p, "column SABW_body: SABW_body of age group Youth2 cannot be negative"),
            1u)
      << joined(p);
  EXPECT_EQ(joined(f.analyses[1].problems).find("column WF"), std::string::npos);
  EXPECT_EQ(count_of(f.analyses[1].problems, "column SABW_body"), 1u);
  EXPECT_TRUE(f.analyses[2].problems.empty()) << joined(f.analyses[2].problems);
}

// Each bad distribution row is listed, not only the first; a row of an
// analysis that does not exist is a warning; an id without a row is a
// problem of its own.
TEST(Check, EveryBadDistributionRowAndUnknownIds) {
  const Inputs in = read_inputs(test::example_inputs());
  UncertaintyTables u;
  u.distributions = parse_csv(
      "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
      "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100\n"
      "1,Saved_Analyses,No_Such_Column,,uniform,1,2,,,,\n"
      "1,Saved_Analyses,WF,,normal,0.1,0.01,,,,\n"
      "1,Saved_Analyses,M_Acute,,uniform,1,2,,,,\n"
      "77,Saved_Analyses,WF,,uniform,0,1,,,,\n",
      "tbl_Analysis_Distributions");
  const CheckFindings f = check_analyses(in, {{1, 1.0}, {5, 5.0}}, u, {});
  ASSERT_EQ(f.analyses.size(), 2u);
  const std::vector<std::string>& p = f.analyses[0].problems;
  EXPECT_EQ(p.size(), 3u) << joined(p);
  for (const char* line : {"line 3", "line 4", "line 5"})
    EXPECT_EQ(count_of(p, std::string("tbl_Analysis_Distributions ") + line + ":"), 1u)
        << line << "\n" << joined(p);
  EXPECT_EQ(count_of(p, "M_Acute is already sampled by line 2"), 1u) << joined(p);
  EXPECT_EQ(f.analyses[1].problems, std::vector<std::string>{"no row in tbl_Saved_Analyses"});
  ASSERT_EQ(f.warnings.size(), 1u) << joined(f.warnings);
  EXPECT_NE(f.warnings[0].find("tbl_Analysis_Distributions line 6"), std::string::npos)
      << f.warnings[0];
}

// An empty exposure factor is a warning (its results are not numbers), not
// a problem.
TEST(Check, EmptyFactorIsAWarning) {
  Inputs in = read_inputs(test::example_inputs());
  set_number(in.tbl_Analysis_Receptors, "BW", 2, std::nan(""));
  const CheckFindings f = check_analyses(in, {{1, 1.0}}, {}, {});
  ASSERT_EQ(f.analyses.size(), 1u);
  EXPECT_TRUE(f.analyses[0].problems.empty()) << joined(f.analyses[0].problems);
  EXPECT_EQ(count_of(f.analyses[0].warnings, "tbl_Analysis_Receptors line 4, column BW: empty "
                                             "cell read as a number"),
            1u)
      << joined(f.analyses[0].warnings);
}

}  // namespace
}  // namespace duv
