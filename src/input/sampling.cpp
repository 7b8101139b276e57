#include "input/sampling.hpp"

#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "numerics/counter_rng.hpp"
#include "core/error.hpp"
#include "numerics/sobol.hpp"

namespace duv {
namespace {

constexpr double kLow = std::numeric_limits<double>::min(), kHigh = 1.0 - 0x1p-53;

// Kept strictly inside (0, 1).
double inside(double u) { return std::clamp(u, kLow, kHigh); }

// Stratum of each iteration: its rank by (key, iteration).
template <class Key>
std::vector<std::size_t> strata(const std::vector<Key>& keys) {
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
  });
  std::vector<std::size_t> stratum(keys.size());
  for (std::size_t k = 0; k < order.size(); ++k) stratum[order[k]] = k;
  return stratum;
}

}  // namespace

std::size_t evaluation_count(const SampleSettings& settings, std::size_t params) {
  if (settings.outer > 0) return settings.outer * settings.iterations;
  return settings.sobol ? settings.iterations * (params + 2) : settings.iterations;
}

std::string_view sampler_name(SamplerKind k) {
  return k == SamplerKind::MonteCarlo ? "mc" : "lhs";
}

const SamplerKind* sampler_named(std::string_view name) {
  static constexpr SamplerKind kMc = SamplerKind::MonteCarlo, kLhs = SamplerKind::LatinHypercube;
  if (name == "mc") return &kMc;
  if (name == "lhs") return &kLhs;
  return nullptr;
}

std::uint64_t distribution_word(const Distribution& d) {
  // The kind, the four parameters and the two bounds, bit by bit (an unused
  // parameter or an absent bound is NaN, one word for every NaN).
  std::string bytes(1, static_cast<char>(d.kind()));
  const auto add = [&](double v) {
    const std::uint64_t w = std::isnan(v) ? ~std::uint64_t{0} : key_word(v);
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>((w >> (8 * k)) & 0xff));
  };
  for (double v : d.params()) add(v);
  add(d.lower());
  add(d.upper());
  return fnv1a64(bytes) | 1;
}

std::vector<double> sample_uniforms(std::span<const std::uint64_t> streams,
                                    std::span<const double> cholesky,
                                    const std::vector<bool>& correlated, double a_id,
                                    const SampleSettings& settings) {
  return sample_uniforms(streams, {}, cholesky, correlated, a_id, settings);
}

namespace {

// The uniform numbers of n draws of the streams (iteration-major), each
// draw's random block from draw(i, j) for the draw numbered i + 1 and
// stream j: the sampler's strata and the copula over them.
template <class Draw>
std::vector<double> uniforms(std::span<const std::uint64_t> streams, std::span<const double> cholesky,
                             const std::vector<bool>& correlated, std::size_t n, bool lhs,
                             const Draw& draw) {
  const std::size_t p = streams.size();
  std::vector<double> jitter(n * p);
  std::vector<std::vector<std::uint64_t>> keys(lhs ? p : 0, std::vector<std::uint64_t>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j) {
      const CounterRng::Block b = draw(i, j);
      jitter[i * p + j] = CounterRng::open_unit(b[0]);
      if (lhs) keys[j][i] = b[1];
    }

  const auto dn = static_cast<double>(n);
  auto stratified = [&](std::size_t s, double v) { return inside((static_cast<double>(s) + v) / dn); };
  std::vector<double> u = jitter;
  if (lhs)
    for (std::size_t j = 0; j < p; ++j) {
      const std::vector<std::size_t> s = strata(keys[j]);
      for (std::size_t i = 0; i < n; ++i) u[i * p + j] = stratified(s[i], jitter[i * p + j]);
    }

  // The correlated parameters in their canonical order (by stream word), in
  // which the factor was taken and the scores are summed: the same sums,
  // to the last bit, whatever the order of the rows.
  std::vector<std::size_t> mixed;
  for (std::size_t j = 0; j < p; ++j)
    if (j < correlated.size() && correlated[j]) mixed.push_back(j);
  if (cholesky.size() != p * p || mixed.empty()) return u;
  std::stable_sort(mixed.begin(), mixed.end(),
                   [&](std::size_t a, std::size_t b) { return streams[a] < streams[b]; });

  // The copula on the normal scores of the correlated parameters.
  const boost::math::normal_distribution<double> phi;
  std::vector<double> z(n * p, 0.0), mixed_z(n * p, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j : mixed) z[i * p + j] = boost::math::quantile(phi, u[i * p + j]);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j : mixed) {
      double s = 0.0;
      for (std::size_t k : mixed) s += cholesky[j * p + k] * z[i * p + k];
      mixed_z[i * p + j] = s;
    }
  for (std::size_t j : mixed) {
    if (lhs) {
      std::vector<double> key(n);
      for (std::size_t i = 0; i < n; ++i) key[i] = mixed_z[i * p + j];
      const std::vector<std::size_t> s = strata(key);
      for (std::size_t i = 0; i < n; ++i) u[i * p + j] = stratified(s[i], jitter[i * p + j]);
    } else {
      for (std::size_t i = 0; i < n; ++i)
        u[i * p + j] = inside(boost::math::cdf(phi, mixed_z[i * p + j]));
    }
  }
  return u;
}

}  // namespace

