// The probabilistic mode in memory: point distributions reproduce the
// deterministic results, a dose proportional to a lognormal input has the
// lognormal's percentiles, refused iterations stop the analysis, and the
// sheets and the iterations file show what was computed.
#include "run/probabilistic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "run/evaluate.hpp"
#include "numerics/counter_rng.hpp"
#include "formats/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

constexpr double N = Distribution::kNone;

// The example inputs; `no_air` turns off the product's models that need
// the air model (near-field inhalation and vapour to skin), leaving the
// product's dermal and ingestion models, which are linear in the mass used
// and cost microseconds.
const Inputs& example(bool no_air) {
  static const Inputs plain = read_inputs(test::example_inputs());
  static const Inputs without_air = [] {
    Inputs in = read_inputs(test::example_inputs());
    Table& p = in.tbl_Default_Product_Models_SVOC;
    for (const char* col : {"P_INH1", "P_INH2", "P_DER04"}) p.boolean(col).assign(p.rows(), 0);
    return in;
  }();
  return no_air ? without_air : plain;
}

UncertainParam param(ParamTable table, const char* column, std::size_t group, Distribution d) {
  UncertainParam p;
  p.table = table;
  p.column = column;
  p.age_group = group;
  p.label = param_label(table, column, group);
  p.dist = d;
  p.stream = fnv1a64(p.label);
  return p;
}

SampleSettings lhs(std::size_t n) {
  SampleSettings s;
  s.iterations = n;
  return s;
}

using test::col_of;
using test::sheet;

TEST(Probabilistic, PointDistributionsReproduceTheDeterministicResultsExactly) {
  const Analysis an = resolve_analysis(example(false), 2, 2.0);
  UncertaintySpec spec;
  spec.params = {
      param(ParamTable::SavedAnalyses, "C0_art", 0, Distribution(DistKind::Point, {0.01, N, N, N})),
      param(ParamTable::SavedAnalyses, "Q_z12", 0, Distribution(DistKind::Point, {25, N, N, N})),
      param(ParamTable::Receptors, "BW", 4, Distribution(DistKind::Point, {19, N, N, N}))};
  const ProbabilisticRun run = run_iterations(an, spec, lhs(3));

  const Evaluation det = evaluate(an, nullptr);
  ASSERT_FALSE(run.series.empty());
  EXPECT_LE(run.series.size(), probabilistic_series_bound(an));  // what memory checks count
  for (std::size_t s = 0; s < run.series.size(); ++s)
    EXPECT_EQ(run.deterministic[s], series_value(det.results, run.series[s]))
        << run.series[s].column << " " << run.series[s].row_label;

  const std::vector<WorkbookSheet> sheets = probabilistic_sheets(run);
  const WorkbookSheet& pct = sheet(sheets, "Percentiles");
  ASSERT_EQ(pct.row_labels.size(), run.series.size());
  const std::size_t det_col = col_of(pct, "Deterministic");
  for (std::size_t r = 0; r < pct.row_labels.size(); ++r) {
    for (const char* c : {"Mean", "Min", "P1", "P5", "P10", "P25", "P50", "P75", "P90", "P95",
                          "P99", "Max"})
      EXPECT_EQ(pct.cols[col_of(pct, c)][r], pct.cols[det_col][r]) << c << " row " << r;
    EXPECT_EQ(pct.cols[col_of(pct, "SD")][r], 0.0);
    EXPECT_EQ(pct.cols[col_of(pct, "Deterministic_Percentile_Rank")][r], 50.0);
  }
}

