/*
 * Checks a distribution's parameters and truncation bounds once, in the constructor, and then
 * turns uniform numbers into values by inverting the cumulative distribution. The constructor
 * first validates the parameters by kind against kKinds and then the bounds. For a non-constant
 * kind it also stores the untruncated probability below and above each bound. quantile maps u into
 * the probability between those stored values and inverts it, from below or from above, so that
 * each tail keeps its precision. cdf, sf and the two raw quantiles use closed forms for uniform
 * and loguniform and Boost.Math for the other kinds, under a policy that turns overflow into
 * infinity.
 */
#include "input/distributions.hpp"

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/lognormal.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/triangular.hpp>

#include <algorithm>
#include <cctype>

#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

// Parameters are checked before use; a quantile too large for a double is
// infinity (the model then refuses it) rather than an exception.
using Policy = boost::math::policies::policy<
    boost::math::policies::overflow_error<boost::math::policies::ignore_error>>;
using Normal = boost::math::normal_distribution<double, Policy>;
using LogNormal = boost::math::lognormal_distribution<double, Policy>;
using Triangular = boost::math::triangular_distribution<double, Policy>;
using Beta = boost::math::beta_distribution<double, Policy>;

// One kind's table spelling, its parameter names in P1 to P4 order, and how many of the four slots
// it uses; every slot past count must be empty.
struct KindInfo {
  DistKind kind;
  std::string_view name;
  std::array<std::string_view, 4> params;
  std::size_t count;
};

// Searched linearly by kind and by name; dist_name, dist_param_count, param and check_params all
// read their names and counts from here.
constexpr KindInfo kKinds[] = {
    {DistKind::Uniform, "uniform", {"min", "max"}, 2},
    {DistKind::LogUniform, "loguniform", {"min", "max"}, 2},
    {DistKind::Triangular, "triangular", {"min", "mode", "max"}, 3},
    {DistKind::Normal, "normal", {"mean", "standard deviation"}, 2},
    {DistKind::LogNormal, "lognormal", {"geometric mean", "geometric standard deviation"}, 2},
    {DistKind::Beta, "beta", {"alpha", "beta", "min", "max"}, 4},
    {DistKind::Point, "point", {"value"}, 1},
};

// Returns the row for k; every DistKind enumerator has a row in kKinds.
const KindInfo& info(DistKind k) {
  for (const KindInfo& i : kKinds)
    if (i.kind == k) return i;
  return kKinds[0];
}

// "geometric standard deviation (P2)"
std::string param(DistKind k, std::size_t i) {
  // The parameter number is shown 1-based: param(Triangular, 2) gives "max (P3)".
  return std::string(info(k).params[i]) + " (P" + std::to_string(i + 1) + ")";
}

// Whether the distribution has one value only: a point, a normal with no
// spread, a lognormal with a geometric standard deviation of 1.
bool is_constant(DistKind k, const std::array<double, 4>& p) {
  return k == DistKind::Point || (k == DistKind::Normal && p[1] == 0.0) ||
         (k == DistKind::LogNormal && p[1] == 1.0);
}

