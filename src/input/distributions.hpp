// Probability distributions of uncertain inputs: their parameters as the
// distributions table gives them, checked, and their inverse cumulative
// distribution functions, optionally truncated.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace duv {

// The largest shape parameter a beta may have: up to it, its quantile is
// exact and takes microseconds (BM_BetaQuantile in
// bench/probabilistic_bench.cpp measures it).
inline constexpr double kMaxBetaShape = 1e6;

enum class DistKind { Uniform, LogUniform, Triangular, Normal, LogNormal, Beta, Point };

// The distribution's name as the table spells it ("lognormal").
std::string_view dist_name(DistKind k);
// The kind of a name (any case, blanks around allowed); false when unknown.
bool dist_kind_named(std::string_view name, DistKind& out);
std::size_t dist_param_count(DistKind k);

// A parameter as messages and descriptions show it: a whole number without
// a point (5, not 5.0), any other number in its shortest exact form.
std::string param_text(double v);

class Distribution {
 public:
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

  // Checks the parameters (p[i] NaN where the table's cell is empty) and the
  // truncation bounds (NaN for none). Throws duv::Error saying what is wrong,
  // without a location: the caller names the table and line.
  Distribution(DistKind kind, const std::array<double, 4>& p, double lower = kNone,
               double upper = kNone);
  Distribution() : Distribution(DistKind::Point, {0.0, kNone, kNone, kNone}) {}

  DistKind kind() const { return kind_; }
  const std::array<double, 4>& params() const { return p_; }
  double lower() const { return lower_; }  // NaN: no lower bound
  double upper() const { return upper_; }  // NaN: no upper bound
  bool truncated() const { return !(std::isnan(lower_) && std::isnan(upper_)); }
  // The untruncated distribution's probability below each bound (0 and 1
  // without bounds), and above it (1 and 0): the latter is exact where the
  // former rounds to 1, in the upper tail.
  double p_lower() const { return p_lower_; }
  double p_upper() const { return p_upper_; }
  double s_lower() const { return s_lower_; }
  double s_upper() const { return s_upper_; }

  // The least and greatest value a draw can take: the distribution's
  // support within the bounds (infinite where it has no end).
  double support_low() const;
  double support_high() const;

  // The untruncated cumulative distribution function, and its complement
  // (the survival function, 1 - cdf without the cancellation).
  double cdf(double x) const;
  double sf(double x) const;
  // The value of the uniform number u in (0, 1): the quantile of
  // p_lower + u (p_upper - p_lower) of the untruncated distribution (one
  // uniform number, no rejection), kept within the bounds. In the upper
  // half the same point is found from above, as the complementary quantile
  // of s_upper + (1 - u) (s_lower - s_upper): doubles are dense near 0 and
  // sparse near 1, so both tails keep their precision.
  double quantile(double u) const;

  // "lognormal(geometric mean 2, geometric standard deviation 3)" and the
  // bounds, as the Inputs sheet shows them.
  std::string describe_params() const;
  std::string describe_truncation() const;

 private:
  double raw_quantile(double u) const;
  double raw_quantile_above(double s) const;  // the value with probability s above it
  DistKind kind_;
  std::array<double, 4> p_;
  double lower_, upper_;
  double p_lower_ = 0.0, p_upper_ = 1.0;
  double s_lower_ = 1.0, s_upper_ = 0.0;
};

}  // namespace duv
