// The probabilistic mode end to end: its flags, the same draws whatever the
// number of workers or the analyses run together, its files and sheets,
// and bad rows that stop their analysis only.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "app/command_line.hpp"
#include "formats/sha256.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The example inputs copied into `dir` with these distribution rows (the
// table's header included) and correlation rows ("": no table), without
// assessments: a batch of analysis 1 alone.
fs::path sampled_inputs(const fs::path& dir, const std::string& distributions,
                        const std::string& correlations = "") {
  const fs::path in = test::copy_example_inputs(dir);
  fs::remove(in / "tbl_Assessments.csv");
  fs::remove(in / "tbl_Reference_Values.csv");
  test::write_file(in / "tbl_Analysis_Distributions.csv", distributions);
  if (correlations.empty())
    fs::remove(in / "tbl_Analysis_Correlations.csv");
  else
    test::write_file(in / "tbl_Analysis_Correlations.csv", correlations);
  return in;
}

// Two probabilistic workbooks hold the same sheets and cells, all but the
// time the run took.
void expect_same_but_run_time(const fs::path& a, const fs::path& b) {
  const test::WorkbookReadBack wa = test::read_workbook(a);
  const test::WorkbookReadBack wb = test::read_workbook(b);
  ASSERT_TRUE(wa.ok && wb.ok);
  EXPECT_EQ(wa.sheets, wb.sheets);
  std::string time_cell;
  for (const auto& [cell, v] : wa.cells)
    if (cell.starts_with("Run!") && v == "s:Time_Seconds") time_cell = "Run!B" + cell.substr(5);
  ASSERT_FALSE(time_cell.empty());
  EXPECT_EQ(wa.cells.size(), wb.cells.size());
  for (const auto& [cell, v] : wa.cells)
    if (cell != time_cell) {
      const auto other = wb.cells.find(cell);
      EXPECT_TRUE(other != wb.cells.end() && other->second == v) << cell;
    }
}

CommandLine parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"duv_runner_multi", "--inputs", "in", "--outputs", "out"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data(), ProgramFacts{{}, 2, {}});
}

TEST(ProbabilisticCommandLine, FlagsAndTheirErrors) {
  const CommandLine plain = parse({"1"});
  ASSERT_TRUE(plain.run);
  EXPECT_EQ(plain.run->sampling.iterations, 0u);
  EXPECT_EQ(plain.run->sampling.seed, kDefaultSeed);
  EXPECT_EQ(plain.run->sampling.sampler, SamplerKind::LatinHypercube);

  const CommandLine set =
      parse({"--iterations", "5000", "--seed", "18446744073709551615", "--sampler", "mc", "1"});
  ASSERT_TRUE(set.run);
  EXPECT_EQ(set.run->sampling.iterations, 5000u);
  EXPECT_EQ(set.run->sampling.seed, 18446744073709551615ULL);
  EXPECT_EQ(set.run->sampling.sampler, SamplerKind::MonteCarlo);
  EXPECT_TRUE(set.errors.empty());

  // The Sobol mode draws plain random points, whatever the default sampler.
  const CommandLine sobol = parse({"--iterations", "64", "--sensitivity", "sobol", "1"});
  ASSERT_TRUE(sobol.run);
  EXPECT_TRUE(sobol.run->sampling.sobol);
  EXPECT_EQ(sobol.run->sampling.sampler, SamplerKind::MonteCarlo);
  EXPECT_TRUE(sobol.errors.empty());

  // The help names the default seed.
  EXPECT_TRUE(contains(parse({"--help"}).out, "(default " + std::to_string(kDefaultSeed) + ")"));

  const CommandLine ignored = parse({"--seed", "3", "1"});
  ASSERT_TRUE(ignored.run);
  EXPECT_EQ(ignored.errors, (std::vector<std::string>{
                                "duv_runner_multi: note: --seed is ignored without --iterations "
                                "(the run is deterministic)"}));

  const struct {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--iterations", "0", "1"}, "--iterations takes a whole number of at least 1, not '0'"},
      {{"--iterations", "1e4", "1"}, "not '1e4'"},
      {{"--iterations=-5", "1"}, "not '-5'"},
      {{"--iterations", "99999999999999999999999", "1"}, "is too large"},
      {{"--iterations", "9223372036854775809", "1"},
       "--iterations: '9223372036854775809' is too large; at most 1000000000000"},
      {{"--iterations", "9", "--seed", "-1", "1"}, "--seed takes a whole number from 0 to"},
      {{"--iterations", "9", "--seed", "18446744073709551616", "1"}, "not '18446744073709551616'"},
      {{"--iterations", "9", "--sampler", "sobol", "1"}, "--sampler takes mc or lhs, not 'sobol'"},
      {{"--iterations", "9", "--sensitivity", "spearman", "1"},
       "--sensitivity takes sobol, not 'spearman'"},
      {{"--iterations", "9", "--sensitivity", "sobol", "--sampler", "lhs", "1"},
       "--sampler lhs cannot go with --sensitivity sobol"},
      {{"--uncertainty-iterations", "20", "1"},
       "--uncertainty-iterations 20 needs --iterations V, the draws of the variable parameters"},
      {{"--iterations", "9", "--uncertainty-iterations", "20", "--sensitivity", "sobol", "1"},
       "--uncertainty-iterations cannot go with --sensitivity sobol"},
      {{"--iterations", "9", "--uncertainty-iterations", "0", "1"},
       "--uncertainty-iterations takes a whole number of at least 1, not '0'"},
      {{"--iterations", "1000000", "--uncertainty-iterations", "10000000", "1"},
       "too many evaluations; U V is at most 1000000000000"},
  };
  for (const auto& c : bad) {
    const CommandLine cl = parse(c.args);
    EXPECT_FALSE(cl.run) << c.message;
    EXPECT_EQ(cl.exit_code, 2);
    ASSERT_EQ(cl.errors.size(), 1u) << c.message;
    EXPECT_TRUE(contains(cl.errors[0], c.message)) << cl.errors[0];
  }
}

