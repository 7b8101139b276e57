#include "air/zone_solution.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "numerics/lsoda.hpp"
#include "numerics/matrix_exp.hpp"

namespace duv {
namespace {

// Concentrations below this (mg/m3) are set to exactly 0 (not raised to
// it): the files and tables show a trace that small as 0.0.
constexpr double kZeroBelow = 1e-09;
double zero_below(double v) { return v < kZeroBelow ? 0.0 : v; }

// Phase boundaries closer than this (minutes) to a grid time or to each other
// are merged with it.
constexpr double kSnap = 1e-9;

// Integrates the zone model over the grid, phase by phase of the emission
// profile: each phase (before, during, after the release) is a separate
// initial-value problem started from the state where the previous one ended,
// so the integrator never steps across a jump of the emission rate. The
// concentrations at the grid times are set to 0 below kZeroBelow, then
// capped at CSAT.
template <std::size_t N, class F>
void integrate_run(F& rhs, EmissionPhase& phase, const EmissionParams& ep,
                   std::span<const double> times, const ZoneParams& z,
                   const std::string& context, std::vector<std::vector<double>>& conc) {
  const std::size_t n = times.size();
  conc.assign(N, std::vector<double>(n, 0.0));
  ode::Options opts;  // the integrator's default tolerances
  opts.hmax = kZoneStep;

  // Phase boundaries inside the grid. One that lies within rounding of a grid
  // time is moved onto it, and boundaries closer than that to each other are
  // merged, so that no segment is too short to step through.
  const double t_last = times[n - 1];
  auto snap = [](double b) {
    const double g = std::round(b / kZoneStep) * kZoneStep;
    return std::fabs(b - g) <= kSnap ? g : b;
  };
  double cand[2] = {snap(ep.tstart), snap(release_end(ep))};
  if (cand[1] < cand[0]) std::swap(cand[0], cand[1]);
  double breaks[3];
  std::size_t nb = 0;
  double prev = times[0];
  for (double b : cand)
    if (b - prev > kSnap && t_last - b > kSnap) breaks[nb++] = prev = b;
  breaks[nb++] = t_last;

  auto store = [&](std::size_t k, const std::array<double, N>& y) {
    for (std::size_t i = 0; i < N; ++i) {
      double v = zero_below(y[i]);
      if (v > z.CSAT) v = z.CSAT;
      conc[i][k] = v;
    }
  };

  std::array<double, N> y{};
  store(0, y);
  std::size_t k = 1;  // next grid row to fill
  double a = times[0];
  std::vector<double> seg;
  seg.reserve(n + 1);
  for (std::size_t s = 0; s < nb; ++s) {
    const double b = breaks[s];
    seg.clear();
    seg.push_back(a);
    const std::size_t first = k;
    while (k < n && times[k] < b) seg.push_back(times[k++]);
    seg.push_back(b);
    const bool b_on_grid = k < n && times[k] == b;
    phase = emission_phase(a + (b - a) / 2, ep);
    ode::Result<N> res = ode::integrate<N>(rhs, y, seg, opts);
    if (!res.ok())
      throw Error("the integration of the " + context + " failed: " + res.message);
    if (res.y.size() != seg.size())
      throw Error("the integration of the " + context + " returned " +
                  std::to_string(res.y.size()) + " states for " + std::to_string(seg.size()) +
                  " times");
    for (std::size_t j = 1; j + 1 < seg.size(); ++j) store(first + j - 1, res.y[j]);
    if (b_on_grid) store(k++, res.y.back());
    y = res.y.back();
    a = b;
  }
}

// The zone model as a linear system with constant coefficients:
// C' = A C + b ER(t), the concentrations first, then the profile's
// components (emission_linear_form), so that between breaks of the profile
// z' = M z holds for z = [C, e] without a source term.
struct ZoneSystem {
  static constexpr int kMax = 3 + EmissionLinearForm::kMax;
  int nc = 0;  // concentrations
  int n = 0;   // all states
  double M[kMax * kMax] = {};
  EmissionLinearForm form;
};

ZoneSystem zone_system(const ZoneParams& z, const EmissionParams& ep) {
  ZoneSystem s;
  s.form = emission_linear_form(ep);
  s.nc = z.eq_option == 2 ? 3 : 2;
  s.n = s.nc + s.form.n;
  auto m = [&s](int i, int j) -> double& { return s.M[i * s.n + j]; };
  double v_in;  // volume the emission enters
  if (z.eq_option == 2) {
    m(0, 0) = -z.AER_nf;
    m(0, 1) = z.AER_nf;
    m(1, 0) = z.AER_nf * z.V_nf / z.V_ff;
    m(1, 1) = -z.AER_nf * z.V_nf / z.V_ff - z.AER_z1 * (z.V_nf + z.V_ff) / z.V_ff -
              z.Q_z12 / z.V_ff;
    m(1, 2) = z.Q_z12 / z.V_ff;
    m(2, 1) = z.Q_z12 / z.V_z2;
    m(2, 2) = -z.AER_z2 - z.Q_z12 / z.V_z2;
    v_in = z.V_nf;
  } else {
    m(0, 0) = -z.AER_z1 - z.Q_z12 / z.V_z1;
    m(0, 1) = z.Q_z12 / z.V_z1;
    m(1, 0) = z.Q_z12 / z.V_z2;
    m(1, 1) = -z.AER_z2 - z.Q_z12 / z.V_z2;
    v_in = z.V_z1;
  }
  for (int j = 0; j < s.form.n; ++j) {
    m(0, s.nc + j) = s.form.w[j] / v_in;
    for (int i = 0; i < s.form.n; ++i) m(s.nc + i, s.nc + j) = s.form.D[i][j];
  }
  return s;
}

// A run whose concentrations come within this fraction of CSAT anywhere on
// the grid or at a break of the profile is integrated instead: the clamp at
// CSAT makes the model non-linear, and a peak between grid times may stand
// a little above the grid values around it.
constexpr double kSaturationMargin = 1e-2;

// The segments the exact propagator steps through: bounds[0] = 0, then the
// profile's breaks strictly inside the grid, then bounds[nb] = t_last. Each
// segment takes the phase at its middle (as the integrated path does).
// Returns nb, the number of segments.
std::size_t exact_segments(const EmissionParams& ep, double t_last, double (&bounds)[4]) {
  double cand[2] = {ep.tstart, release_end(ep)};
  if (cand[1] < cand[0]) std::swap(cand[0], cand[1]);
  std::size_t nb = 0;
  bounds[nb++] = 0.0;
  for (double b : cand)
    if (b > bounds[nb - 1] && b < t_last) bounds[nb++] = b;
  bounds[nb] = t_last;
  return nb;
}

// The run stepped by its exact propagator: z(t + h) = exp(M h) z(t), with
// exp(M h) for the half-minute step computed once. A break of the profile
// between grid times splits that step into two exact sub-steps, and the
// components are set by the formulas of the phase that starts there.
// Returns false, leaving `conc` unspecified, when the run must be
// integrated instead: a non-finite coefficient or state, or a concentration
// that reaches (within the margin) CSAT.
template <int NC, int NP>
bool exact_run_n(const ZoneSystem& sys, const EmissionParams& ep, std::size_t n,
                 const ZoneParams& z, std::vector<std::vector<double>>& conc) {
  constexpr int D = NC + NP;
  double P[D * D];
  matrix_exp(sys.M, D, kZoneStep, P);
  for (double v : P)
    if (!std::isfinite(v)) return false;

  double bounds[4];
  const std::size_t nb = exact_segments(ep, kZoneStep * static_cast<double>(n - 1), bounds);

  // Every concentration must stay below `limit` (and be a finite number).
  const double limit = std::isnan(z.CSAT) ? std::numeric_limits<double>::infinity()
                                          : z.CSAT * (1 - kSaturationMargin);
  const double low = -std::numeric_limits<double>::max();
  bool ok = 0.0 < limit;

  double* col[NC];
  conc.resize(NC);
  for (int i = 0; i < NC; ++i) {
    std::vector<double>& c = conc[static_cast<std::size_t>(i)];
    c.clear();
    c.resize(n);  // row 0: the zero initial state
    col[i] = c.data();
  }

  double y[D] = {};
  // y = p y; values far below kZeroBelow set to 0 to keep the arithmetic out
  // of subnormal numbers, which are slow.
  auto apply = [&y](const double* p) {
    double w[D];
    for (int i = 0; i < D; ++i) {
      double a = 0.0;
      for (int j = 0; j < D; ++j) a += p[i * D + j] * y[j];
      w[i] = std::fabs(a) < 1e-200 ? 0.0 : a;
    }
    for (int i = 0; i < D; ++i) y[i] = w[i];
  };
  auto check = [&]() {
    bool good = true;
    for (int i = 0; i < NC; ++i) good &= (y[i] < limit) & (y[i] >= low);
    return good;
  };
  auto sub_step = [&](double h) {
    double Ph[D * D];
    matrix_exp(sys.M, D, h, Ph);
    apply(Ph);
    ok &= check();
  };

  std::size_t k = 0;  // last grid row filled; the state is at t (on or after t_k)
  double t = 0.0;
  for (std::size_t s = 0; s < nb && ok; ++s) {
    const double a = bounds[s], b = bounds[s + 1];
    const EmissionPhase ph = emission_phase(a + (b - a) / 2, ep);
    if (t < a) {  // the break falls between grid times
      sub_step(a - t);
      t = a;
    }
    double e[EmissionLinearForm::kMax];
    emission_components(a, ep, ph, e);
    for (int j = 0; j < NP; ++j) y[NC + j] = e[j];
    // Grid rows of the segment: t_{k+1} <= b, or every row up to the end.
    const std::size_t k_end =
        s + 1 == nb ? n - 1
                    : std::min(n - 1, static_cast<std::size_t>(std::floor(b / kZoneStep)));
    if (k == k_end) continue;  // the segment ends before the next grid time
    if (t != kZoneStep * static_cast<double>(k)) {  // off the grid after a break
      sub_step(kZoneStep * static_cast<double>(k + 1) - t);
      ++k;
      for (int i = 0; i < NC; ++i) col[i][k] = y[i];
    }
    bool good = true;
    while (k < k_end) {
      apply(P);
      ++k;
      for (int i = 0; i < NC; ++i) col[i][k] = y[i];
      good &= check();
    }
    ok &= good;
    t = kZoneStep * static_cast<double>(k);
  }
  if (!ok) return false;
  // Post-treatment: values below kZeroBelow set to 0 (nothing reached CSAT).
  for (int i = 0; i < NC; ++i)
    for (std::size_t r = 0; r < n; ++r) col[i][r] = zero_below(col[i][r]);
  return true;
}

}  // namespace

bool zone_exact_run(const ZoneParams& z, const EmissionParams& ep, std::size_t n,
                    std::vector<std::vector<double>>& conc) {
  const ZoneSystem sys = zone_system(z, ep);
  for (int i = 0; i < sys.n * sys.n; ++i)
    if (!std::isfinite(sys.M[i])) return false;
  switch (sys.nc * 10 + sys.form.n) {
    case 21: return exact_run_n<2, 1>(sys, ep, n, z, conc);
    case 22: return exact_run_n<2, 2>(sys, ep, n, z, conc);
    case 23: return exact_run_n<2, 3>(sys, ep, n, z, conc);
    case 31: return exact_run_n<3, 1>(sys, ep, n, z, conc);
    case 32: return exact_run_n<3, 2>(sys, ep, n, z, conc);
    case 33: return exact_run_n<3, 3>(sys, ep, n, z, conc);
    default: return false;
  }
}

std::vector<double> zone_grid_times(std::size_t n) {
  std::vector<double> t(n);
  for (std::size_t k = 0; k < n; ++k) t[k] = kZoneStep * static_cast<double>(k);
  return t;
}

void zone_integrate(const ZoneParams& z, const EmissionParams& ep, std::span<const double> times,
                    const std::string& context, std::vector<std::vector<double>>& conc) {
  EmissionPhase phase = EmissionPhase::Before;  // of the segment being integrated
  // Right-hand sides: concentrations are clamped to CSAT first (a NaN CSAT
  // leaves them unchanged).
  if (z.eq_option == 2) {
    auto syseqns3 = [&z, &ep, &phase](double t, const std::array<double, 3>& y,
                              std::array<double, 3>& dydt) {
      double C_nf = y[0], C_ff = y[1], C_z2 = y[2];
      if (C_nf > z.CSAT) C_nf = z.CSAT;
      if (C_ff > z.CSAT) C_ff = z.CSAT;
      if (C_z2 > z.CSAT) C_z2 = z.CSAT;
      const double ER = emission_rate(t, ep, phase).value;
      dydt[0] = -z.AER_nf * C_nf + z.AER_nf * C_ff + ER / z.V_nf;
      dydt[1] = -z.AER_nf * C_ff * z.V_nf / z.V_ff + z.AER_nf * C_nf * z.V_nf / z.V_ff +
                z.Q_z12 * C_z2 / z.V_ff - z.AER_z1 * C_ff * (z.V_nf + z.V_ff) / z.V_ff -
                z.Q_z12 * C_ff / z.V_ff;
      dydt[2] = z.Q_z12 * C_ff / z.V_z2 - z.AER_z2 * C_z2 - z.Q_z12 * C_z2 / z.V_z2;
    };
    integrate_run<3>(syseqns3, phase, ep, times, z, context, conc);
  } else {
    auto syseqns2 = [&z, &ep, &phase](double t, const std::array<double, 2>& y,
                              std::array<double, 2>& dydt) {
      double C_z1 = y[0], C_z2 = y[1];
      if (C_z1 > z.CSAT) C_z1 = z.CSAT;
      if (C_z2 > z.CSAT) C_z2 = z.CSAT;
      const double ER = emission_rate(t, ep, phase).value;
      dydt[0] = -z.AER_z1 * C_z1 - z.Q_z12 * C_z1 / z.V_z1 + ER / z.V_z1 + z.Q_z12 * C_z2 / z.V_z1;
      dydt[1] = z.Q_z12 * C_z1 / z.V_z2 - z.AER_z2 * C_z2 - z.Q_z12 * C_z2 / z.V_z2;
    };
    integrate_run<2>(syseqns2, phase, ep, times, z, context, conc);
  }
}

}  // namespace duv
