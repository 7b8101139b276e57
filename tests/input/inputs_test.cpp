// Input tables, row lookups, id expansion, model switches, exposure factors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/process_aids.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "input/read_models.hpp"
#include "formats/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

// An empty products text defaults to a single product 1, and an empty receptors text to a header
// with no rows. index_analysis_ids runs last, once all three tables are in place.
Inputs make_inputs(const std::string& saved, const std::string& products = "",
                   const std::string& receptors = "") {
  Inputs in;
  in.tbl_Saved_Analyses = parse_csv(saved, "tbl_Saved_Analyses.csv");
  in.tbl_Saved_Analyses.set_name("tbl_Saved_Analyses");
  in.tbl_Default_Product_Models_SVOC = parse_csv(
      products.empty() ? "Product_ID\n1\n" : products, "tbl_Default_Product_Models_SVOC.csv");
  in.tbl_Default_Product_Models_SVOC.set_name("tbl_Default_Product_Models_SVOC");
  in.tbl_Analysis_Receptors =
      parse_csv(receptors.empty() ? "Analysis_ID,Receptor_ID\n" : receptors, "r.csv");
  in.tbl_Analysis_Receptors.set_name("tbl_Analysis_Receptors");
  index_analysis_ids(in);
  return in;
}

// Flattens each AnalysisPair into (root_a_id, a_id) so that whole expansions compare with a single
// EXPECT_EQ.
std::vector<std::pair<std::int64_t, double>> pairs_of(Inputs& in, std::vector<std::int64_t> ids) {
  std::vector<std::pair<std::int64_t, double>> out;
  for (const AnalysisPair& p : process_aids(in, ids)) out.emplace_back(p.root_a_id, p.a_id);
  return out;
}

TEST(ProcessAids, ExpandsRootsWithVariantsInListAndTableOrder) {
  Inputs in = make_inputs("Analysis_ID\n12\n12.1\n13\n12.25\n-3.5\n");
  using P = std::vector<std::pair<std::int64_t, double>>;
  EXPECT_EQ(pairs_of(in, {12}), (P{{12, 12}, {12, 12.1}, {12, 12.25}}));
  EXPECT_EQ(pairs_of(in, {13, 12}), (P{{13, 13}, {12, 12}, {12, 12.1}, {12, 12.25}}));
  EXPECT_EQ(pairs_of(in, {-3}), (P{{-3, -3.5}}));
  EXPECT_TRUE(pairs_of(in, {99}).empty());
  EXPECT_EQ(in.tbl_Saved_Analyses.dbl("root_a_id")[1], 12.0);

  // A root with no row of its own still expands to its variants.
  Inputs only_variant = make_inputs("Analysis_ID\n12.5\n");
  EXPECT_EQ(pairs_of(only_variant, {12}), (P{{12, 12.5}}));
}

TEST(ProcessAids, ParsesTheIdList) {
  EXPECT_EQ(parse_id_list("12"), (std::vector<std::int64_t>{12}));
  EXPECT_EQ(parse_id_list("12, 13"), (std::vector<std::int64_t>{12, 13}));
  EXPECT_EQ(parse_id_list(" 3,12 ,-4"), (std::vector<std::int64_t>{3, 12, -4}));
  // Refused: decimals, letters, empty items, trailing commas, exponents, doubled signs and ids
  // separated only by spaces.
  for (const char* bad : {"12.0", "a", "12,,13", "", "12,", "1e3", "+-1", "12 13"}) {
    EXPECT_THROW(parse_id_list(bad), Error) << bad;
  }
  // Ids up to 2^53 - 1 are exact in the tables; beyond, they are refused.
  EXPECT_EQ(parse_id_list("9007199254740991,-9007199254740991"),
            (std::vector<std::int64_t>{9007199254740991, -9007199254740991}));
  // From ±2^53 outward every id is refused with the token quoted, including the int64 limits and a
  // value too large even for int64. The leading "1," checks that a bad token later in the list is
  // caught.
  for (const char* big : {"9007199254740992", "-9007199254740992", "9007199254740993",
                          "9223372036854775807", "-9223372036854775808", "99999999999999999999"}) {
    try {
      parse_id_list(std::string("1,") + big);
      ADD_FAILURE() << big;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + big + "' in the id list is out of range"),
                std::string::npos)
          << e.what();
    }
  }
}

