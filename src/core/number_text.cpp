/*
 * Writes numbers as text in one fixed form: write_number takes the shortest round-trip digits that
 * std::to_chars gives in scientific form and lays them out in fixed or exponent notation. The
 * append and number_text helpers wrap write_number with a stack buffer of kNumberTextMax
 * characters. id_text, ordinal_text and round_decimal are small formatters built on these or on
 * the C library.
 */
#include "core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace duv {

char* write_number(char* p, std::int64_t v) {
  return std::to_chars(p, p + kNumberTextMax, v).ptr;
}

char* write_number(char* p, double v) {
  // Zero is written "0.0", and negative zero keeps its sign as "-0.0".
  if (v == 0.0) {  // most concentration cells of a long run: no conversion
    if (std::signbit(v)) *p++ = '-';
    std::memcpy(p, "0.0", 3);
    return p + 3;
  }
  if (std::isnan(v)) {
    std::memcpy(p, "nan", 3);
    return p + 3;
  }
  if (std::isinf(v)) {
    if (v < 0) *p++ = '-';
    std::memcpy(p, "inf", 3);
    return p + 3;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx
  char buf[40];
  // The digits are pulled out without the point and the exponent is parsed. For example, 1234.5
  // gives "1.2345e+03": digits "12345", nd 5, exp10 3.
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  const char* q = buf;
  if (*q == '-') *p++ = *q++;
  char digits[24];
  int nd = 0;
  const char* e = q;
  for (; *e != 'e'; ++e)
    if (*e != '.') digits[nd++] = *e;
  // Exponent: e+dd, e-ddd
  const bool neg_exp = e[1] == '-';
  int exp10 = 0;
  for (const char* x = e + 2; x < end; ++x) exp10 = exp10 * 10 + (*x - '0');
  if (neg_exp) exp10 = -exp10;
  auto put = [&p](const char* s, int n) {
    std::memcpy(p, s, static_cast<std::size_t>(n));
    p += n;
  };
  // For 0.00125 the digits are "125" with exp10 -3, so "0." is followed by two zeros and then the
  // digits: "0.00125".
  if (exp10 >= -4 && exp10 < 16) {
    if (exp10 < 0) {
      *p++ = '0';
      *p++ = '.';
      for (int i = -exp10 - 1; i > 0; --i) *p++ = '0';
      put(digits, nd);
    } else {
      const int int_digits = exp10 + 1;
      // When every digit falls before the point, zeros pad the integer part and ".0" is added. For
      // example, 1500 has digits "15" and int_digits 4, giving "1500.0".
      if (nd <= int_digits) {
        put(digits, nd);
        for (int i = int_digits - nd; i > 0; --i) *p++ = '0';
        *p++ = '.';
        *p++ = '0';
      } else {
        put(digits, int_digits);
        *p++ = '.';
        put(digits + int_digits, nd - int_digits);
      }
    }
  } else {
    *p++ = digits[0];
    if (nd > 1) {
      *p++ = '.';
      put(digits + 1, nd - 1);
    }
    *p++ = 'e';
    *p++ = exp10 < 0 ? '-' : '+';
    const int a = exp10 < 0 ? -exp10 : exp10;
    // A one-digit exponent gets a leading zero ("1.5e-05"), while a three-digit one is written
    // whole ("1e-300").
    if (a < 10) *p++ = '0';
    p = write_number(p, static_cast<std::int64_t>(a));
  }
  return p;
}

void append_number(std::string& out, std::int64_t v) {
  char buf[kNumberTextMax];
  out.append(buf, write_number(buf, v));
}

void append_number(std::string& out, double v) {
  char buf[kNumberTextMax];
  out.append(buf, write_number(buf, v));
}

std::string number_text(double v) {
  std::string s;
  append_number(s, v);
  return s;
}

std::string number_text(std::int64_t v) {
  std::string s;
  append_number(s, v);
  return s;
}

std::string id_text(double a_id) {
  // The 9.2e18 bound keeps the cast inside the int64 range, whose largest value is about 9.22e18.
  if (std::isfinite(a_id) && a_id == std::trunc(a_id) && std::fabs(a_id) < 9.2e18)
    return number_text(static_cast<std::int64_t>(a_id));
  return number_text(a_id);
}

std::string ordinal_text(std::size_t n) {
  // The teens take "th" whatever their last digit: 112 has hundred 12 and becomes "112th", while
  // 22 becomes "22nd".
  const std::size_t ten = n % 10, hundred = n % 100;
  const char* suffix = hundred >= 11 && hundred <= 13 ? "th"
                       : ten == 1                     ? "st"
                       : ten == 2                     ? "nd"
                       : ten == 3                     ? "rd"
                                                      : "th";
  return std::to_string(n) + suffix;
}

double round_decimal(double v, int places) {
  if (!std::isfinite(v)) return v;
  char buf[64];
  // Rounding goes through decimal text and strtod, so the result follows the double actually held.
  // For example, 2.675 to 2 places gives 2.67, because the stored value lies just below 2.675.
  std::snprintf(buf, sizeof buf, "%.*f", places, v);  // correctly rounded by glibc
  return std::strtod(buf, nullptr);
}

}  // namespace duv
