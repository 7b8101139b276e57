/*
 * Turns a finished probabilistic run into workbook sheets and an iterations CSV. run.inputs holds
 * the sampled parameters row by row, with p values per evaluation, and run.values holds one vector
 * per tracked series, indexed by evaluation. In two-dimensional runs, evaluation u·inner + v is
 * outer draw u with inner draw v. probabilistic_series chooses which cover and all-models cells
 * are tracked, and series_value reads one of them. The sheet builders then summarise these
 * vectors, and probabilistic_sheets picks the sheet set for plain, two-dimensional or Sobol runs.
 * For Sobol runs, every sheet except Sobol is built from the base_rows copy.
 */
#include "results/probabilistic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>

#include "results/output_units.hpp"
#include "input/schema.hpp"
#include "formats/csv.hpp"
#include "core/readable_number.hpp"
#include "core/number_text.hpp"
#include "numerics/sobol.hpp"
#include "numerics/statistics.hpp"

namespace duv {
namespace {

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Our sheets' columns as wide as their content, texts counted in
// characters; wider than 80 a column holds long explanations, which stay
// readable in the cell without a column across several screens.
constexpr SheetWidths kWidths{.characters = true, .max_width = 80, .infinity_text = true};

// Gives one row per series. A single sorted copy feeds Min, Max, the percentiles and the rank,
// while Mean and SD read the unsorted values. An empty series gets not-a-number for Min and Max.
WorkbookSheet percentiles_sheet(const ProbabilisticRun& run) {
  const std::size_t s_count = run.series.size();
  std::vector<std::string> rows, table, result, unit;
  std::vector<double> det, mean, sd, min, max, rank;
  std::vector<std::vector<double>> pct(std::size(kPercentiles));
  std::vector<double> sorted;
  for (std::size_t s = 0; s < s_count; ++s) {
    const ResultSeries& rs = run.series[s];
    rows.push_back(rs.row_label);
    table.push_back(rs.cover ? "CoverPage" : "All_Models");
    result.push_back(rs.column);
    unit.emplace_back(output_unit_ascii(rs.column));
    const std::vector<double>& v = run.values[s];
    // `sorted` is declared outside the loop so its buffer is reused from one series to the next.
    sorted = v;
    sort_values(sorted);
    det.push_back(run.deterministic[s]);
    mean.push_back(mean_of(v));
    sd.push_back(sample_sd(v));
    min.push_back(sorted.empty() ? std::nan("") : sorted.front());
    max.push_back(sorted.empty() ? std::nan("") : sorted.back());
    for (std::size_t k = 0; k < std::size(kPercentiles); ++k)
      pct[k].push_back(quantile_type7(sorted, kPercentiles[k]));
    rank.push_back(percentile_rank(sorted, run.deterministic[s]));
  }
  // Columns come in this order: the text columns, then Deterministic, Mean, SD, Min, each
  // percentile in kPercentiles order, Max and the rank.
  SheetBuilder b("Percentiles", "Age_Group", std::move(rows), kWidths);
  b.text("Table", std::move(table));
  b.text("Result", std::move(result));
  b.text("Unit", std::move(unit));
  b.number("Deterministic", std::move(det));
  b.number("Mean", std::move(mean));
  b.number("SD", std::move(sd));
  b.number("Min", std::move(min));
  for (std::size_t k = 0; k < std::size(kPercentiles); ++k)
    b.number(percentile_name(kPercentiles[k]), std::move(pct[k]));
  b.number("Max", std::move(max));
  b.number("Deterministic_Percentile_Rank", std::move(rank));
  return std::move(b).finish();
}

// One sampled parameter's values over the iterations.
std::vector<double> input_column(const ProbabilisticRun& run, std::size_t j) {
  // Reads a stride-p column from the row-major inputs. For example, with p = 3, parameter j = 1 at
  // evaluation 2 is inputs[7].
  const std::size_t p = run.spec->params.size(), n = run_evaluations(run);
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = run.inputs[i * p + j];
  return v;
}

// Only the cover series of Total_Acute_ADR are used, then those of Total_Chronic_ADD. Each one
// adds p rows, one per parameter, ordered by the magnitude of its Spearman coefficient.
WorkbookSheet sensitivity_sheet(const ProbabilisticRun& run) {
  const std::size_t p = run.spec->params.size();
  // Each input's and each result's ranks taken once: Spearman's
  // coefficient is the Pearson coefficient of the two (not a number where
  // either holds one).
  auto ranks = [](std::span<const double> v) -> std::optional<std::vector<double>> {
    if (std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); })) return {};
    return mid_ranks(v);
  };
  std::vector<std::optional<std::vector<double>>> input_ranks;
  // The parameters' ranks are computed once and reused for every matching series.
  for (std::size_t j = 0; j < p; ++j) input_ranks.push_back(ranks(input_column(run, j)));
  std::vector<std::string> rows, result, group;
  std::vector<double> rho, order;
  for (std::string_view total : {"Total_Acute_ADR", "Total_Chronic_ADD"})
    for (std::size_t s = 0; s < run.series.size(); ++s) {
      const ResultSeries& rs = run.series[s];
      if (!rs.cover || rs.column != total) continue;
      const std::optional<std::vector<double>> result_ranks = ranks(run.values[s]);
      std::vector<double> r(p);
      for (std::size_t j = 0; j < p; ++j)
        r[j] = input_ranks[j] && result_ranks ? pearson(*input_ranks[j], *result_ranks)
                                              : std::numeric_limits<double>::quiet_NaN();
      std::vector<std::size_t> idx(p);
      std::iota(idx.begin(), idx.end(), std::size_t{0});
      // Largest magnitude first; a correlation that is not a number (an
      // input or a result that does not vary) last.
      std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        // A not-a-number correlation maps to -1, which sorts below any |r| ≥ 0, and stable_sort
        // keeps parameter order among ties. For example, r = {0.3, NaN, -0.8} gives the order 2,
        // 0, 1.
        const double x = std::isnan(r[a]) ? -1.0 : std::fabs(r[a]);
        const double y = std::isnan(r[b]) ? -1.0 : std::fabs(r[b]);
        return x > y;
      });
      for (std::size_t k = 0; k < p; ++k) {
        rows.push_back(run.spec->params[idx[k]].label);
        result.push_back(rs.column);
        group.push_back(rs.row_label);
        rho.push_back(r[idx[k]]);
        // Rank is the 1-based position within this series' block of p rows.
        order.push_back(static_cast<double>(k + 1));
      }
    }
  SheetBuilder b("Sensitivity", "Parameter", std::move(rows), kWidths);
  b.text("Result", std::move(result));
  b.text("Age_Group", std::move(group));
  b.number("Spearman", std::move(rho));
  b.number("Rank", std::move(order));
  return std::move(b).finish();
}

