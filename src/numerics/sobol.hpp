// Variance-based sensitivity: Sobol indices in two pieces, a sampler that
// lays out the points to evaluate and an analyser that turns the model's
// values at those points into first-order and total indices.
//
// The design is Saltelli's: two independent N x k base matrices A and B of
// points in the unit cube, and for each input i the matrix AB_i, which is A
// with column i taken from B. The model is evaluated at the N (k + 2) rows
// in the order A, B, AB_1 ... AB_k. Points come from the counter-based
// Philox stream, so any point is a pure function of (seed, stream, matrix,
// row, column) and a block of evaluations can be made anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace duv {

struct SaltelliDesign {
  std::size_t n = 0;  // rows of each base matrix
  std::size_t k = 0;  // inputs
  std::uint64_t seed = 0;
  std::uint64_t stream = 0;

  // N (k + 2): the number of model evaluations.
  std::size_t evaluations() const { return n * (k + 2); }
};

// Checks n >= 2 and k >= 1 and that the evaluation count fits; throws
// std::invalid_argument otherwise.
SaltelliDesign saltelli_design(std::size_t n, std::size_t k, std::uint64_t seed, std::uint64_t stream);

// The point of evaluation e (0 <= e < evaluations()), written to `out`
// (k values, each strictly inside (0, 1)).
void saltelli_point(const SaltelliDesign& design, std::size_t e, std::span<double> out);

struct Interval {
  double low = 0.0;
  double high = 0.0;
};

struct SobolIndex {
  double first = 0.0;  // S1
  Interval first_interval;
  double total = 0.0;  // ST
  Interval total_interval;
};

struct SobolIndices {
  double variance = 0.0;  // of the output over A and B, as it comes
  std::vector<SobolIndex> inputs;
};

// The indices from the model's values at the design's points, in the
// design's evaluation order. The values are standardised first, z = (f - m)
// / s with m and s the mean and standard deviation of f over A and B
// together (so that z has mean 0 and variance 1 there); then S1 by
// Saltelli's 2010 estimator, mean(z_B (z_ABi - z_A)), and ST by Jansen's,
// mean((z_A - z_ABi)^2) / 2. The intervals are 95 % percentile bootstrap
// intervals from `resamples` resamplings of the N rows (drawn from the
// Philox stream of `seed`; each resample standardised by its own A and B).
// When the output does not vary (its values over A and B within 1e-12 of
// their largest magnitude of each other), every index and interval is NaN
// and the variance 0. Throws std::invalid_argument when the value count
// does not match the design.
SobolIndices sobol_indices(const SaltelliDesign& design, std::span<const double> values,
                           std::size_t resamples = 1000, std::uint64_t seed = 0);

}  // namespace duv
