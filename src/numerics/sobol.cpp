#include "numerics/sobol.hpp"

#include "numerics/counter_rng.hpp"
#include "numerics/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace duv {
namespace {

// Separates these streams from every other use of the same seed.
const std::uint64_t kDesignTag = fnv1a64("saltelli design");
const std::uint64_t kBootstrapTag = fnv1a64("sobol bootstrap");

// One uniform of base matrix `matrix` (0 for A, 1 for B).
double base_value(const CounterRng& rng, std::size_t matrix, std::size_t row, std::size_t column) {
  const CounterRng::Block b = rng.block(row, matrix, column / 4, kDesignTag);
  return CounterRng::open_unit(b[column % 4]);
}

// An index uniform in [0, n) from 64 random bits (the high word of the
// 128-bit product: no modulo bias worth the name for n << 2^64).
std::size_t below(std::uint64_t bits, std::size_t n) {
  return static_cast<std::size_t>((static_cast<unsigned __int128>(bits) * n) >> 64);
}

// A spread within this share of the output's size is rounding, not
// variation: a dose the parameters do not move (summed in another order,
// it may differ in its last bits).
constexpr double kFlat = 1e-12;

// The indices of one set of rows of the design (all of them, or a
// bootstrap resample given as row numbers). The output is standardised
// first, by the mean and standard deviation of its values over A and B.
// Saltelli's first-order estimator, mean(f_B (f_ABi - f_A)), carries the
// output's mean times mean(f_ABi - f_A): zero on average, but of the order
// of mean x sd / sqrt(N), so that for a dose whose mean is large beside its
// spread that term swamps the index (S1 of 1.5 or 11 where 1 is exact).
// Centred, the term is gone. Jansen's total estimator does not depend on
// the mean; the scale cancels in both. `variance` is that of the output as
// it comes: 0 when it does not vary (then every index is NaN and the
// result false), NaN when a value is not finite.
template <class RowAt>
bool estimate(const SaltelliDesign& d, std::span<const double> f, std::size_t rows, RowAt row_at,
              double& variance, std::vector<double>& first, std::vector<double>& total) {
  const std::size_t n = d.n;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  first.assign(d.k, nan);
  total.assign(d.k, nan);
  double low = f[row_at(0)], high = low;
  for (std::size_t j = 0; j < rows; ++j)
    for (const double x : {f[row_at(j)], f[n + row_at(j)]}) {
      low = std::min(low, x);
      high = std::max(high, x);
    }
  const double size = std::max(std::abs(low), std::abs(high));
  if (!std::isfinite(size) || !(high - low > kFlat * size)) {
    variance = std::isfinite(size) ? 0.0 : nan;
    return false;
  }
  // Values in units of their largest magnitude: the squares below neither
  // underflow for tiny doses nor overflow for huge ones.
  double mean = 0.0;
  for (std::size_t j = 0; j < rows; ++j) mean += f[row_at(j)] / size + f[n + row_at(j)] / size;
  mean /= static_cast<double>(2 * rows);
  double ss = 0.0;
  for (std::size_t j = 0; j < rows; ++j) {
    const double a = f[row_at(j)] / size - mean;
    const double b = f[n + row_at(j)] / size - mean;
    ss += a * a + b * b;
  }
  const double scaled_variance = ss / static_cast<double>(2 * rows - 1);
  variance = scaled_variance * size * size;
  if (!std::isfinite(scaled_variance)) return false;  // a value that is not a number
  const double sd = std::sqrt(scaled_variance);
  const auto z = [&](double x) { return (x / size - mean) / sd; };
  for (std::size_t i = 0; i < d.k; ++i) {
    const double* ab = f.data() + (i + 2) * n;
    double s1 = 0.0;
    double st = 0.0;
    for (std::size_t j = 0; j < rows; ++j) {
      const std::size_t r = row_at(j);
      const double za = z(f[r]);
      const double zb = z(f[n + r]);
      const double zab = z(ab[r]);
      s1 += zb * (zab - za);
      st += (za - zab) * (za - zab);
    }
    // The standardised output's variance over A and B is 1 (the divisor
    // of `variance`, 2 rows - 1, throughout).
    const double m = static_cast<double>(rows);
    first[i] = s1 / m;
    total[i] = st / m / 2.0;
  }
  return true;
}

Interval percentile_interval(std::vector<double>& draws) {
  std::erase_if(draws, [](double v) { return !std::isfinite(v); });
  if (draws.empty()) return {std::nan(""), std::nan("")};
  std::sort(draws.begin(), draws.end());
  return {quantile_type7(draws, 0.025), quantile_type7(draws, 0.975)};
}

}  // namespace