// Gives one row per sampled parameter: where it comes from, its distribution, the correlations it
// takes part in, and summary figures of its realised sample across all evaluations.
WorkbookSheet inputs_sheet(const ProbabilisticRun& run) {
  const UncertaintySpec& spec = *run.spec;
  const std::size_t p = spec.params.size();
  std::vector<std::string> rows, table, column, unit, group, dist, params, trunc, corr;
  std::vector<double> mean, sd, p5, p50, p95;
  std::vector<std::vector<double>> inputs;
  // All columns are extracted before the loop, because the correlation text for parameter j needs
  // the other parameter's column.
  for (std::size_t j = 0; j < p; ++j) inputs.push_back(input_column(run, j));
  for (std::size_t j = 0; j < p; ++j) {
    const UncertainParam& q = spec.params[j];
    rows.push_back(q.label);
    const bool rec = q.table == ParamTable::Receptors;
    table.push_back(rec ? "Receptors" : "Saved_Analyses");
    column.push_back(q.column);
    // The unit of the parameter's values (and so of its sample's figures).
    const InputColumn* ic =
        duv::input_column(rec ? kReceptorsTable : kSavedAnalysesTable, q.column);
    unit.push_back(ic ? ascii_unit(ic->unit) : std::string());
    group.push_back(rec ? std::string(kAgeGroups[q.age_group]) : std::string());
    dist.push_back(std::string(dist_name(q.dist.kind())));
    params.push_back(q.dist.describe_params());
    trunc.push_back(q.dist.describe_truncation());
    std::string c;
    for (const ParamCorrelation& pc : spec.correlations) {
      // pc.a and pc.b index spec.params. A correlated pair is written into both parameters' rows,
      // each time naming the other parameter, the target value and the achieved sample Spearman
      // value to 4 decimals.
      if (pc.a != j && pc.b != j) continue;
      const std::size_t other = pc.a == j ? pc.b : pc.a;
      c += (c.empty() ? "" : "; ") + spec.params[other].label + ": target " +
           param_text(pc.spearman) + ", sample " +
           number_text(round_decimal(spearman(inputs[j], inputs[other]), 4));
    }
    corr.push_back(std::move(c));
    std::vector<double> sorted = inputs[j];
    sort_values(sorted);
    mean.push_back(mean_of(sorted));
    sd.push_back(sample_sd(sorted));
    p5.push_back(quantile_type7(sorted, 0.05));
    p50.push_back(quantile_type7(sorted, 0.50));
    p95.push_back(quantile_type7(sorted, 0.95));
  }
  SheetBuilder b("Inputs", "Label", std::move(rows), kWidths);
  b.text("Table", std::move(table));
  b.text("Parameter", std::move(column));
  b.text("Unit", std::move(unit));
  b.text("Age_Group", std::move(group));
  b.text("Distribution", std::move(dist));
  b.text("Parameters", std::move(params));
  b.text("Truncation", std::move(trunc));
  // The Kind column appears only in two-dimensional runs, where it separates outer-loop from
  // inner-loop parameters.
  if (run.settings.outer > 0) {
    std::vector<std::string> kind;
    for (const UncertainParam& q : spec.params)
      kind.emplace_back(q.uncertain ? "uncertainty" : "variability");
    b.text("Kind", std::move(kind));
  }
  b.text("Spearman_With", std::move(corr));
  b.number("Sample_Mean", std::move(mean));
  b.number("Sample_SD", std::move(sd));
  b.number("Sample_P5", std::move(p5));
  b.number("Sample_P50", std::move(p50));
  b.number("Sample_P95", std::move(p95));
  return std::move(b).finish();
}

