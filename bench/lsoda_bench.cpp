// Timing of the ODE integrator on the two shapes of problem the engine runs most:
// a three-zone room with a daily short emission (fine output grid, hmax = output step)
// and a stiff 14-state linear system over a year of hourly outputs.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "numerics/lsoda.hpp"

namespace {

namespace ode = duv::ode;

// Near field (1 m3), far field (29 m3) and a second zone (372 m3), minutes.
struct Room {
  double v_nf = 1.0, v_ff = 29.0, v_z2 = 372.0;
  double beta = 1.8;          // near-field / far-field exchange flow, m3/min
  double ach = 0.0075;        // air exchanges per minute of both zones
  double q12 = 0.5;           // far field / zone 2 exchange flow, m3/min
  double g0 = 10.0;           // emission scale, mg/min
  double k = 0.004;           // rise and decay constant of the emission, 1/min

  // The product is used every day from minute 480 for 15 minutes; meanwhile the emission
  // rises as 1 - exp(-k(t - 480)), and it stops at once afterwards.
  double source(double t) const {
    const double tau = std::fmod(t, 1440.0) - 480.0;
    return tau >= 0.0 && tau < 15.0 ? g0 * (1.0 - std::exp(-k * tau)) : 0.0;
  }

  void operator()(double t, const std::array<double, 3>& c, std::array<double, 3>& dc) const {
    dc[0] = (source(t) + beta * (c[1] - c[0])) / v_nf;
    dc[1] = (beta * (c[0] - c[1]) + q12 * (c[2] - c[1]) - ach * v_ff * c[1]) / v_ff;
    dc[2] = (q12 * (c[1] - c[2]) - ach * v_z2 * c[2]) / v_z2;
  }
};

// Chain of 14 compartments with rate constants spread over 1e-4 .. 1e4 per hour, forward
// transfer, some back-exchange and a constant feed into the first one.
struct StiffChain {
  std::array<double, 14> k{};
  StiffChain() {
    for (std::size_t i = 0; i < 14; ++i) k[i] = std::pow(10.0, -4.0 + 8.0 * double((i * 5) % 14) / 13.0);
  }
  void operator()(double, const std::array<double, 14>& y, std::array<double, 14>& dy) const {
    for (std::size_t i = 0; i < 14; ++i) {
      const double in = i == 0 ? 1.0 : 0.9 * k[i - 1] * y[i - 1];
      const double back = i + 1 < 14 ? 0.05 * k[i + 1] * y[i + 1] : 0.0;
      dy[i] = in + back - (k[i] + 1e-3) * y[i] - (i > 0 ? 0.05 * k[i] * y[i] : 0.0);
    }
  }
};

template <std::size_t N>
void report(benchmark::State& state, const ode::Result<N>& r) {
  if (!r.ok()) state.SkipWithError(r.message.c_str());
  state.counters["steps"] = static_cast<double>(r.stats.steps);
  state.counters["f_evals"] = static_cast<double>(r.stats.f_evals);
  state.counters["jac_evals"] = static_cast<double>(r.stats.jac_evals);
  state.counters["switches"] = static_cast<double>(r.stats.method_switches);
}

void BM_RoomThreeZones60Days(benchmark::State& state) {
  std::vector<double> times(172800);
  for (std::size_t i = 0; i < times.size(); ++i) times[i] = 0.5 * double(i);
  ode::Options opt;
  opt.hmax = 0.5;
  const Room room;
  ode::Result<3> r;
  for (auto _ : state) {
    r = ode::integrate<3>(room, {0.0, 0.0, 0.0}, std::span<const double>(times), opt);
    benchmark::DoNotOptimize(r.y.data());
  }
  report(state, r);
}
BENCHMARK(BM_RoomThreeZones60Days)->Unit(benchmark::kMillisecond);

void BM_StiffChain14Hourly(benchmark::State& state) {
  std::vector<double> times(8760);
  for (std::size_t i = 0; i < times.size(); ++i) times[i] = double(i);
  ode::Options opt;
  opt.hmax = 1.0;
  const StiffChain chain;
  ode::Result<14> r;
  for (auto _ : state) {
    r = ode::integrate<14>(chain, std::array<double, 14>{}, std::span<const double>(times), opt);
    benchmark::DoNotOptimize(r.y.data());
  }
  report(state, r);
}
BENCHMARK(BM_StiffChain14Hourly)->Unit(benchmark::kMillisecond);

}  // namespace
