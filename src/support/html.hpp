// Text for HTML and SVG: escaping of any text that comes from outside, and
// numbers written for people to read (significant digits, not round trips).
#pragma once

#include <string>
#include <string_view>

namespace duv {

// `text` as HTML or SVG character data or a quoted attribute value: & < > "
// and ' become character references; control characters other than tab and
// line ends (which no page may hold) become U+FFFD. Other bytes are kept as
// they are.
std::string html_escape(std::string_view text);
void append_html_escaped(std::string& out, std::string_view text);

// A number with `digits` significant digits for a table or a read-out:
// plain decimals from 1e-3 to below 1e6 ("0.0125", "1234"), otherwise
// exponent form ("1.25e-05", "3.2e+07"); trailing zeros dropped. "0" for
// zero, "NaN" and "∞" / "−∞" for the other values.
std::string readable_number(double v, int digits = 4);

}  // namespace duv