// Works in two passes: first each used slot must be filled and finite and each unused slot empty,
// then the relations of the kind, so the relational checks never see NaN or infinity.
void check_params(DistKind k, const std::array<double, 4>& p) {
  const KindInfo& ki = info(k);
  for (std::size_t i = 0; i < 4; ++i) {
    if (i < ki.count) {
      // NaN marks an empty cell, so it is tested before isfinite, which would also reject it but
      // with the wrong message.
      if (std::isnan(p[i]))
        throw Error(std::string(ki.name) + " needs " + param(k, i) + "; the cell is empty");
      if (!std::isfinite(p[i]))
        throw Error(param(k, i) + " must be a finite number, got " + param_text(p[i]));
    } else if (!std::isnan(p[i])) {
      std::string takes;
      // Builds the list of accepted parameters: for triangular, "min (P1), mode (P2) and max
      // (P3)".
      for (std::size_t j = 0; j < ki.count; ++j)
        takes += (j == 0 ? "" : j + 1 == ki.count ? " and " : ", ") + param(k, j);
      throw Error("P" + std::to_string(i + 1) + " is given (" + param_text(p[i]) + "), but " +
                  std::string(ki.name) + " takes only " + takes);
    }
  }
  // Written as !(a < b) so that equal values fail too.
  auto below = [&](std::size_t a, std::size_t b) {
    if (!(p[a] < p[b]))
      throw Error(param(k, a) + " must be less than " + param(k, b) + ", got " +
                  param_text(p[a]) + " and " + param_text(p[b]));
  };
  auto positive = [&](std::size_t a) {
    if (!(p[a] > 0))
      throw Error(param(k, a) + " must be greater than 0, got " + param_text(p[a]));
  };
  switch (k) {
    case DistKind::Uniform: below(0, 1); break;
    case DistKind::LogUniform:
      // Loguniform takes the log of both ends, so min must be positive; below(0, 1) then makes max
      // positive as well.
      positive(0);
      below(0, 1);
      break;
    case DistKind::Triangular:
      // Only min < max is strict; the mode may equal either end, so min 0, mode 0, max 4 passes.
      below(0, 2);
      if (p[1] < p[0] || p[1] > p[2])
        throw Error(param(k, 1) + " " + param_text(p[1]) + " lies outside its range, min " +
                    param_text(p[0]) + " to max " + param_text(p[2]));
      break;
    case DistKind::Normal:
      // A standard deviation of exactly 0 is allowed and makes the distribution constant.
      if (p[1] < 0)
        throw Error(param(k, 1) + " must not be negative, got " + param_text(p[1]));
      break;
    case DistKind::LogNormal:
      positive(0);
      // A geometric standard deviation of exactly 1 is a log-scale deviation of 0, the constant
      // case; below 1 its log would be negative.
      if (!(p[1] >= 1))
        throw Error(param(k, 1) + " must be at least 1, got " + param_text(p[1]) +
                    " (it is a factor, exp of the log-scale standard deviation)");
      break;
    case DistKind::Beta:
      positive(0);
      positive(1);
      // Min and max rescale the unit interval, so their width must be positive: cdf and sf divide
      // by it.
      below(2, 3);
      // Above this, the inverse incomplete beta slows down (tenths of a
      // second a draw near 1e15) and then fails or hangs (1e18 and beyond);
      // up to it, a draw takes microseconds and its value is exact. Such a
      // beta is a normal in all but name, and can be given as one.
      for (std::size_t i = 0; i < 2; ++i)
        if (p[i] > kMaxBetaShape) {
          // The suggested normal has the beta's mean and standard deviation on [min, max]. For
          // example, alpha = beta = 2e6 on 0 to 1 gives n = 4e6, mean 0.5 and sd sqrt(0.25 /
          // 4000001) ≈ 0.00025.
          const double a = p[0], b = p[1], w = p[3] - p[2], n = a + b;
          const double mean = p[2] + w * (a / n);
          const double sd = w * std::sqrt(a / n * (b / n) / (n + 1));
          throw Error(param(k, i) + " must be at most " + param_text(kMaxBetaShape) + ", got " +
                      param_text(p[i]) +
                      " (beyond, its quantile is slow and then unreliable); a beta this narrow "
                      "is for all purposes normal(mean " + param_text(mean) +
                      ", standard deviation " + param_text(sd) + ") truncated to Lower " +
                      param_text(p[2]) + ", Upper " + param_text(p[3]));
        }
      break;
    case DistKind::Point: break;
  }
}

// Lowercases byte by byte; the cast to unsigned char keeps tolower's argument in range for bytes
// above 127.
std::string lower_text(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return out;
}

}  // namespace

// Whole numbers under 1e15 in magnitude, which fit in an int64, print through the integer
// overload, so 5.0 shows as 5; fractions, larger values and infinities use the double overload.
std::string param_text(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
    return number_text(static_cast<std::int64_t>(v));
  return number_text(v);
}

std::string_view dist_name(DistKind k) { return info(k).name; }
std::size_t dist_param_count(DistKind k) { return info(k).count; }