WorkbookSheet run_sheet(const ProbabilisticRun& run) {
  // Each fact carries a text and a number. An empty text lets the number show; otherwise the text
  // is shown. Facts that are text only keep the default not-a-number.
  const bool lhs = run.settings.sampler == SamplerKind::LatinHypercube;
  // Counts and times are numbers ("" text: the number beside it); a seed
  // past 2^53 has no exact double and stays text.
  constexpr std::uint64_t kExact = std::uint64_t{1} << 53;
  // 2^53 itself is exact as a double. A seed of 2^53 + 1 gets its decimal text instead, although
  // its (rounded) number is still stored.
  const bool seed_number = run.settings.seed <= kExact;
  struct Fact {
    std::string label, text;
    double number = std::numeric_limits<double>::quiet_NaN();
  };
  std::vector<Fact> facts = {
      {"Seed", seed_number ? std::string() : std::to_string(run.settings.seed),
       static_cast<double>(run.settings.seed)},
      {"Iterations", "", static_cast<double>(run.settings.iterations)},
      {"Sampler", run.settings.sobol
                      ? std::string("Saltelli design for Sobol indices: the iterations shown are "
                                    "the rows of its two base matrices A and B (independent "
                                    "draws); the mixed rows AB_i count in the Sobol sheet only")
                      : std::string(sampler_name(run.settings.sampler)) +
                            (lhs ? " (Latin hypercube: one value in each of N equal-probability "
                                   "strata per parameter)"
                                 : " (plain Monte Carlo)")},
      {"Random_Numbers",
       "Philox4x64-10 keyed by the seed and the analysis id, counter (iteration, parameter); "
       "values are the distributions' quantiles of those uniform numbers"},
      {"Correlations",
       "Gaussian copula: normal scores mixed by the Cholesky factor of the normal-scale matrix "
       "2 sin(pi rho_s / 6)" +
           std::string(lhs ? ", strata re-ranked by the mixed scores" : "")},
      {"Percentiles",
       "linear interpolation between order statistics (Hyndman-Fan type 7, as spreadsheets' "
       "PERCENTILE computes them); SD with divisor N - 1"},
      {"Deterministic_Percentile_Rank",
       "percent of iterations below the deterministic value, iterations equal to it counted half"},
      {"Program", "duv_runner_multi " + run.version},
      {"Time_Seconds", "", round_decimal(run.seconds, 3)},
  };
  if (run.settings.outer > 0) {
    // Inserted after Iterations, which counts the inner draws here.
    const std::vector<Fact> two_d = {
        {"Uncertainty_Iterations", "", static_cast<double>(run.settings.outer)},
        {"Evaluations", "", static_cast<double>(run_evaluations(run))},
        {"Two_Dimensional",
         "the parameters of Kind uncertainty drawn U = Uncertainty_Iterations times (outer "
         "loop); for each, the variable ones drawn Iterations times (inner loop); evaluation "
         "u V + v is outer draw u + 1 with inner draw v + 1, each drawn from its own random "
         "numbers (Philox counter: draw, parameter, outer draw); Percentiles, Sensitivity and "
         "Inputs pool all evaluations; Uncertainty gives each variability statistic's median "
         "over the outer draws and the range of its uncertainty distribution Range90_Low to "
         "Range90_High"},
        {"Uncertainty_Range", uncertainty_range_note(run.settings.outer)}};
    // Index 2 lies just after Seed and Iterations, so the four two-dimensional facts precede
    // Sampler. An optional Warning follows them at index 6.
    facts.insert(facts.begin() + 2, two_d.begin(), two_d.end());
    if (const std::string w = uncertainty_range_warning(run.settings.outer); !w.empty())
      facts.insert(facts.begin() + 2 + static_cast<std::ptrdiff_t>(two_d.size()), {"Warning", w});
  }
  // In Sobol runs run_sheet receives the base_rows copy, whose iterations count both A and B, so
  // halving it recovers N.
  if (run.settings.sobol)
    facts.push_back({"Sobol_Indices",
                     "N = " + std::to_string(run.settings.iterations / 2) +
                         " base rows, N (k + 2) evaluations; each dose standardised first (less "
                         "its mean, over its standard deviation, both over A and B); S1 by "
                         "Saltelli's 2010 estimator, ST by Jansen's; 95 % percentile bootstrap "
                         "intervals from 1000 resamplings of the N rows; a dose that does not "
                         "vary has none"});
  // Each input file's hash is listed after the fixed facts, with "absent" written as it stands.
  for (const auto& [file, hash] : run.input_hashes)
    facts.push_back({file, hash == "absent" ? hash : "SHA-256 " + hash});
  std::vector<std::string> rows, values;
  std::vector<double> numbers;
  for (Fact& f : facts) {
    rows.push_back(std::move(f.label));
    values.push_back(std::move(f.text));
    numbers.push_back(f.number);
  }
  SheetBuilder b("Run", "Item", std::move(rows), kWidths);
  // A single Value column is given one text and one number per fact, in facts order.
  b.text("Value", std::move(values), std::move(numbers));
  return std::move(b).finish();
}

