#include "numerics/sobol.hpp"

#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace duv {
namespace {

using Model = std::function<double(std::span<const double>)>;

std::vector<double> evaluate(const SaltelliDesign& d, const Model& model) {
  std::vector<double> values(d.evaluations());
  std::vector<double> u(d.k);
  for (std::size_t e = 0; e < d.evaluations(); ++e) {
    saltelli_point(d, e, u);
    values[e] = model(u);
  }
  return values;
}

void expect_inside(double exact, const Interval& i, const char* what, std::size_t input) {
  EXPECT_LE(i.low, exact) << what << " of input " << input + 1;
  EXPECT_GE(i.high, exact) << what << " of input " << input + 1;
}

TEST(SobolIndices, IshigamiIndicesLieInTheirIntervals) {
  const double a = 7.0;
  const double b = 0.1;
  const double pi = std::numbers::pi;
  const Model ishigami = [&](std::span<const double> u) {
    const double x1 = -pi + 2 * pi * u[0];
    const double x2 = -pi + 2 * pi * u[1];
    const double x3 = -pi + 2 * pi * u[2];
    return std::sin(x1) + a * std::sin(x2) * std::sin(x2) + b * std::pow(x3, 4) * std::sin(x1);
  };
  const double p4 = std::pow(pi, 4);
  const double p8 = p4 * p4;
  const double v1 = 0.5 * (1 + b * p4 / 5) * (1 + b * p4 / 5);
  const double v2 = a * a / 8;
  const double v13 = 8 * b * b * p8 / 225;
  const double v = v1 + v2 + v13;
  const std::vector<double> s1 = {v1 / v, v2 / v, 0.0};
  const std::vector<double> st = {(v1 + v13) / v, v2 / v, v13 / v};
  ASSERT_NEAR(s1[0], 0.314, 5e-4);
  ASSERT_NEAR(st[2], 0.244, 5e-4);

  const SaltelliDesign d = saltelli_design(8192, 3, 1, 0);
  const SobolIndices got = sobol_indices(d, evaluate(d, ishigami), 1000, 7);
  EXPECT_NEAR(got.variance, v, 0.05 * v);
  for (std::size_t i = 0; i < 3; ++i) {
    expect_inside(s1[i], got.inputs[i].first_interval, "S1", i);
    expect_inside(st[i], got.inputs[i].total_interval, "ST", i);
    EXPECT_LE(got.inputs[i].first_interval.low, got.inputs[i].first);
    EXPECT_GE(got.inputs[i].first_interval.high, got.inputs[i].first);
    // The intervals are informative, not the whole line.
    EXPECT_LT(got.inputs[i].first_interval.high - got.inputs[i].first_interval.low, 0.15);
    EXPECT_LT(got.inputs[i].total_interval.high - got.inputs[i].total_interval.low, 0.15);
  }
}

TEST(SobolIndices, RatioOfLognormalsMatchesItsAnalyticFirstOrderIndices) {
  // f = X1 / X2 with ln X1 ~ N(0, s1^2), ln X2 ~ N(0, s2^2), independent:
  // S_i = (exp(s_i^2) - 1) / (exp(s1^2 + s2^2) - 1).
  const double sd1 = 0.5;
  const double sd2 = 0.3;
  const boost::math::normal z;
  const Model ratio = [&](std::span<const double> u) {
    return std::exp(sd1 * quantile(z, u[0])) / std::exp(sd2 * quantile(z, u[1]));
  };
  const double denominator = std::expm1(sd1 * sd1 + sd2 * sd2);
  const double exact[] = {std::expm1(sd1 * sd1) / denominator, std::expm1(sd2 * sd2) / denominator};
  const SaltelliDesign d = saltelli_design(8192, 2, 3, 0);
  const SobolIndices got = sobol_indices(d, evaluate(d, ratio), 1000, 3);
  for (std::size_t i = 0; i < 2; ++i) {
    expect_inside(exact[i], got.inputs[i].first_interval, "S1", i);
    EXPECT_NEAR(got.inputs[i].first, exact[i], 0.05);
    // Interactions are small: the total index exceeds S1 only a little.
    EXPECT_GT(got.inputs[i].total, got.inputs[i].first - 0.05);
  }
}

// Models whose indices are known exactly, each lifted far from 0 as doses
// are (their mean large beside their spread): the estimators must not
// depend on where the output sits, only on how it varies.
TEST(SobolIndices, KnownIndicesWhateverTheOutputsMean) {
  struct Case {
    const char* name;
    std::size_t k;
    Model model;
    std::vector<double> s1;  // = ST: no interactions
  };
  const std::vector<Case> cases = {
      // One parameter alone: S1 = ST = 1 (an uncentred S1 read 1.5 at N = 100).
      {"one parameter", 1, [](std::span<const double> u) { return 50.0 + 3.0 * u[0]; }, {1.0}},
      {"one of three moves a tiny dose", 3,
       [](std::span<const double> u) { return 1e-9 * (10.0 + u[0]) + 0.0 * u[1] * u[2]; },
       {1.0, 0.0, 0.0}},
      // Additive and linear: S_i = a_i^2 / sum a_j^2 for uniform inputs.
      {"additive linear", 3,
       [](std::span<const double> u) { return 100.0 + 1.0 * u[0] + 2.0 * u[1] + 3.0 * u[2]; },
       {1.0 / 14, 4.0 / 14, 9.0 / 14}},
  };
  for (const Case& c : cases)
    for (std::size_t n : {std::size_t{200}, std::size_t{2000}}) {
      const SaltelliDesign d = saltelli_design(n, c.k, 5, 0);
      const SobolIndices got = sobol_indices(d, evaluate(d, c.model), 500, 5);
      // Sampling noise of the order of 1 / sqrt(N).
      const double tolerance = 2.0 / std::sqrt(static_cast<double>(n));
      for (std::size_t i = 0; i < c.k; ++i) {
        const SobolIndex& x = got.inputs[i];
        EXPECT_NEAR(x.first, c.s1[i], tolerance) << c.name << ", N " << n << ", S1 of input " << i + 1;
        EXPECT_NEAR(x.total, c.s1[i], tolerance) << c.name << ", N " << n << ", ST of input " << i + 1;
        if (c.s1[i] > 0) {
          expect_inside(c.s1[i], x.first_interval, c.name, i);
          expect_inside(c.s1[i], x.total_interval, c.name, i);
        }
      }
    }
  // The same design's points for the one-parameter model at N = 2, where an
  // uncentred S1 was 11.5: centred it is bounded, whatever the draw.
  const SaltelliDesign tiny = saltelli_design(2, 1, 5, 0);
  const SobolIndices two = sobol_indices(tiny, evaluate(tiny, cases[0].model), 0);
  EXPECT_LE(std::abs(two.inputs[0].first), 2.0);
}

TEST(SobolIndices, AnOutputThatVariesOnlyInItsLastBitsHasNoIndices) {
  // The same dose summed in different orders: equal but for rounding.
  const SaltelliDesign d = saltelli_design(50, 2, 1, 0);
  std::vector<double> values(d.evaluations());
  for (std::size_t e = 0; e < values.size(); ++e)
    values[e] = e % 3 == 0 ? 0.1 + 0.2 : (e % 3 == 1 ? 0.3 : 0.2 + 0.1);
  ASSERT_NE(values[0], values[1]);
  const SobolIndices got = sobol_indices(d, values, 100, 1);
  EXPECT_EQ(got.variance, 0.0);
  for (const SobolIndex& s : got.inputs) {
    EXPECT_TRUE(std::isnan(s.first));
    EXPECT_TRUE(std::isnan(s.total));
    EXPECT_TRUE(std::isnan(s.first_interval.low));
    EXPECT_TRUE(std::isnan(s.total_interval.high));
  }
  // A dose that does vary, however small, has its indices.
  const Model small = [](std::span<const double> u) { return 1e-200 * (1.0 + u[0]); };
  const SobolIndices tiny = sobol_indices(d, evaluate(d, small), 0);
  EXPECT_GT(tiny.inputs[0].first, 0.5);
  EXPECT_NEAR(tiny.inputs[1].total, 0.0, 1e-12);
}

TEST(SaltelliDesign, MixedMatricesTakeOneColumnFromB) {
  const SaltelliDesign d = saltelli_design(5, 3, 11, 2);
  ASSERT_EQ(d.evaluations(), 25u);
  std::vector<double> a(3), b(3), ab(3);
  for (std::size_t row = 0; row < d.n; ++row) {
    saltelli_point(d, row, a);
    saltelli_point(d, d.n + row, b);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_GT(a[c], 0.0);
      EXPECT_LT(a[c], 1.0);
      EXPECT_NE(a[c], b[c]);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      saltelli_point(d, (i + 2) * d.n + row, ab);
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(ab[c], c == i ? b[c] : a[c]) << "AB_" << i << " col " << c;
    }
  }
  // Points are pure functions of (seed, stream, index): another stream differs.
  std::vector<double> other(3);
  saltelli_point(saltelli_design(5, 3, 11, 3), 0, other);
  saltelli_point(d, 0, a);
  EXPECT_NE(other[0], a[0]);
}

TEST(SobolIndices, RefusesMismatchesAndReportsAConstantOutputAsUndefined) {
  EXPECT_THROW(saltelli_design(1, 2, 0, 0), std::invalid_argument);
  EXPECT_THROW(saltelli_design(10, 0, 0, 0), std::invalid_argument);
  const SaltelliDesign d = saltelli_design(4, 2, 0, 0);
  EXPECT_THROW(sobol_indices(d, std::vector<double>(15, 1.0)), std::invalid_argument);
  std::vector<double> u(3);
  EXPECT_THROW(saltelli_point(d, 16, std::span<double>(u).first(2)), std::invalid_argument);
  const SobolIndices flat = sobol_indices(d, std::vector<double>(16, 2.5));
  for (const SobolIndex& s : flat.inputs) {
    EXPECT_TRUE(std::isnan(s.first));
    EXPECT_TRUE(std::isnan(s.total));
    EXPECT_TRUE(std::isnan(s.total_interval.low));
  }
}

}  // namespace
}  // namespace duv
