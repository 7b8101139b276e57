#include "numerics/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <limits>
#include <numeric>

namespace duv {
namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// a + f (b - a) for 0 < f < 1. Beside an infinity that arithmetic gives
// inf - inf (NaN) where the interpolation has a limit, so the limit is
// taken instead: the same infinity on both sides is that infinity, an
// infinity beside a finite value is that infinity (the step to it is
// infinite), and -inf beside +inf has none (NaN). A value that is not a
// number stays one.
double interpolate(double a, double b, double f) {
  if ((std::isinf(a) || std::isinf(b)) && !std::isnan(a) && !std::isnan(b)) {
    if (a == b) return a;
    if (std::isinf(a) && std::isinf(b)) return kNaN;
    return std::isinf(a) ? a : b;
  }
  return a + f * (b - a);
}

}  // namespace

double quantile_type7(std::span<const double> sorted, double p) {
  const std::size_t n = sorted.size();
  if (n == 0) return kNaN;
  const double h = static_cast<double>(n - 1) * std::clamp(p, 0.0, 1.0);
  const auto lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= n) return sorted[n - 1];
  const double frac = h - static_cast<double>(lo);
  return frac == 0.0 ? sorted[lo] : interpolate(sorted[lo], sorted[lo + 1], frac);
}

CoverageRange coverage_range(std::size_t n, unsigned percent) {
  if (n == 0) return {};
  const std::size_t tail = std::max<std::size_t>(1, (n + 1) * (100 - std::min(percent, 100u)) / 200);
  const std::size_t low = std::min(tail, (n + 1) / 2);
  const std::size_t high = n + 1 - low;
  return {low, high, static_cast<double>(high - low) / static_cast<double>(n + 1)};
}

double mean_of(std::span<const double> v) {
  if (v.empty()) return kNaN;
  // The first value plus the compensated mean of the deviations from it:
  // values that are all equal have exactly that value as their mean, and
  // many similar values keep their digits.
  const double x0 = v[0];
  double sum = 0.0, c = 0.0;
  for (double x : v) {
    const double y = (x - x0) - c;
    const double t = sum + y;
    c = (t - sum) - y;
    sum = t;
  }
  return x0 + sum / static_cast<double>(v.size());
}

double sample_sd(std::span<const double> v) {
  if (v.size() < 2) return kNaN;
  const double m = mean_of(v);
  double ss = 0.0;
  for (double x : v) ss += (x - m) * (x - m);
  return std::sqrt(ss / static_cast<double>(v.size() - 1));
}

double percentile_rank(std::span<const double> sorted, double x) {
  if (sorted.empty() || std::isnan(x)) return kNaN;
  const auto lo = std::lower_bound(sorted.begin(), sorted.end(), x);
  const auto hi = std::upper_bound(lo, sorted.end(), x);
  const double below = static_cast<double>(lo - sorted.begin());
  const double equal = static_cast<double>(hi - lo);
  return 100.0 * (below + 0.5 * equal) / static_cast<double>(sorted.size());
}

void sort_values(std::vector<double>& v) {
  const std::size_t n = v.size();
  if (n < 4096 || std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); })) {
    std::sort(v.begin(), v.end());
    return;
  }
  // The bits of a double made to order as unsigned integers: negative
  // numbers' bits all flipped, positive numbers' sign bit set.
  std::vector<std::uint64_t> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t u;
    std::memcpy(&u, &v[i], sizeof u);
    a[i] = (u >> 63) ? ~u : (u | (std::uint64_t{1} << 63));
  }
  // Least significant digit first, 11 bits a pass; a pass whose digit is
  // the same for every value is skipped.
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::size_t> count(kBuckets);
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (std::uint64_t x : a) ++count[(x >> shift) & (kBuckets - 1)];
    if (count[(a[0] >> shift) & (kBuckets - 1)] == n) continue;
    std::size_t at = 0;
    for (std::size_t& c : count) at += std::exchange(c, at);
    for (std::uint64_t x : a) b[count[(x >> shift) & (kBuckets - 1)]++] = x;
    a.swap(b);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t u = (a[i] >> 63) ? (a[i] & ~(std::uint64_t{1} << 63)) : ~a[i];
    std::memcpy(&v[i], &u, sizeof u);
  }
}

std::vector<double> mid_ranks(std::span<const double> v) {
  const std::size_t n = v.size();
  // By value, ties by position: the order a stable sort gives.
  std::vector<std::pair<double, std::size_t>> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = {v[i], i};
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
  });
  std::vector<double> rank(n);
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && order[j].first == order[i].first) ++j;
    const double r = 0.5 * static_cast<double>(i + 1 + j);  // mean of ranks i+1 .. j
    for (std::size_t k = i; k < j; ++k) rank[order[k].second] = r;
    i = j;
  }
  return rank;
}

double pearson(std::span<const double> a, std::span<const double> b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (n < 2) return kNaN;
  const double ma = mean_of(a.first(n)), mb = mean_of(b.first(n));
  double sab = 0.0, saa = 0.0, sbb = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double da = a[i] - ma, db = b[i] - mb;
    sab += da * db;
    saa += da * da;
    sbb += db * db;
  }
  if (saa == 0.0 || sbb == 0.0) return kNaN;
  return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

double spearman(std::span<const double> a, std::span<const double> b) {
  for (std::span<const double> v : {a, b})
    if (std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); })) return kNaN;
  const std::vector<double> ra = mid_ranks(a), rb = mid_ranks(b);
  return pearson(ra, rb);
}

}  // namespace duv
