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
double quantile_type7(std::span<const double> sorted, double p);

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
