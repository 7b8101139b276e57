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
#include <cstring>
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
// The number text of the consecutive doubles k x 0.5, k = 0, 1, 2, ...
// (half-minute grid times, below 1e15), without a conversion: the integer part's
// digits are counted up every second value.
class HalfSteps {
 public:
  // Writes the current value at `p` (room for 24 characters; the first 16
  // may be overwritten whatever the length) and returns the end.
  char* write(char* p) const {
    std::memcpy(p, digits_, 16);
    p += len_;
    *p++ = '.';
    *p++ = half_ ? '5' : '0';
    return p;
  }
  // On to the next value.
  void next() {
    if (!half_) {
      half_ = true;
      return;
    }
    half_ = false;
    int i = len_ - 1;
    while (i >= 0 && digits_[i] == '9') digits_[i--] = '0';
    if (i >= 0) {
      ++digits_[i];
    } else {  // 9...9 + 1
      digits_[0] = '1';
      digits_[len_++] = '0';
    }
  }

 private:
  char digits_[24] = {'0'};
  int len_ = 1;
  bool half_ = false;
};

std::string number_text(double v);
std::string number_text(std::int64_t v);

// Analysis id in file names: an integral id as an integer (12, also for
// 12.0), any other id in its shortest decimal form (12.1, -3.5).
std::string id_text(double a_id);

// An ordinal number in English: 1st, 2nd, 3rd, 4th ... 11th, 12th, 13th ... 21st.
std::string ordinal_text(std::size_t n);

// Round to `places` decimals the way a correctly rounded decimal round
// does (the nearest double to the decimal result).
double round_decimal(double v, int places);

}  // namespace duv