// Covers only cover-table series. Each one gets a row for each variability percentile, then a Mean
// row, in the order uncertainty_intervals returns them.
WorkbookSheet uncertainty_sheet(const ProbabilisticRun& run) {
  const std::size_t outer = run.settings.outer, inner = run.settings.iterations;
  std::vector<std::string> rows, result, unit, statistic;
  std::vector<double> median, low, high;
  for (std::size_t s = 0; s < run.series.size(); ++s) {
    const ResultSeries& rs = run.series[s];
    if (!rs.cover) continue;
    const std::vector<UncertaintyInterval> iv = uncertainty_intervals(run.values[s], outer, inner);
    for (std::size_t k = 0; k < iv.size(); ++k) {
      rows.push_back(rs.row_label);
      result.push_back(rs.column);
      unit.emplace_back(output_unit_ascii(rs.column));
      statistic.push_back(k < std::size(kVariabilityPercentiles)
                              ? percentile_name(kVariabilityPercentiles[k])
                              : std::string("Mean"));
      median.push_back(iv[k].median);
      low.push_back(iv[k].low);
      high.push_back(iv[k].high);
    }
  }
  SheetBuilder b("Uncertainty", "Age_Group", std::move(rows), kWidths);
  b.text("Result", std::move(result));
  b.text("Unit", std::move(unit));
  b.text("Variability_Statistic", std::move(statistic));
  b.number("Median", std::move(median));
  b.number("Range90_Low", std::move(low));
  b.number("Range90_High", std::move(high));
  return std::move(b).finish();
}

