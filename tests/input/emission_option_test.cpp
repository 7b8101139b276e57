// Emission option of the product air model from the product's flags.
#include <gtest/gtest.h>

#include <string>

#include "input/read_models.hpp"
#include "formats/csv.hpp"

namespace duv {
namespace {

// parse_csv gets the file name with its ".csv" extension, and set_name then gives the table its
// bare name.
Table table_of(const std::string& csv, const std::string& name) {
  Table t = parse_csv(csv, name + ".csv");
  t.set_name(name);
  return t;
}

// From the cases: DUV01 alone gives 1, DUV02 gives 2, DUV03 gives 5, DUV08 or DUV10 gives 4, and
// of several true flags the later column decides (TFTFF gives 5). An opt_EM_R of 2, also written
// 2.0, gives 6 whatever the flags are. An empty opt_EM_R acts like 1, so FTTFF with "" still gives
// 5.
TEST(EmissionOption, FlagsInOrderThenUserRate) {
  struct Case {
    const char* flags;  // DUV01, DUV02, DUV03, DUV08, DUV10
    const char* opt_EM_R;
    int expected;  // 0: no option (error)
  };
  const Case cases[] = {
      {"TFFFF", "1", 1}, {"FTFFF", "1", 2}, {"FFTFF", "1", 5}, {"FFFTF", "1", 4},
      {"FFFFT", "1", 4}, {"FTFTF", "1", 4},  // DUV02 and DUV08: the later one wins
      {"TFTFF", "1", 5}, {"FTTFF", "", 5},   {"TTTTT", "1", 4},
      {"FTFTF", "2", 6}, {"FFFFF", "2", 6},  {"TFFFF", "2.0", 6},
      {"FFFFF", "1", 0}, {"FFFFF", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " opt_EM_R '" << c.opt_EM_R << "'");
    Inputs in;
    in.tbl_Saved_Analyses = table_of(
        std::string("Analysis_ID,Product_ID,opt_EM_R\n5,101,") + c.opt_EM_R + "\n",
        "tbl_Saved_Analyses");
    std::string prod = "Product_ID,DUV01,DUV02,DUV03,DUV08,DUV10\n101";
    // Each flag letter becomes one True or False cell, in the column order of the header above.
    for (const char* f = c.flags; *f; ++f) prod += *f == 'T' ? ",True" : ",False";
    in.tbl_Default_Product_Models_SVOC = table_of(prod + "\n", "tbl_Default_Product_Models_SVOC");
    // Indexes the analysis ids once both tables are set, before analysis_row and product_row look
    // up id 5.
    index_analysis_ids(in);
    if (c.expected == 0) {
      try {
        emission_option(analysis_row(in, 5), product_row(in, 5));
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        // With no flag true and no user rate, the error must name DUV01.
        EXPECT_NE(std::string(e.what()).find("DUV01"), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(emission_option(analysis_row(in, 5), product_row(in, 5)), c.expected);
    }
  }
}

}  // namespace
}  // namespace duv
