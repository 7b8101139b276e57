/*
 * Formats numbers for people. number_in_form chooses plain or exponent form from the exponent that
 * remains after rounding to the requested significant digits. readable_number trims trailing zeros
 * and significant_number keeps them. readable_beside and readable_exact raise the digit count step
 * by step: the first until the text differs from the target's, the second until the text reads
 * back as the value.
 */
#include "core/readable_number.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace duv {

namespace {

// Drops trailing zeros of the fraction ("1.2500" -> "1.25", "2.0" -> "2").
void trim_fraction(std::string& s) {
  const std::size_t dot = s.find('.');
  if (dot == std::string::npos) return;
  std::size_t end = s.size();
  while (end > dot + 1 && s[end - 1] == '0') --end;
  // A fraction made only of zeros takes the point with it: "2.0" becomes "2".
  if (end == dot + 1) --end;
  s.erase(end);
}

}  // namespace

namespace {

std::string number_in_form(double v, int digits, bool trim) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "\xE2\x88\x9E" : "\xE2\x88\x92\xE2\x88\x9E";
  if (v == 0) return "0";
  if (digits < 1) digits = 1;
  if (digits > 17) digits = 17;
  char buf[64];
  // The exponent after rounding to `digits` digits decides the form.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
  const char* e = buf;
  while (*e && *e != 'e') ++e;
  const int exp10 = *e ? std::atoi(e + 1) : 0;
  if (exp10 >= -3 && exp10 < 6) {
    // For 0.0125 at 4 digits, exp10 is -2, so decimals is 5 and the text is "0.01250", which trims
    // to "0.0125".
    const int decimals = digits - 1 - exp10 > 0 ? digits - 1 - exp10 : 0;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s(buf);
    if (trim) trim_fraction(s);
    return s;
  }
  std::string mantissa(buf, static_cast<std::size_t>(e - buf));
  if (trim) trim_fraction(mantissa);
  return mantissa + e;
}

}  // namespace

std::string readable_number(double v, int digits) { return number_in_form(v, digits, true); }

std::string significant_number(double v, int digits) { return number_in_form(v, digits, false); }

std::string readable_beside(double v, double target, int digits) {
  if (!std::isfinite(v) || !std::isfinite(target) || v == target)
    return significant_number(v, digits);
  if (digits < 1) digits = 1;
  // The digit count starts at `digits` and rises by one until the two texts differ, stopping short
  // of 17.
  for (int d = digits; d < 17; ++d) {
    std::string text = significant_number(v, d);
    if (text != significant_number(target, d)) return text;
  }
  return significant_number(v, 17);
}

std::string readable_exact(double v) {
  if (!std::isfinite(v) || v == 0) return readable_number(v);
  // The first digit count whose text reads back as the same double wins. For example, 0.3 stops at
  // d=1.
  for (int d = 1; d < 17; ++d) {
    std::string text = readable_number(v, d);
    // The text read back: plain or exponent form, both strtod's.
    if (std::strtod(text.c_str(), nullptr) == v) return text;
  }
  return readable_number(v, 17);
}

}  // namespace duv