SaltelliDesign saltelli_design(std::size_t n, std::size_t k, std::uint64_t seed, std::uint64_t stream) {
  if (n < 2) throw std::invalid_argument("the Sobol design needs at least 2 base rows, not " + std::to_string(n));
  if (k < 1) throw std::invalid_argument("the Sobol design needs at least one sampled input");
  if (k > std::numeric_limits<std::size_t>::max() / n - 2)
    throw std::invalid_argument("the Sobol design's evaluation count does not fit");
  return {n, k, seed, stream};
}

void saltelli_point(const SaltelliDesign& d, std::size_t e, std::span<double> out) {
  if (e >= d.evaluations() || out.size() != d.k)
    throw std::invalid_argument("Sobol design point out of range");
  const CounterRng rng(d.seed, d.stream);
  const std::size_t block = e / d.n;
  const std::size_t row = e % d.n;
  for (std::size_t c = 0; c < d.k; ++c) {
    // A is block 0, B block 1; AB_i (block i + 2) is A with column i of B.
    const std::size_t matrix = block == 1 || (block >= 2 && c == block - 2) ? 1 : 0;
    out[c] = base_value(rng, matrix, row, c);
  }
}

SobolIndices sobol_indices(const SaltelliDesign& d, std::span<const double> values, std::size_t resamples,
                           std::uint64_t seed) {
  if (values.size() != d.evaluations())
    throw std::invalid_argument("Sobol analysis: " + std::to_string(values.size()) + " values for a design of " +
                                std::to_string(d.evaluations()) + " evaluations");
  SobolIndices out;
  out.inputs.resize(d.k);
  std::vector<double> first;
  std::vector<double> total;
  const bool varies = estimate(d, values, d.n, [](std::size_t j) { return j; }, out.variance, first, total);
  for (std::size_t i = 0; i < d.k; ++i) {
    out.inputs[i].first = first[i];
    out.inputs[i].total = total[i];
  }
  if (!varies || resamples == 0) {
    for (SobolIndex& s : out.inputs) s.first_interval = s.total_interval = {std::nan(""), std::nan("")};
    return out;
  }

  const CounterRng rng(seed, kBootstrapTag);
  std::vector<std::size_t> rows(d.n);
  std::vector<std::vector<double>> first_draws(d.k, std::vector<double>(resamples));
  std::vector<std::vector<double>> total_draws(d.k, std::vector<double>(resamples));
  double v = 0.0;
  for (std::size_t r = 0; r < resamples; ++r) {
    for (std::size_t j = 0; j < d.n; ++j) rows[j] = below(rng.block(r, j / 4)[j % 4], d.n);
    estimate(d, values, d.n, [&](std::size_t j) { return rows[j]; }, v, first, total);
    for (std::size_t i = 0; i < d.k; ++i) {
      first_draws[i][r] = first[i];
      total_draws[i][r] = total[i];
    }
  }
  for (std::size_t i = 0; i < d.k; ++i) {
    out.inputs[i].first_interval = percentile_interval(first_draws[i]);
    out.inputs[i].total_interval = percentile_interval(total_draws[i]);
  }
  return out;
}

}  // namespace duv