// Strips only spaces and tabs before lowercasing, so " LogNormal\t" matches lognormal; out is
// written only on a match.
bool dist_kind_named(std::string_view name, DistKind& out) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  const std::string n = lower_text(name);
  for (const KindInfo& i : kKinds)
    if (i.name == n) {
      out = i.kind;
      return true;
    }
  return false;
}

Distribution::Distribution(DistKind kind, const std::array<double, 4>& p, double lower,
                           double upper)
    : kind_(kind), p_(p), lower_(lower), upper_(upper) {
  // The parameters are checked first, so that every cdf, sf and quantile call below sees valid
  // values.
  check_params(kind, p);
  // NaN means no bound; any other non-finite bound, an infinity, is refused.
  for (const auto& [bound, name] : {std::pair{lower, "Lower"}, std::pair{upper, "Upper"}})
    if (!std::isnan(bound) && !std::isfinite(bound))
      throw Error(std::string(name) + " must be a finite number or empty, got " +
                  param_text(bound));
  // Checked only when both bounds are given; equal bounds fail.
  if (!std::isnan(lower) && !std::isnan(upper) && !(lower < upper))
    throw Error("Lower (" + param_text(lower) + ") must be less than Upper (" +
                param_text(upper) + ")");
  // A constant's single value is checked against the bounds directly. Its p_lower_, p_upper_,
  // s_lower_ and s_upper_ keep their defaults, which quantile never reads for it.
  if (is_constant(kind, p)) {
    const double v = raw_quantile(0.5);
    if ((!std::isnan(lower) && v < lower) || (!std::isnan(upper) && v > upper))
      throw Error("the only value, " + param_text(v) + ", lies outside the bounds " +
                  describe_truncation());
    return;
  }
  // Both cdf and sf are stored for each given bound; a missing bound keeps the default, as if it
  // lay at minus or plus infinity.
  if (!std::isnan(lower)) p_lower_ = cdf(lower), s_lower_ = sf(lower);
  if (!std::isnan(upper)) p_upper_ = cdf(upper), s_upper_ = sf(upper);
  // The negated test also catches NaN. For example, uniform 0 to 1 with Lower 1 gives sf(1) = 0
  // and is refused.
  if (!(s_lower_ > 0.0))
    throw Error("Lower (" + param_text(lower) +
                ") leaves no probability: the probability above it is 0, outside (0, 1)");
  // For example, Upper 0 on a lognormal gives cdf 0, because the lognormal's cdf is 0 at and below
  // 0.
  if (!(p_upper_ > 0.0))
    throw Error("Upper (" + param_text(upper) +
                ") leaves no probability: the probability below it is 0, outside (0, 1)");
  // The probability between the bounds, from whichever side keeps it exact.
  if (!(p_lower_ < 0.5 ? p_upper_ > p_lower_ : s_lower_ > s_upper_))
    throw Error("the bounds " + describe_truncation() + " hold no probability of the distribution");
}

// Starts from the kind's own lower end, or from the single value of a constant, and raises it to
// Lower when one is given.
double Distribution::support_low() const {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double low = -kInf;
  if (is_constant(kind_, p_))
    low = raw_quantile(0.5);
  else
    switch (kind_) {
      case DistKind::Uniform:
      case DistKind::LogUniform:
      case DistKind::Triangular:
      case DistKind::Point: low = p_[0]; break;
      case DistKind::Beta: low = p_[2]; break;
      // The lognormal's support starts at 0, though 0 itself has probability 0.
      case DistKind::LogNormal: low = 0.0; break;
      case DistKind::Normal: break;
    }
  return std::isnan(lower_) ? low : std::max(low, lower_);
}

double Distribution::support_high() const {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  double high = kInf;
  if (is_constant(kind_, p_))
    high = raw_quantile(0.5);
  else
    switch (kind_) {
      case DistKind::Uniform:
      case DistKind::LogUniform: high = p_[1]; break;
      case DistKind::Triangular: high = p_[2]; break;
      case DistKind::Beta: high = p_[3]; break;
      case DistKind::LogNormal:
      case DistKind::Normal:
      case DistKind::Point: break;
    }
  // For example, uniform 0 to 10 with Upper 7 gives 7; with Upper 12 it stays 10.
  return std::isnan(upper_) ? high : std::min(high, upper_);
}