// The values of each outer draw (u V + v order), not-a-number ones left
// out, sorted.
std::vector<std::vector<double>> outer_draws(const std::vector<double>& values,
                                             std::size_t outer, std::size_t inner) {
  // Splits the values into outer chunks of inner values each. The bound check stops at the end of
  // values, so a short vector yields short or empty draws. For example, with outer = 2, inner = 3
  // and 5 values, draw 1 holds 2 values.
  std::vector<std::vector<double>> draws(outer);
  for (std::size_t u = 0; u < outer; ++u) {
    std::vector<double>& out = draws[u];
    out.reserve(inner);
    for (std::size_t v = 0; v < inner && u * inner + v < values.size(); ++v)
      if (!std::isnan(values[u * inner + v])) out.push_back(values[u * inner + v]);
    std::sort(out.begin(), out.end());
  }
  return draws;
}

// A share as a percentage to 3 digits: 0.9048 -> "90.5 %", 0.9 -> "90 %".
std::string percent_text(double share) { return readable_number(share * 100, 3) + " %"; }

// Drops not-a-number values and sorts the rest. The median uses type 7 interpolation, while low
// and high are the 1-based order statistics that coverage_range picks for the sample size. An
// empty input gives three not-a-number bounds.
UncertaintyInterval interval_of(std::vector<double> over_outer) {
  std::erase_if(over_outer, [](double x) { return std::isnan(x); });
  std::sort(over_outer.begin(), over_outer.end());
  if (over_outer.empty()) return {std::nan(""), std::nan(""), std::nan("")};
  const CoverageRange r = coverage_range(over_outer.size(), kUncertaintyRangePercent);
  return {quantile_type7(over_outer, 0.50), over_outer[r.low - 1], over_outer[r.high - 1]};
}

// Per level, the interval over the draws of each draw's quantile there.
std::vector<UncertaintyInterval> intervals_at(const std::vector<std::vector<double>>& draws,
                                              std::span<const double> levels) {
  std::vector<UncertaintyInterval> out;
  std::vector<double> over(draws.size());
  for (double q : levels) {
    // Each outer draw contributes its own quantile at level q. `over` is refilled for each level
    // and then reduced to one interval.
    for (std::size_t u = 0; u < draws.size(); ++u) over[u] = quantile_type7(draws[u], q);
    out.push_back(interval_of(over));
  }
  return out;
}

}  // namespace

// Rounds to the nearest whole percent: 0.05 gives "P5" and 0.5 gives "P50".
std::string percentile_name(double p) {
  std::string name = "P";  // appended, not "P" + ...: GCC 12 warns falsely of an overlap there
  name += std::to_string(static_cast<int>(std::lround(p * 100)));
  return name;
}

// Two-dimensional runs evaluate every inner draw for each outer draw, so 20 outer by 500 inner
// gives 10000 evaluations.
std::size_t run_evaluations(const ProbabilisticRun& run) {
  return run.settings.outer > 0 ? run.settings.outer * run.settings.iterations
                                : run.settings.iterations;
}

// Builds a sentence from coverage_range's result: low and high become ordinals, and expected, the
// mean share the range holds, becomes a percentage along with the share left on each side.
std::string uncertainty_range_note(std::size_t outer) {
  const CoverageRange r = coverage_range(outer, kUncertaintyRangePercent);
  return "Range90_Low and Range90_High are the " + ordinal_text(r.low) +
         " and " + ordinal_text(r.high) + " smallest of the " +
         std::to_string(outer) +
         " outer draws' values (order statistics): on average the range between them holds " +
         percent_text(r.expected) +
         " of the uncertainty distribution, and each side beyond it " +
         percent_text((1.0 - r.expected) / 2.0) +
         " (the range expected to hold 90 %, not a confidence interval; below 19 outer draws "
         "the smallest to the largest, which holds less); Median is their median";
}

