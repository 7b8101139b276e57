// The cover values an analysis keeps beside its record: read back, they are
// the very doubles of its results workbook; anything else is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "run/assessment_run.hpp"
#include "support/error.hpp"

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

}  // namespace
}  // namespace duv
