#include "formats/sheet_rows.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "formats/gzip.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

using Kind = ShownCell::Kind;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A sheet with every kind of column the workbooks have: numbers with
// values that are not finite, a facts column (texts with numbers beside),
// a column of texts only, logical cells.
WorkbookSheet mixed_sheet() {
  WorkbookSheet s;
  s.name = "Mixed";
  s.corner = "Age_Group";
  s.row_labels = {"Adult", "Child", "Infant"};
  s.col_names = {"Dose", "Facts", "Note", "Of_Concern"};
  s.cols = {{0.1 + 0.2, kNaN, -kInf}, {1, 2, 3}, {}, {1, 0, kNaN}};
  s.texts = {{}, {"", "two", ""}, {"a", "", "caf\xe9"}, {}};
  s.booleans = {false, false, false, true};
  return s;
}

TEST(SheetRows, CellsAreWhatTheWriterShows) {
  WorkbookSheet s = mixed_sheet();
  struct Case {
    std::size_t c, r;
    Kind kind;
    double number;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, Kind::Number, 0.1 + 0.2, ""},
      {0, 2, Kind::Number, -kInf, ""},        // the writer's "-inf" text
      {1, 0, Kind::Number, 1, ""},            // a facts column's number where no text
      {1, 1, Kind::Text, 0, "two"},
      {2, 1, Kind::Blank, 0, ""},             // a text column without numbers
      {2, 2, Kind::Text, 0, "caf\xef\xbf\xbd"},  // as the cell holds it: U+FFFD
      {3, 0, Kind::Boolean, 1, ""},
      {3, 1, Kind::Boolean, 0, ""},
      {3, 2, Kind::Blank, 0, ""},             // a logical cell without a value
  };
  for (const Case& k : cases) {
    const ShownCell cell = shown_cell(s, k.c, k.r);
    EXPECT_EQ(cell.kind, k.kind) << k.c << "," << k.r;
    if (k.kind == Kind::Number || k.kind == Kind::Boolean) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(cell.number), std::bit_cast<std::uint64_t>(k.number))
          << k.c << "," << k.r;
    }
    EXPECT_EQ(cell.text, k.text) << k.c << "," << k.r;
  }
  // NaN: the text "nan", or a blank cell where the sheet blanks it.
  EXPECT_EQ(shown_cell(s, 0, 1).kind, Kind::Number);
  EXPECT_TRUE(std::isnan(shown_cell(s, 0, 1).number));
  s.blank_nan = true;
  EXPECT_EQ(shown_cell(s, 0, 1).kind, Kind::Blank);
}

TEST(SheetRows, NumericLabelsShowAsNumbers) {
  WorkbookSheet s;
  s.name = "Ids";
  s.row_labels = {"", "", "Total"};
  s.label_numbers = {12, kNaN, 0};
  s.col_names = {"V"};
  s.cols = {{1, 2, 3}};
  EXPECT_EQ(shown_label(s, 0), (ShownCell{Kind::Number, 12, ""}));
  EXPECT_EQ(shown_label(s, 1).kind, Kind::Blank);  // not finite: no cell
  EXPECT_EQ(shown_label(s, 2), (ShownCell{Kind::Text, 0, "Total"}));
}

TEST(SheetRows, RoundTripKeepsEveryBit) {
  WorkbookSheet second;
  second.name = "Second";
  second.row_labels = {"x"};
  second.col_names = {"tiny", "neg_zero"};
  second.cols = {{std::numeric_limits<double>::denorm_min()}, {-0.0}};
  const std::vector<WorkbookSheet> sheets = {mixed_sheet(), second};
  const std::vector<ShownSheet> back = decode_sheets(encode_sheets(sheets));
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    const ShownSheet want = shown_sheet(sheets[k]);
    EXPECT_EQ(back[k].name, want.name);
    EXPECT_EQ(back[k].corner, want.corner);
    EXPECT_EQ(back[k].col_names, want.col_names);
    EXPECT_EQ(back[k].labels, want.labels);
    ASSERT_EQ(back[k].rows.size(), want.rows.size());
    for (std::size_t r = 0; r < want.rows.size(); ++r)
      for (std::size_t c = 0; c < want.rows[r].size(); ++c) {
        EXPECT_EQ(back[k].rows[r][c].kind, want.rows[r][c].kind);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(back[k].rows[r][c].number),
                  std::bit_cast<std::uint64_t>(want.rows[r][c].number));
        EXPECT_EQ(back[k].rows[r][c].text, want.rows[r][c].text);
      }
  }
  EXPECT_TRUE(std::signbit(back[1].rows[0][1].number));
}

TEST(SheetRows, DamagedFilesAreRefused) {
  const std::string good = encode_sheets({mixed_sheet()});
  const std::string raw = gzip_decompress(good);
  WorkbookSheet plain;
  plain.name = "K";
  plain.row_labels = {"r"};
  plain.col_names = {"c"};
  plain.cols = {{1}};
  std::string bad_kind = gzip_decompress(encode_sheets({plain}));
  bad_kind[bad_kind.size() - 9] = 9;  // its one cell, a number, of an unknown kind
  const std::string damaged[] = {
      "",                                          // nothing
      "not a rows file",                           // another file
      good.substr(0, good.size() - 1),             // cut short
      good + "x",                                  // bytes after the stream
      gzip_compress("another text"),               // a stream of something else
      gzip_compress(raw.substr(0, raw.size() - 1)),  // its layout cut short
      gzip_compress(raw + "x"),                    // bytes after the last sheet
      gzip_compress(raw.substr(0, 17) + "\xff\xff\xff\x7f"),  // a count larger than the file
      gzip_compress(bad_kind),
  };
  for (const std::string& bytes : damaged) {
    try {
      decode_sheets(bytes);
      ADD_FAILURE() << "decoded " << bytes.size() << " damaged bytes";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace duv
