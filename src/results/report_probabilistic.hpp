// The report's sections for a probabilistic run: per dose, the cumulative
// distribution of each age group's iterations with the deterministic value
// marked; per output, a tornado chart of the sampled parameters' rank
// correlations.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/probabilistic.hpp"
#include "support/records.hpp"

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
};

struct ProbabilisticReport {
  std::string run_text;  // iterations, sampler and seed, as a sentence
  std::vector<DoseDistribution> doses;
  std::vector<SensitivityRanking> sensitivity;
};

// Most points drawn of one age group's distribution.
inline constexpr std::size_t kCdfPoints = 400;
// Most parameters a tornado chart shows.
inline constexpr std::size_t kTornadoRows = 15;

// The empirical cumulative distribution of each age group as a step line
// (at most kCdfPoints steps each, taken at evenly spaced ranks, the
// smallest and largest included), on a logarithmic axis where the values
// span three decades; a dot where each deterministic value lies on its
// group's curve.
std::string cdf_chart(const DoseDistribution& d, std::string_view id);
// The parameters by falling magnitude of rho (at most kTornadoRows), one
// bar each from 0, on a fixed axis from -1 to 1.
std::string tornado_chart(const SensitivityRanking& s, std::string_view id);
// The share of the samples at or below `value` (not-a-number samples left
// out); not-a-number when there is none.
double percentile_rank(const std::vector<double>& samples, double value);
// Both kinds of chart for every dose and ranking, with a table of each
// deterministic value's percentile rank.
std::string probabilistic_section(const ProbabilisticReport& p);

// What the report shows of a probabilistic run: the distributions of the
// total acute and chronic doses of every age group, and for each the
// sampled parameters' rank correlations with the dose of the age group
// whose deterministic dose is the largest.
ProbabilisticReport probabilistic_report(const ProbabilisticRun& run);

}  // namespace duv
