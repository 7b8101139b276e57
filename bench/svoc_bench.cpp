// Article SVOC model: a complete analysis (parameters, one year of
// integration, daily means, file, tables) and the integration alone, on
// example analysis 2. Counters report the integrator's work per run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>

#include "air/SVOC14_v4.hpp"
#include "input/read_inputs.hpp"

namespace {

namespace fs = std::filesystem;
namespace sm = duv::svoc_model;

fs::path source_dir() {
#ifdef DUV_SOURCE_DIR
  return DUV_SOURCE_DIR;
#else
  // bench binaries run from the build folder, build/<name>/ of the checkout
  for (fs::path p = fs::current_path(); !p.empty() && p != p.parent_path(); p = p.parent_path())
    if (fs::exists(p / "examples" / "Inputs" / "tbl_Saved_Analyses.csv")) return p;
  return fs::current_path();
#endif
}

duv::Table example_row() {
  static const duv::Inputs in = duv::read_inputs(source_dir() / "examples" / "Inputs");
  const auto rows = duv::analysis_rows(in, 2.0);
  return in.tbl_Saved_Analyses.select_rows(std::span(rows.data(), 1));
}

// The model and its daily-mean text, nothing written.
void BM_SvocAnalysis(benchmark::State& state) {
  const duv::Table row = example_row();
  for (auto _ : state) {
    duv::SvocResult r = duv::svoc(row);
    std::string text = duv::svoc_means_text(*r.SVOC_Conc);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_SvocAnalysis)->Unit(benchmark::kMillisecond);

void BM_SvocIntegration(benchmark::State& state) {
  const sm::Params p = sm::read_params(example_row());
  sm::SolveStats st;
  for (auto _ : state) {
    auto sol = sm::solve(p, &st);
    benchmark::DoNotOptimize(sol.data());
  }
  state.counters["steps"] = static_cast<double>(st.steps);
  state.counters["f_evals"] = static_cast<double>(st.f_evals);
  state.counters["jac_evals"] = static_cast<double>(st.jac_evals);
  state.counters["method_switches"] = static_cast<double>(st.method_switches);
}
BENCHMARK(BM_SvocIntegration)->Unit(benchmark::kMillisecond);

void BM_SvocRhs(benchmark::State& state) {
  const sm::Params p = sm::read_params(example_row());
  sm::State y = sm::initial_state();
  for (std::size_t i = 0; i < sm::kStates; ++i) y[i] += 0.1 * static_cast<double>(i + 1);
  sm::State f{};
  double t = 0.0;
  for (auto _ : state) {
    sm::rhs(p, t, y, f);
    benchmark::DoNotOptimize(f.data());
    t += 0.25;
    if (t > 8760.0) t = 0.0;
  }
}
BENCHMARK(BM_SvocRhs);

}  // namespace
