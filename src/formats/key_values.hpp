// The form of the program's metadata files (an analysis' record, a block's
// record, a sharded batch's fingerprint): a first line that says what the
// file is, then one "key<TAB>value" line per field, in order. A key holds
// no tab and no line break; a value holds no line break but may hold tabs
// of its own (a field of several parts).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duv {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// The file's text: `head`, then a line per field, each ending in a line break.
std::string key_values_text(std::string_view head, const KeyValues& lines);

// The fields of a file's text, in order; none when its first line is not
// `head` or a later line has no tab. A last line without its line break
// counts as a line.
std::optional<KeyValues> parse_key_values(std::string_view text, std::string_view head);

}  // namespace duv
