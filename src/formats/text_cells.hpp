// Text that every file we write can hold.
//
// A workbook is XML and a report page is HTML: both must be UTF-8, and
// neither may hold the C0 control characters other than tab, line feed and
// carriage return, nor U+FFFE or U+FFFF. A workbook cell holds at most
// 32,767 characters (counted as a spreadsheet counts them, in UTF-16 code
// units). Text from the input tables is none of this by guarantee: a file
// exported from a spreadsheet on Windows is often Latin-1 ("café" as the
// single byte 0xE9), and a cell may hold anything.
//
// What cannot stand becomes U+FFFD, the replacement character: each
// maximal ill-formed part of a byte sequence once (as a browser or Python
// decodes it: a lone Latin-1 byte gives one U+FFFD; an overlong form, a
// surrogate encoded in UTF-8 or a sequence cut short gives one per
// maximal subpart), and each forbidden code point once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace duv {

// The most characters a workbook cell holds.
inline constexpr std::size_t kMaxCellCharacters = 32767;

// What a text holds that a file cannot.
struct TextFlaws {
  std::size_t not_utf8 = 0;   // ill-formed parts (each one U+FFFD)
  std::size_t forbidden = 0;  // well-formed code points no XML file may hold
  std::size_t controls = 0;   // of which C0 control characters
  // The first flaw: its place (1-based, in characters, an ill-formed part
  // counting as one) and what it is ("byte 0xE9", "U+FFFE", "U+0001").
  std::size_t first_at = 0;
  std::string first;
  // The text's length as a spreadsheet counts it (UTF-16 code units, an
  // ill-formed part counting as the one U+FFFD it becomes).
  std::size_t characters = 0;

  bool any() const { return not_utf8 + forbidden > 0; }
};

// Whether `text` is UTF-8 without forbidden code points (fast for ASCII).
bool clean_text(std::string_view text);
// Every flaw of `text`, and its length.
TextFlaws text_flaws(std::string_view text);

// `text` with every ill-formed part and forbidden code point replaced by
// U+FFFD. `keep_controls`: the C0 control characters stay (they are
// characters; only the writers of files replace them).
std::string mended_text(std::string_view text, bool keep_controls = false);

// Mended text of at most `max_characters` UTF-16 code units: where it is
// longer, its first characters and "…" (U+2026) to mark the cut.
std::string shortened_text(std::string_view text, std::size_t max_characters);

// A text as a workbook cell can hold it: mended, and shortened to
// kMaxCellCharacters.
std::string cell_text(std::string_view text);

}  // namespace duv
