// Product zone model: one analysis' chronic and acute runs with their six
// time-series files, and the right-hand side's emission profile alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "air/emission_profiles.hpp"
#include "input/read_inputs.hpp"
#include "air/DUV_NFFF_v30.hpp"
#include "input/analysis.hpp"
#include "run/series_files.hpp"
#include "example_inputs.hpp"

namespace {
namespace fs = std::filesystem;

using duv::bench::example_inputs;

double peak_rss_mb() {
  rusage ru{};
  ::getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// The zone model's chronic and acute runs with the text of their six files
// (nothing written). Argument: 0 = analysis 1 (near field / far field /
// zone 2, option 1), 1 = analysis 1.1 (two zones, user-defined rate).
void BM_ProductAirModel(benchmark::State& state) {
  const double a_id = state.range(0) == 0 ? 1.0 : 1.1;
  const duv::Inputs inputs = duv::read_inputs(example_inputs());
  const duv::Analysis an = duv::resolve_analysis(inputs, 1, a_id);
  const int option = duv::emission_option(an.row(), an.product_row());
  for (auto _ : state) {
    for (const char* kind : {"Chronic", "Acute"}) {
      const duv::NfffRun run = duv::nfff_compute(an.saved, option, kind);
      const duv::NfffText text = duv::nfff_text(run);
      benchmark::DoNotOptimize(text.all().data());
    }
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_ProductAirModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The profile as the right-hand side calls it, over a day at a quarter minute.
void BM_EmissionProfile(benchmark::State& state) {
  duv::EmissionInputs in;
  in.M = 8;
  in.ta = 10;
  in.WF = 0.05;
  in.MW = 150.2;
  in.VP = 0.35;
  in.Start_Time = 9;
  in.Aerosol_Fraction = 0.06;
  in.Em_R = 2.5;
  in.environment_id = 3;
  in.ef_method = 1;
  const duv::EmissionParams p = duv::emission_setup(static_cast<int>(state.range(0)), in);
  for (auto _ : state) {
    double s = 0.0;
    for (int k = 0; k < 5760; ++k) s += duv::emission_rate(0.25 * k, p).value;
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations() * 5760);
}
BENCHMARK(BM_EmissionProfile)->Arg(1)->Arg(2)->Arg(4)->Arg(5)->Arg(6);

}  // namespace