// The Sobol mode end to end: N (k + 2) evaluations in the iterations file,
// the same when split over two workers, a Sobol sheet beside the others, no
// assessment of its analyses (a design is no sample of people: a notice),
// and correlated parameters refused before any output of the analysis is
// written.
TEST(ProbabilisticRun, SobolModeEndToEnd) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  test::write_file(in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                   "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100\n"
                   "1,Saved_Analyses,FQcr,,uniform,52,260,,,,\n"
                   "1,Receptors,BW,8,lognormal,75,1.3,,,,\n"
                   "2,Receptors,BW,8,lognormal,75,1.3,,,,\n");
  test::write_file(in / "tbl_Analysis_Correlations.csv", "Analysis_ID,Parameter_A,Parameter_B,Spearman\n");
  const fs::path out = d.path() / "out";
  const test::RunResult r =
      test::run_duv({"--inputs", in.string(), "--outputs", out.string(), "--series", "none",
                     "--iterations", "40", "--sensitivity", "sobol", "--jobs", "1", "1,2"});
  EXPECT_TRUE(contains(r.out, "Probabilistic Analysis Complete for analysis:  1.0 (Sobol indices, "
                              "200 evaluations of 40 base rows, seed 271828)"))
      << r.out;
  const std::string evaluations = test::read_file(out / "DUV_Iterations_Analysis_ID_1.csv");
  EXPECT_EQ(test::lines_of(evaluations).size(), 201u);
  EXPECT_EQ(test::lines_of(test::read_file(out / "DUV_Iterations_Analysis_ID_2.csv")).size(), 121u);
  // Split in two blocks over two workers: the same evaluations.
  const fs::path split = d.path() / "split";
  (void)test::run_duv({"--inputs", in.string(), "--outputs", split.string(), "--series", "none",
                       "--iterations", "40", "--sensitivity", "sobol", "--jobs", "2", "--report",
                       "1"});
  EXPECT_EQ(test::read_file(split / "DUV_Iterations_Analysis_ID_1.csv"), evaluations);
  // The page pairs each tornado with the Sobol indices of the same dose.
  const std::string page = test::read_file(split / "DUV_Report_Analysis_ID_1.html");
  for (const char* part : {"id=\"tornado-0\"", "id=\"sobol-0\"", "id=\"sobol-1\"",
                           "Sobol indices: Total acute dose rate (ADR), ",
                           "first-order index S1 (alone)", "M_Acute, total index ST"})
    EXPECT_TRUE(contains(page, part)) << part;
  const test::WorkbookReadBack wb = test::read_workbook(out / "DUV_Probabilistic_Analysis_ID_1.xlsx");
  ASSERT_TRUE(wb.ok);
  EXPECT_EQ(wb.sheets,
            (std::vector<std::string>{"Percentiles", "Sobol", "Sensitivity", "Inputs", "Run"}));
  EXPECT_EQ(wb.cells.at("Sobol!A1"), "s:Parameter");
  EXPECT_EQ(wb.cells.at("Sobol!D1"), "s:S1");
  EXPECT_EQ(wb.cells.at("Sobol!G1"), "s:ST");
  EXPECT_EQ(wb.cells.at("Sobol!B2"), "s:Total_Acute_ADR");
  EXPECT_EQ(wb.cells.at("Sobol!C2"), "s:Adult");
  EXPECT_EQ(wb.cells.at("Run!B3"), "n:80.0");  // the percentiles' rows: A and B
  // Set up for printing, the indices shown with 4 significant digits, the
  // counts of the Run sheet as they are.
  const auto layouts = test::sheet_layouts(out / "DUV_Probabilistic_Analysis_ID_1.xlsx");
  ASSERT_EQ(layouts.size(), 5u);
  for (const test::SheetLayout& l : layouts)
    EXPECT_TRUE(l.header_frozen && l.landscape && l.one_page_wide && l.header_repeated);
  EXPECT_GT(layouts[1].shown_4_digits, 0u);
  EXPECT_GT(layouts[4].shown_general, 0u);
  // The assessment of analyses 1 and 2 cannot be formed from a design: a
  // notice, not a failure.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Assessment 1: not formed: analysis 1 ran with --sensitivity sobol"))
      << r.out;
  EXPECT_FALSE(fs::exists(out / "DUV_Assessment_ID_1.xlsx"));

  test::write_file(in / "tbl_Analysis_Correlations.csv",
                   "Analysis_ID,Parameter_A,Parameter_B,Spearman\n1,M_Acute,FQcr,0.5\n");
  const fs::path out2 = d.path() / "out2";
  const test::RunResult c =
      test::run_duv({"--inputs", in.string(), "--outputs", out2.string(), "--series", "none",
                     "--iterations", "16", "--sensitivity", "sobol", "1"});
  EXPECT_NE(c.exit_code, 0);
  EXPECT_TRUE(contains(c.err, "tbl_Analysis_Correlations line 2: M_Acute and FQcr are correlated, "
                              "but Sobol indices (--sensitivity sobol) assume independent inputs"))
      << c.err;
  EXPECT_FALSE(fs::exists(out2 / "DUV_Results_Analysis_ID_1.xlsx"));
}

