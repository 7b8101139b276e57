#include "report/html.hpp"

#include "formats/text_cells.hpp"

namespace duv {

void append_html_escaped(std::string& out, std::string_view text) {
  // Bytes that are not UTF-8, and code points no page may hold, as U+FFFD
  // first: a page holds only text a browser reads as it was meant.
  std::string mended;
  if (!clean_text(text)) {
    mended = mended_text(text);
    text = mended;
  }
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f)
          out += "\xEF\xBF\xBD";  // U+FFFD
        else
          out += c;
      }
    }
  }
}

std::string valid_page(std::string page) {
  if (clean_text(page)) return page;
  return mended_text(page);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_html_escaped(out, text);
  return out;
}

}  // namespace duv