// Ingestion of a product is proportional to the mass used: with a lognormal
// mass (GM 12.5, GSD 2) the dose is lognormal, P95 / P50 = 2^1.645 and
// P50 / P5 the same, and its median is the dose of the geometric mean.
TEST(Probabilistic, DoseProportionalToALognormalInputHasItsPercentiles) {
  const Analysis an = resolve_analysis(example(true), 1, 1.0);
  UncertaintySpec spec;
  spec.params = {param(ParamTable::SavedAnalyses, "M_Acute", 0,
                       Distribution(DistKind::LogNormal, {12.5, 2, N, N}))};
  const ProbabilisticRun run = run_iterations(an, spec, lhs(10000));
  const WorkbookSheet pct = sheet(probabilistic_sheets(run), "Percentiles");
  const double ratio = std::pow(2.0, 1.6448536269514715);
  bool seen = false;
  for (std::size_t r = 0; r < pct.row_labels.size(); ++r) {
    if (pct.texts[col_of(pct, "Result")][r] != "P_ING1_ADR") continue;
    const double det = pct.cols[col_of(pct, "Deterministic")][r];
    if (det == 0.0) continue;  // a group that does not use the product
    seen = true;
    const double p5 = pct.cols[col_of(pct, "P5")][r], p50 = pct.cols[col_of(pct, "P50")][r],
                 p95 = pct.cols[col_of(pct, "P95")][r];
    EXPECT_NEAR(p95 / p50, ratio, 0.01 * ratio) << pct.row_labels[r];
    EXPECT_NEAR(p50 / p5, ratio, 0.01 * ratio) << pct.row_labels[r];
    EXPECT_NEAR(p50 / det, 1.0, 0.01) << pct.row_labels[r];
  }
  EXPECT_TRUE(seen);
}