// A table id beyond ±(2^53 - 1) becomes NaN in analysis_ids, whether the column was read as
// Integer, Double or Text. Text that is no number, such as abc, is NaN too, while 1.5 and 3 stay
// as they are.
TEST(ProcessAids, TableIdsBeyondTheExactRangeBelongToNoRoot) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* saved;
    Kind kind;
    std::vector<double> ids;  // NaN: the row belongs to no root
  } cases[] = {
      {"Analysis_ID\n9007199254740993\n9007199254740991\n9007199254740992\n", Kind::Integer,
       {nan, 9007199254740991.0, nan}},
      {"Analysis_ID\n9223372036854775807\n-9223372036854775808\n3\n", Kind::Integer,
       {nan, nan, 3}},
      {"Analysis_ID\n9007199254740993\n1.5\n1e300\n-9007199254740992\n", Kind::Double,
       {nan, 1.5, nan, nan}},
      {"Analysis_ID\n9007199254740993\nabc\n7\n", Kind::Text, {nan, nan, 7}},
  };
  for (const Case& c : cases) {
    Inputs in = make_inputs(c.saved);
    EXPECT_EQ(in.tbl_Saved_Analyses.column("Analysis_ID").kind(), c.kind) << c.saved;
    ASSERT_EQ(in.analysis_ids.size(), c.ids.size()) << c.saved;
    for (std::size_t r = 0; r < c.ids.size(); ++r) {
      const double got = in.analysis_ids[r];
      // NaN never equals NaN, so both sides being NaN counts as a match.
      EXPECT_TRUE(got == c.ids[r] || (std::isnan(got) && std::isnan(c.ids[r])))
          << c.saved << " row " << r << ": " << got;
    }
  }
  // The largest root finds its own row only, not the one that reads as 2^53.
  Inputs in = make_inputs(cases[0].saved);
  using P = std::vector<std::pair<std::int64_t, double>>;
  // 2^53 + 1 and 2^53 both read as the double 2^53, but both are NaN here, so root 2^53 - 1
  // matches only its own row.
  EXPECT_EQ(pairs_of(in, {9007199254740991}), (P{{9007199254740991, 9007199254740991.0}}));
  // In an Integer column the id prints with no decimal part.
  EXPECT_EQ(console_id(in, 9007199254740991.0), "9007199254740991");
}

TEST(RowRef, ReadsCellsAndNamesBadOnes) {
  // Row 2 carries a text WF and empty Flag and Env cells; row 3 carries an empty WF.
  Inputs in = make_inputs(
      "Analysis_ID,WF,Flag,Env,Word\n"
      "1,0.5,True,3.7,x\n"
      "2,abc,,,y\n"
      "3,,False,1,z\n");
  RowRef r1 = analysis_row(in, 1);
  EXPECT_EQ(r1.num("WF"), 0.5);  // another row's bad cell does not concern this one
  EXPECT_TRUE(r1.flag("Flag"));
  EXPECT_EQ(r1.code("Env"), 3);
  RowRef r2 = analysis_row(in, 2);
  try {
    r2.num("WF");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "tbl_Saved_Analyses line 3, column WF: 'abc' is not a number");
  }
  try {
    r2.flag("Flag");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "tbl_Saved_Analyses line 3, column Flag: empty flag, True or False is needed");
  }
  // An empty Env cell cannot be read as a code either.
  EXPECT_THROW(r2.code("Env"), Error);
  // An empty numeric cell reads as NaN and not as an error, unlike an empty flag.
  EXPECT_TRUE(std::isnan(analysis_row(in, 3).num("WF")));
  // A column the table lacks throws, even on a row whose other cells are good.
  EXPECT_THROW(r1.num("Missing"), Error);
}