// The indices of a dose that one parameter alone moves are 1, at a
// modest N (the uncentred first-order estimator read 1.55 at N = 100 and
// 11.5 at N = 2); a dose that parameter does not move has empty cells,
// not 0. The example's assessment 1 holds the analysis: the run tells it
// cannot be formed from a design, writes no assessment workbook, and
// succeeds.
TEST(ProbabilisticRun, SobolIndicesOfTheOnlySampledParameter) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  test::write_file(in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                   "1,Saved_Analyses,FQcr,,triangular,52,104,260,,,\n");
  fs::remove(in / "tbl_Analysis_Correlations.csv");
  const fs::path out = d.path() / "out";
  // An earlier run's assessment goes: it no longer holds for the member.
  fs::create_directories(out);
  test::write_file(out / "DUV_Assessment_ID_1.xlsx", "of an earlier run");
  const test::RunResult r =
      test::run_duv({"--inputs", in.string(), "--outputs", out.string(), "--series", "none",
                     "--iterations", "100", "--sensitivity", "sobol", "1"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Assessment 1: not formed: analysis 1 ran with --sensitivity sobol, "
                              "whose evaluations are the points of a design, not a sample of people"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "the earlier DUV_Assessment_ID_1.xlsx was removed")) << r.out;
  EXPECT_FALSE(contains(r.err, "Assessment 1")) << r.err;
  EXPECT_FALSE(fs::exists(out / "DUV_Assessment_ID_1.xlsx"));

  const test::WorkbookReadBack wb = test::read_workbook(out / "DUV_Probabilistic_Analysis_ID_1.xlsx");
  ASSERT_TRUE(wb.ok);
  const auto value = [&](const std::string& cell) {
    const auto it = wb.cells.find("Sobol!" + cell);
    return it == wb.cells.end() || it->second.rfind("n:", 0) != 0
               ? std::nan("")
               : std::strtod(it->second.c_str() + 2, nullptr);
  };
  std::size_t chronic = 0, acute = 0;
  for (std::size_t row = 2; wb.cells.count("Sobol!A" + std::to_string(row)); ++row) {
    const std::string n = std::to_string(row);
    const std::string result = wb.cells.at("Sobol!B" + n);
    if (result == "s:Total_Acute_ADR") {
      // FQcr moves no acute dose: no index, and no cell.
      for (const char* col : {"D", "E", "F", "G", "H", "I"})
        EXPECT_EQ(wb.cells.count(std::string("Sobol!") + col + n), 0u) << col << n;
      ++acute;
      continue;
    }
    ASSERT_EQ(result, "s:Total_Chronic_ADD");
    EXPECT_NEAR(value("D" + n), 1.0, 0.2) << "S1, row " << n;
    EXPECT_NEAR(value("G" + n), 1.0, 0.2) << "ST, row " << n;
    EXPECT_LE(value("E" + n), 1.0) << n;  // the intervals hold the exact value
    EXPECT_GE(value("F" + n), 1.0) << n;
    EXPECT_LE(value("H" + n), 1.0) << n;
    EXPECT_GE(value("I" + n), 1.0) << n;
    ++chronic;
  }
  EXPECT_EQ(acute, 7u);
  EXPECT_EQ(chronic, 8u);  // and Lifetime_LADD
}

// The iterations files are byte for byte the same with one worker or two,
// and for an analysis run alone or in a batch; another seed or sampler
// draws other values. The workbook reads back with its four sheets.
TEST(ProbabilisticRun, SameDrawsAtAnyScale) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  auto run = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs",
                                     (d.path() / name).string(), "--series", "none",
                                     "--iterations", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, "") << name;
    return r;
  };
  const test::RunResult one = run("one", {"--jobs", "1", "1,2"});
  run("two", {"--jobs", "2", "1,2"});
  run("alone", {"2"});
  run("seed", {"--seed", "7", "2"});
  run("mc", {"--sampler", "mc", "2"});
  EXPECT_TRUE(contains(one.out, "Probabilistic Analysis Complete for analysis:  1.0 (8 iterations, "
                                "lhs, seed 271828)\n"));
  EXPECT_TRUE(contains(one.out, "Analysis Complete for analysis:  1.1\n"));

  auto file = [&](const std::string& name, const char* id) {
    return test::read_file(d.path() / name / (std::string("DUV_Iterations_Analysis_ID_") + id + ".csv"));
  };
  for (const char* id : {"1", "2"}) {
    EXPECT_EQ(test::lines_of(file("one", id)).size(), 9u) << id;
    EXPECT_EQ(file("one", id), file("two", id)) << id;
  }
  EXPECT_EQ(file("one", "2"), file("alone", "2"));
  EXPECT_NE(file("one", "2"), file("seed", "2"));
  EXPECT_NE(file("one", "2"), file("mc", "2"));
  // Analysis 1.1 has no distribution rows: deterministic outputs only.
  EXPECT_TRUE(fs::exists(d.path() / "one" / "DUV_Results_Analysis_ID_1.1.xlsx"));
  EXPECT_FALSE(fs::exists(d.path() / "one" / "DUV_Iterations_Analysis_ID_1.1.csv"));
  EXPECT_TRUE(fs::exists(d.path() / "one" / "DUV_Results_Analysis_ID_2.xlsx"));

  const test::WorkbookReadBack wb =
      test::read_workbook(d.path() / "one" / "DUV_Probabilistic_Analysis_ID_2.xlsx");
  ASSERT_TRUE(wb.ok);
  EXPECT_EQ(wb.sheets,
            (std::vector<std::string>{"Percentiles", "Sensitivity", "Inputs", "Run"}));
  EXPECT_EQ(wb.cells.at("Percentiles!A1"), "s:Age_Group");
  EXPECT_EQ(wb.cells.at("Percentiles!B1"), "s:Table");
  EXPECT_EQ(wb.cells.at("Percentiles!D1"), "s:Unit");
  EXPECT_EQ(wb.cells.at("Percentiles!S1"), "s:Deterministic_Percentile_Rank");
  EXPECT_EQ(wb.cells.at("Percentiles!A2"), "s:Adult");
  EXPECT_EQ(wb.cells.at("Percentiles!C2"), "s:Inhalation_ADR");
  EXPECT_EQ(wb.cells.at("Percentiles!D2"), "s:mg/kg/day");
  // Every column has a width that fits it; no cell says "nan".
  EXPECT_TRUE(wb.widths.count("Percentiles!A"));
  EXPECT_TRUE(wb.widths.count("Percentiles!S"));
  for (const auto& [cell, v] : wb.cells) EXPECT_NE(v, "s:nan") << cell;
  EXPECT_EQ(wb.cells.at("Inputs!A2"), "s:C0_art");
  EXPECT_EQ(wb.cells.at("Inputs!D1"), "s:Unit");  // of the parameter, in ASCII
  EXPECT_EQ(wb.cells.at("Inputs!D2"), "s:mg/cm3");
  EXPECT_EQ(wb.cells.at("Inputs!G2"), "s:geometric mean 0.01, geometric standard deviation 2");
  EXPECT_EQ(wb.cells.at("Run!A2"), "s:Seed");
  // Counts and times are numbers.
  EXPECT_EQ(wb.cells.at("Run!A1"), "s:Item");
  EXPECT_EQ(wb.cells.at("Run!B2"), "n:271828.0");
  EXPECT_EQ(wb.cells.at("Run!B3"), "n:8.0");
  EXPECT_EQ(wb.cells.at("Run!A10"), "s:Time_Seconds");
  EXPECT_EQ(wb.cells.at("Run!B10").rfind("n:", 0), 0u);
  // Each table's digest is that of its file's bytes.
  for (const char* table : {"tbl_Analysis_Distributions.csv", "tbl_Saved_Analyses.csv",
                            "tbl_Analysis_Receptors.csv"}) {
    bool hashed = false;
    const std::string digest = sha256_hex(test::read_file(in / table));
    for (const auto& [cell, v] : wb.cells) hashed = hashed || v == "s:SHA-256 " + digest;
    EXPECT_TRUE(hashed) << table;
  }
}

