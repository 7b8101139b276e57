// Two-dimensional runs in memory: any (u, v) evaluated alone gives the
// full run's results, the Uncertainty sheet and the report's bands hold the
// order statistics of the outer draws' variability statistics, and the
// iterations file and the other sheets say which draw of each loop a line is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "report/probabilistic_page.hpp"
#include "run/probabilistic.hpp"
#include "formats/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// The example without the product's models that need the air (fast).
const Inputs& example() {
  static const Inputs in = [] {
    Inputs i = read_inputs(test::example_inputs());
    Table& p = i.tbl_Default_Product_Models_SVOC;
    for (const char* col : {"P_INH1", "P_INH2", "P_DER04"}) p.boolean(col).assign(p.rows(), 0);
    return i;
  }();
  return in;
}

ProbabilisticInputs tables_of(const std::string& rows) {
  ProbabilisticInputs prob;
  Table t = parse_csv("Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,"
                      "Upper,Kind\n" + rows,
                      "tbl_Analysis_Distributions.csv");
  t.set_name("tbl_Analysis_Distributions");
  prob.tables.distributions = t;
  return prob;
}

// Two uncertain parameters of the product, two variable ones of the
// person and the use; U = 5 outer draws of V = 41 inner ones, so that the
// percentiles of the sheet fall on order statistics.
constexpr std::size_t kOuter = 5, kInner = 41;
const char* const kRows =
    "1,Saved_Analyses,WF,,uniform,0.04,0.06,,,,,uncertainty\n"
    "1,Saved_Analyses,M_Acute,,lognormal,12.5,2,,,,,uncertainty\n"
    "1,Receptors,BW,8,normal,80,15,,,40,150,variability\n"
    "1,Saved_Analyses,FQac,,uniform,0.5,2,,,,,\n";

SampleSettings two_d() {
  SampleSettings s;
  s.iterations = kInner;
  s.outer = kOuter;
  return s;
}

struct Fixture {
  ProbabilisticInputs prob = tables_of(kRows);
  Analysis an = resolve_analysis(example(), 1, 1.0);
  UncertaintySpec spec = uncertainty_of(prob.tables, an);
  ProbabilisticRun run = run_iterations(an, spec, two_d());
};
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

using test::col_of;
using test::sheet;

TEST(TwoDimensional, AnyEvaluationAloneGivesTheFullRunsResults) {
  const Fixture& f = fixture();
  const ProbabilisticRun& whole = f.run;
  ASSERT_EQ(whole.values.front().size(), kOuter * kInner);
  // The uncertain values hold over an outer draw's inner draws.
  for (std::size_t u = 0; u < kOuter; ++u)
    for (std::size_t v = 1; v < kInner; ++v) {
      EXPECT_EQ(whole.inputs[(u * kInner + v) * 4 + 1], whole.inputs[u * kInner * 4 + 1]);
      EXPECT_NE(whole.inputs[(u * kInner + v) * 4 + 2], whole.inputs[u * kInner * 4 + 2]);
    }

  // A block of one evaluation, run from the tables as a worker runs it.
  test::TempDir tmp;
  Inputs in = example();
  for (std::size_t e : {std::size_t{0}, kInner - 1, kInner, 3 * kInner + 17, kOuter * kInner - 1}) {
    const IterationBlock block{e, e + 1, tmp.path() / ("block" + std::to_string(e)), {}, {}};
    run_iteration_block(in, f.prob, 1, 1.0, two_d(), block);
    const std::string bytes = test::read_file(block.file);
    ASSERT_EQ(bytes.size(), whole.series.size() * sizeof(double));
    for (std::size_t s = 0; s < whole.series.size(); ++s)
      EXPECT_EQ(std::memcmp(bytes.data() + s * sizeof(double), &whole.values[s][e], sizeof(double)), 0)
          << "evaluation " << e << ", " << whole.series[s].column << " " << whole.series[s].row_label;
  }

  // Without rows of Kind uncertainty an analysis runs its one loop.
  const ProbabilisticInputs variable = tables_of("1,Receptors,BW,8,normal,80,15,,,40,150,\n");
  EXPECT_EQ(analysis_settings(variable, two_d(), 1.0).outer, 0u);
  EXPECT_EQ(analysis_settings(f.prob, two_d(), 1.0).outer, kOuter);
}

