// The sampler: every draw a pure function of (seed, analysis, iteration,
// parameter), Latin-hypercube strata hit once each, and the rank
// correlations the copula is asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "input/sampling.hpp"
#include "numerics/statistics.hpp"

namespace duv {
namespace {

SampleSettings settings(SamplerKind kind, std::size_t n, std::uint64_t seed = kDefaultSeed) {
  SampleSettings s;
  s.sampler = kind;
  s.iterations = n;
  s.seed = seed;
  return s;
}

std::vector<double> column(const std::vector<double>& u, std::size_t p, std::size_t j) {
  std::vector<double> out;
  for (std::size_t i = j; i < u.size(); i += p) out.push_back(u[i]);
  return out;
}

// The Cholesky factor of a 2 x 2 normal-scale matrix for a rank correlation.
std::vector<double> factor(double rho_s) {
  const double r = 2.0 * std::sin(std::numbers::pi * rho_s / 6.0);
  return {1.0, 0.0, r, std::sqrt(1.0 - r * r)};
}

TEST(Sampling, LatinHypercubeHitsEveryStratumOnce) {
  const std::vector<std::uint64_t> streams = {11, 22, 33};
  const std::size_t n = 1000;
  for (const std::vector<double>& chol : {std::vector<double>{}, std::vector<double>{
                                              1, 0, 0, 0.6, 0.8, 0, 0, 0, 1}}) {
    const std::vector<double> u = sample_uniforms(streams, chol, {true, true, false}, 1.0,
                                                  settings(SamplerKind::LatinHypercube, n));
    for (std::size_t j = 0; j < streams.size(); ++j) {
      std::vector<std::size_t> strata;
      for (double x : column(u, 3, j)) {
        ASSERT_GT(x, 0.0);
        ASSERT_LT(x, 1.0);
        strata.push_back(static_cast<std::size_t>(x * n));
      }
      std::sort(strata.begin(), strata.end());
      for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(strata[k], k) << "parameter " << j;
    }
  }
}

// Monte Carlo draws do not depend on how many iterations there are, nor a
// parameter's draws on which other parameters are sampled; the seed and
// the analysis change everything.
TEST(Sampling, DrawsArePureFunctionsOfTheirCoordinates) {
  const auto mc = [](std::vector<std::uint64_t> streams, std::size_t n, double a_id,
                     std::uint64_t seed) {
    return sample_uniforms(streams, {}, {}, a_id, settings(SamplerKind::MonteCarlo, n, seed));
  };
  const std::vector<double> many = mc({7, 9}, 100, 1.0, 5), few = mc({7, 9}, 10, 1.0, 5);
  EXPECT_TRUE(std::equal(few.begin(), few.end(), many.begin()));
  EXPECT_EQ(column(mc({9}, 10, 1.0, 5), 1, 0), column(few, 2, 1));
  EXPECT_NE(mc({7}, 10, 1.0, 6), mc({7}, 10, 1.0, 5));
  EXPECT_NE(mc({7}, 10, 1.1, 5), mc({7}, 10, 1.0, 5));
  EXPECT_NE(column(few, 2, 0), column(few, 2, 1));

  // The hypercube's strata are a function of N as well, and of nothing else.
  const auto lhs = [](std::vector<std::uint64_t> streams, std::size_t n) {
    return sample_uniforms(streams, {}, {}, 2.0, settings(SamplerKind::LatinHypercube, n));
  };
  EXPECT_EQ(column(lhs({3, 4}, 50), 2, 1), lhs({4}, 50));
  EXPECT_EQ(lhs({3, 4}, 50), lhs({3, 4}, 50));
}

TEST(Sampling, CopulaReachesTheTargetRankCorrelation) {
  const struct {
    SamplerKind kind;
    double rho;
  } cases[] = {{SamplerKind::LatinHypercube, 0.7},
               {SamplerKind::MonteCarlo, 0.7},
               {SamplerKind::LatinHypercube, -0.4},
               {SamplerKind::MonteCarlo, 0.0}};
  for (const auto& c : cases) {
    const std::vector<double> u = sample_uniforms(std::vector<std::uint64_t>{101, 202}, factor(c.rho),
                                                  {true, true}, 3.0, settings(c.kind, 10000));
    EXPECT_NEAR(spearman(column(u, 2, 0), column(u, 2, 1)), c.rho, 0.03)
        << sampler_name(c.kind) << " " << c.rho;
  }
}

// A receptor parameter is the person's: two analyses that sample it with
// the same distribution draw the same value in every iteration, whatever
// else they sample and in which order; another distribution, or a
// parameter of the analysis' own row, is drawn apart.
TEST(Sampling, ReceptorParametersArePairedAcrossAnalyses) {
  const auto param = [](ParamTable table, std::uint64_t stream, Distribution d) {
    UncertainParam q;
    q.table = table;
    q.label = std::to_string(stream);
    q.stream = stream;
    q.dist = d;
    return q;
  };
  const Distribution bw(DistKind::Normal, {80, 15, Distribution::kNone, Distribution::kNone}, 45, 150);
  const Distribution wider(DistKind::Normal, {80, 16, Distribution::kNone, Distribution::kNone}, 45,
                           150);
  const Distribution mass(DistKind::Uniform, {1, 2, Distribution::kNone, Distribution::kNone});
  UncertaintySpec one, two;
  one.params = {param(ParamTable::SavedAnalyses, 5, mass), param(ParamTable::Receptors, 7, bw),
                param(ParamTable::Receptors, 8, bw)};
  two.params = {param(ParamTable::Receptors, 8, wider), param(ParamTable::SavedAnalyses, 6, mass),
                param(ParamTable::Receptors, 7, bw), param(ParamTable::SavedAnalyses, 5, mass)};
  for (SamplerKind kind : {SamplerKind::MonteCarlo, SamplerKind::LatinHypercube}) {
    const std::vector<double> a = sample_inputs(one, 1.0, settings(kind, 200));
    const std::vector<double> b = sample_inputs(two, 2.0, settings(kind, 200));
    EXPECT_EQ(column(a, 3, 1), column(b, 4, 2)) << sampler_name(kind);  // the same person
    EXPECT_NE(column(a, 3, 2), column(b, 4, 0)) << sampler_name(kind);  // another distribution
    EXPECT_NE(column(a, 3, 0), column(b, 4, 3)) << sampler_name(kind);  // each analysis its own
    // Another seed is another sample of people.
    SampleSettings other = settings(kind, 200, kDefaultSeed + 1);
    EXPECT_NE(column(sample_inputs(one, 1.0, other), 3, 1), column(a, 3, 1));
  }
  EXPECT_EQ(distribution_word(bw), distribution_word(Distribution(
                                       DistKind::Normal, {80, 15, Distribution::kNone, Distribution::kNone}, 45, 150)));
  EXPECT_NE(distribution_word(bw), distribution_word(wider));
}

// The values follow the distributions: a uniform sample's mean and share
// below 0.1, and the lognormal's median through its quantile function.
TEST(Sampling, ValuesFollowTheirDistributions) {
  UncertaintySpec spec;
  UncertainParam a;
  a.label = std::string(1, 'A');
  a.stream = 1;
  a.dist = Distribution(DistKind::Uniform, {0, 1, Distribution::kNone, Distribution::kNone});
  UncertainParam b = a;
  b.label = std::string(1, 'B');
  b.stream = 2;
  b.dist = Distribution(DistKind::LogNormal, {2, 3, Distribution::kNone, Distribution::kNone});
  spec.params = {a, b};
  for (SamplerKind kind : {SamplerKind::MonteCarlo, SamplerKind::LatinHypercube}) {
    const std::vector<double> v = sample_inputs(spec, 1.0, settings(kind, 10000));
    std::vector<double> ua = column(v, 2, 0), lb = column(v, 2, 1);
    EXPECT_NEAR(mean_of(ua), 0.5, 0.01) << sampler_name(kind);
    EXPECT_NEAR(std::count_if(ua.begin(), ua.end(), [](double x) { return x < 0.1; }) / 1e4, 0.1,
                0.01);
    std::sort(lb.begin(), lb.end());
    EXPECT_NEAR(quantile_type7(lb, 0.5), 2.0, 0.1) << sampler_name(kind);
  }
}

// Two dimensions: evaluation u V + v holds outer draw u's uncertain values
// (the same for all its inner draws) and its own variable ones. Under plain
// Monte Carlo a draw depends on its (u, v) alone, not on U or V; each loop
// of the Latin hypercube hits every stratum once (the inner loop within
// each outer draw); a receptor parameter is the same person in every
// analysis for the same (u, v); no draw repeats the one-dimensional run's.
TEST(TwoDimensionalSampling, DrawsOfEachLoopFromTheirOwnCoordinates) {
  const auto param = [](ParamTable table, std::uint64_t stream, bool uncertain) {
    UncertainParam q;
    q.table = table;
    q.label = std::to_string(stream);
    q.stream = stream;
    q.uncertain = uncertain;
    q.dist = Distribution(DistKind::Uniform, {0, 1, Distribution::kNone, Distribution::kNone});
    return q;
  };
  UncertaintySpec spec;  // M (uncertain), BW (variable receptor), FQ (variable)
  spec.params = {param(ParamTable::SavedAnalyses, 5, true), param(ParamTable::Receptors, 7, false),
                 param(ParamTable::SavedAnalyses, 9, false)};
  const auto two_d = [](SamplerKind kind, std::size_t outer, std::size_t inner) {
    SampleSettings s = settings(kind, inner);
    s.outer = outer;
    return s;
  };
  const auto at = [](const std::vector<double>& v, std::size_t inner, std::size_t u,
                     std::size_t i, std::size_t j) { return v[(u * inner + i) * 3 + j]; };

  const std::vector<double> small = sample_inputs(spec, 1.0, two_d(SamplerKind::MonteCarlo, 3, 5));
  const std::vector<double> large = sample_inputs(spec, 1.0, two_d(SamplerKind::MonteCarlo, 6, 9));
  ASSERT_EQ(small.size(), 3u * 5 * 3);
  ASSERT_EQ(large.size(), 6u * 9 * 3);
  for (std::size_t u = 0; u < 3; ++u)
    for (std::size_t i = 0; i < 5; ++i)
      for (std::size_t j = 0; j < 3; ++j)
        EXPECT_EQ(at(small, 5, u, i, j), at(large, 9, u, i, j)) << u << " " << i << " " << j;
  for (std::size_t u = 0; u < 3; ++u) {
    EXPECT_EQ(at(small, 5, u, 0, 0), at(small, 5, u, 4, 0));  // fixed within an outer draw
    EXPECT_NE(at(small, 5, u, 0, 1), at(small, 5, u, 1, 1));  // varying within it
  }
  EXPECT_NE(at(small, 5, 0, 0, 0), at(small, 5, 1, 0, 0));
  EXPECT_NE(at(small, 5, 0, 0, 2), at(small, 5, 1, 0, 2));  // each outer draw its own people
  // The one-dimensional run's draws are others.
  const std::vector<double> one = sample_inputs(spec, 1.0, settings(SamplerKind::MonteCarlo, 5));
  for (std::size_t j = 0; j < 3; ++j) EXPECT_NE(one[j], small[j]);

  // The receptor parameter is shared with another analysis; the others not.
  const std::vector<double> other = sample_inputs(spec, 2.0, two_d(SamplerKind::MonteCarlo, 3, 5));
  for (std::size_t e = 0; e < 15; ++e) {
    EXPECT_EQ(other[e * 3 + 1], small[e * 3 + 1]);
    EXPECT_NE(other[e * 3 + 2], small[e * 3 + 2]);
  }
  EXPECT_NE(other[0], small[0]);

  // Latin hypercube: U strata of the outer loop, V of each inner loop.
  const std::size_t outer = 8, inner = 50;
  const std::vector<double> lhs = sample_inputs(spec, 1.0, two_d(SamplerKind::LatinHypercube, outer, inner));
  std::vector<std::size_t> strata;
  for (std::size_t u = 0; u < outer; ++u)
    strata.push_back(static_cast<std::size_t>(at(lhs, inner, u, 0, 0) * outer));
  std::sort(strata.begin(), strata.end());
  for (std::size_t k = 0; k < outer; ++k) EXPECT_EQ(strata[k], k);
  for (std::size_t u = 0; u < outer; ++u)
    for (std::size_t j : {1u, 2u}) {
      strata.clear();
      for (std::size_t i = 0; i < inner; ++i)
        strata.push_back(static_cast<std::size_t>(at(lhs, inner, u, i, j) * inner));
      std::sort(strata.begin(), strata.end());
      for (std::size_t k = 0; k < inner; ++k) ASSERT_EQ(strata[k], k) << u << " " << j;
    }
  EXPECT_EQ(evaluation_count(two_d(SamplerKind::LatinHypercube, outer, inner), 3), outer * inner);
}

}  // namespace
}  // namespace duv