// Two dimensions end to end: U V evaluations in the iterations file, the
// same when split over two workers (blocks of evaluations), an Uncertainty
// sheet, a band for each age group on the report page; and an analysis
// without rows of Kind uncertainty writes under --uncertainty-iterations
// what it writes without it.
TEST(ProbabilisticRun, TwoDimensionalEndToEnd) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  test::write_file(in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper,Kind\n"
                   "1,Saved_Analyses,WF,,uniform,0.02,0.2,,,,,uncertainty\n"
                   "1,Saved_Analyses,FQac,,uniform,0.5,2,,,,,\n"
                   "1,Receptors,BW,8,lognormal,70,1.4,,,,,variability\n"
                   "2,Receptors,BW,12,normal,19,3,,,10,30,\n");
  test::write_file(in / "tbl_Analysis_Correlations.csv", "Analysis_ID,Parameter_A,Parameter_B,Spearman\n");
  fs::remove(in / "tbl_Assessments.csv");  // analysis 2 in one loop pairs with no 1 in two
  auto run = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs",
                                     (d.path() / name).string(), "--series", "none",
                                     "--iterations", "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    const test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    return r;
  };
  const test::RunResult one =
      run("one", {"--uncertainty-iterations", "8", "--jobs", "1", "--report", "1,2"});
  EXPECT_TRUE(contains(one.out, "Probabilistic Analysis Complete for analysis:  1.0 (8 uncertainty "
                                "draws x 30 iterations, lhs, seed 271828)"))
      << one.out;
  run("two", {"--uncertainty-iterations", "8", "--jobs", "2", "1"});  // two blocks of 120
  run("plain", {"2"});

  const auto file = [&](const std::string& dir, const std::string& name) {
    return test::read_file(d.path() / dir / name);
  };
  const std::string evaluations = file("one", "DUV_Iterations_Analysis_ID_1.csv");
  const std::vector<std::string> lines = test::lines_of(evaluations);
  ASSERT_EQ(lines.size(), 241u);
  EXPECT_EQ(lines[0].rfind("Iteration,Uncertainty_Draw,Variability_Draw,WF,FQac,BW[Adult],", 0), 0u);
  EXPECT_EQ(lines[31].rfind("31,2,1,", 0), 0u);
  EXPECT_EQ(evaluations, file("two", "DUV_Iterations_Analysis_ID_1.csv"));

  const test::WorkbookReadBack wb = test::read_workbook(d.path() / "one" / "DUV_Probabilistic_Analysis_ID_1.xlsx");
  ASSERT_TRUE(wb.ok);
  EXPECT_EQ(wb.sheets, (std::vector<std::string>{"Percentiles", "Uncertainty", "Sensitivity",
                                                 "Inputs", "Run"}));
  EXPECT_EQ(wb.cells.at("Uncertainty!D1"), "s:Variability_Statistic");
  EXPECT_EQ(wb.cells.at("Uncertainty!F1"), "s:Range90_Low");
  EXPECT_EQ(wb.cells.at("Uncertainty!G1"), "s:Range90_High");
  const std::string page = file("one", "DUV_Report_Analysis_ID_1.html");
  for (const char* part : {"id=\"band-0\"", "Uncertainty of the distribution: Total acute dose rate (ADR), Adult",
                           "median over the uncertainty draws", "8 draws of the uncertain parameters",
                           "lower bound of the 90 % range", "1st and 8th smallest"})
    EXPECT_TRUE(contains(page, part)) << part;
  // Eight outer draws cannot give a range that holds 90 % on average: said
  // on stderr, in the Run sheet and under the band, for analysis 1 only.
  const std::string narrow =
      "warning: with 8 outer draws the 90 % range of the uncertainty distribution is narrower "
      "than its name: the smallest to the largest of 8 values holds on average 77.8 % of it";
  EXPECT_TRUE(contains(one.err, "Analysis 1.0: " + narrow)) << one.err;
  EXPECT_FALSE(contains(one.err, "Analysis 2.0: warning")) << one.err;
  bool in_run_sheet = false;
  for (const auto& [cell, v] : wb.cells)
    in_run_sheet = in_run_sheet || (cell.starts_with("Run!B") && contains(v, narrow.substr(9)));
  EXPECT_TRUE(in_run_sheet);
  EXPECT_TRUE(contains(page, "Note: with 8 outer draws"));

  // Analysis 2 has variable parameters only: one loop, as without the option.
  EXPECT_EQ(file("one", "DUV_Iterations_Analysis_ID_2.csv"), file("plain", "DUV_Iterations_Analysis_ID_2.csv"));
  EXPECT_TRUE(contains(one.out, "Probabilistic Analysis Complete for analysis:  2.0 (30 iterations"));
  const test::WorkbookReadBack a = test::read_workbook(d.path() / "one" / "DUV_Probabilistic_Analysis_ID_2.xlsx");
  const test::WorkbookReadBack b = test::read_workbook(d.path() / "plain" / "DUV_Probabilistic_Analysis_ID_2.xlsx");
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.sheets, b.sheets);
  for (const auto& [cell, v] : a.cells)
    if (cell != "Run!B10") {  // all but the run's time
      EXPECT_EQ(b.cells.at(cell), v) << cell;
    }
  EXPECT_EQ(a.cells.size(), b.cells.size());
}

