// The metadata files' form: a head line, then "key<TAB>value" lines; what
// is written reads back the same, and a text of another form reads as
// none.
#include "formats/key_values.hpp"

#include <gtest/gtest.h>

#include <string>

namespace duv {
namespace {

constexpr char kHead[] = "# a file of this program";

TEST(KeyValues, WrittenLinesReadBackInTheirOrder) {
  const KeyValues lines = {{"version", "0.1.0"},
                           {"file", "a b.txt\t12\tabc"},  // a value of several parts
                           {"empty", ""},
                           {"version", "again"}};         // a key may repeat; order kept
  const std::string text = key_values_text(kHead, lines);
  EXPECT_EQ(text, "# a file of this program\nversion\t0.1.0\nfile\ta b.txt\t12\tabc\nempty\t\n"
                  "version\tagain\n");
  EXPECT_EQ(parse_key_values(text, kHead), lines);
  EXPECT_EQ(key_values_text(kHead, {}), "# a file of this program\n");
  EXPECT_EQ(parse_key_values(key_values_text(kHead, {}), kHead), KeyValues{});
}

TEST(KeyValues, TextsOfAnotherFormReadAsNone) {
  const struct {
    const char* what;
    std::string text;
    bool read;
  } cases[] = {
      {"empty", "", false},
      {"another head", "# another file\nk\tv\n", false},
      {"the head with more after it", "# a file of this program!\nk\tv\n", false},
      {"a line without a tab", "# a file of this program\nk v\n", false},
      {"an empty line", "# a file of this program\nk\tv\n\n", false},
      {"a line end of another system", "# a file of this program\r\nk\tv\n", false},
      {"the last line without its break", "# a file of this program\nk\tv", true},
      {"the head alone, without its break", "# a file of this program", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_key_values(c.text, kHead).has_value(), c.read) << c.what;
  EXPECT_EQ(parse_key_values("# a file of this program\nk\tv", kHead), (KeyValues{{"k", "v"}}));
}

}  // namespace
}  // namespace duv
