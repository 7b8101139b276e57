#include "formats/key_values.hpp"

namespace duv {

std::string key_values_text(std::string_view head, const KeyValues& lines) {
  std::string out(head);
  out += '\n';
  for (const auto& [key, value] : lines) {
    out += key;
    out += '\t';
    out += value;
    out += '\n';
  }
  return out;
}

std::optional<KeyValues> parse_key_values(std::string_view text, std::string_view head) {
  // Lines as std::getline gives them: a break ends a line, and text after
  // the last break is one more.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  if (lines.empty() || lines.front() != head) return std::nullopt;
  KeyValues out;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t tab = lines[i].find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    out.emplace_back(lines[i].substr(0, tab), lines[i].substr(tab + 1));
  }
  return out;
}

}  // namespace duv
