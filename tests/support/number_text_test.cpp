/*
 * Checks the text forms of numbers: the shortest text that reads back as the same double, integers
 * without a point, analysis ids, and rounding of timings to a number of decimals.
 */
#include "support/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace duv {
namespace {

TEST(NumberText, DoublesTakeShortestRoundTripForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {12.0, "12.0"},
      {0.5, "0.5"},
      {1e-4, "0.0001"},
      {0.000123, "0.000123"},
      {9.999e-5, "9.999e-05"},
      {1.5e-05, "1.5e-05"},
      {1e-09, "1e-09"},
      {1e16, "1e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-2.5e-7, "-2.5e-07"},
      {123456.789, "123456.789"},
      {1e100, "1e+100"},
      {0.0012345678901234567, "0.0012345678901234567"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Whole doubles keep ".0", and exponents have a sign and at least two digits: 1e-4 prints
  // plainly, while 9.999e-05 prints in exponent form because that is shorter; 1e16 uses an
  // exponent, while 9999999999999998.0 has no shorter exact form.
  for (const Case& c : cases) EXPECT_EQ(number_text(c.v), c.text) << c.text;
}

TEST(NumberText, IntegersHaveNoPoint) {
  EXPECT_EQ(number_text(std::int64_t{12}), "12");
  EXPECT_EQ(number_text(std::int64_t{-3}), "-3");
  EXPECT_EQ(number_text(std::int64_t{0}), "0");
}

TEST(NumberText, AnalysisIdText) {
  // Unlike number_text, a whole id drops the ".0", so 12.0 prints as 12.
  EXPECT_EQ(id_text(12.0), "12");
  EXPECT_EQ(id_text(12.1), "12.1");
  EXPECT_EQ(id_text(-3.5), "-3.5");
  EXPECT_EQ(id_text(-3.0), "-3");
}

TEST(NumberText, TimingRounding) {
  // round_decimal(12.3456, 3) gives 12.346; 0.5004 rounds to 0.500, which prints in its shortest
  // form as 0.5.
  EXPECT_EQ(number_text(round_decimal(12.3456, 3)), "12.346");
  EXPECT_EQ(number_text(round_decimal(2.5, 3)), "2.5");
  EXPECT_EQ(number_text(round_decimal(3.0, 3)), "3.0");
  EXPECT_EQ(number_text(round_decimal(0.5004, 3)), "0.5");
}

}  // namespace
}  // namespace duv
