// One analysis evaluated: the air models' run order and files, refusals,
// parameter overrides, and evaluation without any output.
#include "run/evaluate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

Table table_of(const std::string& csv, const std::string& name) {
  Table t = parse_csv(csv, name + ".csv");
  t.set_name(name);
  return t;
}


// The bundled example: 1 (near field, option 1), 1.1 (two zones, user rate), 2 (article).
Inputs example(const fs::path& outputs, const std::string& extra_saved_line = "") {
  Inputs in = read_inputs(test::example_inputs());
  if (!extra_saved_line.empty()) {
    std::string text = test::read_file(test::example_inputs() / "tbl_Saved_Analyses.csv");
    in.tbl_Saved_Analyses = table_of(text + extra_saved_line, "tbl_Saved_Analyses");
    index_analysis_ids(in);
  }
  in.outputs = outputs;
  return in;
}

TEST(Evaluate, ProductRunsChronicThenAcute) {
  test::TempDir tmp;
  const fs::path out = tmp.path() / "Outputs";
  const Inputs in = example(out);
  testing::internal::CaptureStdout();
  const Evaluation ev = evaluate(resolve_analysis(in, 1, 1.1), &out);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Product NFFF Analysis Complete  Chronic\nProduct NFFF Analysis Complete  Acute\n");
  EXPECT_EQ(ev.res_dict.keys().front(), "P_INH_1_2");

  // opt_EM_R 2: the user's 2.5 mg/min strictly after 8:00 for Duration_Acute 15 min,
  // in two zones (opt_DUV04 1). Rows of the files: header, then minute k / 2.
  auto em_rate = [&](const char* file, std::size_t k) {
    const std::vector<std::string> lines = test::lines_of(test::read_file(out / file));
    const std::string& line = lines.at(k + 1);
    const std::size_t a = line.find(',') + 1;
    return line.substr(a, line.find(',', a) - a);
  };
  const char* acute = "Time Series Concentrations_1stDay_Acute_Analysis_ID_1.1.txt";
  EXPECT_EQ(test::lines_of(test::read_file(out / acute)).size(), 2881u);
  EXPECT_EQ(em_rate(acute, 960), "0");
  EXPECT_EQ(em_rate(acute, 961), "2.5");
  EXPECT_EQ(em_rate(acute, 989), "2.5");
  EXPECT_EQ(em_rate(acute, 990), "0.0");
  const char* chronic = "Time Series Concentrations_1stDay_Chronic_Analysis_ID_1.1.txt";
  EXPECT_EQ(test::lines_of(test::read_file(out / chronic)).size(), 2882u);
  EXPECT_EQ(em_rate(chronic, 981), "0.0");  // 10 min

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

TEST(Evaluate, NonUniqueAnalysisIsRefused) {
  test::TempDir tmp;
  std::string dup;
  {
    std::string text = test::read_file(test::example_inputs() / "tbl_Saved_Analyses.csv");
    std::size_t at = text.find("\n1.1,");
    ASSERT_NE(at, std::string::npos);
    dup = text.substr(at + 1, text.find('\n', at + 1) - at);
  }
  const Inputs in = example(tmp.path(), dup);
  ASSERT_EQ(analysis_rows(in, 1.1).size(), 2u);
  testing::internal::CaptureStdout();
  try {
    evaluate(resolve_analysis(in, 1, 1.1), &tmp.path());
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("2 rows with Analysis_ID 1.1"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Non-unique analysis specified\n");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(Evaluate, AnyBadParameterLeavesNoFile) {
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
    if (std::string(c.in_message) == "DUV01") {
      BoolVec& f = in.tbl_Default_Product_Models_SVOC.boolean("DUV01");
      for (auto& v : f) v = 0;
    }
    Analysis an = resolve_analysis(in, 1, c.a_id);
    an.set_param(c.col, c.value);
    testing::internal::CaptureStdout();
    try {
      evaluate(an, &tmp.path());
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.in_message), std::string::npos) << e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

// Without an output folder nothing is written or printed, and the results
// are those of the run with files.
TEST(Evaluate, InMemoryGivesTheSameResultsWithoutAnyOutput) {
  test::TempDir tmp;
  const Inputs in = example(tmp.path() / "Outputs");
  for (double a_id : {1.0, 2.0}) {
    const Analysis an = resolve_analysis(in, 1, a_id);
    testing::internal::CaptureStdout();
    const Evaluation quiet = evaluate(an, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(tmp.path() / "Outputs"));
    const fs::path out = tmp.path() / "Outputs";
    testing::internal::CaptureStdout();
    const Evaluation loud = evaluate(an, &out);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(quiet.results.cover.cols, loud.results.cover.cols) << a_id;
    EXPECT_EQ(quiet.results.all_models.cols, loud.results.all_models.cols) << a_id;
    ASSERT_TRUE(quiet.results.twa.has_value());
    EXPECT_EQ(quiet.results.twa->chronic.cols, loud.results.twa->chronic.cols) << a_id;
    fs::remove_all(out);
  }
}

// An override set on the resolved analysis reaches the models: an analysis
// parameter (the acute use frequency scales the acute inhalation dose; the
// mass reaches the air model) and a receptor parameter (the adult's body
// weight divides only the adult's doses).
TEST(Evaluate, OverridesReachTheDose) {
  const Inputs in = example("");
  const Analysis base = resolve_analysis(in, 1, 1.0);
  const Evaluation before = evaluate(base, nullptr);
  const AgeGroupValues& dose0 = before.res_dict.find("P_INH_1_2")->at("acute_dose/mg_kg_day");

  Analysis fq = base;
  fq.set_param("FQac", 2 * base.row().num("FQac"));
  const Evaluation more_often = evaluate(fq, nullptr);
  const AgeGroupValues& dose_fq =
      more_often.res_dict.find("P_INH_1_2")->at("acute_dose/mg_kg_day");
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) EXPECT_DOUBLE_EQ(dose_fq[g], 2 * dose0[g]);

  Analysis bw = base;
  bw.set_receptor_param(0, "BW", 2 * base.exp_fac.BW[0]);
  EXPECT_EQ(bw.exp_fac.BW[0], 2 * base.exp_fac.BW[0]);
  const Evaluation heavier = evaluate(bw, nullptr);
  const AgeGroupValues& dose_bw = heavier.res_dict.find("P_INH_1_2")->at("acute_dose/mg_kg_day");
  EXPECT_DOUBLE_EQ(dose_bw[0], dose0[0] / 2);
  for (std::size_t g = 1; g < kAgeGroupCount; ++g) EXPECT_EQ(dose_bw[g], dose0[g]);
  EXPECT_NE(heavier.results.cover.cols, before.results.cover.cols);

  Analysis mass = base;
  mass.set_param("M_Acute", 2 * base.row().num("M_Acute"));
  const Evaluation more_mass = evaluate(mass, nullptr);
  const AgeGroupValues& dose_m = more_mass.res_dict.find("P_INH_1_2")->at("acute_conc");
  const AgeGroupValues& conc0 = before.res_dict.find("P_INH_1_2")->at("acute_conc");
  EXPECT_NEAR(dose_m[0], 2 * conc0[0], 1e-4 * conc0[0]);

  // A column that does not exist, or an age group that does not, is an error.
  Analysis off = base;
  EXPECT_THROW(off.set_param("No_Such_Column", 1.0), Error);
  EXPECT_THROW(off.set_receptor_param(7, "BW", 1.0), Error);
}

}  // namespace
}  // namespace duv
