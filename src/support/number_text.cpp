/*
 * Writes numbers as text that reads back to the same value: integers exactly, and doubles with the
 * shortest round-trip digits, in plain decimal for exponents from -4 to 15 and in exponent form
 * otherwise. The string-returning helpers wrap the appending ones. id_text prints whole doubles
 * without a fractional part, and round_decimal rounds through the printed form.
 */
#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace duv {

void append_number(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_number(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
    return;
  }
  if (std::isinf(v)) {
    out += v > 0 ? "inf" : "-inf";
    return;
  }
  // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]xx
  char buf[40];
  // With no precision given, to_chars writes the shortest digits that parse back to v, e.g. 1234.5
  // gives "1.2345e+03".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const char* p = buf;
  const char* end = r.ptr;
  bool neg = *p == '-';
  if (neg) ++p;
  char digits[24];
  int nd = 0;
  const char* e = p;
  // Keeps only the mantissa digits, dropping the point: "1.2345e+03" gives digits 12345 and nd 5.
  while (e < end && *e != 'e') {
    if (*e != '.') digits[nd++] = *e;
    ++e;
  }
  int exp10 = 0;  // "e+05" / "e-300"
  const char* x = e + 1;
  if (x < end && *x == '+') ++x;
  std::from_chars(x, end, exp10);
  if (neg) out += '-';
  // In plain form 1234.5 (int_digits 4) gives "1234.5". 100 ("1e+02") is padded to "100.0" so it
  // still reads as a double. 0.00125 (exponent -3) gives "0.", two zeros, then "125". Zero comes
  // out as "0.0".
  if (exp10 >= -4 && exp10 < 16) {
    if (exp10 < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out.append(digits, static_cast<std::size_t>(nd));
    } else {
      int int_digits = exp10 + 1;
      if (nd <= int_digits) {
        out.append(digits, static_cast<std::size_t>(nd));
        out.append(static_cast<std::size_t>(int_digits - nd), '0');
        out += ".0";
      } else {
        out.append(digits, static_cast<std::size_t>(int_digits));
        out += '.';
        out.append(digits + int_digits, static_cast<std::size_t>(nd - int_digits));
      }
    }
  } else {
    // Exponent form always has at least two exponent digits, e.g. "1e-05" or "1.5e+300".
    out += digits[0];
    if (nd > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(nd - 1));
    }
    out += 'e';
    out += exp10 < 0 ? '-' : '+';
    int a = exp10 < 0 ? -exp10 : exp10;
    if (a < 10) out += '0';
    append_number(out, static_cast<std::int64_t>(a));
  }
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
  // Whole values below 9.2e18 in magnitude fit std::int64_t and print without ".0", so 42.0 gives
  // "42". Other values use the double form.
  if (std::isfinite(a_id) && a_id == std::trunc(a_id) && std::fabs(a_id) < 9.2e18)
    return number_text(static_cast<std::int64_t>(a_id));
  return number_text(a_id);
}

double round_decimal(double v, int places) {
  if (!std::isfinite(v)) return v;
  char buf[64];
  // Rounds the decimal expansion of the stored binary value, then parses that text back into the
  // nearest double.
  std::snprintf(buf, sizeof buf, "%.*f", places, v);  // correctly rounded by glibc
  return std::strtod(buf, nullptr);
}

}  // namespace duv
