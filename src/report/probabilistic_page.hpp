// The report's sections for a probabilistic run: per dose, the cumulative
// distribution of each age group's iterations with the deterministic value
// marked; per output, a tornado chart of the sampled parameters' rank
// correlations.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "results/probabilistic.hpp"
#include "core/records.hpp"
#include "report/svg_chart.hpp"

namespace duv {

// One dose over the iterations.
struct DoseDistribution {
  std::string title;  // such as "Total chronic dose (CADD)"
  std::string unit;   // such as "mg/kg/day"
  std::array<std::vector<double>, kAgeGroupCount> samples;  // per age group, any order
  AgeGroupValues deterministic{};                           // the base case
};

// The sampled parameters' Spearman rank correlations with one output.
struct SensitivityRanking {
  std::string title;  // the output, such as "Total chronic dose (CADD), Adult"
  std::vector<std::pair<std::string, double>> ranking;  // (parameter, rho), any order
  // Parameters with a requested correlation to another sampled parameter
  // (their rho carries the other's effect too), each with the labels of
  // the others, such as ("M_Chronic", "M_Acute").
  std::vector<std::pair<std::string, std::string>> correlated = {};
  std::size_t iterations = 0;  // N of the coefficients; 0: unknown (no noise band)
  std::size_t series = 0;      // the result's index in the run's followed results
  // In the Sobol mode: each parameter's (label, first-order, total index)
  // for the same result; empty otherwise.
  std::vector<std::tuple<std::string, double, double>> sobol = {};
};

// Half-width of the band where a rank correlation of N iterations cannot
// be told from none: 1.96 / sqrt(N - 1) (two-sided, 5 %); 0 below N = 3.
double noise_band(std::size_t iterations);

// A two-dimensional run: one dose of one age group, the percentiles of
// its variability distribution as the outer draws of the uncertain
// parameters spread them.
struct CdfBand {
  std::string title;  // the dose and the age group
  std::string unit;
  std::vector<double> levels;             // cumulative shares, ascending
  // Per level: the median over the outer draws and the bounds of the range
  // expected to hold 90 % of them (see uncertainty_intervals).
  std::vector<double> median, low, high;
};

struct ProbabilisticReport {
  std::string run_text;  // iterations, sampler and seed, as a sentence
  std::vector<DoseDistribution> doses;
  std::vector<SensitivityRanking> sensitivity;
  std::vector<CdfBand> bands = {};  // a two-dimensional run's; empty otherwise
  std::size_t outer = 0;            // its outer draws
};

// The median CDF of a band with the 90 % range of its uncertainty (the
// curves of its lower and upper bounds, the area between them shaded).
std::string band_chart(const CdfBand& b, std::size_t outer, std::string_view id);

// Most points drawn of one age group's distribution.
inline constexpr std::size_t kCdfPoints = 400;
// Most parameters a tornado chart shows.
inline constexpr std::size_t kTornadoRows = 15;

// The empirical CDF of `values` as a step series named `name`: the
// finite values sorted, at most kCdfPoints steps at evenly spaced ranks.
svg::Series cdf_series(std::string name, std::vector<double> values);

// The empirical cumulative distribution of each age group as a step line
// (at most kCdfPoints steps each, taken at evenly spaced ranks, the
// smallest and largest included), on an axis chosen from the spread of all
// groups' values: logarithmic where the largest is ten times the 0.5th
// percentile or more (smaller values drawn at the axis' left end), else
// linear from the smallest to the largest; a dot where each deterministic
// value lies on its group's curve.
std::string cdf_chart(const DoseDistribution& d, std::string_view id);
// The parameters by falling magnitude of rho (at most kTornadoRows), one
// bar each from 0, on a fixed axis from -1 to 1; correlated parameters
// marked, the noise band shaded.
std::string tornado_chart(const SensitivityRanking& s, std::string_view id);
// In the Sobol mode: the total and first-order index of each parameter as
// paired bars, by falling total index (at most kTornadoRows).
std::string sobol_chart(const SensitivityRanking& s, std::string_view id);
// The share of the samples at or below `value` (not-a-number samples left
// out); not-a-number when there is none.
double percentile_rank(const std::vector<double>& samples, double value);
// Both kinds of chart for every dose and ranking, with a table of each
// deterministic value's percentile rank.
std::string probabilistic_section(const ProbabilisticReport& p);
// The summary's part: per age group the P5, P50 and P95 of each dose over
// the iterations, its deterministic value and that value's percentile rank.
std::string probabilistic_summary(const ProbabilisticReport& p);

// What the report shows of a probabilistic run: the distributions of the
// total acute and chronic doses of every age group (in a two-dimensional
// run pooled over all evaluations, and per age group a CdfBand), and for each the
// sampled parameters' rank correlations with the dose of the age group
// whose deterministic dose is the largest.
ProbabilisticReport probabilistic_report(const ProbabilisticRun& run);

}  // namespace duv