// Outside the support each kind returns 0 or 1 before Boost is called, so Boost sees only
// arguments inside the support.
double Distribution::cdf(double x) const {
  const auto& p = p_;
  // A constant is a step: 0 below its value, 1 at and above it.
  if (is_constant(kind_, p)) return x < raw_quantile(0.5) ? 0.0 : 1.0;
  switch (kind_) {
    // For example, uniform 2 to 6 at x = 3 gives (3 - 2) / 4 = 0.25.
    case DistKind::Uniform: return std::clamp((x - p[0]) / (p[1] - p[0]), 0.0, 1.0);
    case DistKind::LogUniform:
      if (x <= p[0]) return 0.0;
      return std::clamp((std::log(x) - std::log(p[0])) / (std::log(p[1]) - std::log(p[0])), 0.0,
                        1.0);
    case DistKind::Triangular:
      if (x <= p[0]) return 0.0;
      if (x >= p[2]) return 1.0;
      return boost::math::cdf(Triangular(p[0], p[1], p[2]), x);
    case DistKind::Normal: return boost::math::cdf(Normal(p[0], p[1]), x);
    case DistKind::LogNormal:
      if (x <= 0) return 0.0;
      // Boost's lognormal takes the log-scale location and scale, hence the logs of the geometric
      // mean and the geometric standard deviation.
      return boost::math::cdf(LogNormal(std::log(p[0]), std::log(p[1])), x);
    case DistKind::Beta:
      if (x <= p[2]) return 0.0;
      if (x >= p[3]) return 1.0;
      // Boost's beta lives on [0, 1], so x is first rescaled from [min, max].
      return boost::math::cdf(Beta(p[0], p[1]), (x - p[2]) / (p[3] - p[2]));
    case DistKind::Point: break;
  }
  return 0.0;
}

// Mirrors cdf through Boost's complement, so small upper-tail probabilities keep their relative
// precision rather than being computed as 1 - cdf.
double Distribution::sf(double x) const {
  const auto& p = p_;
  // For a constant, 1 below the value and 0 at or above it, so cdf + sf = 1 there too.
  if (is_constant(kind_, p)) return x < raw_quantile(0.5) ? 1.0 : 0.0;
  switch (kind_) {
    case DistKind::Uniform: return std::clamp((p[1] - x) / (p[1] - p[0]), 0.0, 1.0);
    case DistKind::LogUniform:
      if (x <= p[0]) return 1.0;
      return std::clamp((std::log(p[1]) - std::log(x)) / (std::log(p[1]) - std::log(p[0])), 0.0,
                        1.0);
    case DistKind::Triangular:
      if (x <= p[0]) return 1.0;
      if (x >= p[2]) return 0.0;
      return boost::math::cdf(boost::math::complement(Triangular(p[0], p[1], p[2]), x));
    case DistKind::Normal:
      return boost::math::cdf(boost::math::complement(Normal(p[0], p[1]), x));
    case DistKind::LogNormal:
      if (x <= 0) return 1.0;
      return boost::math::cdf(
          boost::math::complement(LogNormal(std::log(p[0]), std::log(p[1])), x));
    case DistKind::Beta:
      if (x <= p[2]) return 1.0;
      if (x >= p[3]) return 0.0;
      return boost::math::cdf(
          boost::math::complement(Beta(p[0], p[1]), (x - p[2]) / (p[3] - p[2])));
    case DistKind::Point: break;
  }
  return 0.0;
}

