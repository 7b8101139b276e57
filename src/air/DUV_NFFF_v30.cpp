#include "air/DUV_NFFF_v30.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "air/emission_profiles.hpp"
#include "input/read_inputs.hpp"
#include "numerics/lsoda.hpp"
#include "numerics/matrix_exp.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

constexpr double kStep = 0.5;             // output step and largest internal step, min
constexpr std::size_t kRowsPerHour = 120;  // 60 / kStep
constexpr std::size_t kDayRows = 2881;     // 1440 / kStep + 1 (0.0 to 1440.0)
constexpr double kFloor = 1e-09;
// Phase boundaries closer than this (minutes) to a grid time or to each other
// are merged with it.
constexpr double kSnap = 1e-9;

// Parameters of the zone model for one run (volumes m3, rates per minute).
struct ZoneParams {
  int eq_option = 0;
  double V_nf = 0.0, V_z1 = 0.0, V_ff = 0.0, V_z2 = 0.0;
  double AER_nf = 0.0, AER_z1 = 0.0, AER_z2 = 0.0, Q_z12 = 0.0;
  double CSAT = 0.0;
};

// Reads cells of the analysis row; a number the run needs may not be empty.
class ParamReader {
 public:
  ParamReader(const Table& t, std::string context) : row_(t, 0), context_(std::move(context)) {}
  const RowRef& row() const { return row_; }
  const std::string& context() const { return context_; }

  double need(std::string_view col) const {
    double v = row_.num(col);
    if (std::isnan(v))
      throw Error(row_.where(col) + ": empty cell, a number is needed by the " + context_);
    return v;
  }
  double maybe(std::string_view col) const { return row_.num(col); }
  std::int64_t code(std::string_view col) const { return row_.code(col); }

  [[noreturn]] void fail(std::string_view col, const std::string& what) const {
    throw Error(row_.where(col) + ": " + what + " (" + context_ + ")");
  }

 private:
  RowRef row_;
  std::string context_;
};

int read_eq_option(const ParamReader& r) {
  double v = r.need("opt_DUV04");
  if (v == 1.0) return 1;
  if (v == 2.0) return 2;
  r.fail("opt_DUV04", "'" + number_text(v) +
                          "' selects no zone model; 1 (two zones) or 2 (near field, far "
                          "field and zone 2) is needed");
}

ZoneParams read_zone_params(const ParamReader& r, std::int64_t environment_id) {
  ZoneParams z;
  z.eq_option = read_eq_option(r);
  z.V_z1 = r.need("Vol_Zone1");
  if (z.eq_option == 2) {
    z.V_nf = r.need("Vnf");
    z.AER_nf = r.need("AER_nf_ff") / 60;
  } else {
    // The two-zone equations have no near field: its volume and exchange
    // rate are not read (so a sampled Vnf is known to change nothing).
    z.V_nf = std::numeric_limits<double>::quiet_NaN();
    z.AER_nf = std::numeric_limits<double>::quiet_NaN();
  }
  z.V_ff = z.V_z1 - z.V_nf;
  if (environment_id == 1 || environment_id == 11)
    z.V_z2 = 1e+100;
  else
    z.V_z2 = r.need("Vol_Building") - z.V_z1;
  z.AER_z1 = r.need("AER_Zone1") / 60;
  z.AER_z2 = r.need("AER_Zone2") / 60;
  z.Q_z12 = r.need("Q_z12") / 60;
  z.CSAT = r.maybe("CSATA");

  // Air flows and exchange rates move air; a negative one makes the
  // equations grow without bound instead of describing a room.
  for (const char* col : {"AER_nf_ff", "AER_Zone1", "AER_Zone2", "Q_z12"}) {
    if (z.eq_option == 1 && col == std::string_view("AER_nf_ff")) continue;  // not used
    const double v = r.maybe(col);
    if (v < 0.0)
      r.fail(col, "'" + number_text(v) + "' is negative; air flows and exchange rates must be 0 "
                  "or more");
  }

  // The equations divide by every volume of the layout in use.
  if (z.eq_option == 2) {
    if (!(z.V_nf > 0.0))
      r.fail("Vnf", "the near-field volume is " + number_text(z.V_nf) + " m3; it must be positive");
    if (!(z.V_ff > 0.0))
      r.fail("Vol_Zone1", "the far-field volume Vol_Zone1 - Vnf = " + number_text(z.V_z1) + " - " +
                              number_text(z.V_nf) + " = " + number_text(z.V_ff) +
                              " m3; it must be positive");
  } else if (!(z.V_z1 > 0.0)) {
    r.fail("Vol_Zone1", "the zone-1 volume is " + number_text(z.V_z1) + " m3; it must be positive");
  }
  if (!(z.V_z2 > 0.0))
    r.fail("Vol_Building", "the zone-2 volume Vol_Building - Vol_Zone1 = " +
                               number_text(z.V_z2) + " m3; it must be positive");
  return z;
}

