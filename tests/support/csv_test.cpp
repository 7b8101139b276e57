/*
 * Checks parse_csv, which infers each column's kind from all of its cells, accepts a byte-order
 * mark, CRLF line ends, quoted fields and blank lines, reports malformed input with the file name
 * and line number, and counts only plain decimal or exponent text as a number.
 */
#include "support/csv.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace duv {
namespace {

TEST(Csv, InfersColumnKinds) {
  // Each column tests one inference rule: whole numbers alone make Integer, an empty cell among
  // whole numbers makes Double with NaN, a flag with an empty cell becomes Text, and an all-empty
  // column is Double.
  Table t = parse_csv(
      "i,d,mixed,b,t,gap,empty\n"
      "12,1.5,12,True,x,True,\n"
      "13,2,,False,\"a,b\",,\n",
      "f.csv");
  EXPECT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.column("i").kind(), Kind::Integer);
  EXPECT_EQ(t.column("d").kind(), Kind::Double);
  EXPECT_EQ(t.column("mixed").kind(), Kind::Double);  // whole numbers with an empty cell
  EXPECT_TRUE(std::isnan(t.dbl("mixed")[1]));
  EXPECT_EQ(t.column("b").kind(), Kind::Boolean);
  EXPECT_EQ(t.column("t").kind(), Kind::Text);
  EXPECT_EQ(t.text("t")[1], "a,b");
  EXPECT_EQ(t.column("gap").kind(), Kind::Text);  // a flag with an empty cell
  EXPECT_EQ(t.column("empty").kind(), Kind::Double);
  EXPECT_EQ(t.i64("i")[1], 13);
}

TEST(Csv, FractionalIdTurnsColumnIntoDoubles) {
  EXPECT_EQ(parse_csv("Analysis_ID\n12\n13\n14\n", "f").column("Analysis_ID").kind(),
            Kind::Integer);
  // A single fractional cell, 12.5, is enough to turn the whole column into Double.
  EXPECT_EQ(parse_csv("Analysis_ID\n12\n13\n12.5\n", "f").column("Analysis_ID").kind(),
            Kind::Double);
}

TEST(Csv, AcceptsBomCrlfQuotesAndBlankLines) {
  // The leading bytes are a UTF-8 byte-order mark; the doubled quotes in the header become single
  // quotes in the column name, and the blank CRLF line adds no row.
  Table t = parse_csv("\xEF\xBB\xBF" "a,\"b \"\"q\"\"\"\r\n1,\"line\nbreak\"\r\n\r\n2,y\r\n", "f");
  ASSERT_EQ(t.column_names(), (std::vector<std::string>{"a", "b \"q\""}));
  EXPECT_EQ(t.rows(), 2u);
  EXPECT_EQ(t.text("b \"q\"")[0], "line\nbreak");
  EXPECT_EQ(t.line_of(1), 5u);  // the quoted line break counts
}

TEST(Csv, MalformedInputNamesFileAndLine) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"a,b\n1,2\n3\n", "f.csv line 3: 1 fields where the header has 2"},
      {"a,b\n1,\"open\n", "f.csv line 2: unterminated quoted field"},
      {"a,a\n1,2\n", "f.csv line 1: duplicate column name 'a'"},
      {"", "f.csv: the file is empty"},
  };
  for (const Case& c : cases) {
    try {
      // Each case must throw an Error whose message contains the expected file, line and reason.
      parse_csv(c.text, "f.csv");
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(Csv, NumbersOnlyInPlainDecimalForm) {
  // Exponent forms such as 1e-06 and -2.5E+3 count as numbers, but nan and hex text turn their
  // columns into Text even though the other cell is numeric.
  Table t = parse_csv("a,b,c\n1e-06,nan,0x10\n-2.5E+3,1,1\n", "f");
  EXPECT_EQ(t.column("a").kind(), Kind::Double);
  EXPECT_DOUBLE_EQ(t.dbl("a")[1], -2500.0);
  EXPECT_EQ(t.column("b").kind(), Kind::Text);
  EXPECT_EQ(t.column("c").kind(), Kind::Text);
}

}  // namespace
}  // namespace duv
