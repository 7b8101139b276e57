#include "formats/text_cells.hpp"

#include <cstdint>
#include <cstdio>

namespace duv {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";     // U+2026

// One step through UTF-8 text: a well-formed sequence and its code point,
// or the maximal ill-formed part at this place (Unicode's "maximal subpart"
// practice, as browsers and Python decode).
struct Step {
  std::size_t bytes = 1;
  char32_t code_point = 0;
  bool well_formed = false;
};

Step step_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {1, b0, true};
  std::size_t need = 0;
  char32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong form
    if (b0 == 0xED) hi = 0x9F;  // no surrogate
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong form
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return {1, 0, false};  // a continuation byte alone, C0, C1, F5 to FF
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {k, 0, false};
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return {k, 0, false};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {need + 1, cp, true};
}

bool control(char32_t cp) { return cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r'; }
bool forbidden(char32_t cp) { return control(cp) || cp == 0xFFFE || cp == 0xFFFF; }

std::string code_point_name(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string byte_name(unsigned char b) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "byte 0x%02X", b);
  return buf;
}

}  // namespace

bool clean_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    const Step st = step_at(text, i);
    if (!st.well_formed || forbidden(st.code_point)) return false;
    i += st.bytes;
  }
  return true;
}

TextFlaws text_flaws(std::string_view text) {
  TextFlaws f;
  for (std::size_t i = 0; i < text.size();) {
    const Step st = step_at(text, i);
    ++f.characters;
    if (st.well_formed && st.code_point >= 0x10000) ++f.characters;  // a surrogate pair
    const bool bad = !st.well_formed || forbidden(st.code_point);
    if (bad && f.first.empty()) {
      f.first_at = f.characters;
      f.first = st.well_formed ? code_point_name(st.code_point)
                               : byte_name(static_cast<unsigned char>(text[i]));
    }
    if (!st.well_formed) ++f.not_utf8;
    else if (forbidden(st.code_point)) {
      ++f.forbidden;
      if (control(st.code_point)) ++f.controls;
    }
    i += st.bytes;
  }
  return f;
}

std::string mended_text(std::string_view text, bool keep_controls) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t run = 0;  // start of the clean bytes not yet copied
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    const Step st = step_at(text, i);
    const bool bad = !st.well_formed ||
                     (forbidden(st.code_point) && !(keep_controls && control(st.code_point)));
    if (bad) {
      out.append(text, run, i - run);
      out += kReplacement;
      run = i + st.bytes;
    }
    i += st.bytes;
  }
  out.append(text, run, std::string_view::npos);
  return out;
}

std::string shortened_text(std::string_view text, std::size_t max_characters) {
  std::string s = mended_text(text);
  if (s.size() <= max_characters) return s;  // never more characters than bytes
  // The bytes of the first max_characters - 1 units, then the ellipsis.
  std::size_t units = 0, i = 0;
  while (i < s.size()) {
    const Step st = step_at(s, i);
    const std::size_t u = st.code_point >= 0x10000 ? 2 : 1;
    if (units + u > max_characters) break;
    units += u;
    i += st.bytes;
  }
  if (i == s.size()) return s;
  // Room for the ellipsis: back off whole characters until one unit is free.
  while (units + 1 > max_characters && i > 0) {
    std::size_t j = i - 1;
    while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
    units -= step_at(s, j).code_point >= 0x10000 ? 2 : 1;
    i = j;
  }
  s.resize(i);
  if (max_characters > 0) s += kEllipsis;
  return s;
}

std::string cell_text(std::string_view text) {
  if (text.size() <= kMaxCellCharacters && clean_text(text)) return std::string(text);
  return shortened_text(text, kMaxCellCharacters);
}

}  // namespace duv
