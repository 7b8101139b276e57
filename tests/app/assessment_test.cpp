// Assessments end to end: the workbook's aggregate is the sum of its
// members' cover sheets; a sharded batch followed by --finish writes what
// one process writes; a member that failed or is missing, and a bad row of
// the tables, fail their assessment only and say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "results/post_processing.hpp"
#include "core/number_text.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;
using test::CsvText;

constexpr const char* kMembers =
    "Assessment_ID,Assessment_Name,Analysis_ID\n"
    "7,Cleaner and flooring,1\n"
    "7,Cleaner and flooring,2\n"
    "8,Two-zone cleaner and flooring,1.1\n"
    "8,Two-zone cleaner and flooring,2\n";
constexpr const char* kRefs =
    "Assessment_ID,Route,Duration,Receptor_ID,Kind,Value,Target,Source\n"
    "7,Inhalation,Acute,,RfD,0.01,,test\n"
    "7,Dermal,Acute,,RfD,0.02,,test\n"
    "7,Total,Chronic,,POD,5,100,test\n"
    "7,Total,Lifetime,,CSF,0.5,,test\n"
    "8,Total,Acute,8,RfD,0.03,,test\n";

fs::path inputs_with_assessments(const fs::path& dir, const std::string& refs = kRefs) {
  const fs::path in = test::copy_example_inputs(dir);
  test::write_file(in / "tbl_Assessments.csv", kMembers);
  test::write_file(in / "tbl_Reference_Values.csv", refs);
  return in;
}

test::RunResult run(const fs::path& in, const fs::path& out, std::vector<std::string> more) {
  std::vector<std::string> args = {"--inputs", in.string(), "--outputs", out.string(), "--series",
                                    "none", "--progress", "never"};
  args.insert(args.end(), more.begin(), more.end());
  return test::run_duv(args);
}

double number(const test::WorkbookReadBack& wb, const std::string& cell) {
  const auto it = wb.cells.find(cell);
  if (it == wb.cells.end() || it->second.rfind("n:", 0) != 0) {
    ADD_FAILURE() << cell << " is not a number: " << (it == wb.cells.end() ? "" : it->second);
    return 0;
  }
  return std::strtod(it->second.c_str() + 2, nullptr);
}

std::string column_letter(std::size_t c) { return std::string(1, static_cast<char>('A' + c)); }

// Sheet column of each header of row 1.
std::map<std::string, std::string> headers(const test::WorkbookReadBack& wb,
                                           const std::string& sheet) {
  std::map<std::string, std::string> out;
  for (std::size_t c = 0; c < 26; ++c) {
    const auto it = wb.cells.find(sheet + "!" + column_letter(c) + "1");
    if (it != wb.cells.end()) out[it->second.substr(2)] = column_letter(c);
  }
  return out;
}

