// Text a file can hold: what is not UTF-8, and the code points XML
// forbids, become U+FFFD (one per maximal ill-formed part, as browsers and
// Python decode); a text too long for a workbook cell is cut at a
// character's edge and marked.
#include "formats/text_cells.hpp"

#include <gtest/gtest.h>

#include <string>

namespace duv {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(TextCells, WhatCannotStandBecomesTheReplacementCharacter) {
  const struct {
    const char* name;
    std::string in, out;
    std::size_t not_utf8, forbidden, first_at;
    const char* first;
  } cases[] = {
      {"ASCII", "plain, text\twith\r\nline ends", "plain, text\twith\r\nline ends", 0, 0, 0, ""},
      {"UTF-8 of every length", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 0, 0, 0, ""},
      {"Latin-1 byte", "caf\xE9", "caf" + R, 1, 0, 4, "byte 0xE9"},
      {"two Latin-1 bytes together", "\xE9\xE8t\xE9", R + R + "t" + R, 3, 0, 1, "byte 0xE9"},
      {"U+FFFE and U+FFFF", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF", "a" + R + "b" + R, 0, 2, 2, "U+FFFE"},
      {"control characters", std::string("a\0b\x01\x1F", 5), "a" + R + "b" + R + R, 0, 3, 2,
       "U+0000"},
      {"a surrogate encoded", "x\xED\xA0\x80y", "x" + R + R + R + "y", 3, 0, 2, "byte 0xED"},
      {"overlong slash", "\xC0\xAF", R + R, 2, 0, 1, "byte 0xC0"},
      {"overlong three bytes", "\xE0\x80\xAF", R + R + R, 3, 0, 1, "byte 0xE0"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R, 4, 0, 1, "byte 0xF4"},
      {"cut short at the end", "ab\xE2\x82", "ab" + R, 1, 0, 3, "byte 0xE2"},
      {"cut short before ASCII", "\xF0\x9F\x98z", R + "z", 1, 0, 1, "byte 0xF0"},
      {"a lone continuation byte", "\x80", R, 1, 0, 1, "byte 0x80"},
      {"F5 and FF", "\xF5\xFF", R + R, 2, 0, 1, "byte 0xF5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mended_text(c.in), c.out);
    EXPECT_EQ(clean_text(c.in), c.in == c.out);
    EXPECT_TRUE(clean_text(c.out));
    const TextFlaws f = text_flaws(c.in);
    EXPECT_EQ(f.not_utf8, c.not_utf8);
    EXPECT_EQ(f.forbidden, c.forbidden);
    EXPECT_EQ(f.first_at, c.first_at);
    EXPECT_EQ(f.first, c.first);
    EXPECT_EQ(f.any(), c.in != c.out);
  }
  // Control characters may stay (for messages that show them), the rest not.
  EXPECT_EQ(mended_text(std::string("a\0\xE9", 3), true), std::string("a\0", 2) + R);
}

TEST(TextCells, LongTextIsCutAtACharacterAndMarked) {
  const std::string ell = "\xE2\x80\xA6";
  EXPECT_EQ(shortened_text("abcdef", 6), "abcdef");
  EXPECT_EQ(shortened_text("abcdefg", 6), "abcde" + ell);
  // Multi-byte characters count once, a character beyond the BMP twice
  // (as a spreadsheet counts), and none is cut in two.
  EXPECT_EQ(shortened_text("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3), "\xC3\xA9\xC3\xA9" + ell);
  EXPECT_EQ(shortened_text("a\xF0\x9F\x98\x80" "bc", 3), "a" + ell);
  EXPECT_EQ(shortened_text("a\xF0\x9F\x98\x80" "b", 4), "a\xF0\x9F\x98\x80" "b");
  EXPECT_EQ(text_flaws("a\xF0\x9F\x98\x80" "b").characters, 4u);
  // What is not text is mended first.
  EXPECT_EQ(shortened_text("\xE9\xE9\xE9", 2), R + ell);

  const std::string cell = cell_text(std::string(40000, 'x'));
  EXPECT_EQ(cell, std::string(kMaxCellCharacters - 1, 'x') + ell);
  EXPECT_EQ(text_flaws(cell).characters, kMaxCellCharacters);
  const std::string fits(kMaxCellCharacters, 'y');
  EXPECT_EQ(cell_text(fits), fits);
  EXPECT_EQ(cell_text("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(cell_text("bad \xE9"), "bad " + R);
}

}  // namespace
}  // namespace duv