std::string uncertainty_range_warning(std::size_t outer) {
  // No warning is given for one-dimensional runs or for kSteadyUncertaintyDraws or more outer
  // draws.
  if (outer == 0 || outer >= kSteadyUncertaintyDraws) return {};
  const CoverageRange r = coverage_range(outer, kUncertaintyRangePercent);
  const std::string u = std::to_string(outer);
  const std::string steady = std::to_string(kSteadyUncertaintyDraws) +
                             " or more draws give bounds that vary little from run to run";
  // The range between order statistics low and high holds (high − low)/(outer + 1) on average.
  // This first branch is taken when even the chosen range falls short of the target percent. For
  // example, outer = 10 with low = 1 and high = 10 averages 9/11.
  if ((r.high - r.low) * 100 < kUncertaintyRangePercent * (outer + 1))
    return "with " + u + " outer draws the 90 % range of the uncertainty distribution is " +
           "narrower than its name: the smallest to the largest of " + u +
           " values holds on average " + percent_text(r.expected) +
           " of it; at least 19 draws are needed for 90 %, and " + steady;
  return "with " + u + " outer draws the 90 % range of the uncertainty distribution rests on the " +
         ordinal_text(r.low) + " and " + ordinal_text(r.high) + " of " + u +
         " values: on average it holds " + percent_text(r.expected) +
         ", but in one run's draws it can hold much less (or more); " + steady;
}

// Does what uncertainty_intervals does, but at caller-given levels and without the Mean interval.
std::vector<UncertaintyInterval> quantile_intervals(const std::vector<double>& values,
                                                    std::size_t outer, std::size_t inner,
                                                    std::span<const double> levels) {
  return intervals_at(outer_draws(values, outer, inner), levels);
}

std::vector<UncertaintyInterval> uncertainty_intervals(const std::vector<double>& values,
                                                      std::size_t outer, std::size_t inner) {
  // Gives one interval per kVariabilityPercentiles entry, then the means' interval last.
  // uncertainty_sheet names the rows by this order.
  const std::vector<std::vector<double>> draws = outer_draws(values, outer, inner);
  std::vector<UncertaintyInterval> out = intervals_at(draws, kVariabilityPercentiles);
  std::vector<double> means(outer);
  for (std::size_t u = 0; u < outer; ++u) means[u] = mean_of(draws[u]);
  out.push_back(interval_of(std::move(means)));
  return out;
}

// Lists the cover table first, column by column, with each column's rows. Lifetime rows are kept
// only for columns containing "ADD". Then come the all-models columns, except concentration
// ("Conc"/"ADC") ones.
std::vector<ResultSeries> probabilistic_series(const Analysis& an, const ResDict& res_dict,
                                               const Results& results) {
  std::vector<ResultSeries> out;
  const ResultTable& cv = results.cover;
  for (std::size_t c = 0; c < cv.cols.size(); ++c)
    for (std::size_t r = 0; r < cv.row_labels.size(); ++r) {
      // Rows past the age groups are the lifetime rows, which only chronic columns fill.
      const bool lifetime = r >= kAgeGroupCount;
      if (lifetime && !contains(cv.col_names[c], "ADD")) continue;  // acute: no lifetime figure
      out.push_back({true, c, r, cv.col_names[c], cv.row_labels[r]});
    }
  const ParamRow a = an.row();
  const ResultTable& am = results.all_models;
  for (std::size_t c = 0; c < am.cols.size(); ++c) {
    const std::string& name = am.col_names[c];
    if (contains(name, "Conc") || contains(name, "ADC")) continue;
    // The first all-models columns line up one for one with kOutputColumns. Each of them is kept
    // only when its route is checked and res_dict holds its record.
    if (c < kOutputColumns.size()) {
      const OutputColumn& oc = kOutputColumns[c];
      if (!a.flag(oc.route) || !res_dict.has(oc.key)) continue;
    } else if (!a.flag("chk_Dermal")) {
      // The columns after kOutputColumns are the dermal totals, which depend on chk_Dermal alone.
      continue;  // the dermal totals
    }
    for (std::size_t r = 0; r < am.row_labels.size(); ++r)
      out.push_back({false, c, r, name, am.row_labels[r]});
  }
  return out;
}

