// Sample statistics of the probabilistic results: percentiles, moments,
// ranks and rank correlation.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace duv {

// The p-quantile (0 <= p <= 1) of values sorted ascending, by linear
// interpolation between order statistics (Hyndman and Fan's type 7, what
// spreadsheets' PERCENTILE computes): h = (n - 1) p, x[floor h] plus the
// fraction of h times the step to the next value. NaN for no values.
// Infinite values (a margin of exposure of no dose) give the limit of that
// interpolation: at a whole h the value there; between two equal
// infinities that infinity; between a finite value and an infinity the
// infinity; between -inf and +inf NaN.
double quantile_type7(std::span<const double> sorted, double p);

// A range of n values drawn from one distribution, sorted, expected to hold
// `percent` % of that distribution: their `low`-th and `high`-th (1-based)
// values. Of the share of the distribution below the j-th of n values the
// expectation is j / (n + 1) (the order statistic's Beta mean), so with
// low = max(1, floor((n + 1) (100 - percent) / 200)) and high = n + 1 - low
// each tail beyond the range holds at most (100 - percent) / 2 % on average
// and the range itself `expected` = (high - low) / (n + 1) >= percent / 100.
// The 5th and 95th percentiles interpolated (type 7) lie inside that range
// and hold less: about 81 % on average for 20 values, 88 % for 100. Below the n that allows it
// (19 values for 90 %) the range is the smallest to the largest value and
// `expected` < percent / 100. n = 0: every field 0.
struct CoverageRange {
  std::size_t low = 0, high = 0;
  double expected = 0.0;  // the share of the distribution it holds on average
};
CoverageRange coverage_range(std::size_t n, unsigned percent);

// Arithmetic mean; NaN for no values.
double mean_of(std::span<const double> v);
// Sample standard deviation (divisor n - 1); NaN for fewer than two values.
double sample_sd(std::span<const double> v);

// Share of the values, in percent, below `x`, counting values equal to it
// half (the mid-rank definition): 50 when every value equals x.
double percentile_rank(std::span<const double> sorted, double x);

// Sorts the values ascending: what std::sort gives, at a half to a fifth
// of its cost for 4,096 values and more (a radix sort on the bits; -0 before
// +0); fewer values, or values with a NaN among them, go through std::sort.
void sort_values(std::vector<double>& v);

// Ranks 1..n of the values, ties given the mean of the ranks they span.
std::vector<double> mid_ranks(std::span<const double> v);

// Pearson correlation; NaN when either side does not vary.
double pearson(std::span<const double> a, std::span<const double> b);
// Spearman rank correlation: Pearson correlation of the mid-ranks.
double spearman(std::span<const double> a, std::span<const double> b);

}  // namespace duv