// With several workers the iterations of one analysis are split into
// blocks run side by side: the iterations file and the workbook are those
// of one worker (only the run's time differs), for the Latin hypercube with
// a correlation (strata and ranks over all the iterations) and for plain
// Monte Carlo; the blocks' files are gone afterwards.
TEST(ProbabilisticRun, BlocksOfOneAnalysisGiveTheOutputsOfOneWorker) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  test::write_file(in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                   "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100\n"
                   "1,Saved_Analyses,M_Chronic,,lognormal,8,1.8,,,1,60\n"
                   "1,Saved_Analyses,FQcr,,triangular,52,104,260,,,\n"
                   "1,Receptors,BW,8,normal,80,15,,,45,150\n"
                   "1,Receptors,Inhal_During,9,uniform,0.8,1.4,,,,\n"
                   "2,Receptors,BW,12,normal,19,3,,,10,30\n");
  test::write_file(in / "tbl_Analysis_Correlations.csv",
                   "Analysis_ID,Parameter_A,Parameter_B,Spearman\n1,M_Acute,M_Chronic,0.7\n");
  auto run = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs",
                                     (d.path() / name).string(), "--series", "none",
                                     "--iterations", "301"};
    args.insert(args.end(), extra.begin(), extra.end());
    const test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
  };
  run("one", {"--jobs", "1", "1,2"});
  run("three", {"--jobs", "3", "1,2"});  // three blocks of each analysis
  run("one_mc", {"--jobs", "1", "--sampler", "mc", "1"});
  run("two_mc", {"--jobs", "2", "--sampler", "mc", "1"});
  for (const auto& [a, b, id] : {std::tuple{"one", "three", "1"}, std::tuple{"one", "three", "2"},
                                 std::tuple{"one_mc", "two_mc", "1"}}) {
    SCOPED_TRACE(std::string(b) + ", analysis " + id);
    const std::string name = std::string("DUV_Iterations_Analysis_ID_") + id + ".csv";
    const std::string file = test::read_file(d.path() / a / name);
    EXPECT_EQ(test::lines_of(file).size(), 302u);
    EXPECT_EQ(file, test::read_file(d.path() / b / name));
    const std::string book = std::string("DUV_Probabilistic_Analysis_ID_") + id + ".xlsx";
    test::WorkbookReadBack wa = test::read_workbook(d.path() / a / book);
    test::WorkbookReadBack wb = test::read_workbook(d.path() / b / book);
    ASSERT_TRUE(wa.ok && wb.ok);
    EXPECT_EQ(wa.sheets, wb.sheets);
    std::size_t differ = 0;
    for (const auto& [cell, v] : wa.cells) {
      const auto other = wb.cells.find(cell);
      if (other != wb.cells.end() && other->second == v) continue;
      ++differ;
      EXPECT_EQ(cell, "Run!B10") << "only the run's time may differ";
    }
    EXPECT_LE(differ, 1u);
    EXPECT_EQ(wa.cells.size(), wb.cells.size());
  }
  for (const char* name : {"three", "two_mc"})
    for (const fs::directory_entry& e : fs::directory_iterator(d.path() / name))
      EXPECT_FALSE(e.path().filename().string().starts_with(".DUV_Blocks")) << e.path();
}

// With more shards than probabilistic analyses, each shard runs a block of
// the analysis' iterations into DUV_Blocks and --finish merges them: the
// outputs are those of one process. A resumed shard trusts its block as it
// trusts an analysis; --finish refuses a missing block or one of other
// tables, saying which, and leaves the others for the shard to complete.
TEST(ProbabilisticRun, ShardsShareOneAnalysisAndFinishMergesIt) {
  test::TempDir d;
  const fs::path in = sampled_inputs(
      d.path(),
      "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
      "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100\n"
      "1,Saved_Analyses,M_Chronic,,lognormal,8,1.8,,,1,60\n"
      "1,Receptors,BW,8,normal,80,15,,,45,150\n",
      "Analysis_ID,Parameter_A,Parameter_B,Spearman\n1,M_Acute,M_Chronic,0.7\n");
  const fs::path one = d.path() / "one", shared = d.path() / "shared";
  const std::vector<std::string> common = {"--inputs", in.string(), "--series", "none",
                                           "--iterations", "301", "--jobs", "1"};
  auto run = [&](const fs::path& out, std::vector<std::string> extra) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--outputs", out.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    return test::run_duv(args);
  };
  auto shard = [&](int i, bool resume) {
    std::vector<std::string> extra = {"--shard-index", std::to_string(i), "--shard-count", "3",
                                      "--manifest", (d.path() / "m_%i.csv").string()};
    if (resume) extra.push_back("--resume");
    extra.push_back("1");
    const test::RunResult r = run(shared, extra);
    EXPECT_EQ(r.exit_code, 0) << "shard " << i << ": " << r.err;
    return r;
  };
  auto finish = [&] {
    return test::run_duv({"--finish", "--inputs", in.string(), "--outputs", shared.string()});
  };
  ASSERT_EQ(run(one, {"1"}).exit_code, 0);
  // Units: blocks 1, 2, 3 of analysis 1, then 1.1; shard 0 runs block 1 and 1.1.
  EXPECT_TRUE(contains(shard(0, false).out, "1 of 2 analyses and 1 block of iterations"));
  for (int i : {1, 2}) shard(i, false);
  const fs::path blocks = shared / "DUV_Blocks";
  EXPECT_FALSE(fs::exists(shared / "DUV_Iterations_Analysis_ID_1.csv"));
  EXPECT_TRUE(contains(test::read_file(d.path() / "m_2.csv"),
                       "1,product,done,"));
  EXPECT_TRUE(contains(test::read_file(d.path() / "m_2.csv"),
                       "block 3 of 3 (iterations 202 to 301 of 301); --finish merges the blocks"));
  const fs::path block2 = blocks / "DUV_Block_Analysis_ID_1_2_of_3.bin";
  const auto written = fs::last_write_time(block2);
  EXPECT_TRUE(contains(shard(1, true).out,
                       "Resume: 1 of 1 analyses and blocks complete and skipped, 0 to run"));
  EXPECT_EQ(fs::last_write_time(block2), written);

  // A block gone, then blocks of other tables: nothing merged, each said.
  fs::remove(blocks / "DUV_Block_Analysis_ID_1_3_of_3.bin");
  test::RunResult f = finish();
  EXPECT_EQ(f.exit_code, 1);
  EXPECT_TRUE(contains(f.err, "Analysis 1: its iterations were split into 3 blocks, and block 3 "
                              "is missing from"))
      << f.err;
  EXPECT_FALSE(fs::exists(shared / "DUV_Iterations_Analysis_ID_1.csv"));
  const std::string correlations = test::read_file(in / "tbl_Analysis_Correlations.csv");
  test::write_file(in / "tbl_Analysis_Correlations.csv", correlations + "\n");
  f = finish();
  EXPECT_EQ(f.exit_code, 1);
  EXPECT_TRUE(contains(f.err, "blocks 1, 2 and 3 are computed from other tables or options than "
                              "the current ones in"))
      << f.err;
  test::write_file(in / "tbl_Analysis_Correlations.csv", correlations);
  // Blocks of another version of the program are not taken either.
  const fs::path record = blocks / "DUV_Records" / "Analysis_ID_1_Block_1_of_3.txt";
  const std::string recorded = test::read_file(record);
  const std::size_t v = recorded.find("\nversion\t") + 9;
  test::write_file(record, recorded.substr(0, v) + "0.0.0-other" +
                               recorded.substr(recorded.find('\n', v)));
  f = finish();
  EXPECT_EQ(f.exit_code, 1);
  EXPECT_TRUE(contains(f.err, "were written by another version of the program")) << f.err;
  test::write_file(record, recorded);

  // The shard again completes what is missing; then the merge.
  EXPECT_TRUE(contains(shard(2, true).out, "0 of 1 analyses and blocks complete and skipped, 1 "
                                           "to run"));
  f = finish();
  ASSERT_EQ(f.exit_code, 0) << f.err;
  EXPECT_TRUE(contains(f.out, "Probabilistic Analysis Complete for analysis:  1.0 (301 iterations"));
  EXPECT_FALSE(fs::exists(blocks));
  EXPECT_EQ(test::read_workbook(one / "DUV_Results_Analysis_ID_1.xlsx").cells,
            test::read_workbook(shared / "DUV_Results_Analysis_ID_1.xlsx").cells);
  EXPECT_EQ(test::read_file(one / "DUV_Iterations_Analysis_ID_1.csv"),
            test::read_file(shared / "DUV_Iterations_Analysis_ID_1.csv"));
  expect_same_but_run_time(one / "DUV_Probabilistic_Analysis_ID_1.xlsx",
                           shared / "DUV_Probabilistic_Analysis_ID_1.xlsx");
  // Merged, the analysis is complete: a resumed shard skips its block.
  EXPECT_TRUE(contains(shard(1, true).out, "1 of 1 analyses and blocks complete and skipped"));
  EXPECT_FALSE(fs::exists(blocks));
  // A one-process resume trusts what the merge wrote.
  EXPECT_TRUE(contains(run(shared, {"--resume", "1"}).out,
                       "Resume: 2 of 2 analyses complete and skipped"));
}

