// The air-model step: emission option choice, run order, refusals.
#include "run/run_air_models.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// Parses the CSV text under the file name name.csv, then sets the table's own name to name, so the
// result can be assigned to the Inputs member of that name.
Table table_of(const std::string& csv, const std::string& name) {
  Table t = parse_csv(csv, name + ".csv");
  t.set_name(name);
  return t;
}


// The bundled example: 1 (near field, option 1), 1.1 (two zones, user rate), 2 (article).
Inputs example(const fs::path& outputs, const std::string& extra_saved_line = "") {
  Inputs in = read_inputs(test::example_inputs());
  // An empty extra line keeps the example as read. Otherwise the whole saved-analyses table is
  // rebuilt with the line appended, and index_analysis_ids runs again so analysis_rows sees the
  // new row; the duplicate test checks that it finds 2.
  if (!extra_saved_line.empty()) {
    std::string text = test::read_file(test::example_inputs() / "tbl_Saved_Analyses.csv");
    in.tbl_Saved_Analyses = table_of(text + extra_saved_line, "tbl_Saved_Analyses");
    index_analysis_ids(in);
  }
  // Outputs go to the caller's directory, so each test can inspect that directory afterwards.
  in.outputs = outputs;
  return in;
}

// Writes through the column's own storage: integer columns take the value truncated by static_cast
// (3.0 becomes 3), and others take the double as it is.
void set_number(Table& t, const std::string& col, std::size_t row, double v) {
  Column& c = t.column(col);
  if (c.kind() == Kind::Integer)
    std::get<std::vector<std::int64_t>>(c.data)[row] = static_cast<std::int64_t>(v);
  else
    std::get<std::vector<double>>(c.data)[row] = v;
}

// Takes the first row that analysis_rows gives for the id; .at(0) throws std::out_of_range when
// there is none.
std::size_t row_of(const Inputs& in, double a_id) { return analysis_rows(in, a_id).at(0); }

// An opt_EM_R of 2 ("2" or "2.0") gives option 6 whatever the flags. Otherwise the true flags are
// read in the order DUV01→1, DUV02→2, DUV03→5, DUV08→4, DUV10→4, and the last true one wins, so
// TTTTT gives 4 and TFTFF gives 5. With no flag true and no user rate, an empty opt_EM_R included,
// the call throws an Error naming DUV01.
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
    // One saved analysis, id 5 with product 101, and one product row built from the flags; each
    // flag letter becomes a True or False cell in the header's column order.
    in.tbl_Saved_Analyses = table_of(
        std::string("Analysis_ID,Product_ID,opt_EM_R\n5,101,") + c.opt_EM_R + "\n",
        "tbl_Saved_Analyses");
    std::string prod = "Product_ID,DUV01,DUV02,DUV03,DUV08,DUV10\n101";
    for (const char* f = c.flags; *f; ++f) prod += *f == 'T' ? ",True" : ",False";
    in.tbl_Default_Product_Models_SVOC = table_of(prod + "\n", "tbl_Default_Product_Models_SVOC");
    index_analysis_ids(in);
    // An expected value of 0 means the call must throw; reaching ADD_FAILURE means it returned.
    if (c.expected == 0) {
      try {
        emission_option(in, 5);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("DUV01"), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(emission_option(in, 5), c.expected);
    }
  }
}

