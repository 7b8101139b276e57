// Inverse distribution functions of the uncertain inputs, truncated or not,
// against values known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input/distributions.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

constexpr double N = Distribution::kNone;

TEST(Distributions, QuantilesMatchClosedForms) {
  const struct {
    const char* what;
    DistKind kind;
    std::array<double, 4> p;
    double lower, upper, u, expected;
  } cases[] = {
      {"uniform", DistKind::Uniform, {2, 6, N, N}, N, N, 0.25, 3.0},
      {"loguniform: geometric midpoint", DistKind::LogUniform, {1, 100, N, N}, N, N, 0.5, 10.0},
      {"triangular, mode at min", DistKind::Triangular, {0, 0, 1, N}, N, N, 0.25,
       1.0 - std::sqrt(0.75)},
      {"triangular, symmetric", DistKind::Triangular, {1, 3, 5, N}, N, N, 0.5, 3.0},
      {"normal", DistKind::Normal, {10, 2, N, N}, N, N, 0.975, 13.919927969080106},
      {"lognormal GM 2 GSD 3 at the median", DistKind::LogNormal, {2, 3, N, N}, N, N, 0.5, 2.0},
      {"lognormal GM 2 GSD 3 one sd up", DistKind::LogNormal, {2, 3, N, N}, N, N,
       0.8413447460685429, 6.0},
      {"beta(2, 1): sqrt(u)", DistKind::Beta, {2, 1, 0, 1}, N, N, 0.25, 0.5},
      {"beta(2, 2) scaled to [0, 10]", DistKind::Beta, {2, 2, 0, 10}, N, N, 0.5, 5.0},
      {"beta at the largest shapes", DistKind::Beta, {1e6, 1e6, 0, 1}, N, N, 0.5, 0.5},
      {"point", DistKind::Point, {7, N, N, N}, N, N, 0.9, 7.0},
      {"normal without spread", DistKind::Normal, {5, 0, N, N}, N, N, 0.1, 5.0},
      {"lognormal with GSD 1", DistKind::LogNormal, {4, 1, N, N}, N, N, 0.1, 4.0},
      // Truncation rescales the one uniform number to the bounds' probabilities.
      {"half normal", DistKind::Normal, {0, 1, N, N}, 0.0, N, 0.5, 0.6744897501960817},
      {"normal within one sd", DistKind::Normal, {0, 1, N, N}, -1.0, 1.0, 0.5, 0.0},
      {"uniform within [2, 4]", DistKind::Uniform, {0, 10, N, N}, 2.0, 4.0, 0.5, 3.0},
      {"lognormal below its median", DistKind::LogNormal, {1, std::exp(1.0), N, N}, N, 1.0, 0.5,
       0.5094162838632775},
      {"bounds outside the support change nothing", DistKind::Uniform, {2, 6, N, N}, -5.0, 50.0,
       0.25, 3.0},
  };
  for (const auto& c : cases) {
    const Distribution d(c.kind, c.p, c.lower, c.upper);
    EXPECT_NEAR(d.quantile(c.u), c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)))
        << c.what;
  }
}

// The extremes of the uniform numbers give finite values within the bounds,
// however heavy the tail.
TEST(Distributions, ExtremeUniformsStayFiniteAndWithinBounds) {
  const Distribution wide(DistKind::LogNormal, {1, 50, N, N});
  for (double u : {0x1p-53, 1.0 - 0x1p-53}) EXPECT_TRUE(std::isfinite(wide.quantile(u))) << u;
  const Distribution cut(DistKind::LogNormal, {1, 50, N, N}, 0.5, 2.0);
  for (double u : {0x1p-53, 1e-9, 0.5, 1.0 - 0x1p-53}) {
    EXPECT_GE(cut.quantile(u), 0.5) << u;
    EXPECT_LE(cut.quantile(u), 2.0) << u;
  }
  const Distribution tail(DistKind::Normal, {0, 1, N, N}, 3.0, N);
  EXPECT_GE(tail.quantile(0x1p-53), 3.0);
  EXPECT_LT(tail.quantile(0.5), 3.3);  // the median of the tail beyond 3 sd
}

