// The sampled inputs of an analysis: one value per iteration and parameter,
// a pure function of (seed, analysis id, iteration, parameter) and, for the
// Latin hypercube, of the number of iterations.
//
// Random numbers: Philox4x64-10 keyed by (seed, the bits of the analysis
// id), counter (iteration number 1..N, the parameter's stream word, 0, 0).
// Of the four 64-bit words of a block, the first gives the parameter's
// uniform number u in (0, 1), the second its Latin-hypercube sort key.
//
// Receptor parameters (an age group's body weight, inhalation rates, skin
// areas ...) describe the person, not the product: iteration i of every
// analysis that samples one with the same distribution must be the same
// person, so that the doses of several analyses add up iteration by
// iteration. Their draws are keyed by (seed, 0), counter (iteration, the
// parameter's stream word, the distribution's word, 1): no analysis id in
// them, and the last word 1 keeps them apart from every analysis'
// parameter draws. The Latin hypercube's sort keys come from the same
// block, so the strata agree as well for the same number of iterations.
// A correlation mixes a receptor parameter with the analysis' other
// inputs: its values then follow that analysis' copula and are no longer
// shared.
//
// Two-dimensional runs (SampleSettings::outer = U > 0): the parameters of
// Kind uncertainty take U outer draws, and for each outer draw u the
// variable ones take V = iterations inner draws; evaluation u V + v is
// outer draw u + 1 with inner draw v + 1. Outer draws: counter (u + 1,
// stream word, 0, 2); inner draws: counter (v + 1, stream word, 0,
// 4 (u + 1) + 2). Receptor parameters keep the person's key (seed, 0) with
// their distribution word in the third word and the last word's low bits
// 3: inner draw v + 1 of outer draw u + 1 is the same person in every
// analysis. So any (u, v) is drawn alone from (seed, analysis, u, v, and
// for the Latin hypercube U and V); each loop has its own strata and
// copula (a correlation stays within a kind).
//
// Plain Monte Carlo: u as it is.
// Latin hypercube: the iterations' sort keys of a parameter, ranked (ties by
// iteration), give each iteration its own stratum s of 0..N-1, and the
// value is (s + u) / N: every stratum of width 1/N is hit once.
//
// Correlations (Gaussian copula): the normal scores z = inverse-Phi(u) of
// the correlated parameters are mixed, z' = L z, with L the Cholesky factor
// of their normal-scale correlation matrix. Monte Carlo then takes
// Phi(z'); the Latin hypercube re-ranks instead: each correlated parameter's
// strata are reassigned in the order of its z' over the iterations
// (ties by iteration), so the strata stay exact and the ranks follow the
// copula. Each value is finally the parameter's distribution's quantile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "input/uncertainty.hpp"

namespace duv {

enum class SamplerKind { MonteCarlo, LatinHypercube };
std::string_view sampler_name(SamplerKind k);  // "mc" or "lhs"
// The sampler of a name ("mc", "lhs"); nullptr when unknown.
const SamplerKind* sampler_named(std::string_view name);

// The seed when none is given.
inline constexpr std::uint64_t kDefaultSeed = 271828;
// The most iterations a run takes: far beyond what any machine holds (each
// iteration keeps a few kilobytes), yet every count of iterations times
// parameters still fits a size_t. Whether a run fits the machine is checked
// before it starts.
inline constexpr unsigned long long kMaxIterations = 1'000'000'000'000ULL;

struct SampleSettings {
  std::uint64_t seed = kDefaultSeed;
  SamplerKind sampler = SamplerKind::LatinHypercube;
  std::size_t iterations = 0;
  // Variance-based sensitivity (--sensitivity sobol): `iterations` is then
  // the N base rows of Saltelli's design, evaluated at N (k + 2) points for
  // k sampled parameters; the sampler and correlations take no part.
  bool sobol = false;
  // Two-dimensional Monte Carlo (--uncertainty-iterations): U outer draws
  // of the uncertain parameters, `iterations` inner draws each; 0: one
  // loop over all parameters.
  std::size_t outer = 0;
};

// How many evaluations the settings ask for with `params` sampled
// parameters: the iterations, U V in a two-dimensional run, or N (k + 2)
// in the Sobol mode.
std::size_t evaluation_count(const SampleSettings& settings, std::size_t params);

// Uniform numbers in (0, 1), iteration-major: u[i * streams + j] for the
// iteration numbered i + 1 and the j-th stream word, after the copula of
// the Cholesky factor `cholesky` (row-major, streams x streams, taken in
// the streams' canonical order as UncertaintySpec::cholesky is; empty for
// none). `correlated[j]`: whether stream j takes part in a correlation.
std::vector<double> sample_uniforms(std::span<const std::uint64_t> streams,
                                    std::span<const double> cholesky,
                                    const std::vector<bool>& correlated, double a_id,
                                    const SampleSettings& settings);
// The same, where `shared[j]`, when not 0, is stream j's distribution word
// (distribution_word): the stream is drawn as a receptor parameter, keyed
// without the analysis. `shared` is as long as `streams`, or empty.
std::vector<double> sample_uniforms(std::span<const std::uint64_t> streams,
                                    std::span<const std::uint64_t> shared,
                                    std::span<const double> cholesky,
                                    const std::vector<bool>& correlated, double a_id,
                                    const SampleSettings& settings);

// A word for a distribution with its parameters and bounds, never 0: two
// distributions have the same word when they draw the same values.
std::uint64_t distribution_word(const Distribution& d);

// The sampled values, iteration-major: values[i * params + j] for the
// iteration numbered i + 1 (in a two-dimensional run the evaluation
// i = u V + v) and parameter j of the spec.
std::vector<double> sample_inputs(const UncertaintySpec& spec, double a_id,
                                  const SampleSettings& settings);

// The Sobol mode's inputs, evaluation-major: each point of Saltelli's
// design (settings.iterations base rows, the parameters in the spec's
// order; Philox stream keyed by the seed, its stream word the bits of the
// analysis id), each uniform number mapped through its parameter's
// quantile function as the sampler maps its own. Rows 0..N-1 are the
// matrix A, N..2N-1 the matrix B, then AB_1 ... AB_k. Throws duv::Error
// when a parameter is correlated (the indices assume independent inputs).
// Throws duv::Error when parameters of the spec are correlated: Sobol
// indices assume independent inputs.
void check_sobol_independence(const UncertaintySpec& spec);
std::vector<double> saltelli_inputs(const UncertaintySpec& spec, double a_id,
                                    const SampleSettings& settings);

}  // namespace duv
