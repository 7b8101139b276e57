// --check end to end: a copy of the example inputs with faults put in, every
// problem listed with its table, line and column, the summary line and the
// exit status; no model runs and the outputs folder is never made.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;
using test::CsvText;
using test::Fixture;

struct Case {
  const char* name;
  std::function<void(Fixture&)> fault;
  std::string ids;
  int exit_code;
  std::vector<std::string> lines;  // each the start of a whole line of stdout
  std::string summary;             // the last line of stdout (for exit 0 and 1)
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

void set_receptor(Fixture& f, const char* root, const char* receptor, const char* col,
                  const char* value) {
  f.edit("tbl_Analysis_Receptors", [=](CsvText& t) {
    for (auto& r : t.rows)
      if (r[0] == root && r[t.col("Receptor_ID")] == receptor) r[t.col(col)] = value;
  });
}

const Case kCases[] = {
    {"ExampleIsClean", [](Fixture&) {}, "--all", 0, {},
     "check: 3 analyses, 0 with problems, 0 warnings"},
    // Four faults of analysis 1 at once: two cells of its row, one of its
    // root's receptor rows (shared with 1.1), one distribution row.
    {"EveryProblemOfOneAnalysis",
     [](Fixture& f) {
       f.edit("tbl_Saved_Analyses", [](CsvText& t) {
         t.set("1", "WF", "-0.05");
         t.set("1", "M_Acute", "lots");
       });
       set_receptor(f, "1", "10", "SABW_body", "-0.03");
       f.edit("tbl_Analysis_Distributions", [](CsvText& t) {
         for (auto& r : t.rows)
           if (r[0] == "1" && r[2] == "M_Chronic")
             r = {"1", "Saved_Analyses", "M_Chronic", "", "normal", "8", "10", "", "", "", "", ""};
       });
     },
     "1,2", 1,
     {"Analysis 1.0: tbl_Saved_Analyses line 2, column M_Acute: 'lots' is not a number",
      "Analysis 1.0: tbl_Saved_Analyses line 2, column WF: the weight fraction must lie "
      "between 0 and 1, got -0.05",
      "Analysis 1.0: tbl_Analysis_Receptors line 5, column SABW_body: SABW_body of age group "
      "Youth1 cannot be negative, got -0.03",
      "Analysis 1.0: tbl_Analysis_Distributions line 3:",
      "Analysis 1.1: tbl_Analysis_Receptors line 5, column SABW_body:"},
     "check: 3 analyses, 2 with problems (5 problems), 0 warnings"},
    // The faults resolution meets only past a bad cell: a switch, the
    // activity hours (the root's, so the variant's too).
    {"FaultsBehindABadCell",
     [](Fixture& f) {
       f.edit("tbl_Saved_Analyses", [](CsvText& t) {
         t.set("1", "FQac", "-2");
         t.set("1", "opt_DUV13", "maybe");
       });
       f.edit("tbl_Analysis_Activity", [](CsvText& t) { t.rows[4][t.col("Hour")] = "50"; });
     },
     "1", 1,
     {"Analysis 1.0: tbl_Saved_Analyses line 2, column FQac: the acute frequency of use cannot "
      "be negative, got -2",
      "Analysis 1.0: tbl_Saved_Analyses line 2, column opt_DUV13: 'maybe' is not a number",
      "Analysis 1.0: tbl_Analysis_Activity line 6, column Hour: '50' where hour 5 is due",
      "Analysis 1.1: tbl_Analysis_Activity line 6, column Hour: '50' where hour 5 is due"},
     "check: 2 analyses, 2 with problems (4 problems), 0 warnings"},
    // Activity hours out of order stop resolution; the distribution rows
    // behind them are checked all the same.
    {"DistributionRowBehindBadHours",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Activity_InUse", [](CsvText& t) {
         for (auto& r : t.rows)
           if (r[0] == "2" && r[t.col("Hour")] == "3") r[t.col("Hour")] = "4";
       });
       f.edit("tbl_Analysis_Distributions", [](CsvText& t) {
         for (auto& r : t.rows)
           if (r[0] == "2" && r[2] == "Vol_Zone1") r[t.col("Distribution")] = "zipf";
       });
     },
     "2", 1,
     {"Analysis 2.0: tbl_Analysis_Activity_InUse line ",
      "Analysis 2.0: tbl_Analysis_Distributions line 11:"},
     "check: 1 analysis, 1 with problems (2 problems), 0 warnings"},
    // The Kind column: a word other than the two, and a correlation of an
    // uncertain parameter with a variable one (line 10: Q_z12 with
    // Vol_Zone1).
    {"KindFaults",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Distributions", [](CsvText& t) {
         for (auto& r : t.rows) {
           if (r[0] == "2" && r[2] == "Q_z12") r[t.col("Kind")] = "uncertainty";
           if (r[0] == "1" && r[2] == "FQcr") r[t.col("Kind")] = "epistemic";
         }
       });
     },
     "1,2", 1,
     {"Analysis 1.0: tbl_Analysis_Distributions line 4: Kind 'epistemic' is neither variability",
      "Analysis 2.0: tbl_Analysis_Correlations line 3: correlates Q_z12 (Kind uncertainty, line "
      "10) with Vol_Zone1 (Kind variability, line 11): a correlation joins parameters of one "
      "kind only"},
     "check: 3 analyses, 2 with problems (2 problems), 0 warnings"},
    {"IdWithoutRow", [](Fixture&) {}, "2,9", 1, {"Analysis 9.0: no row in tbl_Saved_Analyses"},
     "check: 2 analyses, 1 with problems (1 problem), 0 warnings"},
    {"RepeatedParameterAndBadCorrelation",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Distributions", [](CsvText& t) {
         t.rows.push_back({"2", "Saved_Analyses", "Q_z12", "", "uniform", "1", "2", "", "", "", "", ""});
       });
     },
     "2", 1, {"Analysis 2.0: tbl_Analysis_Distributions line "},
     "check: 1 analysis, 1 with problems (1 problem), 0 warnings"},
    // Warnings leave the status at 0.
    {"WarningsOnly",
     [](Fixture& f) {
       set_receptor(f, "2", "8", "BW", "");
       f.edit("tbl_Analysis_Distributions", [](CsvText& t) {
         t.rows.push_back({"77", "Saved_Analyses", "WF", "", "uniform", "0", "1", "", "", "", "", ""});
       });
     },
     "2", 0,
     {"Analysis 2.0: warning: tbl_Analysis_Receptors line 11, column BW: empty cell read as a "
      "number",
      "warning: tbl_Analysis_Distributions line "},
     "check: 1 analysis, 0 with problems, 2 warnings"},
    // Sampled parameters that no model of the analysis reads, known from the
    // schema without running a model: the two-zone variant has no near
    // field; the product reads no article parameter. A warning each.
    {"SampledButUnread",
     [](Fixture& f) {
       f.edit("tbl_Analysis_Distributions", [](CsvText& t) {
         t.rows.push_back({"1.1", "Saved_Analyses", "Vnf", "", "uniform", "0.5", "2", "", "", "", "", ""});
         t.rows.push_back({"1", "Saved_Analyses", "C0_art", "", "uniform", "0", "1", "", "", "", "", ""});
         t.rows.push_back({"1", "Saved_Analyses", "Vnf", "", "uniform", "0.5", "2", "", "", "", "", ""});
       });
     },
     "1", 0,
     {"Analysis 1.0: warning: tbl_Analysis_Distributions line 17: C0_art is sampled, but no "
      "model of this analysis reads it; its draws change no result",
      "Analysis 1.1: warning: tbl_Analysis_Distributions line 16: Vnf is sampled, but no model "
      "of this analysis reads it; its draws change no result"},
     "check: 2 analyses, 0 with problems, 2 warnings"},
    // Slips of unit and of timing are warnings, in the analysis' lines, and
    // leave the status at 0.
    {"SlipsAreWarnings",
     [](Fixture& f) {
       f.edit("tbl_Saved_Analyses", [](CsvText& t) {
         t.set("1", "Start_Time", "14");
         t.set("1", "FQcr", "2");
       });
     },
     "1", 0,
     {"Analysis 1.0: warning: tbl_Saved_Analyses line 2, column FQcr: the chronic frequency of "
      "use is 2 per year, outside its typical range 4 to 2000 per year; likely uses per week",
      "Analysis 1.0: warning: tbl_Saved_Analyses line 2, column Start_Time: the emission (hour "
      "14, 15 min) falls in none of the in-use hours 9, 20"},
     "check: 2 analyses, 0 with problems, 2 warnings"},
    {"BadAssessmentRow",
     [](Fixture& f) {
       f.edit("tbl_Reference_Values", [](CsvText& t) { t.rows[0][t.col("Kind")] = "XYZ"; });
     },
     "1", 1, {"Assessment 1: tbl_Reference_Values line 2, column Kind:"},
     "check: 2 analyses, 0 with problems, 1 problem of the assessments, 0 warnings"},
    // A table that cannot be used: nothing is checked.
    {"MissingKeyColumn",
     [](Fixture& f) { f.edit("tbl_Analysis_Receptors", [](CsvText& t) { t.drop_col("Receptor_ID"); }); },
     "1", 2, {}, ""},
    {"DistributionsWithoutP1",
     [](Fixture& f) { f.edit("tbl_Analysis_Distributions", [](CsvText& t) { t.drop_col("P1"); }); },
     "1", 2, {}, ""},
    {"AssessmentsWithoutAColumn",
     [](Fixture& f) { f.edit("tbl_Assessments", [](CsvText& t) { t.drop_col("Assessment_Name"); }); },
     "1", 2, {}, ""},
    {"ReferenceValuesWithoutAColumn",
     [](Fixture& f) { f.edit("tbl_Reference_Values", [](CsvText& t) { t.drop_col("Kind"); }); },
     "1", 2, {}, ""},
    {"MissingTable",
     [](Fixture& f) { fs::remove(f.in / "tbl_Analysis_Activity.csv"); }, "1", 2, {}, ""},
};