// The optional readers read what the strict ones read, and give nothing
// exactly where those throw; like them, they mark the column as read.
TEST(RowRef, MaybeReadersAreEmptyWhereTheStrictOnesThrow) {
  // One table covers each column kind; "Missing" is absent, so every reader fails on it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Table t("tbl_T");
  t.add_double("D", {0.5, nan});
  t.add_int("I", {3, -2});
  t.add_bool("B", {1, 0});
  t.add_text("T", TextVec{"abc", " 2.5 "});
  t.add_text("F", TextVec{"TRUE", "nan"});
  t.add_text("E", TextVec{"", "Maybe"});
  // Compares as the strict and optional numbers must agree, with NaN matching NaN.
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  for (std::size_t r = 0; r < t.rows(); ++r)
    for (const char* col : {"D", "I", "B", "T", "F", "E", "Missing"}) {
      SCOPED_TRACE(testing::Message() << "row " << r << " column " << col);
      const RowRef row(t, r);
      std::optional<double> num;
      std::optional<bool> flag;
      std::optional<std::string> text;
      // A strict reader that throws leaves its optional empty, and maybe_* must then be empty as
      // well.
      try { num = row.num(col); } catch (const Error&) {}
      try { flag = row.flag(col); } catch (const Error&) {}
      try { text = row.text(col); } catch (const Error&) {}
      const std::optional<double> maybe_num = row.maybe_num(col);
      ASSERT_EQ(maybe_num.has_value(), num.has_value());
      if (num) {
        EXPECT_TRUE(same(*maybe_num, *num)) << *maybe_num << " " << *num;
      }
      EXPECT_EQ(row.maybe_flag(col), flag);
      EXPECT_EQ(row.maybe_text(col), text);
    }
  EXPECT_EQ(RowRef(t, 0).maybe_num("T"), std::nullopt);
  // Text with spaces around a number reads as that number, while a Boolean column is no number.
  EXPECT_EQ(RowRef(t, 1).maybe_num("T"), 2.5);
  EXPECT_EQ(RowRef(t, 0).maybe_num("B"), std::nullopt);
  EXPECT_EQ(RowRef(t, 0).maybe_flag("F"), true);
  // The text "nan" in a flag column counts as an empty flag, and "Maybe" is no flag.
  EXPECT_EQ(RowRef(t, 1).maybe_flag("F"), std::nullopt);  // an empty flag
  EXPECT_EQ(RowRef(t, 1).maybe_flag("E"), std::nullopt);
  // An Integer cell reads as its text "3".
  EXPECT_EQ(RowRef(t, 0).maybe_text("I"), "3");
  EXPECT_EQ(RowRef(t, 0).maybe_text("Missing"), std::nullopt);

  t.clear_lookups();
  RowRef(t, 0).maybe_num("D");
  RowRef(t, 0).maybe_flag("B");
  RowRef(t, 0).maybe_text("T");
  for (const char* col : {"D", "B", "T"}) EXPECT_TRUE(t.looked_up(col)) << col;
  EXPECT_FALSE(t.looked_up("I"));
}

TEST(RowRef, MessagesShowControlBytesAndGoOnPastThem) {
  using namespace std::string_view_literals;
  // WF holds an embedded NUL byte and Flag an ESC byte; the sv literal keeps the NUL in the
  // string.
  Inputs in = make_inputs(std::string("Analysis_ID,WF,Flag\n1,\"0.\0x5\",\"Tr\x1b[2Jue\"\n"sv));
  RowRef r = analysis_row(in, 1);
  struct Case {
    std::function<void()> read;
    const char* expect;
  } cases[] = {
      {[&] { r.num("WF"); }, "tbl_Saved_Analyses line 2, column WF: '0.\\x00x5' is not a number"},
      {[&] { r.flag("Flag"); },
       "tbl_Saved_Analyses line 2, column Flag: 'Tr\\x1B[2Jue' is not True or False"},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.expect;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.expect);
    }
  }
}

TEST(RowRef, ProductIdBeyondTheExactRangeIsRefused) {
  // 2^53 + 1 reads as 2^53: it must not find the product 2^53.
  Inputs in = make_inputs("Analysis_ID,Product_ID\n1,9007199254740993\n",
                          "Product_ID\n9007199254740992\n");
  try {
    product_row(in, 1);
    ADD_FAILURE();
  } catch (const Error& e) {
    // The id is refused as too large rather than matched, so no product row is returned.
    EXPECT_NE(std::string(e.what()).find("column Product_ID: '9007199254740993' is too large"),
              std::string::npos)
        << e.what();
  }
}

// The kind of the Analysis_ID column decides the format: an Integer column prints 12, a Double
// column prints 12.0 even for a whole id.
TEST(RowRef, ConsoleIdFollowsColumnKind) {
  Inputs ints = make_inputs("Analysis_ID\n12\n13\n");
  EXPECT_EQ(console_id(ints, 12), "12");
  Inputs dbls = make_inputs("Analysis_ID\n12\n12.1\n");
  EXPECT_EQ(console_id(dbls, 12), "12.0");
  EXPECT_EQ(console_id(dbls, 12.1), "12.1");
  // Out of the integer range: shown as a number, never converted.
  EXPECT_EQ(console_id(ints, 9223372036854775807.0), "9.223372036854776e+18");
}

