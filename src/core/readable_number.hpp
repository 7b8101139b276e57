// Numbers written for people to read: significant digits, not round trips
// (those are core/number_text.hpp's). Pages, read-outs and the workbooks'
// notes use them.
#pragma once

#include <string>

namespace duv {

// A number with `digits` significant digits for a table or a read-out:
// plain decimals from 1e-3 to below 1e6 ("0.0125", "1234"), otherwise
// exponent form ("1.25e-05", "3.2e+07"); trailing zeros dropped. "0" for
// zero, "NaN" and "∞" / "−∞" for the other values.
std::string readable_number(double v, int digits = 4);

// As readable_number, but with every one of the `digits` significant
// digits shown, trailing zeros too ("0.1970", "7.710e-04", "12.00"): for a
// computed value (a dose, a ratio), whose last digit is not known to be a
// zero until it is shown. "0" for zero.
std::string significant_number(double v, int digits = 4);

// `v` compared with a target: significant_number(v, digits), or with more
// digits where that text would read as the target's at the same digits
// (1.0037e-4 beside 1e-4 is "1.004e-04"; 0.99996e-4 is "9.9996e-05", not
// "1.000e-04"), so that the text shows on which side of the target the
// value lies; equal values read alike. At most 17 digits.
std::string readable_beside(double v, double target, int digits = 4);

// A value as given (an input: a reference value, a target): the fewest
// significant digits, at least one and at most 17, that read back as the
// same double, in readable_number's form ("1e-06", "0.3", "100").
std::string readable_exact(double v);

}  // namespace duv
