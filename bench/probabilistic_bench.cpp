// Iterations per second of the probabilistic mode in one worker: the
// example product (analysis 1: seven sampled inputs, one correlation, the
// zone model every iteration) and article (analysis 2: five inputs, one
// correlation, the SVOC model every iteration), with the example
// distributions and correlations tables; and the sampler on its own.
#include <benchmark/benchmark.h>

#include <boost/math/distributions/beta.hpp>

#include <cmath>

#include <filesystem>

#include "run/evaluate.hpp"
#include "run/probabilistic.hpp"
#include "example_inputs.hpp"

namespace {
namespace fs = std::filesystem;

using duv::bench::example_inputs;

const duv::Inputs& inputs() { return duv::bench::example_tables(); }

const duv::ProbabilisticInputs& tables() {
  static const duv::ProbabilisticInputs p = [] {
    std::vector<std::string> notes;
    return duv::read_probabilistic_inputs(example_inputs(), notes);
  }();
  return p;
}

// Argument: the analysis id (1 product, 2 article). Each benchmark
// iteration runs 100 iterations of the mode; items are iterations.
void BM_Iterations(benchmark::State& state) {
  const double a_id = static_cast<double>(state.range(0));
  const duv::Analysis an = duv::resolve_analysis(inputs(), state.range(0), a_id);
  const duv::UncertaintySpec spec = duv::uncertainty_of(tables().tables, an);
  duv::SampleSettings settings;
  settings.iterations = 100;
  for (auto _ : state) {
    duv::ProbabilisticRun run = duv::run_iterations(an, spec, settings);
    benchmark::DoNotOptimize(run.values.data());
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Iterations)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The models alone, as each iteration runs them (no time-weighted
// averages): what the mode adds per iteration is the difference.
void BM_EvaluateDoses(benchmark::State& state) {
  const duv::Analysis an =
      duv::resolve_analysis(inputs(), state.range(0), static_cast<double>(state.range(0)));
  for (auto _ : state) {
    duv::Evaluation ev = duv::evaluate_doses(an);
    benchmark::DoNotOptimize(ev.results.cover.cols.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateDoses)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The beta quantile against the size of its shapes, beta(10^k, 10^k):
// microseconds a draw up to 10^6 (the largest shape a beta row may have),
// then slower, tenths of a second near 10^15, wrong beyond 10^16 and
// unending near 10^20. Argument: k. Items are draws.
void BM_BetaQuantile(benchmark::State& state) {
  const double shape = std::pow(10.0, static_cast<double>(state.range(0)));
  const boost::math::beta_distribution<double> beta(shape, shape);
  double u = 0.0;
  for (auto _ : state) {
    u = std::fmod(u + 0.6180339887498949, 1.0);
    benchmark::DoNotOptimize(boost::math::quantile(beta, 0.001 + 0.998 * u));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BetaQuantile)->DenseRange(3, 15, 3)->Unit(benchmark::kMicrosecond);

// Sampling alone: 100,000 iterations of the product's seven inputs with
// their correlation, Latin hypercube.
void BM_Sampling(benchmark::State& state) {
  const duv::Analysis an = duv::resolve_analysis(inputs(), 1, 1.0);
  const duv::UncertaintySpec spec = duv::uncertainty_of(tables().tables, an);
  duv::SampleSettings settings;
  settings.iterations = 100000;
  for (auto _ : state) {
    std::vector<double> v = duv::sample_inputs(spec, 1.0, settings);
    benchmark::DoNotOptimize(v.data());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Sampling)->Unit(benchmark::kMillisecond);

}  // namespace