// Product 7 has two rows, and its first turns most flags on. Product 8 has only DUV13b, and no row
// has product 9.
const char* kProducts =
    "Product_ID,P_INH1,P_INH2,A_INH1,DUV12a,DUV07,IAI,DUV12b,IDI,P_DER04,DUV13a,DUV13b,P_DER2,"
    "DER04,DUV14,A_DER3\n"
    "7,True,False,False,True,False,False,False,False,True,True,True,True,False,False,False\n"
    "7,False,False,False,False,False,False,False,False,False,False,False,False,False,False,False\n"
    "8,False,False,False,False,False,False,False,False,False,False,True,False,False,False,False\n";

// Per the crosswalk, DUV12a sets P_ING1, P_DER04 sets P_DER1 and the column P_DER2 sets the model
// P_DER3.
TEST(ReadModels, CrosswalkAndAppliedToSkinChoice) {
  Inputs in = make_inputs(
      "Analysis_ID,Product_ID,opt_DUV13\n1,7,1\n2,7,2\n3,7,\n4,8,1\n5,9,1\n", kProducts);
  Models m1 = read_models(analysis_row(in, 1), product_row(in, 1));
  EXPECT_TRUE(m1.P_INH1);
  EXPECT_FALSE(m1.P_INH2);
  EXPECT_TRUE(m1.P_ING1);   // DUV12a
  EXPECT_TRUE(m1.P_DER1);   // P_DER04
  EXPECT_TRUE(m1.P_DER3);   // column P_DER2
  EXPECT_TRUE(m1.P_DER2a);  // first product row counts
  EXPECT_FALSE(m1.P_DER2b);
  // opt_DUV13 of 2, or empty, gives P_DER2b instead of P_DER2a for product 7.
  for (double id : {2.0, 3.0}) {
    Models m = read_models(analysis_row(in, id), product_row(in, id));
    EXPECT_FALSE(m.P_DER2a);
    EXPECT_TRUE(m.P_DER2b);
  }
  // Product 8 with opt_DUV13 1 has DUV13b but not DUV13a, and gets neither model.
  Models m4 = read_models(analysis_row(in, 4), product_row(in, 4));
  EXPECT_FALSE(m4.P_DER2a);
  EXPECT_FALSE(m4.P_DER2b);
  // The analysis names product 9, which no row has.
  try {
    read_models(analysis_row(in, 5), product_row(in, 5));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("no row with Product_ID 9"), std::string::npos);
  }
}

// Receptors 8 to 14 fill indices 0 to 6 of each factor, so BW[0] is 80 from receptor 8 and BW[6]
// is 140 from receptor 14. The receptor 7 row fills none of the indices checked.
TEST(ReadExpFac, TakesFirstRowOfRootPerReceptor) {
  std::string rec = "Analysis_ID,Receptor_ID,BW,SABW_body,EDac,ATac,EDcr,ATcr,Inhal_After,"
                    "Inhal_During,Dust_Ing,Dur_mouth,Soil_ing\n";
  rec += "12,7,1,1,1,1,1,1,1,1,1,1,1\n";
  for (int id = 8; id <= 14; ++id) {
    std::string soil = id == 14 ? "" : "5";
    rec += "12," + std::to_string(id) + "," + std::to_string(id * 10) +
           ",0.02,1,1,57,57,0.5,0.9,20,0," + soil + "\n";
  }
  // Only the first row per receptor counts, so this 999 is never read.
  rec += "12,8,999,1,1,1,1,1,1,1,1,1,1\n";   // second row of the same receptor
  rec += "12.1,8,555,1,1,1,1,1,1,1,1,1,1\n"; // a variant's own rows do not count
  Inputs in = make_inputs("Analysis_ID\n12\n12.1\n", "", rec);
  ExpFac f = read_exp_fac(in, 12);
  // Receptor 14 has an empty Soil_ing, so Soil_Ing[6] is NaN, while receptor 13 gives Soil_Ing[5]
  // = 5.
  EXPECT_EQ(f.BW[0], 80);
  EXPECT_EQ(f.BW[6], 140);
  EXPECT_EQ(f.Inhal_During[3], 0.9);
  EXPECT_EQ(f.Soil_Ing[5], 5);
  EXPECT_TRUE(std::isnan(f.Soil_Ing[6]));

  // Root 13 has no receptor rows, and the error names the first receptor lacking one, 8, with its
  // age group.
  Inputs missing = make_inputs("Analysis_ID\n13\n", "", rec);
  try {
    read_exp_fac(missing, 13);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(),
                 "tbl_Analysis_Receptors: no row for Analysis_ID 13 and Receptor_ID 8 (age "
                 "group Adult)");
  }
}