TEST(AssessmentRun, AggregateIsTheSumOfTheMembersCoverSheets) {
  test::TempDir d;
  const fs::path in = inputs_with_assessments(d.path()), out = d.path() / "Out";
  const test::RunResult r = run(in, out, {"1,2"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Assessment Complete for assessment:  7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Assessment Complete for assessment:  8\n"), std::string::npos) << r.out;

  const auto wb = test::read_workbook(out / "DUV_Assessment_ID_7.xlsx");
  ASSERT_TRUE(wb.ok);
  EXPECT_EQ(wb.sheets, (std::vector<std::string>{"Aggregate", "Contributions", "Risk", "Run"}));
  // Filed for an assessor: every sheet set up for printing, the doses shown
  // with 4 significant digits; the members' results workbooks stay plain.
  const auto filed = test::sheet_layouts(out / "DUV_Assessment_ID_7.xlsx");
  ASSERT_EQ(filed.size(), 4u);
  for (const test::SheetLayout& l : filed)
    EXPECT_TRUE(l.header_frozen && l.landscape && l.one_page_wide && l.header_repeated);
  EXPECT_GT(filed[0].shown_4_digits, 0u);
  const auto plain = test::sheet_layouts(out / "DUV_Results_Analysis_ID_1.xlsx");
  ASSERT_FALSE(plain.empty());
  for (const test::SheetLayout& l : plain) {
    EXPECT_FALSE(l.landscape || l.one_page_wide || l.header_repeated);
    EXPECT_EQ(l.shown_4_digits, 0u);
    EXPECT_GT(l.shown_general, 0u);
  }
  const auto m1 = test::read_workbook(out / "DUV_Results_Analysis_ID_1.xlsx");
  const auto m2 = test::read_workbook(out / "DUV_Results_Analysis_ID_2.xlsx");
  const auto agg_cols = headers(wb, "Aggregate"), cover_cols = headers(m1, "CoverPage");
  ASSERT_EQ(agg_cols.size(), 10u);  // Age_Group, the eight cover columns and their unit
  EXPECT_EQ(wb.cells.at("Aggregate!J1"), "s:Unit");
  EXPECT_EQ(wb.cells.at("Aggregate!J9"), "s:mg/kg/day");
  EXPECT_EQ(wb.cells.at("Aggregate!A9"), "s:Lifetime_LADD");
  bool some_dose = false;
  for (const auto& [name, col] : agg_cols) {
    if (name == "Age_Group" || name == "Unit") continue;
    ASSERT_EQ(cover_cols.count(name), 1u) << name;
    for (int row = 2; row <= 9; ++row) {
      const std::string at = "!" + cover_cols.at(name) + std::to_string(row);
      const double sum = number(m1, "CoverPage" + at) + number(m2, "CoverPage" + at);
      const double got = number(wb, "Aggregate!" + col + std::to_string(row));
      const bool chronic = name.find("CADD") != std::string::npos || name == "Total_Chronic_ADD";
      if (row == 9 && chronic) {
        // The lifetime dose: the aggregate's own age groups weighted by
        // their years. In the example every age group uses the products,
        // so the members' Lifetime_LADD rows add up to it but for rounding.
        std::array<double, kAgeGroupCount> by_group{};
        for (std::size_t g = 0; g < kAgeGroupCount; ++g)
          by_group[g] = number(wb, "Aggregate!" + col + std::to_string(2 + g));
        EXPECT_EQ(got, years_weighted_lifetime(by_group)) << name;
        EXPECT_NEAR(got, sum, 1e-12 * sum) << name;
      } else {
        EXPECT_EQ(got, sum) << name << row;
      }
      some_dose = some_dose || sum > 0;
    }
  }
  EXPECT_TRUE(some_dose);

  // Risk: the POD's MOE of the adult's chronic total, by its formula.
  const auto risk = headers(wb, "Risk");
  bool checked = false;
  for (int row = 2; row < 60; ++row) {
    const std::string r_ = std::to_string(row);
    if (!wb.cells.count("Risk!" + risk.at("Kind") + r_)) break;
    if (wb.cells.at("Risk!" + risk.at("Kind") + r_) != "s:POD" ||
        wb.cells.at("Risk!" + risk.at("Age_Group") + r_) != "s:Adult")
      continue;
    const double dose = number(wb, "Risk!" + risk.at("Dose") + r_);
    EXPECT_EQ(dose, number(wb, "Aggregate!" + agg_cols.at("Total_Chronic_ADD") + "2"));
    EXPECT_EQ(number(wb, "Risk!" + risk.at("Ratio") + r_), 5 / dose);
    EXPECT_EQ(wb.cells.at("Risk!" + risk.at("Of_Concern") + r_),
              5 / dose < 100 ? "b:TRUE" : "b:FALSE");
    checked = true;
  }
  EXPECT_TRUE(checked);
  // Every verdict is a logical cell, or no cell where there is none; each
  // value and dose carries its unit (a slope factor's is per dose).
  for (int row = 2; wb.cells.count("Risk!" + risk.at("Kind") + std::to_string(row)); ++row) {
    const std::string r_ = std::to_string(row);
    const auto v = wb.cells.find("Risk!" + risk.at("Of_Concern") + r_);
    if (v != wb.cells.end()) {
      EXPECT_TRUE(v->second == "b:TRUE" || v->second == "b:FALSE") << row;
    }
    const std::string kind = wb.cells.at("Risk!" + risk.at("Kind") + r_);
    if (kind == "s:HI") continue;
    EXPECT_EQ(wb.cells.at("Risk!" + risk.at("Value_Unit") + r_),
              kind == "s:CSF" ? "s:per mg/kg/day" : "s:mg/kg/day") << row;
    EXPECT_EQ(wb.cells.at("Risk!" + risk.at("Dose_Unit") + r_), "s:mg/kg/day") << row;
  }

  // Contributions name their analyses by number, as the analyses' own tables do.
  EXPECT_EQ(wb.cells.at("Contributions!A1"), "s:Analysis_ID");
  std::set<std::string> ids;
  for (int row = 2; wb.cells.count("Contributions!A" + std::to_string(row)); ++row)
    ids.insert(wb.cells.at("Contributions!A" + std::to_string(row)));
  EXPECT_EQ(ids, (std::set<std::string>{"n:1.0", "n:2.0"}));
  // Every sheet's first column has a header.
  for (const std::string& name : wb.sheets) EXPECT_EQ(wb.cells.count(name + "!A1"), 1u) << name;

  // Resume counts the cover values among an analysis' outputs.
  fs::remove(out / "DUV_Records" / "Cover_Analysis_ID_2.txt");
  EXPECT_EQ(run(in, out, {"1,2", "--resume", "--list"}).out, "2\n");
}

// The iterations file as columns by header.
std::map<std::string, std::vector<double>> iteration_columns(const fs::path& file) {
  const std::vector<std::string> lines = test::lines_of(test::read_file(file));
  std::vector<std::string> head;
  std::map<std::string, std::vector<double>> out;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    std::stringstream cells(lines[l]);
    std::string cell;
    for (std::size_t c = 0; std::getline(cells, cell, ','); ++c) {
      if (l == 0)
        head.push_back(cell);
      else
        out[head.at(c)].push_back(std::strtod(cell.c_str(), nullptr));
    }
  }
  return out;
}

double type7(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double h = static_cast<double>(v.size() - 1) * p;
  const auto lo = static_cast<std::size_t>(h);
  return lo + 1 >= v.size() ? v.back() : v[lo] + (h - static_cast<double>(lo)) * (v[lo + 1] - v[lo]);
}

// With iterations, both members draw the person's body weight alike in
// every iteration, the aggregate is added up iteration by iteration (its
// percentiles are those of the members' summed iterations), shards and
// --finish write what one process writes, and members whose iterations
// cannot be paired stop the assessment, naming the one that differs.
TEST(AssessmentRun, IterationsArePairedAcrossMembers) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  test::write_file(in / "tbl_Assessments.csv",
                   "Assessment_ID,Assessment_Name,Analysis_ID\n7,Pair,1\n7,Pair,2\n");
  test::write_file(in / "tbl_Reference_Values.csv",
                   "Assessment_ID,Route,Duration,Receptor_ID,Kind,Value,Target,Source\n"
                   "7,Total,Acute,8,RfD,0.1,,test\n");
  const fs::path one = d.path() / "One", shared = d.path() / "Shared";
  const test::RunResult r = run(in, one, {"1,2", "--iterations", "40", "--report"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  const auto it1 = iteration_columns(one / "DUV_Iterations_Analysis_ID_1.csv");
  const auto it2 = iteration_columns(one / "DUV_Iterations_Analysis_ID_2.csv");
  ASSERT_EQ(it1.at("BW[Adult]").size(), 40u);
  EXPECT_EQ(it1.at("BW[Adult]"), it2.at("BW[Adult]"));  // the same person in iteration i
  EXPECT_NE(it1.at("Vol_Zone1"), it2.at("Vol_Zone1"));  // each analysis' own inputs apart

  const auto wb = test::read_workbook(one / "DUV_Assessment_ID_7.xlsx");
  ASSERT_TRUE(wb.ok);
  EXPECT_EQ(wb.sheets,
            (std::vector<std::string>{"Aggregate", "Percentiles", "Contributions", "Risk", "Run"}));
  std::vector<double> sum, hq;
  const std::vector<double>&a = it1.at("Total_Acute_ADR[Adult]"), &b = it2.at("Total_Acute_ADR[Adult]");
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum.push_back(a[i] + b[i]);
    hq.push_back(sum.back() / 0.1);
  }
  const auto pct = headers(wb, "Percentiles");
  bool found = false;
  for (int row = 2; row < 80 && !found; ++row) {
    const std::string r_ = std::to_string(row);
    if (wb.cells.count("Percentiles!A" + r_) == 0) break;
    if (wb.cells.at("Percentiles!A" + r_) != "s:Adult" ||
        wb.cells.at("Percentiles!" + pct.at("Result") + r_) != "s:Total_Acute_ADR")
      continue;
    found = true;
    EXPECT_DOUBLE_EQ(number(wb, "Percentiles!" + pct.at("P50") + r_), type7(sum, 0.5));
    EXPECT_DOUBLE_EQ(number(wb, "Percentiles!" + pct.at("P95") + r_), type7(sum, 0.95));
  }
  EXPECT_TRUE(found);
  const auto risk = headers(wb, "Risk");
  EXPECT_DOUBLE_EQ(number(wb, "Risk!" + risk.at("P99") + "2"), type7(hq, 0.99));
  const double concern = static_cast<double>(std::count_if(hq.begin(), hq.end(), [](double x) { return x > 1; }));
  EXPECT_DOUBLE_EQ(number(wb, "Risk!" + risk.at("Probability_Of_Concern") + "2"), concern / 40);
  const std::string page = test::read_file(one / "DUV_Report_Assessment_ID_7.html");
  EXPECT_NE(page.find("id=\"agg-cdf-0\""), std::string::npos);
  EXPECT_NE(page.find("P(concern)"), std::string::npos);

  // Shards, then --finish: the same workbook.
  for (const char* shard : {"0", "1"})
    ASSERT_EQ(run(in, shared, {"1,2", "--iterations", "40", "--shard-index", shard,
                               "--shard-count", "2"})
                  .exit_code,
              0);
  fs::remove(shared / "DUV_Assessment_ID_7.xlsx");
  const test::RunResult fin =
      test::run_duv({"--inputs", in.string(), "--outputs", shared.string(), "--finish"});
  ASSERT_EQ(fin.exit_code, 0) << fin.err;
  const auto again = test::read_workbook(shared / "DUV_Assessment_ID_7.xlsx");
  auto without_run = [](std::map<std::string, std::string> cells) {
    std::erase_if(cells, [](const auto& c) { return c.first.rfind("Run!", 0) == 0; });
    return cells;
  };
  EXPECT_EQ(without_run(again.cells), without_run(wb.cells));

  // Analysis 2 again with other iterations: the members no longer pair.
  const struct {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--iterations", "30"}, "analysis 2 ran with 30 iterations, analysis 1 with 40 iterations"},
      {{"--iterations", "40", "--seed", "5"},
       "analysis 2 ran with --seed 5, analysis 1 with --seed 271828"},
      {{"--iterations", "40", "--sampler", "mc"},
       "analysis 2 ran with --sampler mc, analysis 1 with --sampler lhs"},
      {{}, "analysis 2 ran deterministically (no iterations), analysis 1 with 40 iterations, "
           "--sampler lhs, --seed 271828"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::RunResult mixed = run(in, one, args);
    EXPECT_EQ(mixed.exit_code, 1) << c.message;
    EXPECT_NE(mixed.err.find("Assessment 7: the members' iterations cannot be paired: " +
                             std::string(c.message) + "; "),
              std::string::npos)
        << mixed.err;
    EXPECT_EQ(test::read_workbook(one / "DUV_Assessment_ID_7.xlsx").sheets,
              std::vector<std::string>{"Run"});
  }
}

// The assessment's lifetime dose counts all seven age groups' chronic
// doses, weighted by their years, whatever the members' user flags: a
// youth-only product whose results workbook has no lifetime dose at all,
// and an adult-only one whose workbook counts the adult alone, still add
// the bystanders' doses. The results workbooks keep their own rows; the
// Risk sheet and the page say the basis; the iterations agree with the
// base case.
TEST(AssessmentRun, TheLifetimeDoseCountsEveryAgeGroupWhateverTheUserFlags) {
  test::TempDir d;
  const fs::path in = inputs_with_assessments(d.path()), out = d.path() / "Out";
  {
    CsvText t(in / "tbl_Saved_Analyses.csv");
    t.set("1", "chk_Use_Adult", "False");  // youths alone use the product
    t.set("1", "chk_Use_Youth", "True");
    t.set("1", "chk_Use_Child", "False");
    t.set("2", "chk_Use_Adult", "True");  // adults alone use the article
    t.set("2", "chk_Use_Youth", "False");
    t.set("2", "chk_Use_Child", "False");
    test::write_file(in / "tbl_Saved_Analyses.csv", t.str());
  }
  const test::RunResult r = run(in, out, {"1,2", "--iterations", "20", "--report"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto wb = test::read_workbook(out / "DUV_Assessment_ID_7.xlsx");
  const auto m1 = test::read_workbook(out / "DUV_Results_Analysis_ID_1.xlsx");
  const auto m2 = test::read_workbook(out / "DUV_Results_Analysis_ID_2.xlsx");
  ASSERT_TRUE(wb.ok && m1.ok && m2.ok);
  const std::string total = headers(wb, "Aggregate").at("Total_Chronic_ADD");
  const std::string cover = headers(m1, "CoverPage").at("Total_Chronic_ADD");

  // The results workbooks as their readers know them: none for youth
  // users alone, 57/78 of the adult's for adult users alone.
  EXPECT_EQ(number(m1, "CoverPage!" + cover + "9"), 0.0);
  EXPECT_EQ(number(m2, "CoverPage!" + cover + "9"), number(m2, "CoverPage!" + cover + "2") * 57 / 78);

  // The assessment's: the aggregate's seven age groups weighted by years.
  std::array<double, kAgeGroupCount> by_group{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    by_group[g] = number(wb, "Aggregate!" + total + std::to_string(2 + g));
  const double life = years_weighted_lifetime(by_group);
  EXPECT_EQ(number(wb, "Aggregate!" + total + "9"), life);
  EXPECT_GT(life, number(m1, "CoverPage!" + cover + "9") + number(m2, "CoverPage!" + cover + "9"));
  const auto risk = headers(wb, "Risk");
  bool csf = false;
  for (int row = 2; row < 80; ++row) {
    const std::string r_ = std::to_string(row);
    if (!wb.cells.count("Risk!" + risk.at("Kind") + r_)) break;
    const auto cell = wb.cells.find("Risk!" + risk.at("Dose_Basis") + r_);
    const std::string basis = cell == wb.cells.end() ? "" : cell->second;  // none for an HI
    if (wb.cells.at("Risk!" + risk.at("Kind") + r_) != "s:CSF") {
      EXPECT_EQ(basis.find("years-weighted"), std::string::npos) << basis;
      continue;
    }
    csf = true;
    EXPECT_EQ(number(wb, "Risk!" + risk.at("Dose") + r_), life);
    EXPECT_EQ(number(wb, "Risk!" + risk.at("Ratio") + r_), life * 0.5);
    EXPECT_NE(basis.find("years-weighted sum of all seven age groups' chronic doses"),
              std::string::npos)
        << basis;
  }
  EXPECT_TRUE(csf);
  // Each member's lifetime contribution on the same basis: the youth-only
  // product's is not 0, and the shares add up to one.
  const auto con = headers(wb, "Contributions");
  double shares = 0;
  for (int row = 2; row < 40; ++row) {
    const std::string r_ = std::to_string(row);
    if (!wb.cells.count("Contributions!A" + r_)) break;
    if (wb.cells.at("Contributions!" + con.at("Age_Group") + r_) != "s:Lifetime_LADD") continue;
    const double share = number(wb, "Contributions!" + con.at("Share_Of_Total_Chronic_ADD") + r_);
    EXPECT_GT(share, 0.0) << wb.cells.at("Contributions!A" + r_);
    shares += share;
  }
  EXPECT_NEAR(shares, 1.0, 1e-12);
  EXPECT_NE(test::read_file(out / "DUV_Report_Assessment_ID_7.html")
                .find("years-weighted sum of all seven age groups&#39; chronic doses"),
            std::string::npos);

  // Iteration by iteration the same basis: the percentiles of the summed
  // age groups' doses, weighted, and the base case beside them.
  const auto it1 = iteration_columns(out / "DUV_Iterations_Analysis_ID_1.csv");
  const auto it2 = iteration_columns(out / "DUV_Iterations_Analysis_ID_2.csv");
  std::vector<double> lives(20);
  for (std::size_t i = 0; i < lives.size(); ++i) {
    std::array<double, kAgeGroupCount> v{};
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      const std::string cell = "Total_Chronic_ADD[" + std::string(kAgeGroups[g]) + "]";
      v[g] = 0.0 + it1.at(cell).at(i) + it2.at(cell).at(i);
    }
    lives[i] = years_weighted_lifetime(v);
  }
  const auto pct = headers(wb, "Percentiles");
  bool found = false;
  for (int row = 2; row < 80 && !found; ++row) {
    const std::string r_ = std::to_string(row);
    if (!wb.cells.count("Percentiles!A" + r_)) break;
    if (wb.cells.at("Percentiles!A" + r_) != "s:Lifetime_LADD" ||
        wb.cells.at("Percentiles!" + pct.at("Result") + r_) != "s:Total_Chronic_ADD")
      continue;
    found = true;
    EXPECT_EQ(number(wb, "Percentiles!" + pct.at("Deterministic") + r_), life);
    EXPECT_DOUBLE_EQ(number(wb, "Percentiles!" + pct.at("P50") + r_), type7(lives, 0.5));
    EXPECT_DOUBLE_EQ(number(wb, "Percentiles!" + pct.at("P95") + r_), type7(lives, 0.95));
  }
  EXPECT_TRUE(found);
}

// Members of a two-dimensional run pair evaluation by evaluation as well;
// the probability of concern gets its median and 90 % range over the
// outer draws (each the share of concern among its inner draws), and a
// member run in one loop does not pair with one run in two.
TEST(AssessmentRun, TwoDimensionalMembersGiveTheProbabilityOfConcernAnInterval) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  test::write_file(in / "tbl_Analysis_Distributions.csv",
                   "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper,Kind\n"
                   "1,Saved_Analyses,WF,,uniform,0.02,0.2,,,,,uncertainty\n"
                   "1,Receptors,BW,8,lognormal,70,1.4,,,,,\n"
                   "2,Saved_Analyses,C0_art,,lognormal,0.01,2,,,,,uncertainty\n"
                   "2,Receptors,BW,8,lognormal,70,1.4,,,,,variability\n");
  test::write_file(in / "tbl_Analysis_Correlations.csv", "Analysis_ID,Parameter_A,Parameter_B,Spearman\n");
  test::write_file(in / "tbl_Assessments.csv",
                   "Assessment_ID,Assessment_Name,Analysis_ID\n7,Pair,1\n7,Pair,2\n");
  const auto refs = [&](double rfd) {
    test::write_file(in / "tbl_Reference_Values.csv",
                     "Assessment_ID,Route,Duration,Receptor_ID,Kind,Value,Target,Source\n"
                     "7,Total,Acute,8,RfD," + number_text(rfd) + ",,test\n");
  };
  refs(1.0);
  const fs::path out = d.path() / "out";
  const std::size_t outer = 4, inner = 25;
  const test::RunResult r =
      run(in, out, {"1,2", "--iterations", "25", "--uncertainty-iterations", "4", "--jobs", "1",
                    "--report"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto it1 = iteration_columns(out / "DUV_Iterations_Analysis_ID_1.csv");
  const auto it2 = iteration_columns(out / "DUV_Iterations_Analysis_ID_2.csv");
  ASSERT_EQ(it1.at("BW[Adult]").size(), outer * inner);
  EXPECT_EQ(it1.at("BW[Adult]"), it2.at("BW[Adult]"));  // the same person in each (u, v)
  std::vector<double> sum;
  for (std::size_t e = 0; e < outer * inner; ++e)
    sum.push_back(it1.at("Total_Acute_ADR[Adult]")[e] + it2.at("Total_Acute_ADR[Adult]")[e]);

  // The reference value at the pooled median: some outer draws mostly of
  // concern, others mostly not; the assessment written again by --finish.
  const double rfd = type7(sum, 0.5);
  refs(rfd);
  const test::RunResult fin =
      test::run_duv({"--inputs", in.string(), "--outputs", out.string(), "--report", "--finish"});
  ASSERT_EQ(fin.exit_code, 0) << fin.err;
  std::vector<double> shares;
  for (std::size_t u = 0; u < outer; ++u) {
    std::size_t yes = 0;
    for (std::size_t v = 0; v < inner; ++v) yes += sum[u * inner + v] / rfd > 1 ? 1 : 0;
    shares.push_back(static_cast<double>(yes) / inner);
  }
  ASSERT_LT(type7(shares, 0), type7(shares, 1));
  const auto wb = test::read_workbook(out / "DUV_Assessment_ID_7.xlsx");
  ASSERT_TRUE(wb.ok);
  const auto risk = headers(wb, "Risk");
  EXPECT_DOUBLE_EQ(number(wb, "Risk!" + risk.at("Probability_Of_Concern_Median") + "2"),
                   type7(shares, 0.5));
  // Four outer draws: the range expected to hold 90 % of them is their
  // smallest to largest (which holds 3/5 on average, and the run says so).
  EXPECT_DOUBLE_EQ(number(wb, "Risk!" + risk.at("Probability_Of_Concern_Range90_Low") + "2"),
                   type7(shares, 0));
  EXPECT_DOUBLE_EQ(number(wb, "Risk!" + risk.at("Probability_Of_Concern_Range90_High") + "2"),
                   type7(shares, 1));
  EXPECT_NE(fin.err.find("Assessment 7: warning: with 4 outer draws the 90 % range of the "
                         "uncertainty distribution is narrower than its name"),
            std::string::npos)
      << fin.err;

  const std::string page = test::read_file(out / "DUV_Report_Assessment_ID_7.html");
  EXPECT_NE(page.find("P(concern) "), std::string::npos);
  EXPECT_NE(page.find(" (90 % range "), std::string::npos);
  EXPECT_NE(page.find("4 draws of their uncertain parameters, each over 25 people"),
            std::string::npos);

  // Analysis 2 again in one loop: the members no longer pair.
  const test::RunResult mixed = run(in, out, {"2", "--iterations", "25"});
  EXPECT_EQ(mixed.exit_code, 1);
  EXPECT_NE(mixed.err.find("Assessment 7: the members' iterations cannot be paired: analysis 2 "
                           "ran with one loop of iterations"),
            std::string::npos)
      << mixed.err;
  EXPECT_NE(mixed.err.find("analysis 1 with --uncertainty-iterations 4"), std::string::npos)
      << mixed.err;
}

// One person across the members, or not: a receptor value that one member
// samples while another that doses the same age group holds it at its
// table value pairs the i-th sampled person with the table's (the
// aggregate's tail too thin). It is said on stderr and in the Run sheet,
// as draws that differ are; members that sample it alike draw no word.
TEST(AssessmentRun, AReceptorValueSampledInOneMemberOnlyIsWarnedOf) {
  constexpr const char* kHead =
      "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper,Kind\n";
  constexpr const char* kAdult1 = "1,Receptors,BW,8,normal,80,15,,,45,150,\n";
  constexpr const char* kAdult2 = "2,Receptors,BW,8,normal,80,15,,,45,150,\n";
  struct Case {
    const char* name;
    std::string rows;
    std::string warning;  // "": none
  };
  const std::string partly =
      "BW[Adult] is sampled by analysis 1 but fixed at its table value in analysis 2: iteration "
      "i adds the dose of a person of the i-th sampled BW[Adult] to one of a person of the "
      "table's";
  const std::vector<Case> cases = {
      {"the other member samples other parameters",
       std::string(kAdult1) + "2,Saved_Analyses,Q_z12,,lognormal,25,1.5,,,5,100,\n", partly},
      {"the other member samples nothing", kAdult1, partly},
      {"both sample it alike", std::string(kAdult1) + kAdult2, ""},
      {"both sample it, with other distributions",
       std::string(kAdult1) + "2,Receptors,BW,8,normal,70,15,,,45,150,\n",
       "BW[Adult] is sampled by analyses 1 and 2 with other values"},
  };
  for (const Case& c : cases) {
    test::TempDir d;
    const fs::path in = test::copy_example_inputs(d.path());  // assessment 1: analyses 1 and 2
    test::write_file(in / "tbl_Analysis_Distributions.csv", kHead + c.rows);
    fs::remove(in / "tbl_Analysis_Correlations.csv");
    const fs::path out = d.path() / "Out";
    const test::RunResult r = run(in, out, {"1,2", "--iterations", "10"});
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    const auto wb = test::read_workbook(out / "DUV_Assessment_ID_1.xlsx");
    ASSERT_TRUE(wb.ok) << c.name;
    std::vector<std::string> run_warnings;
    for (const auto& [cell, value] : wb.cells)
      if (cell.rfind("Run!A", 0) == 0 && value == "s:Warning")
        run_warnings.push_back(wb.cells.at("Run!B" + cell.substr(5)).substr(2));
    if (c.warning.empty()) {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.name << ": " << r.err;
      EXPECT_TRUE(run_warnings.empty()) << c.name << ": " << run_warnings.front();
      continue;
    }
    EXPECT_NE(r.err.find("Assessment 1: warning: " + c.warning), std::string::npos)
        << c.name << ": " << r.err;
    ASSERT_EQ(run_warnings.size(), 1u) << c.name;
    EXPECT_EQ(run_warnings[0].rfind(c.warning, 0), 0u) << c.name << ": " << run_warnings[0];
  }
}

// A member without distribution rows never varies: with iterations, its
// base case adds to every iteration of the sampled member, shifting every
// percentile of the aggregate by the same amount.
TEST(AssessmentRun, AMemberWithoutDistributionsCountsItsBaseCaseInEveryIteration) {
  test::TempDir d;
  const fs::path in = test::copy_example_inputs(d.path());
  test::write_file(in / "tbl_Assessments.csv",
                   "Assessment_ID,Assessment_Name,Analysis_ID\n9,Sampled and fixed,1\n"
                   "9,Sampled and fixed,1.1\n");
  test::write_file(in / "tbl_Reference_Values.csv",
                   "Assessment_ID,Route,Duration,Receptor_ID,Kind,Value,Target,Source\n"
                   "9,Total,Acute,8,RfD,0.1,,test\n");
  const fs::path out = d.path() / "Out";
  const test::RunResult r = run(in, out, {"1", "--iterations", "40"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("cannot be paired"), std::string::npos) << r.err;

  const std::vector<double> a =
      iteration_columns(out / "DUV_Iterations_Analysis_ID_1.csv").at("Total_Acute_ADR[Adult]");
  const auto wb = test::read_workbook(out / "DUV_Assessment_ID_9.xlsx");
  ASSERT_TRUE(wb.ok);
  const auto pct = headers(wb, "Percentiles");
  std::vector<double> shift;
  for (int row = 2; row < 80; ++row) {
    const std::string r_ = std::to_string(row);
    if (wb.cells.count("Percentiles!A" + r_) == 0) break;
    if (wb.cells.at("Percentiles!A" + r_) != "s:Adult" ||
        wb.cells.at("Percentiles!" + pct.at("Result") + r_) != "s:Total_Acute_ADR")
      continue;
    shift = {number(wb, "Percentiles!" + pct.at("P5") + r_) - type7(a, 0.05),
             number(wb, "Percentiles!" + pct.at("P50") + r_) - type7(a, 0.5),
             number(wb, "Percentiles!" + pct.at("P95") + r_) - type7(a, 0.95)};
  }
  ASSERT_EQ(shift.size(), 3u);
  EXPECT_GT(shift[0], 0.0);  // analysis 1.1's acute dose
  EXPECT_NEAR(shift[1], shift[0], 1e-12 * shift[0] + 1e-15);
  EXPECT_NEAR(shift[2], shift[0], 1e-12 * shift[0] + 1e-15);
  bool said = false;
  for (const auto& [cell, value] : wb.cells)
    if (cell.rfind("Run!", 0) == 0 && value.find("1.1: no distribution rows") != std::string::npos)
      said = true;
  EXPECT_TRUE(said) << "the Run sheet names the fixed member";
}

TEST(AssessmentRun, ShardsThenFinishWriteWhatOneProcessWrites) {
  test::TempDir d;
  const fs::path in = inputs_with_assessments(d.path());
  const fs::path one = d.path() / "One", shared = d.path() / "Shared";
  ASSERT_EQ(run(in, one, {"1,2", "--report"}).exit_code, 0);

  // Shard 0 runs 1 and 2, shard 1 runs 1.1: assessment 8 waits for it.
  const test::RunResult s0 =
      run(in, shared, {"1,2", "--shard-index", "0", "--shard-count", "2", "--report"});
  ASSERT_EQ(s0.exit_code, 0) << s0.err;
  EXPECT_NE(s0.out.find("Assessment 8: not written yet: analysis 1.1 has no complete results"),
            std::string::npos)
      << s0.out;
  EXPECT_FALSE(fs::exists(shared / "DUV_Assessment_ID_8.xlsx"));
  const test::RunResult s1 =
      run(in, shared, {"1,2", "--shard-index", "1", "--shard-count", "2", "--report"});
  ASSERT_EQ(s1.exit_code, 0) << s1.err;
  for (const char* name :
       {"DUV_Assessment_ID_7.xlsx", "DUV_Assessment_ID_8.xlsx", "DUV_Report.html"})
    fs::remove(shared / name);
  const test::RunResult fin = test::run_duv(
      {"--inputs", in.string(), "--outputs", shared.string(), "--finish", "--report"});
  ASSERT_EQ(fin.exit_code, 0) << fin.err;
  // The index lists the whole batch, from the pages there.
  const std::string index = test::read_file(shared / "DUV_Report.html");
  for (const char* page : {"DUV_Report_Analysis_ID_1.html", "DUV_Report_Analysis_ID_1.1.html",
                           "DUV_Report_Analysis_ID_2.html"})
    EXPECT_NE(index.find(page), std::string::npos) << page;
  EXPECT_EQ(index.find("not run"), std::string::npos);
  for (const char* name : {"DUV_Assessment_ID_7.xlsx", "DUV_Assessment_ID_8.xlsx"}) {
    const auto a = test::read_workbook(one / name), b = test::read_workbook(shared / name);
    ASSERT_TRUE(a.ok && b.ok) << name;
    EXPECT_EQ(a.cells, b.cells) << name;
  }

  // With ids, --all or a shard, --finish is a command-line error.
  for (const std::vector<std::string>& more : std::vector<std::vector<std::string>>{
           {"1"}, {"--all"}, {"--shard-index", "0", "--shard-count", "2"}, {"--resume"}}) {
    std::vector<std::string> args = {"--inputs", in.string(), "--outputs", shared.string(),
                                     "--finish"};
    args.insert(args.end(), more.begin(), more.end());
    const test::RunResult bad = test::run_duv(args);
    EXPECT_EQ(bad.exit_code, 2) << more[0];
    EXPECT_NE(bad.err.find("--finish"), std::string::npos) << bad.err;
  }
}

TEST(AssessmentRun, FailedOrMissingMembersAndBadRowsFailTheirAssessmentOnly) {
  test::TempDir d;
  // Assessment 8's reference value is bad; assessment 7 is not touched.
  const fs::path in = inputs_with_assessments(
      d.path(), std::string(kRefs) + "8,Total,Lifetime,,RfD,1,,test\n");
  const fs::path out = d.path() / "Out";
  const test::RunResult r = run(in, out, {"1,2"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("Assessment 8: tbl_Reference_Values line 7, column Kind: a Lifetime dose "
                       "is compared with a CSF only, not RfD\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(out / "DUV_Results_Analysis_ID_1.1.xlsx"));
  const auto failed = test::read_workbook(out / "DUV_Assessment_ID_8.xlsx");
  EXPECT_EQ(failed.sheets, std::vector<std::string>{"Run"});
  EXPECT_EQ(failed.cells.at("Run!B2"), "s:failed");
  EXPECT_EQ(failed.cells.at("Run!B3"), "n:8.0");  // the id, a number
  EXPECT_EQ(test::read_workbook(out / "DUV_Assessment_ID_7.xlsx").sheets.size(), 4u);

  // --finish with a member whose results are gone: failed, naming it.
  test::write_file(in / "tbl_Reference_Values.csv", kRefs);
  fs::remove(out / "DUV_Results_Analysis_ID_2.xlsx");
  const test::RunResult fin =
      test::run_duv({"--inputs", in.string(), "--outputs", out.string(), "--finish"});
  EXPECT_EQ(fin.exit_code, 1);
  EXPECT_NE(fin.err.find("Assessment 7: analysis 2 has results in the outputs folder that are "
                         "missing, incomplete or changed since they were written; run it again\n"),
            std::string::npos)
      << fin.err;
  EXPECT_EQ(test::read_workbook(out / "DUV_Assessment_ID_7.xlsx").sheets,
            std::vector<std::string>{"Run"});

  // A member that fails in the run: its reason is the assessment's.
  test::Fixture fx;
  test::write_file(fx.in / "tbl_Assessments.csv", kMembers);
  fx.edit("tbl_Saved_Analyses", [](test::CsvText& c) { c.set("2", "Prod_Art", "Gadget"); });
  const test::RunResult bad = fx.run("1,2", {"--series", "none"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("Assessment 7: analysis 2 failed: "), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("Assessment 8: analysis 2 failed: "), std::string::npos) << bad.err;
}

// An assessment that cannot be formed now leaves nothing that looks
// current: after a member's table changed and another member ran alone,
// the earlier workbook and page go, with a note. --finish on a folder the
// shards did not write (absent, or holding no results) says so once and
// writes nothing there.
TEST(AssessmentRun, NothingStaleLooksCurrent) {
  test::Fixture fx;
  test::write_file(fx.in / "tbl_Assessments.csv", kMembers);
  test::write_file(fx.in / "tbl_Reference_Values.csv", kRefs);
  ASSERT_EQ(fx.run("1,2", {"--series", "none", "--report"}).exit_code, 0);
  ASSERT_TRUE(fs::exists(fx.out / "DUV_Assessment_ID_7.xlsx"));
  ASSERT_TRUE(fs::exists(fx.out / "DUV_Report_Assessment_ID_7.html"));
  fx.edit("tbl_Saved_Analyses", [](test::CsvText& c) { c.set("1", "WF", "0.5"); });
  const test::RunResult r = fx.run("1", {"--series", "none", "--report"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Assessment 7: not written yet: analysis 2 has results in the outputs "
                       "folder made from other input tables"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("the earlier DUV_Assessment_ID_7.xlsx was removed"), std::string::npos)
      << r.out;
  for (const char* name : {"DUV_Assessment_ID_7.xlsx", "DUV_Report_Assessment_ID_7.html",
                           "DUV_Assessment_ID_8.xlsx", "DUV_Report_Assessment_ID_8.html"})
    EXPECT_FALSE(fs::exists(fx.out / name)) << name;
  EXPECT_EQ(test::read_file(fx.out / "DUV_Report.html").find("DUV_Report_Assessment_ID_7.html"),
            std::string::npos);

  const fs::path absent = fx.dir.path() / "absent", empty = fx.dir.path() / "empty";
  fs::create_directories(empty);
  for (const fs::path& folder : {absent, empty}) {
    const test::RunResult f = test::run_duv(
        {"--inputs", fx.in.string(), "--outputs", folder.string(), "--finish", "--report"});
    EXPECT_EQ(f.exit_code, 2) << folder;
    EXPECT_EQ(test::lines_of(f.err).size(), 1u) << f.err;
    EXPECT_NE(f.err.find("--finish works on the folder the shards wrote into"), std::string::npos)
        << f.err;
  }
  EXPECT_FALSE(fs::exists(absent));
  EXPECT_TRUE(fs::is_empty(empty));
}

}  // namespace
}  // namespace duv