// --finish merges blocks by their bytes and their batch: a block changed
// with its size kept (a byte flipped, zeros where a crash left them, two
// blocks swapped) is refused naming it and the remedy; of two complete
// splits only the newest batch's is merged and the older goes with a note;
// blocks older than the outputs there are removed, never merged over them.
TEST(ProbabilisticRun, FinishMergesOnlyTheNewestBatchsUnchangedBlocks) {
  test::TempDir d;
  const fs::path in = sampled_inputs(
      d.path(),
      "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
      "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100\n"
      "1,Receptors,BW,8,normal,80,15,,,45,150\n");
  const fs::path one = d.path() / "one", shared = d.path() / "shared";
  const fs::path blocks = shared / "DUV_Blocks";
  const std::string its = "DUV_Iterations_Analysis_ID_1.csv";
  auto run = [&](const fs::path& out, const std::string& seed, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs", out.string(),
                                     "--series", "none", "--iterations", "300", "--jobs", "1",
                                     "--seed", seed};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("1");
    const test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  auto shards = [&](const std::string& seed, int count) {
    for (int i = 0; i < count; ++i)
      run(shared, seed, {"--shard-index", std::to_string(i), "--shard-count", std::to_string(count)});
  };
  auto finish = [&] {
    return test::run_duv({"--finish", "--inputs", in.string(), "--outputs", shared.string()});
  };
  run(one, "2", {});
  const std::string seed2 = test::read_file(one / its);

  // Blocks of a batch never finished, then a run of the same analysis whose
  // outputs are newer: the blocks go, the outputs stay.
  shards("1", 3);
  run(shared, "2", {});
  test::RunResult f = finish();
  EXPECT_EQ(f.exit_code, 0) << f.err;
  EXPECT_TRUE(contains(f.err, "Analysis 1: note: the blocks of its iterations in")) << f.err;
  EXPECT_TRUE(contains(f.err, "are older than its outputs there")) << f.err;
  EXPECT_FALSE(fs::exists(blocks));
  EXPECT_EQ(test::read_file(shared / its), seed2);

  // Two complete splits: the older (3 blocks, seed 1), then the newer (2
  // blocks, seed 2).
  shards("1", 3);
  shards("2", 2);
  const fs::path b1 = blocks / "DUV_Block_Analysis_ID_1_1_of_2.bin";
  const fs::path b2 = blocks / "DUV_Block_Analysis_ID_1_2_of_2.bin";
  const std::string v1 = test::read_file(b1), v2 = test::read_file(b2);
  ASSERT_EQ(v1.size(), v2.size());
  std::string flipped = v1;
  flipped[flipped.size() / 2] ^= 0x01;
  const struct {
    const char* what;
    std::string first, second;
    const char* said;
  } damaged[] = {
      {"a byte flipped", flipped, v2, "block 1 is changed since it was written (damaged or "
                                      "replaced) in"},
      {"zeros in its place", v1, std::string(v2.size(), '\0'),
       "block 2 is changed since it was written"},
      {"the two swapped", v2, v1, "blocks 1 and 2 are changed since they were written"},
  };
  for (const auto& c : damaged) {
    test::write_file(b1, c.first);
    test::write_file(b2, c.second);
    f = finish();
    EXPECT_EQ(f.exit_code, 1) << c.what;
    EXPECT_TRUE(contains(f.err, c.said)) << c.what << ": " << f.err;
    EXPECT_TRUE(contains(f.err, "run the shards of the batch again with --resume")) << c.what;
    EXPECT_FALSE(fs::exists(shared / "DUV_Records" / "Analysis_ID_1.txt")) << c.what;
  }
  EXPECT_FALSE(fs::exists(blocks / "DUV_Block_Analysis_ID_1_1_of_3.bin"))
      << "the older split goes at the first --finish";
  test::write_file(b1, v1);
  test::write_file(b2, v2);
  // Stopped while it merges (its worker held still so that the stop comes
  // first): exit status 130 as a stopped run, the blocks kept for the next.
  {
    test::Background stopped({DUV_BINARY, "--finish", "--inputs", in.string(), "--outputs",
                              shared.string()});
    const std::vector<long> workers = stopped.children(1);
    ASSERT_EQ(workers.size(), 1u);
    ::kill(static_cast<pid_t>(workers[0]), SIGSTOP);
    ::kill(static_cast<pid_t>(stopped.pid()), SIGINT);
    ASSERT_TRUE(stopped.finish());
    EXPECT_EQ(stopped.result.exit_code, 130) << stopped.result.err;
    EXPECT_TRUE(fs::exists(b1) && fs::exists(b2));
  }
  f = finish();
  ASSERT_EQ(f.exit_code, 0) << f.err;
  EXPECT_FALSE(fs::exists(blocks));
  EXPECT_EQ(test::read_file(shared / its), seed2);
}