class Check : public ::testing::TestWithParam<Case> {};

TEST_P(Check, ListsEveryProblemAndTellsByItsStatus) {
  const Case& c = GetParam();
  Fixture fx;
  c.fault(fx);
  const test::RunResult r = fx.run(c.ids, {"--check"});
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  const std::vector<std::string> lines = test::lines_of(r.out);
  for (const std::string& want : c.lines) {
    std::size_t found = 0;
    for (const std::string& l : lines) found += l.rfind(want, 0) == 0;
    EXPECT_EQ(found, 1u) << "'" << want << "' in\n" << r.out;
  }
  if (c.exit_code == 2) {
    EXPECT_NE(r.err.find("duv_runner_multi: "), std::string::npos) << r.err;
  } else {
    ASSERT_FALSE(lines.empty()) << r.err;
    EXPECT_EQ(lines.back(), c.summary) << r.out;
    // Nothing else is listed: one line per problem or warning, the summary.
    EXPECT_EQ(lines.size(), c.lines.size() + 1) << r.out;
  }
  EXPECT_FALSE(fs::exists(fx.out)) << "the outputs folder was made";
}

INSTANTIATE_TEST_SUITE_P(Inputs, Check, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reference input sets beside the project hold no slip: --check --all
// finds neither a problem nor a warning in them.
TEST(CheckReferenceSets, AreQuiet) {
  const fs::path root = fs::path(DUV_SOURCE_DIR).parent_path() / "shared" / "reference";
  if (!fs::exists(root)) GTEST_SKIP() << "no reference sets at " << root;
  for (const char* set : {"example", "decay"}) {
    test::TempDir out;
    const test::RunResult r = test::run_duv(
        {"--inputs", (root / set / "Inputs").string(), "--outputs", (out.path() / "o").string(),
         "--check", "--all"});
    EXPECT_EQ(r.exit_code, 0) << set << "\n" << r.out << r.err;
    const std::vector<std::string> lines = test::lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u) << set << "\n" << r.out;
    EXPECT_NE(lines[0].find("0 with problems, 0 warnings"), std::string::npos) << lines[0];
  }
}