TEST(Probabilistic, RefusedIterationStopsTheAnalysisNamingItsValues) {
  const Analysis an = resolve_analysis(example(true), 1, 1.0);
  const struct {
    const char* what;
    std::vector<UncertainParam> params;
    std::vector<const char*> expected;
  } cases[] = {
      {"a model refuses a value",
       {param(ParamTable::SavedAnalyses, "Area_yard", 0,
              Distribution(DistKind::Uniform, {-10, -1, N, N}))},
       {"iteration 1 of 4 failed: ", "yard area must be greater than 0",
        "its sampled values: Area_yard = -", "would bias the percentiles"}},
      {"a dose that is no longer a number",
       {param(ParamTable::SavedAnalyses, "M_Acute", 0, Distribution(DistKind::Point, {1e308, N, N, N})),
        param(ParamTable::SavedAnalyses, "FQac", 0, Distribution(DistKind::Point, {1e308, N, N, N}))},
       {"iteration 1 of 4 failed: results that are not finite numbers: P_ING1 acute_dose Adult = inf",
        "its sampled values: M_Acute = 1e+308, FQac = 1e+308"}},
  };
  for (const auto& c : cases) {
    UncertaintySpec spec;
    spec.params = c.params;
    try {
      (void)run_iterations(an, spec, lhs(4));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      for (const char* part : c.expected)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// Sensitivity ranks the inputs by the magnitude of their rank correlation
// with each total dose; the Inputs sheet and the iterations file show the
// very values that were sampled.
TEST(Probabilistic, SensitivityInputsAndIterationsFile) {
  const Analysis an = resolve_analysis(example(true), 1, 1.0);
  UncertaintySpec spec;
  spec.params = {
      param(ParamTable::SavedAnalyses, "WF", 0, Distribution(DistKind::Uniform, {0.04, 0.06, N, N})),
      param(ParamTable::SavedAnalyses, "M_Acute", 0, Distribution(DistKind::LogNormal, {12.5, 3, N, N})),
      param(ParamTable::Receptors, "BW", 0, Distribution(DistKind::Normal, {80, 15, N, N}, 40, 150))};
  const ProbabilisticRun run = run_iterations(an, spec, lhs(400));
  const std::vector<WorkbookSheet> sheets = probabilistic_sheets(run);
  EXPECT_EQ(sheets.size(), 4u);
  EXPECT_LE(run.series.size(), probabilistic_series_bound(an));

  const WorkbookSheet& sens = sheet(sheets, "Sensitivity");
  const auto& result = sens.texts[col_of(sens, "Result")];
  const auto& group = sens.texts[col_of(sens, "Age_Group")];
  const auto& rho = sens.cols[col_of(sens, "Spearman")];
  std::vector<std::string> adult_acute;
  for (std::size_t r = 0; r < sens.row_labels.size(); ++r) {
    // Largest magnitude first; no correlation (a dose that does not vary,
    // as for a group that does not use the product) last.
    if (r > 0 && result[r] == result[r - 1] && group[r] == group[r - 1] && !std::isnan(rho[r])) {
      EXPECT_GE(std::fabs(rho[r - 1]), std::fabs(rho[r]));
    }
    if (result[r] == "Total_Acute_ADR" && group[r] == "Adult") {
      adult_acute.push_back(sens.row_labels[r]);
      if (sens.row_labels[r] == "BW[Adult]") {
        EXPECT_LT(rho[r], -0.1);
      }
    }
  }
  EXPECT_EQ(adult_acute, (std::vector<std::string>{"M_Acute", "BW[Adult]", "WF"}));

  const WorkbookSheet& in = sheet(sheets, "Inputs");
  EXPECT_EQ(in.row_labels, (std::vector<std::string>{"WF", "M_Acute", "BW[Adult]"}));
  EXPECT_EQ(in.texts[col_of(in, "Truncation")][2], "Lower 40, Upper 150");
  const double p50 = in.cols[col_of(in, "Sample_P50")][1];
  EXPECT_NEAR(p50, 12.5, 0.2);  // the hypercube's median of a lognormal with GM 12.5

  const std::vector<std::string> lines = test::lines_of(iterations_csv(run));
  ASSERT_EQ(lines.size(), 401u);
  EXPECT_EQ(lines[0].rfind("Iteration,WF,M_Acute,BW[Adult],Inhalation_ADR[Adult],", 0), 0u);
  const Table t = parse_csv(iterations_csv(run), "iterations");
  EXPECT_EQ(t.rows(), 400u);
  for (std::size_t i = 0; i < t.rows(); i += 57) {
    EXPECT_EQ(t.number("Iteration", i), static_cast<double>(i + 1));
    EXPECT_EQ(t.number("M_Acute", i), run.inputs[i * 3 + 1]);  // exact number text
    EXPECT_EQ(t.number("BW[Adult]", i), run.inputs[i * 3 + 2]);
  }
}

SampleSettings sobol(std::size_t n) {
  SampleSettings s;
  s.iterations = n;
  s.sampler = SamplerKind::MonteCarlo;
  s.sobol = true;
  return s;
}

// The rows of the Sobol sheet for one result and age group, in order.
std::vector<std::size_t> sobol_rows(const WorkbookSheet& sob, const std::string& result,
                                    const std::string& group) {
  std::vector<std::size_t> out;
  for (std::size_t r = 0; r < sob.row_labels.size(); ++r)
    if (sob.texts[col_of(sob, "Result")][r] == result &&
        sob.texts[col_of(sob, "Age_Group")][r] == group)
      out.push_back(r);
  return out;
}

// The Sobol mode evaluates Saltelli's N (k + 2) points; its sheet has a
// block per age group's total acute and chronic dose, largest ST first,
// with indices that make sense; the other sheets summarise the 2N rows of
// the base matrices only, and the iterations file has every evaluation.
TEST(ProbabilisticSobol, SheetOfSaneIndicesAndBaseRowPercentiles) {
  const Analysis an = resolve_analysis(example(true), 1, 1.0);
  UncertaintySpec spec;
  spec.params = {
      param(ParamTable::SavedAnalyses, "WF", 0, Distribution(DistKind::Uniform, {0.02, 0.08, N, N})),
      param(ParamTable::SavedAnalyses, "M_Acute", 0, Distribution(DistKind::LogNormal, {12.5, 2, N, N}, 2, 60)),
      param(ParamTable::Receptors, "BW", 0, Distribution(DistKind::Normal, {80, 15, N, N}, 40, 150))};
  const std::size_t n = 1024;
  const ProbabilisticRun run = run_iterations(an, spec, sobol(n));
  ASSERT_EQ(run.inputs.size(), n * 5 * 3);
  // Truncation holds at every point, as the sampler's quantiles keep it.
  for (std::size_t e = 0; e < n * 5; ++e) {
    EXPECT_GE(run.inputs[e * 3 + 1], 2.0);
    EXPECT_LE(run.inputs[e * 3 + 1], 60.0);
  }
  // AB_1 is A with the first column of B.
  for (std::size_t r = 0; r < n; r += 37) {
    EXPECT_EQ(run.inputs[(2 * n + r) * 3 + 0], run.inputs[(n + r) * 3 + 0]);
    EXPECT_EQ(run.inputs[(2 * n + r) * 3 + 1], run.inputs[r * 3 + 1]);
  }

  const std::vector<WorkbookSheet> sheets = probabilistic_sheets(run);
  const WorkbookSheet& sob = sheet(sheets, "Sobol");
  for (const char* total : {"Total_Acute_ADR", "Total_Chronic_ADD"}) {
    const std::vector<std::size_t> rows = sobol_rows(sob, total, "Adult");
    ASSERT_EQ(rows.size(), 3u) << total;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::size_t r = rows[k];
      const double s1 = sob.cols[col_of(sob, "S1")][r], st = sob.cols[col_of(sob, "ST")][r];
      EXPECT_LE(s1, st + 0.1) << total << " " << sob.row_labels[r];
      for (double v : {s1, st}) {
        EXPECT_GE(v, -0.1) << total << " " << sob.row_labels[r];
        EXPECT_LE(v, 1.1) << total << " " << sob.row_labels[r];
      }
      EXPECT_LE(sob.cols[col_of(sob, "ST_Low")][r], st);
      EXPECT_GE(sob.cols[col_of(sob, "ST_High")][r], st);
      if (k > 0) {
        EXPECT_GE(sob.cols[col_of(sob, "ST")][rows[k - 1]], st);
      }
    }
  }
  // The acute dose follows the acute mass used, wide lognormal, above all.
  EXPECT_EQ(sob.row_labels[sobol_rows(sob, "Total_Acute_ADR", "Adult").front()], "M_Acute");
  // The chronic dose does not read M_Acute: its indices there are about 0.
  for (std::size_t r : sobol_rows(sob, "Total_Chronic_ADD", "Adult"))
    if (sob.row_labels[r] == "M_Acute") {
      EXPECT_NEAR(sob.cols[col_of(sob, "ST")][r], 0.0, 1e-12);
    }

  const WorkbookSheet& in = sheet(sheets, "Inputs");
  const ProbabilisticRun base = base_rows(run);
  EXPECT_EQ(base.values.front().size(), 2 * n);
  double sum = 0;
  for (std::size_t i = 0; i < 2 * n; ++i) sum += run.inputs[i * 3];
  EXPECT_NEAR(in.cols[col_of(in, "Sample_Mean")][0], sum / static_cast<double>(2 * n), 1e-15)
      << "the Inputs sheet summarises A and B only";
  EXPECT_EQ(test::lines_of(iterations_csv(base)).size(), 2 * n + 1);
}

// A dose of the example proportional to WF / BW with both lognormal has
// the first-order indices of a ratio of independent lognormals:
// S_i = (exp(s_i^2) - 1) / (exp(s_1^2 + s_2^2) - 1), s_i the ln-sd, and
// ST_i = 1 - S_j (the interaction is all that is left).
TEST(ProbabilisticSobol, RatioOfLognormalsMatchesItsAnalyticIndices) {
  // The product's ingestion alone (no dermal model, whose dose does not
  // scale with 1 / BW): every total dose is a constant times WF / BW.
  static const Inputs ingestion_only = [] {
    Inputs in = read_inputs(test::example_inputs());
    Table& p = in.tbl_Default_Product_Models_SVOC;
    for (const char* col : {"P_INH1", "P_INH2", "P_DER04", "P_DER2"})
      p.boolean(col).assign(p.rows(), 0);
    return in;
  }();
  const Analysis an = resolve_analysis(ingestion_only, 1, 1.0);
  const double gsd_wf = 1.5, gsd_bw = 1.35;
  UncertaintySpec spec;
  spec.params = {
      param(ParamTable::SavedAnalyses, "WF", 0, Distribution(DistKind::LogNormal, {0.05, gsd_wf, N, N})),
      param(ParamTable::Receptors, "BW", 0, Distribution(DistKind::LogNormal, {75, gsd_bw, N, N}))};
  const ProbabilisticRun run = run_iterations(an, spec, sobol(4096));
  const WorkbookSheet sob = sobol_sheet(run);
  const double a = std::pow(std::log(gsd_wf), 2), b = std::pow(std::log(gsd_bw), 2);
  const double v = std::exp(a + b) - 1;
  const double s_wf = (std::exp(a) - 1) / v, s_bw = (std::exp(b) - 1) / v;
  const struct {
    const char* label;
    double s1, st;
  } expected[] = {{"WF", s_wf, 1 - s_bw}, {"BW[Adult]", s_bw, 1 - s_wf}};
  for (const char* total : {"Total_Acute_ADR", "Total_Chronic_ADD"}) {
    const std::vector<std::size_t> rows = sobol_rows(sob, total, "Adult");
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& x : expected)
      for (std::size_t r : rows) {
        if (sob.row_labels[r] != x.label) continue;
        const double s1 = sob.cols[col_of(sob, "S1")][r], st = sob.cols[col_of(sob, "ST")][r];
        EXPECT_NEAR(s1, x.s1, 0.05) << total << " " << x.label;
        EXPECT_NEAR(st, x.st, 0.05) << total << " " << x.label;
        // Within the 95 % intervals (a hair of slack for the percentiles'
        // own noise).
        EXPECT_LE(sob.cols[col_of(sob, "S1_Low")][r], x.s1 + 0.005) << total << " " << x.label;
        EXPECT_GE(sob.cols[col_of(sob, "S1_High")][r], x.s1 - 0.005) << total << " " << x.label;
        EXPECT_LE(sob.cols[col_of(sob, "ST_Low")][r], x.st + 0.005) << total << " " << x.label;
        EXPECT_GE(sob.cols[col_of(sob, "ST_High")][r], x.st - 0.005) << total << " " << x.label;
      }
  }
}

// Sobol indices assume independent inputs: correlated parameters are
// refused, saying which; a design needs two base rows at least.
TEST(ProbabilisticSobol, CorrelationsAndTooFewRowsAreRefused) {
  const Analysis an = resolve_analysis(example(true), 1, 1.0);
  UncertaintySpec spec;
  spec.params = {
      param(ParamTable::SavedAnalyses, "M_Acute", 0, Distribution(DistKind::LogNormal, {12.5, 2, N, N})),
      param(ParamTable::SavedAnalyses, "WF", 0, Distribution(DistKind::Uniform, {0.02, 0.08, N, N}))};
  try {
    (void)run_iterations(an, spec, sobol(1));
    ADD_FAILURE() << "one base row: no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("at least 2 base rows"), std::string::npos) << e.what();
  }
  spec.correlations = {{0, 1, 0.5, 7}};
  try {
    (void)run_iterations(an, spec, sobol(16));
    ADD_FAILURE() << "correlated inputs: no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("line 7: M_Acute and WF are correlated"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("assume independent inputs"), std::string::npos);
  }
}

// Before the first worker: the iterations of the analyses that run at once
// must fit in the machine's memory, each worker holding its own; when they
// do not, the run is refused with how much, what the machine has, and how
// many iterations would fit.
TEST(Probabilistic, RunsThatCannotFitInMemoryAreRefusedFirst) {
  const Inputs& in = example(false);
  std::vector<std::string> notes;
  ProbabilisticInputs prob;
  prob.tables.distributions = read_csv(test::example_inputs() / "tbl_Analysis_Distributions.csv",
                                       "tbl_Analysis_Distributions");
  const std::vector<AnalysisPair> both = {{1, 1.0}, {1, 1.1}, {2, 2.0}};
  // Analysis 1 samples 7 parameters, analysis 2 five; each follows at most
  // its bound of results. `one`: the larger one's memory alone.
  const std::size_t series1 = probabilistic_series_bound(resolve_analysis(in, 1, 1.0));
  const std::size_t series2 = probabilistic_series_bound(resolve_analysis(in, 2, 2.0));
  const double one = std::max(iterations_memory(1'000'000, 7, series1),
                              iterations_memory(1'000'000, 5, series2));
  for (std::size_t s : {series1, series2}) {
    EXPECT_GT(s, 100u);
    EXPECT_LT(s, 400u);
  }
  const double kGB = 1e9, inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    std::size_t iterations, jobs;
    MemoryLimit limit;
    std::vector<const char*> message;  // empty: accepted
  } cases[] = {
      {"small run", 1000, 2, {2 * kGB, inf, "this machine has"}, {}},
      {"one analysis at a time fits", 1'000'000, 1, {one * 1.5, inf, "this machine has"}, {}},
      {"two at once do not",
       1'000'000,
       2,
       {one * 1.5, inf, "this machine has"},
       {"--iterations 1000000: the run would hold about ", " GB in memory: 2 probabilistic "
        "analyses at once (--jobs 2), each holding its own iterations, analysis ",
        " bytes per iteration), and this machine has ", "; run at most ", " with --jobs 1)",
        "different --seed values and --sampler mc"}},
      {"no limit on jobs counts every analysis", 1'000'000, 0, {one * 1.5, inf, "x"},
       {"(--jobs 0, no limit)"}},
      {"a control group's limit", 1'000'000, 1, {one / 2, inf, "the run's control group allows"},
       {"the run's control group allows"}},
      {"a process limit", 1'000'000, 1, {100 * kGB, one / 2, "this machine has"},
       {"ulimit -v", "run at most "}},
      {"the issue's ten million", 10'000'000, 2, {23 * kGB, inf, "this machine has"},
       {"--iterations 10000000: "}},
  };
  // One analysis over two workers: the block's worker draws the whole
  // sample too, so what one worker holds no longer fits twice over.
  const std::vector<AnalysisPair> alone = {{1, 1.0}};
  const double one1 = iterations_memory(1'000'000, 7, series1);
  EXPECT_NO_THROW(check_iterations_fit(in, prob, lhs(1'000'000), alone, 1,
                                       {one1 * 1.2, inf, "this machine has"}));
  try {
    check_iterations_fit(in, prob, lhs(1'000'000), alone, 2, {one1 * 1.2, inf, "this machine has"});
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("2 workers at once (--jobs 2), each analysis' own and "
                                         "those of blocks of its iterations"),
              std::string::npos)
        << e.what();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SampleSettings s = lhs(c.iterations);
    try {
      check_iterations_fit(in, prob, s, both, c.jobs, c.limit);
      EXPECT_TRUE(c.message.empty()) << "accepted";
    } catch (const Error& e) {
      EXPECT_FALSE(c.message.empty()) << e.what();
      for (const char* part : c.message)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
  // The iterations that it says fit do fit.
  const MemoryLimit limit{one * 1.5, inf, "this machine has"};
  try {
    check_iterations_fit(in, prob, lhs(1'000'000), both, 2, limit);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    const std::string msg = e.what();
    const std::size_t at = msg.find("run at most ") + 12;
    const std::size_t fit = std::stoull(msg.substr(at));
    EXPECT_NO_THROW(check_iterations_fit(in, prob, lhs(fit), both, 2, limit));
    EXPECT_THROW(check_iterations_fit(in, prob, lhs(fit + 1000), both, 2, limit), Error);
  }
}

}  // namespace
}  // namespace duv