EmissionParams read_emission_params(const ParamReader& r, int option, bool acute,
                                    std::int64_t environment_id) {
  const char* mass_col = acute ? "M_Acute" : "M_Chronic";
  const char* dur_col = acute ? "Duration_Acute" : "Duration_Chronic";
  EmissionInputs in;
  in.environment_id = environment_id;
  in.ef_method = r.code("opt_E1_EF_Method");
  in.Start_Time = r.need("Start_Time");
  in.ta = r.need(dur_col);
  in.E0 = r.maybe("E0");
  in.Dermal_Den = r.maybe("Dermal_Den");
  in.Aerosol_Fraction = r.maybe("Aerosol_Fraction");
  in.Em_R = r.maybe("Em_R");
  in.M = r.maybe(mass_col);
  in.WF = r.maybe("WF");
  in.MW = r.maybe("MW");
  in.VP = r.maybe("VP");

  const bool uses_mass = option != 6;
  const bool e0_rule = option == 1 && in.ef_method == 2 && in.E0 > 0.0;
  const bool evap_rule = option == 4 || option == 5 || (option == 1 && !e0_rule);
  if (uses_mass) {
    in.M = r.need(mass_col);
    in.WF = r.need("WF");
  }
  if (evap_rule || option == 2) {
    in.MW = r.need("MW");
    in.VP = r.need("VP");
  }
  if (e0_rule) in.Dermal_Den = r.need("Dermal_Den");
  if (option == 5) in.Aerosol_Fraction = r.need("Aerosol_Fraction");
  if (option == 6) in.Em_R = r.need("Em_R");

  // The profile's domain: every divisor it uses must be positive.
  if ((option == 1 || option == 2 || option == 5) && !(in.ta > 0.0))
    r.fail(dur_col, "the event duration is " + number_text(in.ta) +
                        " min; emission option " + std::to_string(option) +
                        " divides by it, so it must be positive");
  if (evap_rule && !(in.MW * in.VP > 0.0))
    r.fail("VP", "MW x VP = " + number_text(in.MW) + " x " + number_text(in.VP) +
                     " gives no evaporation time; it must be positive");
  if (e0_rule && !(in.Dermal_Den > 0.0))
    r.fail("Dermal_Den", "'" + number_text(in.Dermal_Den) +
                             "' gives no loading M0 for E0; it must be positive");
  return emission_setup(option, in);
}

double substitute(double v) { return nfff_substitute(v); }

