/*
 * Checks frac_times and activity_pattern. frac_times gives the acute and chronic share of a day
 * spent at the place of use. activity_pattern names the hourly location column picked by the last
 * true pattern flag. fixture builds one saved analysis and use-day and non-use-day activity tables
 * for root 1, plus a root-2 row that must be ignored.
 */
#include "exposure/compute_frac_time.hpp"

#include <gtest/gtest.h>
#include "analysis_fixture.hpp"

#include "formats/csv.hpp"

namespace duv {
namespace {

// Activity tables for root 1: `use_codes` / `non_use_codes` give the SAH
// location of each hour; Part_Time and Full_Time hold other codes.
Inputs fixture(double env, const std::vector<double>& use_codes,
               const std::vector<double>& non_use_codes, const std::string& flags = "True,False,False") {
  Inputs in;
  in.tbl_Saved_Analyses = parse_csv(
      "Analysis_ID,Environment_ID,chk_SAH,chk_Part_Time,chk_Full_Time\n1," +
          std::to_string(env) + "," + flags + "\n",
      "s");
  in.analysis_ids = {1};
  auto table = [](const std::vector<double>& codes, bool in_use) {
    std::string csv = "Analysis_ID,SAH,Part_Time,Full_Time";
    csv += in_use ? ",InUse\n" : "\n";
    for (std::size_t h = 0; h < 24; ++h) {
      csv += "1," + std::to_string(codes[h]) + ",12,3";
      csv += in_use ? ",False\n" : "\n";
    }
    // Root 2 is all 3s and in use, so any leak of its row into root 1 would shift the fractions.
    csv += "2,3,3,3";  // another root
    csv += in_use ? ",True\n" : "\n";
    return parse_csv(csv, "a");
  };
  in.tbl_Analysis_Activity = table(non_use_codes, false);
  in.tbl_Analysis_Activity_InUse = table(use_codes, true);
  return in;
}

std::vector<double> hours(double at, int n, double rest) {
  std::vector<double> v(24, rest);
  for (int h = 0; h < n; ++h) v[h] = at;
  return v;
}

TEST(FracTimes, CountsUseDayHoursAtTheUseLocation) {
  struct Case {
    double env;
    std::vector<double> use_day;
    std::vector<double> non_use_day;
    double expect;
  } cases[] = {
      {3, hours(5, 16, 12), hours(12, 24, 12), 0.6666666666666666},  // any room of the home
      {1, hours(5, 16, 12), hours(12, 24, 12), 0.6666666666666666},
      {12, hours(12, 2, 4), hours(12, 24, 12), 0.08333333333333333},  // rooms don't count
      {3, hours(2, 24, 2), hours(12, 24, 12), 1.0},
      {3, hours(5, 16, 12), hours(2, 24, 2), 0.6666666666666666},  // non-use day irrelevant
  };
  // Sixteen of 24 hours at code 5 give 2/3 for environments 3 and 1. At environment 12 only the 2
  // hours at code 12 count, giving 1/12. Only the use-day table is read.
  for (const Case& c : cases) {
    FracTimes f = frac_times(test::analysis_of(fixture(c.env, c.use_day, c.non_use_day), 1));
    EXPECT_EQ(f.cr, c.expect) << c.env;
    EXPECT_EQ(f.ac, c.expect) << c.env;
  }
}

TEST(FracTimes, LastTruePatternWinsAndNoneIsAnError) {
  // Full_Time codes are 3 every hour: at home all day.
  FracTimes f = frac_times(test::analysis_of(fixture(3, hours(12, 24, 12), hours(12, 24, 12), "False,True,True"), 1));
  EXPECT_EQ(f.ac, 1.0);
  Inputs none = fixture(3, hours(12, 24, 12), hours(12, 24, 12), "False,False,False");
  EXPECT_THROW(frac_times(test::analysis_of(none, 1)), Error);
  // With SAH and Part_Time both true, the later flag, Part_Time, is the name returned.
  EXPECT_EQ(activity_pattern(RowRef(fixture(3, hours(1, 24, 1), hours(1, 24, 1), "True,True,False")
                                        .tbl_Saved_Analyses,
                                    0)),
            "Part_Time");
}

}  // namespace
}  // namespace duv