// The Sobol mode's design shared by two shards: the merge takes the mode
// from the blocks' records and writes the workbook of one process.
TEST(ProbabilisticRun, ShardsShareASobolDesign) {
  test::TempDir d;
  const fs::path in =
      sampled_inputs(d.path(),
                     "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                     "1,Saved_Analyses,FQcr,,triangular,52,104,260,,,\n"
                     "1,Receptors,BW,8,normal,80,15,,,45,150\n");
  const std::vector<std::string> common = {"--inputs", in.string(), "--series", "none",
                                           "--iterations", "64", "--sensitivity", "sobol",
                                           "--jobs", "1"};
  auto run = [&](const fs::path& out, std::vector<std::string> extra) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--outputs", out.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    const test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  };
  run(d.path() / "one", {"1"});
  for (const char* i : {"0", "1"})
    run(d.path() / "shared", {"--shard-index", i, "--shard-count", "2", "1"});
  const test::RunResult f =
      test::run_duv({"--finish", "--inputs", in.string(), "--outputs", (d.path() / "shared").string()});
  ASSERT_EQ(f.exit_code, 0) << f.err;
  EXPECT_TRUE(contains(f.out, "(Sobol indices, 256 evaluations of 64 base rows"));
  const std::string book = "DUV_Probabilistic_Analysis_ID_1.xlsx";
  expect_same_but_run_time(d.path() / "one" / book, d.path() / "shared" / book);
}

// A two-dimensional run's evaluations split over shards as iterations are:
// their blocks hold evaluations u V + v, the records name the outer draws,
// and --finish merges them into what one process writes.
TEST(ProbabilisticRun, ShardsShareATwoDimensionalRun) {
  test::TempDir d;
  const fs::path in = sampled_inputs(
      d.path(),
      "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper,Kind\n"
      "1,Saved_Analyses,WF,,uniform,0.02,0.2,,,,,uncertainty\n"
      "1,Receptors,BW,8,normal,80,15,,,45,150,\n");
  const std::vector<std::string> common = {"--inputs", in.string(), "--series", "none",
                                           "--iterations", "30", "--uncertainty-iterations", "8",
                                           "--jobs", "1"};
  auto run = [&](const fs::path& out, std::vector<std::string> extra) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--outputs", out.string()});
    args.insert(args.end(), extra.begin(), extra.end());
    const test::RunResult r = test::run_duv(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r;
  };
  run(d.path() / "one", {"1"});
  for (const char* i : {"0", "1"})
    run(d.path() / "shared", {"--shard-index", i, "--shard-count", "2", "1"});
  EXPECT_TRUE(fs::exists(d.path() / "shared" / "DUV_Blocks"));
  const test::RunResult f =
      test::run_duv({"--finish", "--inputs", in.string(), "--outputs", (d.path() / "shared").string()});
  ASSERT_EQ(f.exit_code, 0) << f.err;
  EXPECT_TRUE(contains(f.out, "(8 uncertainty draws x 30 iterations, lhs")) << f.out;
  const std::string its = "DUV_Iterations_Analysis_ID_1.csv";
  EXPECT_EQ(test::read_file(d.path() / "one" / its), test::read_file(d.path() / "shared" / its));
  const std::string book = "DUV_Probabilistic_Analysis_ID_1.xlsx";
  expect_same_but_run_time(d.path() / "one" / book, d.path() / "shared" / book);
}