// Integrates the zone model over the grid, phase by phase of the emission
// profile: each phase (before, during, after the release) is a separate
// initial-value problem started from the state where the previous one ended,
// so the integrator never steps across a jump of the emission rate. The
// concentrations at the grid times are floored at 1e-09, then capped at CSAT.
template <std::size_t N, class F>
void integrate_run(F& rhs, EmissionPhase& phase, const EmissionParams& ep,
                   std::span<const double> times, const ZoneParams& z,
                   const std::string& context, std::vector<std::vector<double>>& conc) {
  const std::size_t n = times.size();
  conc.assign(N, std::vector<double>(n, 0.0));
  ode::Options opts;  // the integrator's default tolerances
  opts.hmax = kStep;

  // Phase boundaries inside the grid. One that lies within rounding of a grid
  // time is moved onto it, and boundaries closer than that to each other are
  // merged, so that no segment is too short to step through.
  const double t_last = times[n - 1];
  auto snap = [](double b) {
    const double g = std::round(b / kStep) * kStep;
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
      double v = y[i];
      if (v < kFloor) v = 0.0;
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
  matrix_exp(sys.M, D, kStep, P);
  for (double v : P)
    if (!std::isfinite(v)) return false;

  // Segments between the profile's breaks strictly inside the grid, each
  // with the phase at its middle (as the integrated path takes them).
  const double t_last = kStep * static_cast<double>(n - 1);
  double cand[2] = {ep.tstart, release_end(ep)};
  if (cand[1] < cand[0]) std::swap(cand[0], cand[1]);
  double bounds[4];
  std::size_t nb = 0;
  bounds[nb++] = 0.0;
  for (double b : cand)
    if (b > bounds[nb - 1] && b < t_last) bounds[nb++] = b;
  bounds[nb] = t_last;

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
  // y = p y; values far below the floor set to 0 to keep the arithmetic out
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
        s + 1 == nb ? n - 1 : std::min(n - 1, static_cast<std::size_t>(std::floor(b * 2)));
    if (k == k_end) continue;  // the segment ends before the next grid time
    if (t != kStep * static_cast<double>(k)) {  // off the grid after a break
      sub_step(kStep * static_cast<double>(k + 1) - t);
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
    t = kStep * static_cast<double>(k);
  }
  if (!ok) return false;
  // Post-treatment: the floor (nothing reached CSAT).
  for (int i = 0; i < NC; ++i)
    for (std::size_t r = 0; r < n; ++r)
      if (col[i][r] < kFloor) col[i][r] = 0.0;
  return true;
}

bool exact_run(const ZoneParams& z, const EmissionParams& ep, std::size_t n,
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

std::vector<double> grid_times(std::size_t n) {
  std::vector<double> t(n);
  for (std::size_t k = 0; k < n; ++k) t[k] = kStep * static_cast<double>(k);
  return t;
}

const char* const kHeader2 =
    "Time (min),Emission Rate (mg/min),Zone 1 Air Phase Conc (mg/m3),Zone 2 Air Phase Conc "
    "(mg/m3)\n";
const char* const kHeader3 =
    "Time (min),Emission Rate (mg/min),Near Field Air Phase Conc (mg/m3),Far Field Air Phase "
    "Conc (mg/m3),Zone 2 Air Phase Conc (mg/m3)\n";

// The run integrated with the LSODA-class solver, the clamp at CSAT in the
// right-hand side.
void integrate(const ZoneParams& z, const EmissionParams& ep, std::span<const double> times,
               const std::string& context, std::vector<std::vector<double>>& conc);

// What a run solves: its parameters, read and checked.
struct RunSetup {
  std::string id_text;
  std::string context;  // "Acute run of the product air model for analysis 1 (emission option 1)"
  ZoneParams z;
  EmissionParams ep;
};

RunSetup setup_run(const Table& analysis_inputs, int er_option, bool acute) {
  const char* word = acute ? "Acute" : "Chronic";
  if (analysis_inputs.rows() == 0)
    throw Error("product air model: no analysis row was given for the " + std::string(word) +
                " run");

  RunSetup s;
  const RowRef id_row(analysis_inputs, 0);
  const double a_id = id_row.num("Analysis_ID");
  if (std::isnan(a_id)) throw Error(id_row.where("Analysis_ID") + ": empty analysis id");
  s.id_text = id_text(a_id);

  s.context = std::string(word) + " run of the product air model for analysis " + s.id_text +
              " (emission option " + std::to_string(er_option) + ")";
  if (!is_emission_option(er_option))
    throw Error("emission option " + std::to_string(er_option) + " has no profile (" + s.context +
                "); 1, 2, 4, 5 or 6 is needed");

  const ParamReader r(analysis_inputs, s.context);
  const std::int64_t environment_id = r.code("Environment_ID");
  s.z = read_zone_params(r, environment_id);
  s.ep = read_emission_params(r, er_option, acute, environment_id);
  return s;
}

}  // namespace

void nfff_check_inputs(const Table& analysis_inputs, int er_option,
                       std::string_view acute_chronic) {
  setup_run(analysis_inputs, er_option, acute_chronic == "Acute");
}

NfffRun nfff_compute(const Table& analysis_inputs, int er_option, std::string_view acute_chronic,
                     bool with_emission_column, NfffPath path) {
  NfffRun run;
  run.acute_chronic = std::string(acute_chronic);
  run.acute = acute_chronic == "Acute";
  const RunSetup setup = setup_run(analysis_inputs, er_option, run.acute);
  run.id_text = setup.id_text;
  const std::string& context = setup.context;
  const ZoneParams& z = setup.z;
  const EmissionParams& ep = setup.ep;
  run.eq_option = z.eq_option;

  const std::size_t n = run.acute ? 2880 : 172800;
  const auto time = [](std::size_t k) { return kStep * static_cast<double>(k); };

  run.exact = path == NfffPath::ExactWherePossible && exact_run(z, ep, n, run.conc);
  if (!run.exact) integrate(z, ep, grid_times(n), context, run.conc);
  if (!with_emission_column) return run;
  run.em_rate.resize(n);
  run.em_int_zero.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const EmissionRate e = emission_rate(time(k), ep);
    run.em_rate[k] = e.value;
    run.em_int_zero[k] = e.is_int_zero ? 1 : 0;
  }
  return run;
}