// Analysis 1.1 of root 1 runs the product zone model twice, chronic then acute, and prints one
// line for each in that order; the article side stays empty. The row counts follow the 0.5-minute
// step: the chronic All table spans 172800 rows (t = 0 … 86399.5) and its first day 2881 rows (t =
// 0 … 1440.0). The acute run covers one day of 2880 rows, so its All and Day1 tables are the same
// length.
TEST(RunAirModels, ProductRunsChronicThenAcute) {
  test::TempDir tmp;
  const fs::path out = tmp.path() / "Outputs";
  const Inputs in = example(out);
  testing::internal::CaptureStdout();
  const AirConc air = run_air_models(in, 1, 1.1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Product NFFF Analysis Complete  Chronic\nProduct NFFF Analysis Complete  Acute\n");
  ASSERT_TRUE(air.product.has_value());
  EXPECT_FALSE(air.article.has_value());
  EXPECT_EQ(air.product->air_chronic.All_Conc.rows(), 172800u);
  EXPECT_EQ(air.product->air_chronic.Day1_Conc.rows(), 2881u);
  EXPECT_EQ(air.product->air_acute.All_Conc.rows(), 2880u);
  EXPECT_EQ(air.product->air_acute.Day1_Conc.rows(), 2880u);

  // opt_EM_R 2: the user's 2.5 mg/min strictly after 8:00 for Duration_Acute 15 min,
  // in two zones (opt_DUV04 1).
  const Table& acute = air.product->air_acute.Day1_Conc;
  ASSERT_TRUE(acute.has("Zone1_Air_Phase_Conc_mg_m3"));
  // Row k is t = 0.5·k. Row 960 is t = 480.0 (zero), rows 961 to 989 are t = 480.5 to 494.5 (2.5),
  // and row 990 is t = 495.0 = 480 + 15 (zero again). So the rate holds only strictly between the
  // start and the start plus the duration.
  EXPECT_EQ(acute.dbl("EmRate_mg_min")[960], 0.0);
  EXPECT_EQ(acute.dbl("EmRate_mg_min")[961], 2.5);
  EXPECT_EQ(acute.dbl("EmRate_mg_min")[989], 2.5);
  EXPECT_EQ(acute.dbl("EmRate_mg_min")[990], 0.0);
  // Row 981 is t = 490.5, just past 480 + 10, the chronic duration.
  EXPECT_EQ(air.product->air_chronic.All_Conc.dbl("EmRate_mg_min")[981], 0.0);  // 10 min

  // The directory must hold exactly the six series files, three per run, named with id 1.1;
  // sorting keeps the check free of directory iteration order.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected = {
      "Time Series Concentrations_1stDay_Acute_Analysis_ID_1.1.txt",
      "Time Series Concentrations_1stDay_Chronic_Analysis_ID_1.1.txt",
      "Time Series Concentrations_All_Acute_Analysis_ID_1.1.txt",
      "Time Series Concentrations_All_Chronic_Analysis_ID_1.1.txt",
      "Time Series Concentrations_Hourly Averages_Acute_Analysis_ID_1.1.txt",
      "Time Series Concentrations_Hourly Averages_Chronic_Analysis_ID_1.1.txt"};
  EXPECT_EQ(names, expected);
}

// A copy of analysis 1.1's row is appended so the id matches two rows. The run must print the
// non-unique notice, throw an Error carrying the row count, and leave the directory empty.
TEST(RunAirModels, NonUniqueAnalysisIsRefused) {
  test::TempDir tmp;
  std::string dup;
  {
    std::string text = test::read_file(test::example_inputs() / "tbl_Saved_Analyses.csv");
    std::size_t at = text.find("\n1.1,");
    ASSERT_NE(at, std::string::npos);
    // The length, next newline minus at, keeps the copied line's trailing '\n': the substring
    // starts at at + 1 and ends at newline position p, and p − at characters reach p.
    dup = text.substr(at + 1, text.find('\n', at + 1) - at);
  }
  const Inputs in = example(tmp.path(), dup);
  ASSERT_EQ(analysis_rows(in, 1.1).size(), 2u);
  testing::internal::CaptureStdout();
  try {
    run_air_models(in, 1, 1.1);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("2 rows with Analysis_ID 1.1"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Non-unique analysis specified\n");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Each case breaks one parameter of an otherwise valid example analysis. The run must throw an
// Error naming that parameter, print nothing (neither completion line) and write no file, so every
// check of both runs comes before any output.
TEST(RunAirModels, AnyBadParameterLeavesNoFile) {
  struct Case {
    const char* what;
    double a_id;
    const char* col;
    double value;
    const char* in_message;
  };
  const Case cases[] = {
      // The chronic run alone would succeed: the acute run's check still
      // comes before the first file.
      {"acute duration zero", 1.0, "Duration_Acute", 0.0, "Duration_Acute"},
      {"no zone layout", 1.0, "opt_DUV04", 3.0, "opt_DUV04"},
      {"far field without volume", 1.0, "Vnf", 30.0, "far-field"},
      {"zone 2 without volume", 1.1, "Vol_Building", 30.0, "Vol_Building"},
      {"no emission option", 1.0, "opt_EM_R", 1.0, "DUV01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir tmp;
    Inputs in = example(tmp.path());
    set_number(in.tbl_Saved_Analyses, c.col, row_of(in, c.a_id), c.value);
    // The emission-option case also sets DUV01 to 0 in every product row, so that with opt_EM_R 1
    // no flag is left to choose an option.
    if (std::string(c.in_message) == "DUV01") {
      BoolVec& f = in.tbl_Default_Product_Models_SVOC.boolean("DUV01");
      for (auto& v : f) v = 0;
    }
    testing::internal::CaptureStdout();
    try {
      run_air_models(in, 1, c.a_id);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.in_message), std::string::npos) << e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

}  // namespace
}  // namespace duv