// Truncated far in either tail, the quantile keeps its precision: the
// probability of the truncated distribution below each value, taken from
// the side where it is exact, gives back the uniform number; a fine grid of
// uniform numbers gives as many distinct values; and the mean of the
// mirror cases agree. Before, the upper tail worked from F(L) + u (1 - F(L))
// near 1, where doubles are 1.1e-16 apart: normal(0, 1) beyond 8 took a
// quarter of its draws at one value.
TEST(Distributions, TruncationFarInEitherTailKeepsItsPrecision) {
  const struct {
    const char* what;
    DistKind kind;
    std::array<double, 4> p;
    double lower, upper;
  } cases[] = {
      {"normal beyond 8 sd", DistKind::Normal, {0, 1, N, N}, 8.0, N},
      {"normal below -8 sd (mirror)", DistKind::Normal, {0, 1, N, N}, N, -8.0},
      {"normal(50, 2) in [66, 70]", DistKind::Normal, {50, 2, N, N}, 66.0, 70.0},
      {"normal(50, 2) in [30, 34] (mirror)", DistKind::Normal, {50, 2, N, N}, 30.0, 34.0},
      {"normal beyond 30 sd", DistKind::Normal, {0, 1, N, N}, 30.0, N},
      {"lognormal far above its median", DistKind::LogNormal, {1, 2, N, N}, 300.0, N},
      {"triangular near its max", DistKind::Triangular, {0, 0, 1, N}, 1.0 - 1e-7, N},
      {"beta near its max", DistKind::Beta, {2, 5, 0, 10}, 9.99, N},
      {"uniform near its max", DistKind::Uniform, {0, 1, N, N}, 1.0 - 1e-9, N},
      {"loguniform near its max", DistKind::LogUniform, {1, 10, N, N}, 10.0 - 1e-7, N},
  };
  constexpr int kGrid = 1000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Distribution d(c.kind, c.p, c.lower, c.upper);
    // Probability of the truncated distribution below x, from the exact side.
    auto below = [&](double x) {
      if (d.p_lower() < 0.5 && d.cdf(x) <= 0.5)
        return (d.cdf(x) - d.p_lower()) / (d.p_upper() - d.p_lower());
      return (d.s_lower() - d.sf(x)) / (d.s_lower() - d.s_upper());
    };
    std::vector<double> xs;
    for (int i = 0; i < kGrid; ++i) {
      const double u = (i + 0.5) / kGrid;
      const double x = d.quantile(u);
      EXPECT_FALSE(x < c.lower || x > c.upper) << x;  // NaN bounds compare false
      if (!xs.empty()) {
        EXPECT_GT(x, xs.back()) << "u " << u;
      }
      xs.push_back(x);
      EXPECT_NEAR(below(x), u, 1e-6) << "x " << x;
    }
  }
  // The exact mean of normal(0, 1) beyond 8 is phi(8) / Q(8) = 8.1211...;
  // a fine grid's mean comes within a thousandth of it, and so for the
  // mirror case.
  const Distribution up(DistKind::Normal, {0, 1, N, N}, 8.0, N);
  const Distribution down(DistKind::Normal, {0, 1, N, N}, N, -8.0);
  double sum_up = 0, sum_down = 0;
  for (int i = 0; i < kGrid; ++i) {
    sum_up += up.quantile((i + 0.5) / kGrid);
    sum_down += down.quantile((i + 0.5) / kGrid);
  }
  EXPECT_NEAR(sum_up / kGrid, 8.1211, 1e-3);
  EXPECT_NEAR(sum_down / kGrid, -sum_up / kGrid, 1e-9);
  // Bounds that leave no probability at all are still refused.
  EXPECT_THROW(Distribution(DistKind::Normal, {0, 1, N, N}, 40.0, N), Error);
}

TEST(Distributions, NamesAndDescriptions) {
  DistKind k;
  ASSERT_TRUE(dist_kind_named(" LogNormal ", k));
  EXPECT_EQ(k, DistKind::LogNormal);
  EXPECT_FALSE(dist_kind_named("lognorm", k));
  const Distribution d(DistKind::LogNormal, {12.5, 1.8, N, N}, 1.0, N);
  EXPECT_EQ(d.describe_params(), "geometric mean 12.5, geometric standard deviation 1.8");
  EXPECT_EQ(d.describe_truncation(), "Lower 1");
}

}  // namespace
}  // namespace duv