TEST(TwoDimensional, UncertaintySheetIterationsFileAndRunFacts) {
  const ProbabilisticRun& run = fixture().run;
  const std::vector<WorkbookSheet> sheets = probabilistic_sheets(run);
  std::vector<std::string> names;
  for (const WorkbookSheet& s : sheets) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Percentiles", "Uncertainty", "Sensitivity", "Inputs",
                                             "Run"}));

  const WorkbookSheet& unc = sheet(sheets, "Uncertainty");
  std::size_t cover = 0;
  for (const ResultSeries& s : run.series) cover += s.cover ? 1 : 0;
  ASSERT_EQ(unc.row_labels.size(), cover * 6);
  const auto& result = unc.texts[col_of(unc, "Result")];
  const auto& stat = unc.texts[col_of(unc, "Variability_Statistic")];
  std::size_t checked = 0, banded = 0;
  const ProbabilisticReport report = probabilistic_report(run);
  EXPECT_EQ(report.outer, kOuter);
  for (std::size_t s = 0; s < run.series.size(); ++s) {
    const ResultSeries& rs = run.series[s];
    if (!rs.cover || rs.row_label != "Adult" ||
        (rs.column != "Total_Acute_ADR" && rs.column != "Ingestion_ADR"))
      continue;
    // Directly: each outer draw's 41 values sorted; P5, P50, P90, P95 are
    // its 3rd, 21st, 37th and 39th, P99 lies 0.6 of the way from the 40th
    // to the 41st; over the 5 outer draws the median is the 3rd, and the
    // range expected to hold 90 % is the 1st to the 5th (too few draws for
    // more: it holds 4/6 on average).
    std::vector<std::vector<double>> per_stat(6);
    for (std::size_t u = 0; u < kOuter; ++u) {
      std::vector<double> v(run.values[s].begin() + static_cast<std::ptrdiff_t>(u * kInner),
                            run.values[s].begin() + static_cast<std::ptrdiff_t>((u + 1) * kInner));
      double sum = 0;
      for (double x : v) sum += x;
      std::sort(v.begin(), v.end());
      per_stat[0].push_back(v[2]);
      per_stat[1].push_back(v[20]);
      per_stat[2].push_back(v[36]);
      per_stat[3].push_back(v[38]);
      per_stat[4].push_back(v[39] + 0.6 * (v[40] - v[39]));
      per_stat[5].push_back(sum / kInner);
    }
    const char* names6[] = {"P5", "P50", "P90", "P95", "P99", "Mean"};
    for (std::size_t k = 0; k < 6; ++k) {
      std::vector<double> x = per_stat[k];
      std::sort(x.begin(), x.end());
      ASSERT_LT(x.front(), x.back());  // the outer draws differ
      std::size_t r = 0;
      while (r < unc.row_labels.size() &&
             !(unc.row_labels[r] == "Adult" && result[r] == rs.column && stat[r] == names6[k]))
        ++r;
      ASSERT_LT(r, unc.row_labels.size()) << rs.column << " " << names6[k];
      EXPECT_DOUBLE_EQ(unc.cols[col_of(unc, "Median")][r], x[2]);
      // (the means summed in another order: equal to rounding)
      EXPECT_NEAR(unc.cols[col_of(unc, "Range90_Low")][r], x[0], 1e-14 * x[0]);
      EXPECT_NEAR(unc.cols[col_of(unc, "Range90_High")][r], x[4], 1e-14 * x[4]);
      ++checked;
      // The report's band at the same share of people.
      if (rs.column != "Total_Acute_ADR" || k > 3) continue;
      const double share[] = {0.05, 0.50, 0.90, 0.95};
      for (const CdfBand& b : report.bands) {
        if (b.title != "Total acute dose rate (ADR), Adult") continue;
        const auto at = std::find_if(b.levels.begin(), b.levels.end(),
                                     [&](double q) { return std::abs(q - share[k]) < 1e-12; });
        ASSERT_NE(at, b.levels.end());
        const auto i = static_cast<std::size_t>(at - b.levels.begin());
        EXPECT_DOUBLE_EQ(b.median[i], x[2]);
        EXPECT_DOUBLE_EQ(b.low[i], x[0]);
        EXPECT_DOUBLE_EQ(b.high[i], x[4]);
        ++banded;
      }
    }
  }
  EXPECT_EQ(checked, 12u);
  EXPECT_EQ(banded, 4u);

  // The iterations file numbers each evaluation and its two draws.
  const Table t = parse_csv(iterations_csv(run), "iterations");
  ASSERT_EQ(t.rows(), kOuter * kInner);
  EXPECT_EQ(test::lines_of(iterations_csv(run))[0].rfind(
                "Iteration,Uncertainty_Draw,Variability_Draw,WF,M_Acute,BW[Adult],FQac,", 0),
            0u);
  for (std::size_t e : {std::size_t{0}, std::size_t{45}, kOuter * kInner - 1}) {
    EXPECT_EQ(t.number("Iteration", e), static_cast<double>(e + 1));
    EXPECT_EQ(t.number("Uncertainty_Draw", e), static_cast<double>(e / kInner + 1));
    EXPECT_EQ(t.number("Variability_Draw", e), static_cast<double>(e % kInner + 1));
    EXPECT_EQ(t.number("M_Acute", e), run.inputs[e * 4 + 1]);
  }

  const WorkbookSheet& in = sheet(sheets, "Inputs");
  EXPECT_EQ(in.texts[col_of(in, "Kind")],
            (std::vector<std::string>{"uncertainty", "uncertainty", "variability", "variability"}));
  const WorkbookSheet& facts = sheet(sheets, "Run");
  const auto fact = [&](const std::string& label) {
    const auto at = std::find(facts.row_labels.begin(), facts.row_labels.end(), label);
    return at == facts.row_labels.end() ? -1.0 : facts.cols[0][static_cast<std::size_t>(at - facts.row_labels.begin())];
  };
  EXPECT_EQ(fact("Iterations"), static_cast<double>(kInner));
  EXPECT_EQ(fact("Uncertainty_Iterations"), static_cast<double>(kOuter));
  EXPECT_EQ(fact("Evaluations"), static_cast<double>(kOuter * kInner));
}