std::vector<double> sample_uniforms(std::span<const std::uint64_t> streams,
                                    std::span<const std::uint64_t> shared,
                                    std::span<const double> cholesky,
                                    const std::vector<bool>& correlated, double a_id,
                                    const SampleSettings& settings) {
  const CounterRng rng(settings.seed, key_word(a_id)), person(settings.seed, 0);
  return uniforms(streams, cholesky, correlated, settings.iterations,
                  settings.sampler == SamplerKind::LatinHypercube,
                  [&](std::size_t i, std::size_t j) {
                    const std::uint64_t dist = j < shared.size() ? shared[j] : 0;
                    return dist ? person.block(i + 1, streams[j], dist, 1)
                                : rng.block(i + 1, streams[j]);
                  });
}

namespace {

// The two-dimensional design: the uncertain parameters' U outer draws, and
// for each of them V inner draws of the variable ones (see the header).
std::vector<double> sample_two_dimensional(const UncertaintySpec& spec, double a_id,
                                           const SampleSettings& settings) {
  const std::size_t p = spec.params.size(), outer = settings.outer, inner = settings.iterations;
  const bool lhs = settings.sampler == SamplerKind::LatinHypercube;
  // Each kind's parameters, with their streams, shared words and copula
  // (a correlation never joins two kinds: each kind's rows and columns of
  // the factor are that kind's own factor).
  struct Part {
    std::vector<std::size_t> index;
    std::vector<std::uint64_t> streams, shared;
    std::vector<double> cholesky;
    std::vector<bool> correlated;
  };
  std::vector<bool> correlated(p, false);
  for (const ParamCorrelation& c : spec.correlations) correlated[c.a] = correlated[c.b] = true;
  const auto part = [&](bool uncertain) {
    Part out;
    for (std::size_t j = 0; j < p; ++j)
      if (spec.params[j].uncertain == uncertain) out.index.push_back(j);
    for (std::size_t j : out.index) {
      const UncertainParam& q = spec.params[j];
      out.streams.push_back(q.stream);
      out.shared.push_back(q.table == ParamTable::Receptors ? distribution_word(q.dist) : 0);
      out.correlated.push_back(correlated[j]);
    }
    if (spec.cholesky.size() == p * p)
      for (std::size_t a : out.index)
        for (std::size_t b : out.index) out.cholesky.push_back(spec.cholesky[a * p + b]);
    return out;
  };
  const Part outer_part = part(true), inner_part = part(false);
  const CounterRng rng(settings.seed, key_word(a_id)), person(settings.seed, 0);
  // Outer draw u + 1: counter (u + 1, stream, 0, 2), or for a receptor
  // parameter (u + 1, stream, distribution word, 3) keyed without the
  // analysis. Inner draw v + 1 of outer draw u + 1: counter (v + 1, stream,
  // 0 or the distribution word, 4 (u + 1) + 2 or + 3). The last word keeps
  // every kind of draw apart from the others and from the one-dimensional
  // mode's (0 and 1).
  const auto draw = [&](const Part& pt, std::uint64_t last) {
    return [&pt, &rng, &person, last](std::size_t i, std::size_t j) {
      const std::uint64_t dist = pt.shared[j];
      return dist ? person.block(i + 1, pt.streams[j], dist, last | 3)
                  : rng.block(i + 1, pt.streams[j], 0, last | 2);
    };
  };
  const std::size_t po = outer_part.index.size(), pi = inner_part.index.size();
  std::vector<double> outer_values =
      uniforms(outer_part.streams, outer_part.cholesky, outer_part.correlated, outer, lhs,
               draw(outer_part, 0));
  for (std::size_t u = 0; u < outer; ++u)
    for (std::size_t k = 0; k < po; ++k) {
      double& x = outer_values[u * po + k];
      x = spec.params[outer_part.index[k]].dist.quantile(x);
    }
  std::vector<double> v(outer * inner * p);
  for (std::size_t u = 0; u < outer; ++u) {
    const std::vector<double> w =
        uniforms(inner_part.streams, inner_part.cholesky, inner_part.correlated, inner, lhs,
                 draw(inner_part, std::uint64_t{u + 1} << 2));
    for (std::size_t i = 0; i < inner; ++i) {
      double* row = v.data() + (u * inner + i) * p;
      for (std::size_t k = 0; k < po; ++k) row[outer_part.index[k]] = outer_values[u * po + k];
      for (std::size_t k = 0; k < pi; ++k) {
        const std::size_t j = inner_part.index[k];
        row[j] = spec.params[j].dist.quantile(w[i * pi + k]);
      }
    }
  }
  return v;
}

}  // namespace