// The inverse of sf. For example, uniform 0 to 10 with s = 0.25 gives 10 - 2.5 = 7.5.
double Distribution::raw_quantile_above(double s) const {
  const auto& p = p_;
  switch (kind_) {
    case DistKind::Uniform: return p[1] - s * (p[1] - p[0]);
    case DistKind::LogUniform:
      return std::exp(std::log(p[1]) - s * (std::log(p[1]) - std::log(p[0])));
    case DistKind::Triangular:
      return boost::math::quantile(boost::math::complement(Triangular(p[0], p[1], p[2]), s));
    case DistKind::Normal:
      // Zero spread returns the centre directly, since Boost's normal and lognormal require a
      // positive scale.
      return p[1] == 0.0 ? p[0]
                         : boost::math::quantile(boost::math::complement(Normal(p[0], p[1]), s));
    case DistKind::LogNormal:
      return p[1] == 1.0 ? p[0]
                         : boost::math::quantile(boost::math::complement(
                               LogNormal(std::log(p[0]), std::log(p[1])), s));
    case DistKind::Beta:
      return p[2] + (p[3] - p[2]) *
                        boost::math::quantile(boost::math::complement(Beta(p[0], p[1]), s));
    case DistKind::Point: return p[0];
  }
  return p[0];
}

double Distribution::raw_quantile(double u) const {
  const auto& p = p_;
  switch (kind_) {
    case DistKind::Uniform: return p[0] + u * (p[1] - p[0]);
    case DistKind::LogUniform:
      return std::exp(std::log(p[0]) + u * (std::log(p[1]) - std::log(p[0])));
    case DistKind::Triangular: return boost::math::quantile(Triangular(p[0], p[1], p[2]), u);
    case DistKind::Normal:
      return p[1] == 0.0 ? p[0] : boost::math::quantile(Normal(p[0], p[1]), u);
    case DistKind::LogNormal:
      return p[1] == 1.0 ? p[0]
                         : boost::math::quantile(LogNormal(std::log(p[0]), std::log(p[1])), u);
    case DistKind::Beta:
      // The beta quantile on [0, 1], scaled back to [min, max].
      return p[2] + (p[3] - p[2]) * boost::math::quantile(Beta(p[0], p[1]), u);
    case DistKind::Point: return p[0];
  }
  return p[0];
}

double Distribution::quantile(double u) const {
  if (is_constant(kind_, p_)) return raw_quantile(0.5);
  // Strictly inside (0, 1), where every quantile is finite.
  constexpr double kLow = std::numeric_limits<double>::min(), kHigh = 1.0 - 0x1p-53;
  double x;
  // For example, with p_lower 0.2 and p_upper 0.6, u = 0.5 gives q = 0.4, which takes the lower
  // branch.
  const double q = p_lower_ + u * (p_upper_ - p_lower_);
  // The lower branch applies only when the lower bound's probability is below one half and q does
  // not pass the median; every other case inverts from above.
  if (p_lower_ < 0.5 && q <= 0.5) {
    x = raw_quantile(std::clamp(q, std::max(p_lower_, kLow), std::min(p_upper_, kHigh)));
  } else {
    // From above: the probability left above the point, exact however
    // close to 1 the point's probability below is.
    const double s = s_upper_ + (1.0 - u) * (s_lower_ - s_upper_);
    // The clamp keeps s between the bounds' survival probabilities and inside (0, 1).
    x = raw_quantile_above(std::clamp(s, std::max(s_upper_, kLow), std::min(s_lower_, kHigh)));
  }
  // Clamps the result to the bounds, so rounding in the inverse cannot place a draw just outside
  // them.
  if (!std::isnan(lower_)) x = std::max(x, lower_);
  if (!std::isnan(upper_)) x = std::min(x, upper_);
  return x;
}

// Lists only the parameters the kind uses, by name: "min 0, mode 2, max 5" for triangular 0, 2, 5.
std::string Distribution::describe_params() const {
  std::string out;
  for (std::size_t i = 0; i < dist_param_count(kind_); ++i)
    out += (i ? ", " : "") + std::string(info(kind_).params[i]) + " " + param_text(p_[i]);
  return out;
}

// Empty when there are no bounds; one bound alone shows just itself, as in "Upper 7".
std::string Distribution::describe_truncation() const {
  std::string out;
  if (!std::isnan(lower_)) out = "Lower " + param_text(lower_);
  if (!std::isnan(upper_)) out += (out.empty() ? "" : ", ") + std::string("Upper ") + param_text(upper_);
  return out;
}

}  // namespace duv