// Gives an upper count of the series that probabilistic_series can return, computed from the
// analysis inputs alone. With seven age groups, the cover table alone gives 8 × 7 + 4 = 60.
std::size_t probabilistic_series_bound(const Analysis& an) {
  // The cover table: three routes and the total, acute and chronic, for
  // each age group, and the chronic ones for Lifetime_LADD too.
  constexpr std::size_t kCoverColumns = 8, kChronicCoverColumns = 4;
  std::size_t n = kCoverColumns * kAgeGroupCount + kChronicCoverColumns;
  const RowRef a(an.saved, 0);
  const bool product = a.text("Prod_Art") == "Product";
  auto on = [&](std::string_view route) {
    try {
      return a.flag(route);
    } catch (const Error&) {
      return true;  // unknown: counted, as a bound must
    }
  };
  for (const OutputColumn& oc : kOutputColumns) {
    if (contains(oc.name, "Conc") || contains(oc.name, "ADC")) continue;
    // A product skips the article keys ("A_") and an article skips the product keys ("P_"). Each
    // remaining enabled column adds one series per age group.
    if (oc.key.starts_with(product ? "A_" : "P_") || !on(oc.route)) continue;
    n += kAgeGroupCount;
  }
  // The two dermal totals columns add one series per age group each.
  if (on("chk_Dermal")) n += 2 * kAgeGroupCount;  // the dermal totals
  return n;
}

// Indexes the table without checks, so s must come from probabilistic_series over tables of the
// same shape.
double series_value(const Results& results, const ResultSeries& s) {
  const ResultTable& t = s.cover ? results.cover : results.all_models;
  return t.cols[s.col][s.row];
}

// Two-dimensional runs add the Uncertainty sheet. Sobol runs add the Sobol sheet, and all their
// other sheets see only the base rows.
std::vector<WorkbookSheet> probabilistic_sheets(const ProbabilisticRun& run) {
  if (run.settings.outer > 0)
    return {percentiles_sheet(run), uncertainty_sheet(run), sensitivity_sheet(run),
            inputs_sheet(run), run_sheet(run)};
  if (!run.settings.sobol)
    return {percentiles_sheet(run), sensitivity_sheet(run), inputs_sheet(run), run_sheet(run)};
  // The Sobol sheet needs the full run, including the mixed rows, while the others must summarise
  // only the independent draws.
  const ProbabilisticRun b = base_rows(run);
  return {percentiles_sheet(b), sobol_sheet(run), sensitivity_sheet(b), inputs_sheet(b),
          run_sheet(b)};
}

// Keeps the first 2N evaluations, which the Run sheet describes as the base matrices A and B, and
// sets iterations to 2N. For example, with N = 100 and p = 5, inputs are cut to 1000 entries and
// each value vector to 200.
ProbabilisticRun base_rows(const ProbabilisticRun& run) {
  ProbabilisticRun b = run;
  const std::size_t p = run.spec->params.size(), rows = 2 * run.settings.iterations;
  if (b.inputs.size() > rows * p) b.inputs.resize(rows * p);
  for (std::vector<double>& v : b.values)
    if (v.size() > rows) v.resize(rows);
  b.settings.iterations = rows;
  return b;
}

// Rebuilds the Saltelli design from N (run.settings.iterations of the untrimmed run), the
// parameter count and the seed. It then estimates the indices with 1000 bootstrap resamplings, as
// the Run sheet states.
SobolIndices sobol_of_series(const ProbabilisticRun& run, std::size_t series) {
  const SaltelliDesign design =
      saltelli_design(run.settings.iterations, run.spec->params.size(), run.settings.seed, 0);
  return sobol_indices(design, run.values[series], 1000, run.settings.seed);
}