std::vector<double> sample_inputs(const UncertaintySpec& spec, double a_id,
                                  const SampleSettings& settings) {
  if (settings.outer > 0) return sample_two_dimensional(spec, a_id, settings);
  const std::size_t p = spec.params.size();
  std::vector<std::uint64_t> streams;
  for (const UncertainParam& q : spec.params) streams.push_back(q.stream);
  std::vector<std::uint64_t> shared;
  for (const UncertainParam& q : spec.params)
    shared.push_back(q.table == ParamTable::Receptors ? distribution_word(q.dist) : 0);
  std::vector<bool> correlated(p, false);
  for (const ParamCorrelation& c : spec.correlations) correlated[c.a] = correlated[c.b] = true;
  std::vector<double> v =
      sample_uniforms(streams, shared, spec.cholesky, correlated, a_id, settings);
  for (std::size_t i = 0; i < settings.iterations; ++i)
    for (std::size_t j = 0; j < p; ++j) v[i * p + j] = spec.params[j].dist.quantile(v[i * p + j]);
  return v;
}

void check_sobol_independence(const UncertaintySpec& spec) {
  if (!spec.correlations.empty()) {
    const ParamCorrelation& c = spec.correlations.front();
    throw Error(std::string(kCorrelationsTable) + " line " + std::to_string(c.line) + ": " +
                spec.params[c.a].label + " and " + spec.params[c.b].label +
                " are correlated, but Sobol indices (--sensitivity sobol) assume independent "
                "inputs; remove the analysis' correlations or use the rank correlations of the "
                "ordinary probabilistic mode");
  }
}

std::vector<double> saltelli_inputs(const UncertaintySpec& spec, double a_id,
                                    const SampleSettings& settings) {
  check_sobol_independence(spec);
  const std::size_t p = spec.params.size();
  SaltelliDesign design;
  try {
    design = saltelli_design(settings.iterations, p, settings.seed, key_word(a_id));
  } catch (const std::invalid_argument& e) {
    throw Error(std::string("--sensitivity sobol: ") + e.what());
  }
  std::vector<double> v(design.evaluations() * p);
  for (std::size_t e = 0; e < design.evaluations(); ++e) {
    const std::span<double> row(v.data() + e * p, p);
    saltelli_point(design, e, row);
    for (std::size_t j = 0; j < p; ++j) row[j] = spec.params[j].dist.quantile(row[j]);
  }
  return v;
}

}  // namespace duv