namespace {
void integrate(const ZoneParams& z, const EmissionParams& ep, std::span<const double> times,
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
}  // namespace

namespace {

// A row's concentration cells: ",value" each, the substitution applied.
char* write_conc(char* p, const NfffRun& run, std::size_t k) {
  for (const auto& col : run.conc) {
    *p++ = ',';
    p = write_number(p, substitute(col[k]));
  }
  return p;
}

}  // namespace

NfffText nfff_text(const NfffRun& run, bool all_rows) {
  const std::size_t nday = run.em_rate.size() < kDayRows ? run.em_rate.size() : kDayRows;
  const std::size_t n = all_rows ? run.em_rate.size() : nday;
  const std::size_t ncol = run.conc.size();
  const std::string_view header = run.eq_option == 2 ? kHeader3 : kHeader2;
  const std::size_t row_max = (ncol + 2) * (kNumberTextMax + 1) + 1;

  // All rows; the first-day file is the same text cut after its last row.
  // Grid times from the row number, exact zeros without a conversion.
  NfffText out;
  out.rows = std::make_unique_for_overwrite<char[]>(header.size() + n * row_max);
  char* const start = out.rows.get();
  char* p = start;
  std::memcpy(p, header.data(), header.size());
  p += header.size();
  out.day_end = header.size();
  HalfSteps time;
  for (std::size_t k = 0; k < n; ++k, time.next()) {
    p = time.write(p);
    *p++ = ',';
    p = run.em_int_zero[k] ? write_number(p, std::int64_t{0}) : write_number(p, run.em_rate[k]);
    p = write_conc(p, run, k);
    *p++ = '\n';
    if (k + 1 == nday) out.day_end = static_cast<std::size_t>(p - start);
  }
  out.all_size = static_cast<std::size_t>(p - start);

  // Hourly means of the rows after the first day's 2880, the row at 1440.0
  // opening the first block.
  const std::size_t steps = run.em_rate.size() - nday + 1;
  const std::size_t count = steps / kRowsPerHour;
  const std::vector<double> em = nfff_hourly_means(run.em_rate, kDayRows - 1);
  std::vector<std::vector<double>> conc;
  for (std::size_t i = 0; i < ncol; ++i) conc.push_back(nfff_hourly_means(run.conc[i], kDayRows - 1));
  const auto buf = std::make_unique_for_overwrite<char[]>(header.size() + count * row_max);
  p = buf.get();
  std::memcpy(p, header.data(), header.size());
  p += header.size();
  for (std::size_t h = 0; h < count; ++h) {
    p = write_number(p, static_cast<std::int64_t>((25 + h) * 60));
    *p++ = ',';
    p = write_number(p, em[h]);
    for (std::size_t i = 0; i < ncol; ++i) {
      *p++ = ',';
      p = write_number(p, substitute(conc[i][h]));
    }
    *p++ = '\n';
  }
  out.hourly.assign(buf.get(), p);
  return out;
}

std::vector<double> nfff_hourly_means(const std::vector<double>& col, std::size_t first_row) {
  const std::size_t count = col.size() > first_row ? (col.size() - first_row) / kRowsPerHour : 0;
  std::vector<double> means(count);
  for (std::size_t h = 0; h < count; ++h) {
    const std::size_t first = first_row + kRowsPerHour * h;
    double s = 0.0;
    for (std::size_t k = first; k < first + kRowsPerHour; ++k) s += col[k];
    means[h] = s / static_cast<double>(kRowsPerHour);
  }
  return means;
}

std::array<NfffFile, 3> nfff_files(const NfffRun& run, const NfffText& text) {
  const std::string word = run.acute ? "Acute" : "Chronic";
  const std::string tail = "_Analysis_ID_" + run.id_text + ".txt";
  const std::string_view all = text.all();
  return {{{"Time Series Concentrations_All_" + word + tail, all},
           {"Time Series Concentrations_1stDay_" + word + tail, all.substr(0, text.day_end)},
           {"Time Series Concentrations_Hourly Averages_" + word + tail, text.hourly}}};
}

const std::vector<std::string_view>& nfff_columns(const NfffRun& run) {
  static const std::vector<std::string_view> kCols2 = {"Zone1_Air_Phase_Conc_mg_m3",
                                                        "Zone2_Air_Phase_Conc_mg_m3"};
  static const std::vector<std::string_view> kCols3 = {
      "NF_Air_Phase_Conc_mg_m3", "FF_Air_Phase_Conc_mg_m3", "Zone2_Air_Phase_Conc_mg_m3"};
  return run.eq_option == 2 ? kCols3 : kCols2;
}


NfffResult nfff_tables(const NfffRun& run) {
  // The integer 0 of option 6 is 0.0 here.
  const std::size_t n = run.em_rate.size();
  const std::size_t nday = n < kDayRows ? n : kDayRows;
  const auto& names = nfff_columns(run);
  const std::vector<double> times = grid_times(n);
  NfffResult result{Table("All_Conc"), Table("Day1_Conc")};
  auto fill = [&](Table& t, std::size_t rows) {
    t.add_double("Time_min", std::vector<double>(times.begin(), times.begin() + rows));
    t.add_double("EmRate_mg_min",
                 std::vector<double>(run.em_rate.begin(), run.em_rate.begin() + rows));
    for (std::size_t i = 0; i < run.conc.size(); ++i) {
      std::vector<double> c(rows);
      for (std::size_t k = 0; k < rows; ++k) c[k] = substitute(run.conc[i][k]);
      t.add_double(std::string(names[i]), std::move(c));
    }
  };
  fill(result.All_Conc, n);
  fill(result.Day1_Conc, nday);
  return result;
}

}  // namespace duv
