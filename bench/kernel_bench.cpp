// One analysis evaluated in memory, as repeated evaluations run it (nothing
// written or printed), and end to end with its files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "input/analysis.hpp"
#include "run/evaluate.hpp"
#include "example_inputs.hpp"

namespace {
namespace fs = std::filesystem;

using duv::bench::example_inputs;

const duv::Inputs& inputs() { return duv::bench::example_tables(); }

// Argument: analysis id x 10 (10: product 1, 11: product 1.1, 20: article 2).
duv::Analysis example(const benchmark::State& state) {
  const double a_id = static_cast<double>(state.range(0)) / 10.0;
  return duv::resolve_analysis(inputs(), static_cast<std::int64_t>(a_id), a_id);
}

void BM_Kernel(benchmark::State& state) {
  const duv::Analysis an = example(state);
  for (auto _ : state) {
    duv::Evaluation ev = duv::evaluate(an, nullptr);
    benchmark::DoNotOptimize(ev.results.cover.cols.data());
  }
}
BENCHMARK(BM_Kernel)->Arg(10)->Arg(11)->Arg(20)->Unit(benchmark::kMillisecond);

// The same with an override of one parameter before every evaluation.
void BM_KernelWithOverride(benchmark::State& state) {
  duv::Analysis an = example(state);
  double bw = 70.0;
  for (auto _ : state) {
    an.set_receptor_param(0, "BW", bw);
    bw += 1e-3;
    duv::Evaluation ev = duv::evaluate(an, nullptr);
    benchmark::DoNotOptimize(ev.results.cover.cols.data());
  }
}
BENCHMARK(BM_KernelWithOverride)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

// With the time-series files written (console lines to /dev/null).
void BM_KernelWithFiles(benchmark::State& state) {
  const duv::Analysis an = example(state);
  const fs::path out = fs::temp_directory_path() / ("duv-kernel-bench-" + std::to_string(::getpid()));
  const int saved = ::dup(1);
  const int null = ::open("/dev/null", O_WRONLY);
  if (saved >= 0 && null >= 0) ::dup2(null, 1);
  for (auto _ : state) {
    duv::Evaluation ev = duv::evaluate(an, &out);
    benchmark::DoNotOptimize(ev.results.cover.cols.data());
  }
  if (saved >= 0) ::dup2(saved, 1), ::close(saved);
  if (null >= 0) ::close(null);
  fs::remove_all(out);
}
BENCHMARK(BM_KernelWithFiles)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
