// Text for HTML and SVG: escaping of any text that comes from outside. The
// numbers pages show come from core/readable_number.hpp.
#pragma once

#include <string>
#include <string_view>

#include "core/readable_number.hpp"

namespace duv {

// `text` as HTML or SVG character data or a quoted attribute value: & < > "
// and ' become character references; control characters other than tab and
// line ends (which no page may hold), bytes that are not UTF-8, U+FFFE and
// U+FFFF become U+FFFD (formats/text_cells.hpp). Other text is kept as it
// is.
std::string html_escape(std::string_view text);
void append_html_escaped(std::string& out, std::string_view text);

// A whole page as a file may hold it: the page unchanged, or, where some
// text reached it unescaped, with its bytes that are not UTF-8 and the code
// points no page may hold as U+FFFD (a guard behind html_escape).
std::string valid_page(std::string page);

}  // namespace duv