// The rows of a root come from the index read once; they must be those a
// scan of the table finds, whatever the id column holds: integers, decimals,
// text with empty and unreadable cells, one root's rows apart. A table
// changed in size since it was indexed is scanned.
TEST(RowIndex, FindsTheRowsAScanFinds) {
  // The tables hold a root's rows apart, decimals with 1.0, -0 and 0, text with an empty cell,
  // abc, 0x1 and " 2 ", and one table with a header only.
  const std::vector<std::string> tables = {
      "Analysis_ID,X\n1,a\n2,b\n1,c\n3,d\n1,e\n",
      "Analysis_ID,X\n1.0,a\n2.5,b\n1,c\n-0,d\n0,e\n",
      "Analysis_ID,X\n1,a\n,b\nabc,c\n1,d\n2,e\n0x1,f\n 2 ,g\n",
      "Analysis_ID,X\n",
  };
  for (const std::string& text : tables) {
    Inputs in = make_inputs("Analysis_ID\n1\n2\n", "", text);
    in.tbl_Analysis_Activity = parse_csv(text, "a.csv");
    in.tbl_Analysis_Activity.set_name("tbl_Analysis_Activity");
    in.tbl_Analysis_Activity_InUse = parse_csv(text, "u.csv");
    index_analysis_ids(in);
    // For each table and root, the indexed lookup must give the same rows as the plain scan,
    // including for roots -1 and 4 that no row has.
    for (const Table* t :
         {&in.tbl_Analysis_Activity, &in.tbl_Analysis_Activity_InUse, &in.tbl_Analysis_Receptors})
      for (std::int64_t root : {-1, 0, 1, 2, 3, 4})
        EXPECT_EQ(activity_rows(in, *t, root), activity_rows(*t, root)) << text << root;
  }
  Inputs in = make_inputs("Analysis_ID\n1\n", "", tables[0]);
  EXPECT_EQ(activity_rows(in, in.tbl_Analysis_Receptors, 1), (std::vector<std::size_t>{0, 2, 4}));
  // The new table has 2 rows where 5 were indexed, so the lookup scans and finds only row 1.
  in.tbl_Analysis_Receptors = parse_csv("Analysis_ID,X\n5,a\n1,b\n", "r.csv");
  EXPECT_EQ(activity_rows(in, in.tbl_Analysis_Receptors, 1), (std::vector<std::size_t>{1}));
  // The saved analyses: every row of an id, in order.
  Inputs saved = make_inputs("Analysis_ID\n1\n1.5\n2\n1.5\n");
  // Every exact match comes back in table order; analysis_row returns row 2 for id 2 and throws
  // where analysis_rows is empty.
  EXPECT_EQ(analysis_rows(saved, 1.5), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(analysis_row(saved, 2).row(), 2u);
  EXPECT_TRUE(analysis_rows(saved, 3).empty());
  EXPECT_THROW(analysis_row(saved, 3), Error);
}

TEST(ReadInputs, ReadsTheExampleSetAndReportsMissingFiles) {
  Inputs in = read_inputs(test::example_inputs());
  EXPECT_EQ(in.tbl_Saved_Analyses.rows(), 3u);
  // The example's ids are 1, 1.1 and 2, so ids_are_integers is false.
  EXPECT_FALSE(in.ids_are_integers);
  EXPECT_EQ(in.analysis_ids, (std::vector<double>{1, 1.1, 2}));
  // The InUse column of the example is read as Boolean.
  EXPECT_EQ(in.tbl_Analysis_Activity_InUse.column("InUse").kind(), Kind::Boolean);

  test::TempDir d;
  try {
    // An empty directory fails, and the error names tbl_Analysis_Activity.csv.
    read_inputs(d.path());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("tbl_Analysis_Activity.csv"), std::string::npos);
  }
}

}  // namespace
}  // namespace duv
