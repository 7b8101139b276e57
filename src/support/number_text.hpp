// Number text: the one way numbers are written as text (time-series files,
// console lines, workbook column widths).
//
// A double takes its shortest decimal form that reads back as the same
// double: fixed notation with at least one digit after the point when the
// decimal exponent is in [-4, 16), otherwise exponent notation with a sign
// and at least two exponent digits (1e+16, 1.5e-05). NaN is "nan", infinity
// "inf" / "-inf". Integers are written without a point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace duv {

// Append to `out` (no allocation beyond growing `out`).
void append_number(std::string& out, double v);
void append_number(std::string& out, std::int64_t v);

// The same text written at `p`, which has room for kNumberTextMax
// characters; returns the end of what was written.
inline constexpr std::size_t kNumberTextMax = 24;
char* write_number(char* p, double v);
char* write_number(char* p, std::int64_t v);
// The number text of the double k x 0.5 (a half-minute grid time) from the
// integer k, |k| < 2^52, without a conversion of the double.
char* write_half(char* p, std::int64_t k);

std::string number_text(double v);
std::string number_text(std::int64_t v);

// Analysis id in file names: an integral id as an integer (12, also for
// 12.0), any other id in its shortest decimal form (12.1, -3.5).
std::string id_text(double a_id);

// Round to `places` decimals the way a correctly rounded decimal round
// does (the nearest double to the decimal result).
double round_decimal(double v, int places);

}  // namespace duv