// A run says the same warnings on stderr, once each, before its workers
// start, and runs the analysis as entered.
TEST(RunWarnings, SlipIsSaidOnceAndTheAnalysisRuns) {
  Fixture fx;
  fx.edit("tbl_Saved_Analyses", [](CsvText& t) { t.set("1", "Start_Time", "14"); });
  const test::RunResult r = fx.run("1", {"--series", "none", "--jobs", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string want =
      "Analysis 1.0: warning: tbl_Saved_Analyses line 2, column Start_Time: the emission (hour "
      "14, 15 min) falls in none of the in-use hours 9, 20";
  std::size_t found = 0;
  for (const std::string& l : test::lines_of(r.err)) found += l.rfind(want, 0) == 0;
  EXPECT_EQ(found, 1u) << r.err;
  EXPECT_TRUE(fx.files().count("DUV_Results_Analysis_ID_1.xlsx")) << r.err;
}

// --check with a flag of a run that writes is a bad command line.
TEST(CheckCommandLine, RefusesFlagsOfARun) {
  Fixture fx;
  for (const std::vector<std::string>& extra :
       std::vector<std::vector<std::string>>{{"--check", "--list"},
                                             {"--check", "--report"},
                                             {"--check", "--resume"},
                                             {"--check", "--manifest", "m.csv"},
                                             {"--check", "--shard-count", "2", "--shard-index", "0"}}) {
    const test::RunResult r = fx.run("1", extra);
    EXPECT_EQ(r.exit_code, 2) << extra[1] << "\n" << r.err;
    EXPECT_NE(r.err.find("--check"), std::string::npos) << r.err;
  }
  const test::RunResult finish = test::run_duv({"--check", "--finish", "--inputs", fx.in.string()});
  EXPECT_EQ(finish.exit_code, 2) << finish.err;
  const test::RunResult no_ids = test::run_duv({"--check", "--inputs", fx.in.string()});
  EXPECT_EQ(no_ids.exit_code, 2) << no_ids.err;
  EXPECT_FALSE(fs::exists(fx.out));
}

}  // namespace
}  // namespace duv