namespace duv {
namespace {

namespace fs = std::filesystem;

// Blocks: equal consecutive ranges, one per worker share and at least
// kMinBlockIterations each; a block's values are the unsplit run's; a
// failing block leaves its message for the analysis, which fails with it
// and writes no probabilistic file.
TEST(ProbabilisticBlocks, RangesValuesAndFailures) {
  EXPECT_EQ(block_count(1000, 1), 1u);
  EXPECT_EQ(block_count(1000, 4), 4u);
  EXPECT_EQ(block_count(250, 4), 2u);
  EXPECT_EQ(block_count(99, 8), 1u);
  EXPECT_EQ(block_ranges(10, 3),
            (std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {4, 7}, {7, 10}}));
  EXPECT_EQ(block_ranges(5, 1), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}}));

  test::TempDir tmp;
  Inputs in = example(true);
  const fs::path outputs = tmp.path() / "Outputs";
  fs::create_directories(outputs);
  ProbabilisticInputs prob;
  Table dist = parse_csv(
      "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
      "1,Saved_Analyses,WF,,uniform,0.04,0.06,,,,\n"
      "1,Receptors,BW,8,normal,80,15,,,40,150\n",
      "tbl_Analysis_Distributions.csv");
  dist.set_name("tbl_Analysis_Distributions");
  prob.tables.distributions = dist;
  const SampleSettings settings = lhs(30);

  // A block's file holds the values of the unsplit run, result by result.
  const Analysis an = resolve_analysis(in, 1, 1.0);
  const UncertaintySpec spec = uncertainty_of(prob.tables, an);
  const ProbabilisticRun whole = run_iterations(an, spec, settings);
  const IterationBlock block{10, 30, tmp.path() / "block", {}, {}};
  run_iteration_block(in, prob, 1, 1.0, settings, block);
  const std::string bytes = test::read_file(block.file);
  ASSERT_EQ(bytes.size(), whole.series.size() * 20 * sizeof(double));
  for (std::size_t s = 0; s < whole.series.size(); ++s)
    EXPECT_EQ(std::memcmp(bytes.data() + s * 20 * sizeof(double), whole.values[s].data() + 10,
                          20 * sizeof(double)),
              0);

  // A block that failed: its message, and nothing written.
  const IterationBlock failed{15, 30, tmp.path() / "failed", {}, {}};
  test::write_file(block_failure_file(failed.file), "iteration 17 of 30 failed: so it goes");
  const std::vector<IterationBlock> blocks = {{10, 15, tmp.path() / "block", {}, {}}, failed};
  try {
    duv_probabilistic(in, prob, outputs, 1, 1.0, {SeriesMode::None}, settings, nullptr, nullptr, &blocks);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "iteration 17 of 30 failed: so it goes");
  }
  EXPECT_FALSE(fs::exists(outputs / "DUV_Iterations_Analysis_ID_1.csv"));
  EXPECT_FALSE(fs::exists(outputs / "DUV_Probabilistic_Analysis_ID_1.xlsx"));

  // A block whose worker ended leaving neither file (its disk full, say):
  // the analysis is told how it ended instead of waiting for ever.
  for (const std::string& told : {std::string("the worker of iterations 16 to 30 ended by signal 9"),
                                  std::string()}) {
    IterationBlock vanished{15, 30, tmp.path() / "vanished", {}, {}};
    vanished.ended = [&told]() -> std::optional<std::string> { return told; };
    const std::vector<IterationBlock> gone = {{10, 15, tmp.path() / "block", {}, {}}, vanished};
    try {
      duv_probabilistic(in, prob, outputs, 1, 1.0, {SeriesMode::None}, settings, nullptr, nullptr, &gone);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()),
                told.empty() ? "the worker of iterations 16 to 30 ended without leaving its results" : told);
    }
    EXPECT_FALSE(fs::exists(outputs / "DUV_Iterations_Analysis_ID_1.csv"));
  }

  // A block whose analysis has failed stops instead of running on.
  IterationBlock orphan{10, 30, tmp.path() / "orphan", {}, [] { return true; }};
  try {
    run_iteration_block(in, prob, 1, 1.0, settings, orphan);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "iterations 11 to 30 stopped: the analysis failed");
  }
  EXPECT_FALSE(fs::exists(orphan.file));

  // A block whose iterations are refused writes the error it throws.
  prob.tables.distributions = parse_csv(
      "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n"
      "1,Saved_Analyses,M_Acute,,point,1e308,,,,,\n"
      "1,Saved_Analyses,FQac,,point,1e308,,,,,\n",
      "tbl_Analysis_Distributions.csv");
  prob.tables.distributions->set_name("tbl_Analysis_Distributions");
  const IterationBlock refused{20, 30, tmp.path() / "refused", {}, {}};
  try {
    run_iteration_block(in, prob, 1, 1.0, settings, refused);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("iteration 21 of 30 failed: ", 0), 0u) << e.what();
    EXPECT_EQ(test::read_file(block_failure_file(refused.file)), e.what());
  }
  EXPECT_FALSE(fs::exists(refused.file));
}

}  // namespace
}  // namespace duv
