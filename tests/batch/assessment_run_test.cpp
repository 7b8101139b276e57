// The cover values an analysis keeps beside its record: read back, they are
// the very doubles of its results workbook; anything else is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "batch/assessment_run.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

TEST(CoverRecord, ReadsBackTheSameDoubles) {
  ResultTable t;
  t.row_labels = {"Adult", "Lifetime_LADD"};
  t.add("Inhalation_ADR", {0.1 + 0.2, 5e-324});
  t.add("Total_Chronic_ADD", {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()});
  t.add("Dermal_ADR", {0.058890935305238055, -0.0});
  const ResultTable back = parse_cover_text(cover_text(t));
  EXPECT_EQ(back.row_labels, t.row_labels);
  EXPECT_EQ(back.col_names, t.col_names);
  for (std::size_t c = 0; c < t.cols.size(); ++c)
    for (std::size_t r = 0; r < t.row_labels.size(); ++r) {
      const double a = t.cols[c][r], b = back.cols[c][r];
      if (std::isnan(a))
        EXPECT_TRUE(std::isnan(b));
      else
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << t.col_names[c] << " " << r;
    }

  const std::string good = cover_text(t);
  for (const std::string& bad :
       {std::string(), good.substr(good.find('\n') + 1),  // no head line
        good.substr(0, good.size() - 1) + "\t1\n",         // a row of another width
        good.substr(0, good.rfind('\t') + 1) + "x\n"})     // a cell that is no number
    EXPECT_THROW(parse_cover_text(bad), Error) << bad;
}


// What an assessment reads of an iterations file: the cover cells and the
// receptor parameters by their headers, whatever else the file holds;
// a short line or a cell that is no number is refused, naming it.
TEST(IterationsFile, GivesTheCoverCellsAndReceptorDraws) {
  std::istringstream in(
      "Iteration,M_Acute,BW[Adult],Total_Acute_ADR[Adult],Total_Chronic_ADD[Lifetime_LADD]\n"
      "1,12.5,80.25,0.1,1e-05\n"
      "2,3,70,0.30000000000000004,2e-05\n");
  const MemberIterations its = parse_iterations(in, "f.csv");
  EXPECT_EQ(its.iterations, 2u);
  EXPECT_EQ(its.cells[cover_cell(6, 0)], (std::vector<double>{0.1, 0.1 + 0.2}));
  EXPECT_EQ(its.cells[cover_cell(7, kAgeGroupCount)], (std::vector<double>{1e-05, 2e-05}));
  EXPECT_TRUE(its.cells[cover_cell(0, 0)].empty());
  ASSERT_EQ(its.receptors.size(), 1u);
  EXPECT_EQ(its.receptors[0].first, "BW[Adult]");
  EXPECT_EQ(its.receptors[0].second, (std::vector<double>{80.25, 70}));

  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"Iteration,BW[Adult]\n1,80\n2\n", "f.csv: iteration 2 has 1 cells for 2 columns"},
      {"Iteration,BW[Adult]\n1,heavy\n", "f.csv: iteration 1, BW[Adult]: 'heavy' is not a number"},
      {"Age_Group,Inhalation_ADR\n", "f.csv is not an iterations file"},
  };
  for (const auto& b : bad) {
    std::istringstream text(b.text);
    try {
      parse_iterations(text, "f.csv");
      ADD_FAILURE() << b.text;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), b.error);
    }
  }
}

}  // namespace
}  // namespace duv
