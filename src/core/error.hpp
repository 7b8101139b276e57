// The error type of the whole program: one clear, user-facing message.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace duv {

// Text as an error line shows it: control characters (a NUL byte, a line
// break, an escape) written as \xNN so that they neither cut the line short
// nor act on the terminal. Other bytes are kept.
inline std::string visible_text(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

// One clear, user-facing error. The message is complete (what, where); it
// is kept as visible_text, so what() holds all of it on one line even when
// it quotes a cell with a NUL byte or a line break.
struct Error : std::runtime_error {
  explicit Error(const std::string& what) : std::runtime_error(visible_text(what)) {}
  explicit Error(const char* what) : Error(std::string(what)) {}
};

}  // namespace duv