// What the range over U outer draws is, said in the Run sheet, and the
// warning below 100 draws: narrower than 90 % below 19, rough up to 99.
TEST(TwoDimensional, TheRangeSaysWhatItHoldsAndWarnsBelowAHundredDraws) {
  struct Case {
    std::size_t outer;
    const char* note;     // a part of the note
    const char* warning;  // a part of the warning; "": none
  };
  for (const Case& c : std::vector<Case>{
           {5, "the 1st and 5th smallest of the 5 outer draws' values (order statistics): on "
               "average the range between them holds 66.7 % of the uncertainty distribution",
            "with 5 outer draws the 90 % range of the uncertainty distribution is narrower than "
            "its name: the smallest to the largest of 5 values holds on average 66.7 % of it"},
           {20, "the 1st and 20th smallest of the 20 outer draws' values", "on the 1st and 20th of 20 "
                "values: on average it holds 90.5 %, but in one run's draws it can hold much less"},
           {99, "the 5th and 95th smallest of the 99", "on the 5th and 95th of 99 values"},
           {100, "the 5th and 96th smallest of the 100 outer draws' values (order statistics): "
                 "on average the range between them holds 90.1 %", ""},
           {1000, "the 50th and 951st smallest", ""}}) {
    EXPECT_NE(uncertainty_range_note(c.outer).find(c.note), std::string::npos)
        << c.outer << ": " << uncertainty_range_note(c.outer);
    const std::string w = uncertainty_range_warning(c.outer);
    if (*c.warning == 0)
      EXPECT_EQ(w, "") << c.outer;
    else
      EXPECT_NE(w.find(c.warning), std::string::npos) << c.outer << ": " << w;
  }
  EXPECT_EQ(uncertainty_range_warning(0), "");  // one loop: no range
}

}  // namespace
}  // namespace duv