WorkbookSheet sobol_sheet(const ProbabilisticRun& run) {
  const std::size_t p = run.spec->params.size();
  std::vector<std::string> rows, result, group;
  std::vector<double> s1, s1_low, s1_high, st, st_low, st_high;
  for (std::string_view total : {"Total_Acute_ADR", "Total_Chronic_ADD"})
    for (std::size_t s = 0; s < run.series.size(); ++s) {
      const ResultSeries& rs = run.series[s];
      if (!rs.cover || rs.column != total) continue;
      const SobolIndices ix = sobol_of_series(run, s);
      std::vector<std::size_t> idx(p);
      std::iota(idx.begin(), idx.end(), std::size_t{0});
      // Largest total index first; one that is not a number (a dose that
      // does not vary) last.
      std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        // -1e300 is a sentinel below any finite total index, so not-a-number totals sort last;
        // stable_sort keeps parameter order among ties.
        const double x = std::isnan(ix.inputs[a].total) ? -1e300 : ix.inputs[a].total;
        const double y = std::isnan(ix.inputs[b].total) ? -1e300 : ix.inputs[b].total;
        return x > y;
      });
      // Unlike the Sensitivity sheet, there is no Rank column: the row order alone shows the
      // ranking.
      for (std::size_t j : idx) {
        const SobolIndex& x = ix.inputs[j];
        rows.push_back(run.spec->params[j].label);
        result.push_back(rs.column);
        group.push_back(rs.row_label);
        s1.push_back(x.first);
        s1_low.push_back(x.first_interval.low);
        s1_high.push_back(x.first_interval.high);
        st.push_back(x.total);
        st_low.push_back(x.total_interval.low);
        st_high.push_back(x.total_interval.high);
      }
    }
  SheetBuilder b("Sobol", "Parameter", std::move(rows), kWidths);
  b.text("Result", std::move(result));
  b.text("Age_Group", std::move(group));
  b.number("S1", std::move(s1));
  b.number("S1_Low", std::move(s1_low));
  b.number("S1_High", std::move(s1_high));
  b.number("ST", std::move(st));
  b.number("ST_Low", std::move(st_low));
  b.number("ST_High", std::move(st_high));
  return std::move(b).finish();
}

// Columns are Iteration, then the two draw numbers in two-dimensional runs, one per parameter
// label, and one per cover series named column[row]. Labels are passed through csv_text_cell.
std::string iterations_csv_header(const ProbabilisticRun& run) {
  std::string out = "Iteration";
  if (run.settings.outer > 0) out += ",Uncertainty_Draw,Variability_Draw";
  for (const UncertainParam& q : run.spec->params) {
    out += ',';
    out += csv_text_cell(q.label);
  }
  for (const ResultSeries& s : run.series)
    if (s.cover) {
      out += ',';
      out += csv_text_cell(s.column + "[" + s.row_label + "]");
    }
  out += '\n';
  return out;
}

// Writes evaluation i, which is 0-based, as 1-based. The outer and inner draw numbers are i /
// inner + 1 and i % inner + 1, so with inner = 50, i = 123 becomes draw 3, inner 24. max(1, …)
// keeps the division defined when iterations is 0. Only cover series are written, matching the
// header.
void append_iteration_line(std::string& out, const ProbabilisticRun& run, std::size_t i) {
  const std::size_t p = run.spec->params.size();
  append_number(out, static_cast<std::int64_t>(i + 1));
  if (run.settings.outer > 0) {
    const std::size_t inner = std::max<std::size_t>(1, run.settings.iterations);
    out += ',';
    append_number(out, static_cast<std::int64_t>(i / inner + 1));
    out += ',';
    append_number(out, static_cast<std::int64_t>(i % inner + 1));
  }
  for (std::size_t j = 0; j < p; ++j) {
    out += ',';
    append_number(out, run.inputs[i * p + j]);
  }
  for (std::size_t s = 0; s < run.series.size(); ++s)
    if (run.series[s].cover) {
      out += ',';
      append_number(out, run.values[s][i]);
    }
  out += '\n';
}

// Writes one line per evaluation, all outer and inner draws included.
std::string iterations_csv(const ProbabilisticRun& run) {
  std::string out = iterations_csv_header(run);
  for (std::size_t i = 0; i < run_evaluations(run); ++i) append_iteration_line(out, run, i);
  return out;
}

std::string probabilistic_workbook_name(const std::string& file_id) {
  return "DUV_Probabilistic_Analysis_ID_" + file_id + ".xlsx";
}

std::string iterations_file_name(const std::string& file_id) {
  return "DUV_Iterations_Analysis_ID_" + file_id + ".csv";
}

}  // namespace duv
