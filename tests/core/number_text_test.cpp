/*
 * Tests how numbers become text. Doubles print as their shortest round-trip digits: fixed notation
 * with at least one fractional digit when the decimal exponent is from -4 to 15, and scientific
 * notation with a signed exponent of at least two digits otherwise. Integers print with no point.
 * The random test rebuilds every expected string independently from `std::to_chars` scientific
 * output and also checks that `from_chars` reads the text back to identical bits. `write_number`
 * and `HalfSteps` write into caller buffers of `kNumberTextMax` chars.
 */
#include "core/number_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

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
  // Streaming the expected text names the failing case in the test output.
  for (const Case& c : cases) EXPECT_EQ(number_text(c.v), c.text) << c.text;
}

TEST(NumberText, IntegersHaveNoPoint) {
  EXPECT_EQ(number_text(std::int64_t{12}), "12");
  EXPECT_EQ(number_text(std::int64_t{-3}), "-3");
  EXPECT_EQ(number_text(std::int64_t{0}), "0");
}

TEST(NumberText, AnalysisIdText) {
  // `id_text` drops the ".0" of a whole value but keeps any real fraction.
  EXPECT_EQ(id_text(12.0), "12");
  EXPECT_EQ(id_text(12.1), "12.1");
  EXPECT_EQ(id_text(-3.5), "-3.5");
  EXPECT_EQ(id_text(-3.0), "-3");
}

TEST(NumberText, TimingRounding) {
  // `round_decimal` rounds to 3 places and `number_text` then prints the shortest form, so 2.5
  // stays "2.5", 0.5004 becomes "0.5" and 3.0 keeps its ".0".
  EXPECT_EQ(number_text(round_decimal(12.3456, 3)), "12.346");
  EXPECT_EQ(number_text(round_decimal(2.5, 3)), "2.5");
  EXPECT_EQ(number_text(round_decimal(3.0, 3)), "3.0");
  EXPECT_EQ(number_text(round_decimal(0.5004, 3)), "0.5");
}

// The layout rules applied to the shortest scientific digits, written
// independently of the writer: what every number's text must be.
std::string reference_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // Scientific format with no precision gives the shortest round-trip digits, e.g. 123456.789
  // becomes "1.23456789e+05".
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  std::string sign;
  if (sci[0] == '-') sign = "-", sci.erase(0, 1);
  const std::size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  // With the point removed only the significant digits remain, "123456789" in the example above,
  // with exponent x = 5.
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int x = std::stoi(sci.substr(e + 1));
  // The fixed range: 1e-4 (x = -4) stays fixed, 9.999e-5 (x = -5) and 1e16 (x = 16) go scientific.
  if (x >= -4 && x < 16) {
    // A negative x needs -x - 1 zeros after "0.", e.g. 0.000123 has digits "123" and x = -4,
    // giving "0.000123".
    if (x < 0) return sign + "0." + std::string(-x - 1, '0') + digits;
    const std::size_t whole = static_cast<std::size_t>(x) + 1;
    // `whole` is the count of integer digits; if the digits fit, they are zero-padded and ".0" is
    // added, so 12.0 (digits "12", whole 2) gives "12.0".
    if (digits.size() <= whole) return sign + digits + std::string(whole - digits.size(), '0') + ".0";
    // Otherwise the digits split at `whole`: 123456.789 gives "123456" and "789".
    return sign + digits.substr(0, whole) + "." + digits.substr(whole);
  }
  std::string exp = std::to_string(x < 0 ? -x : x);
  // The exponent is padded to two digits ("1e-09") but keeps a third when it has one ("5e-324").
  if (exp.size() < 2) exp = "0" + exp;
  return sign + digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + "e" +
         (x < 0 ? "-" : "+") + exp;
}

// Random doubles of every magnitude (random bit patterns) and the
// boundaries of the two notations: the text reads back as the same double
// and is the reference form; the writer stays within its bound.
TEST(NumberText, RoundTripOverEveryMagnitude) {
  // A fixed seed makes every run check the same values.
  std::mt19937_64 rng(20261215);
  // The values just at and just below each notation boundary, subnormals, the smallest normal, the
  // largest magnitude and negative zero.
  std::vector<double> values = {1e-4, std::nextafter(1e-4, 0.0), 1e16, std::nextafter(1e16, 0.0),
                                -1e-300, 5e-324, -5e-324, 2.2250738585072014e-308,
                                -1.7976931348623157e308, 123456789012345.67, 0.1, -0.0};
  for (int i = 0; i < 200000; ++i) {
    double v;
    const std::uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    // Random bit patterns reach every exponent; patterns that decode to NaN or infinity are
    // skipped.
    if (std::isfinite(v)) values.push_back(v);
    // A 53-bit integer scaled by 2^0 down to 2^-119 gives full-length mantissas at ordinary
    // magnitudes.
    values.push_back(std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 120)));
  }
  for (double v : values) {
    char buf[kNumberTextMax];
    char* end = write_number(buf, v);
    ASSERT_LE(end - buf, static_cast<std::ptrdiff_t>(kNumberTextMax));
    const std::string text(buf, end);
    ASSERT_EQ(text, reference_text(v));
    double back = 0.0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), back).ec, std::errc());
    // Comparing bits rather than values also tells -0.0 from 0.0.
    ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
  }
}

// Grid times counted up from 0 are the text of k x 0.5, across every
// carry (9.5 -> 10.0, 99999.5 -> 100000.0).
TEST(NumberText, HalfStepsCountedUp) {
  HalfSteps steps;
  // Counting to 2,100,000 half steps reaches 1,049,999.5, so every carry up to a seven-digit whole
  // part is crossed.
  for (std::int64_t k = 0; k < 2100000; ++k, steps.next()) {
    char buf[kNumberTextMax];
    const std::string text(buf, steps.write(buf));
    ASSERT_EQ(text, number_text(0.5 * static_cast<double>(k))) << k;
  }
}

}  // namespace
}  // namespace duv