// A resumed run in the probabilistic mode skips an analysis only when its
// iterations file and probabilistic workbook are there too, computed from
// the same distributions and correlations tables.
TEST(ProbabilisticRun, ResumeExpectsTheProbabilisticFiles) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const fs::path out = d.path() / "Outputs";
  auto run = [&] {
    test::RunResult r = test::run_duv({"--inputs", in.string(), "--outputs", out.string(),
                                       "--series", "none", "--iterations", "3", "--resume", "2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  const std::string skipped = "Resume: 1 of 1 analyses complete and skipped, 0 to run\n";
  EXPECT_FALSE(contains(run(), skipped));
  EXPECT_TRUE(contains(run(), skipped));
  fs::remove(out / "DUV_Probabilistic_Analysis_ID_2.xlsx");
  EXPECT_FALSE(contains(run(), skipped));
  EXPECT_TRUE(fs::exists(out / "DUV_Probabilistic_Analysis_ID_2.xlsx"));
  // The optional tables' bytes count, their times do not.
  fs::last_write_time(in / "tbl_Analysis_Correlations.csv",
                      fs::last_write_time(out / "DUV_Probabilistic_Analysis_ID_2.xlsx") +
                          std::chrono::seconds(5));
  EXPECT_TRUE(contains(run(), skipped));
  test::write_file(in / "tbl_Analysis_Correlations.csv",
                   test::read_file(in / "tbl_Analysis_Correlations.csv") + "\n");
  EXPECT_FALSE(contains(run(), skipped));
}

// A bad row stops its analysis before anything is written, the others go
// on; a table without a needed column stops the run; without --iterations
// neither table is read.
TEST(ProbabilisticRun, BadRowsStopTheirAnalysisOnly) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const fs::path out = d.path() / "Outputs";
  const std::vector<std::string> base = {"--inputs", in.string(), "--outputs", out.string(),
                                         "--series", "none"};
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), extra.begin(), extra.end());
    return test::run_duv(args);
  };
  test::write_file(in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                   "2,Saved_Analyses,C0_art,,lognormal,0.01,2,,,,\n"
                   "2,Saved_Analyses,Q_z12,,lognormal,25,0.5,,,,\n"
                   "one,Saved_Analyses,WF,,point,1,,,,,\n"
                   "1.1,Saved_Analyses,WF,,uniform,0.05,0.15,,,,\n");
  fs::remove(in / "tbl_Analysis_Correlations.csv");
  test::RunResult r = run({"--iterations", "3", "1,2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(contains(r.err, "duv_runner_multi: note: tbl_Analysis_Distributions line 4, column "
                              "Analysis_ID: 'one' is not an analysis id; the row belongs to no "
                              "analysis and is skipped\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "Analysis 2.0: tbl_Analysis_Distributions line 3: geometric standard "
                              "deviation (P2) must be at least 1, got 0.5"))
      << r.err;
  EXPECT_FALSE(fs::exists(out / "DUV_Results_Analysis_ID_2.xlsx"));
  EXPECT_TRUE(fs::exists(out / "DUV_Results_Analysis_ID_1.xlsx"));
  EXPECT_TRUE(fs::exists(out / "DUV_Iterations_Analysis_ID_1.1.csv"));
  EXPECT_FALSE(fs::exists(out / "DUV_Iterations_Analysis_ID_1.csv"));

  test::write_file(in / "tbl_Analysis_Correlations.csv", "Analysis_ID,Parameter_A,Spearman\n");
  fs::remove_all(out);
  r = run({"--iterations", "3", "2"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(contains(r.err, "tbl_Analysis_Correlations: missing column 'Parameter_B'")) << r.err;
  EXPECT_FALSE(fs::exists(out));

  r = run({"2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(out / "DUV_Results_Analysis_ID_2.xlsx"));
}

// Rows that change nothing are named once each on stderr, and the run goes
// on: rows of analyses that do not exist (in either table), and a sampled
// parameter that no model of its analysis reads (the near-field volume of
// the two-zone layout, a dermal term with the dermal route off).
TEST(ProbabilisticRun, RowsThatChangeNothingAreNamed) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const fs::path out = d.path() / "Outputs";
  test::write_file(in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                   "1.1,Saved_Analyses,Vnf,,uniform,1,2,,,,\n"
                   "3,Saved_Analyses,WF,,uniform,0,1,,,,\n"
                   "1.1,Saved_Analyses,WF,,uniform,0.04,0.06,,,,\n"
                   "2.5,Saved_Analyses,WF,,uniform,0,1,,,,\n"
                   "7,Receptors,BW,8,point,70,,,,,\n"
                   "2,Saved_Analyses,Q_z12,,lognormal,25,1.5,,,5,100\n");
  test::write_file(in / "tbl_Analysis_Correlations.csv",
                   "Analysis_ID,Parameter_A,Parameter_B,Spearman\n7,M_Acute,M_Chronic,0.5\n");
  // The example's assessment of 1 and 2 would refuse 1 (no iterations here)
  // beside 2: not what this test is about.
  fs::remove(in / "tbl_Assessments.csv");
  fs::remove(in / "tbl_Reference_Values.csv");
  const test::RunResult r =
      test::run_duv({"--inputs", in.string(), "--outputs", out.string(), "--series", "none",
                     "--iterations", "3", "--jobs", "2", "1,2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> expected = {
      "duv_runner_multi: warning: tbl_Analysis_Distributions line 3: analysis 3 has no row in "
      "tbl_Saved_Analyses; the row is ignored",
      "duv_runner_multi: warning: tbl_Analysis_Distributions line 5: analysis 2.5 has no row in "
      "tbl_Saved_Analyses; the row is ignored",
      "duv_runner_multi: warning: tbl_Analysis_Distributions line 6: analysis 7 has no row in "
      "tbl_Saved_Analyses; the row is ignored",
      "duv_runner_multi: warning: tbl_Analysis_Correlations line 2: analysis 7 has no row in "
      "tbl_Saved_Analyses; the row is ignored",
      "Analysis 1.1: warning: tbl_Analysis_Distributions line 2: Vnf is sampled, but no model of "
      "this analysis reads it; its draws change no result"};
  std::vector<std::string> lines = test::lines_of(r.err);
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected) << r.err;
  EXPECT_TRUE(fs::exists(out / "DUV_Iterations_Analysis_ID_1.1.csv"));
}

// The iterations file is streamed to a temporary as the iterations finish
// and renamed into place once complete: byte for byte what the run's
// values give; an analysis whose iteration fails leaves neither file nor
// temporary; a run too large for the machine's memory is refused before
// anything is written (exit status 2).
TEST(ProbabilisticRun, IterationsFileIsStreamedAndCommittedWhole) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  const fs::path out = d.path() / "Outputs";
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs", out.string(),
                                     "--series", "none"};
    args.insert(args.end(), extra.begin(), extra.end());
    return test::run_duv(args);
  };
  auto names = [&] {
    std::vector<std::string> n;
    if (fs::exists(out))
      for (const auto& e : fs::directory_iterator(out)) n.push_back(e.path().filename().string());
    return n;
  };

  test::RunResult r = run({"--iterations", "1000000000", "--jobs", "2", "1,2"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_TRUE(contains(r.err, "duv_runner_multi: --iterations 1000000000: the run would hold "
                              "about "))
      << r.err;
  EXPECT_TRUE(contains(r.err, " bytes per iteration)")) << r.err;
  EXPECT_TRUE(names().empty());

  // Every iteration of analysis 1 gives a dose that is not a number.
  test::write_file(in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
                   "1,Saved_Analyses,M_Acute,,point,1e308,,,,,\n"
                   "1,Saved_Analyses,FQac,,point,1e308,,,,,\n"
                   "2,Saved_Analyses,Q_z12,,lognormal,25,1.5,,,5,100\n");
  fs::remove(in / "tbl_Analysis_Correlations.csv");
  r = run({"--iterations", "6", "1,2"});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(contains(r.err, "Analysis 1.0: iteration 1 of 6 failed")) << r.err;
  for (const std::string& n : names()) {
    EXPECT_NE(n[0], '.') << n;
    EXPECT_FALSE(contains(n, "Iterations_Analysis_ID_1.csv")) << n;
  }
  const std::string streamed = test::read_file(out / "DUV_Iterations_Analysis_ID_2.csv");
  const std::vector<std::string> lines = test::lines_of(streamed);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(lines[0].starts_with("Iteration,Q_z12,Inhalation_ADR[Adult],")) << lines[0];
  EXPECT_TRUE(lines[6].starts_with("6,")) << lines[6];
}

}  // namespace
}  // namespace duv
