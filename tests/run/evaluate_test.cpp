// One analysis evaluated: the air models' run order and files, refusals,
// parameter overrides, and evaluation without any output.
#include "run/evaluate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/csv.hpp"
#include "core/number_text.hpp"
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
Inputs example(const std::string& extra_saved_line = "") {
  Inputs in = read_inputs(test::example_inputs());
  if (!extra_saved_line.empty()) {
    std::string text = test::read_file(test::example_inputs() / "tbl_Saved_Analyses.csv");
    in.tbl_Saved_Analyses = table_of(text + extra_saved_line, "tbl_Saved_Analyses");
    index_analysis_ids(in);
  }
  return in;
}

TEST(Evaluate, ProductRunsChronicThenAcute) {
  test::TempDir tmp;
  const fs::path out = tmp.path() / "Outputs";
  const Inputs in = example();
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
  const Inputs in = example(dup);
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
    Inputs in = example();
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
  const Inputs in = example();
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
  const Inputs in = example();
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

namespace duv {
namespace {
namespace fs = std::filesystem;

// ---- repeated evaluations that rerun only what changed ----

namespace reuse {

struct Param {
  bool receptor;
  std::size_t group;
  const char* column;
  double a, b;  // the two values it takes besides its own
};

// Receptor values only, dose-level values only, the air models' and
// articles' inputs, and some of each.
const struct {
  const char* name;
  std::vector<Param> params;
} kCases[] = {
    {"receptors",
     {{true, 1, "BW", 60, 95},
      {true, 4, "Inhal_After", 0.3, 0.8},
      {true, 1, "Inhal_During", 0.5, 1.5},
      {true, 6, "SABW_body", 0.04, 0.06},
      {true, 3, "Dust_Ing", 5, 80}}},
    {"dose level",
     {{false, 0, "FQac", 0.5, 3},
      {false, 0, "FQcr", 20, 300},
      {false, 0, "Frabsac", 0.1, 0.9},
      {false, 0, "FQ_art", 0.5, 2}}},
    {"air models",
     {{false, 0, "M_Acute", 5, 20},
      {false, 0, "AER_Zone1", 0.3, 1.2},
      {false, 0, "Vol_Zone1", 20, 45},
      {false, 0, "C0_art", 0.005, 0.02},
      {false, 0, "Q_z12", 10, 60}}},
    {"mixed",
     {{true, 1, "BW", 60, 95},
      {false, 0, "FQcr", 20, 300},
      {false, 0, "M_Chronic", 4, 16},
      {false, 0, "AER_Zone1", 0.3, 1.2},
      {false, 0, "C0_art", 0.005, 0.02}}},
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

void expect_identical(const Evaluation& got, const Evaluation& want) {
  ASSERT_EQ(got.res_dict.keys(), want.res_dict.keys());
  for (std::size_t e = 0; e < want.res_dict.entries.size(); ++e) {
    const Record& g = got.res_dict.entries[e].second;
    const Record& w = want.res_dict.entries[e].second;
    ASSERT_EQ(g.leaves.size(), w.leaves.size());
    for (std::size_t l = 0; l < w.leaves.size(); ++l) {
      EXPECT_EQ(g.leaves[l].first, w.leaves[l].first);
      EXPECT_EQ(std::memcmp(g.leaves[l].second.data(), w.leaves[l].second.data(),
                            sizeof(AgeGroupValues)),
                0)
          << want.res_dict.entries[e].first << " " << w.leaves[l].first;
    }
  }
  for (const auto& [g, w] : {std::pair{&got.results.cover, &want.results.cover},
                             std::pair{&got.results.all_models, &want.results.all_models}}) {
    EXPECT_EQ(g->col_names, w->col_names);
    EXPECT_EQ(g->row_labels, w->row_labels);
    ASSERT_EQ(g->cols.size(), w->cols.size());
    for (std::size_t c = 0; c < w->cols.size(); ++c)
      EXPECT_TRUE(same_bits(g->cols[c], w->cols[c])) << w->col_names[c];
  }
}

// Eight evaluations of every analysis of `in` under each case: each
// parameter at its own value or one of two others, with the base case and
// a repeat of the previous values among them; each compared, to the bit,
// with a full evaluation. Returns the stages reused in all.
std::size_t check_all(const Inputs& in) {
  std::size_t reused_all = 0;
  for (const auto& c : kCases) {
    for (double id : in.analysis_ids) {
      SCOPED_TRACE(std::string(c.name) + ", analysis " + id_text(id));
      const Analysis an = resolve_analysis(in, static_cast<std::int64_t>(std::trunc(id)), id);
      std::vector<VaryingCell> cells;
      std::vector<double> base_values;
      for (const Param& p : c.params) {
        cells.push_back({p.receptor, p.group, p.column});
        const Table& t = p.receptor ? an.receptors : an.saved;
        base_values.push_back(t.number(p.column, p.receptor ? p.group : 0));
      }
      Reevaluation reeval(an, cells);
      expect_identical(reeval.base(), evaluate_doses(an));
      std::uint64_t state = 0x9e3779b97f4a7c15ULL;
      std::vector<double> values = base_values;
      for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("evaluation " + std::to_string(i));
        if (i == 5) {
          values = base_values;
        } else if (i != 3) {  // 3 repeats 2
          for (std::size_t j = 0; j < values.size(); ++j) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const unsigned pick = static_cast<unsigned>(state >> 33) % 3;
            values[j] = pick == 0 ? base_values[j] : pick == 1 ? c.params[j].a : c.params[j].b;
          }
        }
        Analysis work = an;
        for (std::size_t j = 0; j < values.size(); ++j) {
          if (cells[j].receptor)
            work.set_receptor_param(cells[j].age_group, cells[j].column, values[j]);
          else
            work.set_param(cells[j].column, values[j]);
        }
        std::string want_error, got_error;
        Evaluation want, got;
        try {
          want = evaluate_doses(work);
        } catch (const Error& e) {
          want_error = e.what();
        }
        try {
          got = reeval.evaluate(work, values);
        } catch (const Error& e) {
          got_error = e.what();
        }
        EXPECT_EQ(got_error, want_error);
        if (want_error.empty()) {
          expect_identical(got, want);
        }
      }
      reused_all += reeval.reused();
      if (std::string(c.name) == "receptors" && an.models.P_INH1) {
        // Both air runs and the exposure summaries every time, at least.
        EXPECT_GE(reeval.reused(), 3u * 8);
      }
    }
  }
  return reused_all;
}

}  // namespace reuse

TEST(Reevaluation, ReusedStagesGiveTheFullEvaluationsResultsExactly) {
  const Inputs in = read_inputs(test::example_inputs());
  EXPECT_GT(reuse::check_all(in), 0u);
}

TEST(Reevaluation, ExactOnAGeneratedBatch) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "Inputs";
  const test::RunResult r =
      test::run_program({"/usr/bin/python3", std::string(DUV_SOURCE_DIR) + "/bench/make_batch.py",
                         "4", dir.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Inputs in = read_inputs(dir);
  ASSERT_EQ(in.analysis_ids.size(), 4u);
  EXPECT_GT(reuse::check_all(in), 0u);
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The dose models traced for an explanation are the same computation as
// the plain ones: every model switched on, of a product and of an article,
// every value of every record to the bit, and a trace for each model that
// ran with its doses among its steps.
TEST(Evaluate, TracedModelsComputeTheSameBits) {
  const Inputs in = example();
  for (const double id : {1.0, 1.1, 2.0}) {
    SCOPED_TRACE(id);
    Analysis an = resolve_analysis(in, static_cast<std::int64_t>(id), id);
    an.models = Models{true, true, true, true, true, true, true, true,
                       true, true, true, true, true, true, true};
    const Evaluation plain = evaluate_doses(an);
    const Evaluation traced = evaluate_traced(an);
    EXPECT_TRUE(plain.traces.empty());
    const std::vector<std::string> keys = plain.res_dict.keys();
    EXPECT_EQ(keys.size(), 7u);
    ASSERT_EQ(traced.traces.size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      EXPECT_EQ(traced.traces[k].key, keys[k]);
      const Record& a = *plain.res_dict.find(keys[k]);
      const Record& b = *traced.res_dict.find(keys[k]);
      ASSERT_EQ(a.leaves.size(), b.leaves.size()) << keys[k];
      for (std::size_t l = 0; l < a.leaves.size(); ++l)
        for (std::size_t g = 0; g < kAgeGroupCount; ++g)
          EXPECT_TRUE(same_bits(a.leaves[l].second[g], b.leaves[l].second[g]))
              << keys[k] << " " << a.leaves[l].first << " " << kAgeGroups[g];
      // The acute dose of each age group is the value of its step "ADR".
      const AgeGroupValues* acute = a.find("acute_dose");
      if (!acute) acute = a.find("acute_dose/mg_kg_day");
      if (!acute) acute = a.find("acute_dose/Total_ADR");
      ASSERT_NE(acute, nullptr) << keys[k];
      for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
        bool found = false;
        for (const TraceStep& s : traced.traces[k].trace.steps)
          found = found || (s.name == "ADR" && s.group == static_cast<int>(g) &&
                            same_bits(s.value, (*acute)[g]));
        EXPECT_TRUE(found) << keys[k] << " " << kAgeGroups[g];
      }
    }
    for (std::size_t c = 0; c < plain.results.cover.cols.size(); ++c)
      for (std::size_t r = 0; r < plain.results.cover.cols[c].size(); ++r)
        EXPECT_TRUE(same_bits(plain.results.cover.cols[c][r], traced.results.cover.cols[c][r]));
  }
}

}  // namespace
}  // namespace duv
