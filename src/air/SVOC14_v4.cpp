// Article SVOC model: an article releases a semi-volatile compound into a
// room, where it distributes between the gas phase, suspended and settled
// TSP and dust, suspended and settled particles abraded from the article,
// and an interior sink. 14 states, one year at hourly output steps.

#include "air/SVOC14_v4.hpp"

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <utility>

#include "input/read_inputs.hpp"
#include "numerics/lsoda.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace svoc_model {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A number that the model needs: empty or non-finite cells stop the run.
double needed(const RowRef& row, std::string_view col, std::string_view what) {
  // A NaN from row.num is reported as empty. Infinities get the second message, because isnan is
  // tested first.
  const double v = row.num(col);
  if (std::isnan(v))
    throw Error(row.where(col) + ": empty, but the article model needs the " +
                std::string(what));
  if (!std::isfinite(v))
    throw Error(row.where(col) + ": the " + std::string(what) +
                " must be a finite number, got " + number_text(v));
  return v;
}

// A source, rate, coefficient or concentration: a negative one drives
// masses below zero, where the clamped solution has no meaning.
double nonnegative(const RowRef& row, std::string_view col, std::string_view what) {
  // Zero passes; only a negative value throws.
  const double v = needed(row, col, what);
  if (v < 0.0)
    throw Error(row.where(col) + ": the " + std::string(what) +
                " cannot be negative for the article model, got " + number_text(v));
  return v;
}

// A divisor of the model: must be a positive number.
double positive(const RowRef& row, std::string_view col, std::string_view what) {
  const double v = needed(row, col, what);
  // needed has already rejected NaN, so only zero and negative values fail here.
  if (!(v > 0.0))
    throw Error(row.where(col) + ": the " + std::string(what) +
                " must be greater than 0 for the article model, got " + number_text(v));
  return v;
}

// Gas/particle exchange term of a particle compartment of mass `m` holding
// `n` of the compound: H * m / rho * geom / r * (c - n / m * num / den),
// where num / den turns the particle concentration n / m into its
// equilibrium gas concentration (1.0 / K for TSP and dust, rho_art / K_art
// for abraded particles). For a vanishing mass the term is multiplied out,
// H / rho * geom / r * (m * c - n * num / den): the same quantity without a
// division by the mass, so it stays finite when a mass reaches 0.
inline double exchange(double H, double m, double rho, double geom, double r, double c,
                       double n, double num, double den) {
  // Both forms are the same product multiplied out, so switching at ±kTinyMass changes the value
  // only by rounding. A mass below −kTinyMass still takes the divided form.
  if (m >= kTinyMass || m <= -kTinyMass) return H * m / rho * geom / r * (c - n / m * num / den);
  return H / rho * geom / r * (m * c - n * num / den);
}

// Applied to the hourly states after integration, never inside rhs.
inline double clamp0(double v) { return v < 0.0 ? 0.0 : v; }

}  // namespace

Params read_params(const Table& analysis_inputs) {
  // Only row 0 is read: further rows are ignored, and an empty table throws.
  if (analysis_inputs.rows() == 0)
    throw Error("article model: no analysis row in " + analysis_inputs.name());
  const RowRef row(analysis_inputs, 0);
  Params p{};
  p.V = positive(row, "Vol_Zone1", "room volume");
  p.Q = nonnegative(row, "Q_z12", "ventilation air flow");
  p.K_TSP = positive(row, "K_TSP", "TSP partition coefficient");
  p.K_Dust = positive(row, "K_Dust", "dust partition coefficient");
  p.kdep_TSP = nonnegative(row, "kdep_TSP", "TSP deposition rate");
  p.kdep_Dust = nonnegative(row, "kdep_Dust", "dust deposition rate");
  p.kres_TSP = nonnegative(row, "kres_TSP", "TSP resuspension rate");
  p.kres_Dust = nonnegative(row, "kres_Dust", "dust resuspension rate");
  p.E_ATSP = nonnegative(row, "E_TSP", "suspended TSP source");
  p.E_ADust = nonnegative(row, "E_Dust", "suspended dust source");
  p.E_FTSP = nonnegative(row, "E_FTSP", "settled TSP source");
  p.E_FDust = nonnegative(row, "E_FDust", "settled dust source");
  p.AmbPartCon = nonnegative(row, "AmbPartConc", "ambient particle concentration");
  p.Fil_Pen = nonnegative(row, "Fil_Eff_TSP", "penetration factor of ventilation air");
  {
    // CL_Fr is turned into its reciprocal, the period between cleanings that cleaning_pulse takes:
    // 0.25 cleanings per hour gives clfr 4. A tiny positive CL_Fr passes the first test, but its
    // reciprocal overflows, which the isfinite test catches.
    const double cl_fr = needed(row, "CL_Fr", "cleaning frequency");
    const double clfr = 1.0 / cl_fr;
    if (!(cl_fr > 0.0) || !std::isfinite(clfr))
      throw Error(row.where("CL_Fr") +
                  ": the cleaning frequency (cleanings per hour) must be greater than 0, got " +
                  number_text(cl_fr));
    p.clfr = clfr;
  }
  p.Cl_Eff = nonnegative(row, "CL_Eff", "cleaning removal rate");
  p.h = nonnegative(row, "h", "article mass-transfer coefficient");
  p.As = nonnegative(row, "A_S", "article surface area");
  // Divided by 100 before use. A tiny positive value can underflow to 0 here, which the check
  // below catches.
  p.L = positive(row, "Source_Thick", "article thickness") / 100.0;
  p.rho_TSP = positive(row, "rho_TSP", "TSP density");
  p.rho_Dust = positive(row, "rho_Dust", "dust density");
  p.r_TSP = positive(row, "r_TSP", "TSP radius");
  p.r_Dust = positive(row, "r_Dust", "dust radius");
  p.H_TSP = nonnegative(row, "H_TSP", "TSP mass-transfer coefficient");
  p.H_Dust = nonnegative(row, "H_Dust", "dust mass-transfer coefficient");
  p.H_Int = nonnegative(row, "H_Int", "interior sink mass-transfer coefficient");
  p.A_Int = positive(row, "A_Int", "interior sink area");
  p.L_Int = positive(row, "Int_Thick", "interior sink thickness");
  p.K_Int = positive(row, "K_Solid", "solid/air partition coefficient");
  // C0_art and rho_art are scaled by 1e9; the finiteness checks below catch values that overflow.
  p.C0_art = nonnegative(row, "C0_art", "initial concentration in the article") * 1000000000.0;
  // The article takes the same partition coefficient as the interior sink, K_Solid.
  p.K_art = p.K_Int;
  p.rho_art = positive(row, "Dermal_Den", "article density") * 1000000000.0;
  p.kdep_AbArt = nonnegative(row, "kdep_AbArt", "abraded particle deposition rate");
  p.kres_AbArt = nonnegative(row, "kres_AbArt", "abraded particle resuspension rate");
  p.g_AbArt = nonnegative(row, "g_AbArt", "abrasion rate");
  p.r_AbArt = positive(row, "r_AbArt", "abraded particle radius");
  p.H_AbArt = nonnegative(row, "H_AbArt", "abraded particle mass-transfer coefficient");
  // The conversions could overflow for absurd inputs; every parameter the
  // equations use must stay a finite number.
  if (!std::isfinite(p.C0_art))
    throw Error(row.where("C0_art") + ": the initial concentration in the article is too large");
  if (!std::isfinite(p.rho_art))
    throw Error(row.where("Dermal_Den") + ": the article density is too large");
  if (!(p.L > 0.0))
    throw Error(row.where("Source_Thick") + ": the article thickness is too small");
  return p;
}

// Both ends are inclusive: 1 from kSourceStart through kSourceEnd, 0 otherwise.
double source_switch(double t) { return (kSourceStart <= t && t <= kSourceEnd) ? 1.0 : 0.0; }

double cleaning_pulse(double t, double clfr) {
  // On for the first unit of time of each period of clfr, since the fractional part of t / clfr,
  // times clfr, is the time into the period. With clfr 4: t = 1 gives 0.25, on; t = 2 gives 0.5,
  // off; t = 4.5 gives 0.125, on again. When clfr ≤ 1, 1 / clfr ≥ 1, so the pulse is always on.
  const double q = t / clfr;
  return (q - std::trunc(q) <= 1.0 / clfr) ? 1.0 : 0.0;
}

State initial_state() {
  // Every compound amount starts at zero; only the six particle masses start at
  // kInitialParticleMass.
  State y{};
  y[ATSP] = y[ADust] = y[FTSP] = y[FDust] = kInitialParticleMass;
  y[AAbArt] = y[FAbArt] = kInitialParticleMass;
  return y;
}

void rhs(const Params& p, double t, const State& y, State& f) {
  // c is the gas-phase concentration. e is the article's depletion factor, exp(−h t / (K_art L));
  // it scales both the surface emission and the compound carried by abraded particles.
  const double c = y[N_air] / p.V;
  const double e = std::exp(-p.h * t / p.K_art / p.L);
  const double z = source_switch(t);
  const double kcl = cleaning_pulse(t, p.clfr);
  const double QV = p.Q / p.V;

  const double J_ATSP =
      exchange(p.H_TSP, y[ATSP], p.rho_TSP, 3.0, p.r_TSP, c, y[N_ATSP], 1.0, p.K_TSP);
  const double J_ADust =
      exchange(p.H_Dust, y[ADust], p.rho_Dust, 3.0, p.r_Dust, c, y[N_ADust], 1.0, p.K_Dust);
  const double J_FTSP =
      exchange(p.H_TSP, y[FTSP], p.rho_TSP, 1.5, p.r_TSP, c, y[N_FTSP], 1.0, p.K_TSP);
  const double J_FDust =
      exchange(p.H_Dust, y[FDust], p.rho_Dust, 1.5, p.r_Dust, c, y[N_FDust], 1.0, p.K_Dust);
  // The sink's amount divided by its volume A_Int x L_Int, then by K_Int, is the gas concentration
  // in equilibrium with it. The flux into the sink is positive while c is above that.
  const double J_Int =
      p.H_Int * (c - y[N_Int] / (p.A_Int * p.L_Int) * 1.0 / p.K_Int) * p.A_Int;
  const double J_AAbArt = exchange(p.H_AbArt, y[AAbArt], p.rho_art, 3.0, p.r_AbArt, c,
                                   y[N_AAbArt], p.rho_art, p.K_art);
  const double J_FAbArt = exchange(p.H_AbArt, y[FAbArt], p.rho_art, 1.5, p.r_AbArt, c,
                                   y[N_FAbArt], p.rho_art, p.K_art);

  // Each exchange flux J is subtracted from the gas phase here and added to its particle
  // compartment or the sink below, so exchange only moves the compound. The surface emission is on
  // only while source_switch is 1.
  f[N_air] = z * p.h * p.As * p.C0_art / p.K_art * e - p.Q / p.V * y[N_air] - J_ATSP -
             J_ADust - J_FTSP - J_FDust - J_Int - J_AAbArt - J_FAbArt;
  // Suspended amounts gain by resuspension and lose by deposition and ventilation (Q / V). Settled
  // amounts take that deposition, give up the resuspension and, while the cleaning pulse is on,
  // lose Cl_Eff times their content.
  f[N_ATSP] = J_ATSP + p.kres_TSP * y[N_FTSP] - p.kdep_TSP * y[N_ATSP] - QV * y[N_ATSP];
  f[N_ADust] = J_ADust + p.kres_Dust * y[N_FDust] - p.kdep_Dust * y[N_ADust] - QV * y[N_ADust];
  f[N_FTSP] = J_FTSP - p.kres_TSP * y[N_FTSP] + p.kdep_TSP * y[N_ATSP] -
              kcl * p.Cl_Eff * y[N_FTSP];
  f[N_FDust] = J_FDust - p.kres_Dust * y[N_FDust] + p.kdep_Dust * y[N_ADust] -
               kcl * p.Cl_Eff * y[N_FDust];
  // Only TSP receives ambient particles, at Q x AmbPartCon x Fil_Pen.
  f[ATSP] = p.E_ATSP + p.Q * p.AmbPartCon * p.Fil_Pen - QV * y[ATSP] - p.kdep_TSP * y[ATSP] +
            p.kres_TSP * y[FTSP];
  f[ADust] = p.E_ADust - QV * y[ADust] - p.kdep_Dust * y[ADust] + p.kres_Dust * y[FDust];
  f[FTSP] = p.E_FTSP + p.kdep_TSP * y[ATSP] - p.kres_TSP * y[FTSP] - kcl * p.Cl_Eff * y[FTSP];
  f[FDust] =
      p.E_FDust + p.kdep_Dust * y[ADust] - p.kres_Dust * y[FDust] - kcl * p.Cl_Eff * y[FDust];
  f[N_Int] = J_Int;
  // Abrasion adds compound to suspended abraded particles at the article's content per unit mass,
  // C0_art x e / rho_art, for each unit of g_AbArt.
  f[N_AAbArt] = p.g_AbArt / p.rho_art * p.C0_art * e + J_AAbArt +
                p.kres_AbArt * y[N_FAbArt] - p.kdep_AbArt * y[N_AAbArt] - QV * y[N_AAbArt];
  f[N_FAbArt] = J_FAbArt - p.kres_AbArt * y[N_FAbArt] + p.kdep_AbArt * y[N_AAbArt] -
                kcl * p.Cl_Eff * y[N_FAbArt];
  f[AAbArt] = p.g_AbArt + p.kres_AbArt * y[FAbArt] - p.kdep_AbArt * y[AAbArt] - QV * y[AAbArt];
  f[FAbArt] = -p.kres_AbArt * y[FAbArt] + p.kdep_AbArt * y[AAbArt] - kcl * p.Cl_Eff * y[FAbArt];
}

std::vector<State> solve(const Params& p, SolveStats* stats) {
  std::vector<double> times(kHours);
  // Output times 0, 1, …, kHours − 1, one per hour.
  for (std::size_t k = 0; k < kHours; ++k) times[k] = static_cast<double>(k);

  ode::Options opts;
  opts.hmax = kTStep;
  auto f = [&p](double t, const State& y, State& dydt) { rhs(p, t, y, dydt); };
  auto res = ode::integrate<kStates>(f, initial_state(), std::span<const double>(times), opts);
  // Statistics are copied before the result is checked, so they also describe a failed run.
  if (stats) {
    stats->steps = static_cast<long>(res.stats.steps);
    stats->f_evals = static_cast<long>(res.stats.f_evals);
    stats->jac_evals = static_cast<long>(res.stats.jac_evals);
    stats->method_switches = static_cast<long>(res.stats.method_switches);
  }
  if (!res.ok())
    throw Error("article model: the SVOC mass balance could not be integrated: " +
                res.message);
  // A run that reports success is still rejected if it returns a different number of states or any
  // non-finite value.
  if (res.y.size() != kHours)
    throw Error("article model: the integration returned " + std::to_string(res.y.size()) +
                " of " + std::to_string(kHours) + " hourly states");
  for (const State& s : res.y)
    for (double v : s)
      if (!std::isfinite(v))
        throw Error("article model: the integration of the SVOC mass balance gave a "
                    "non-finite state");
  return std::move(res.y);
}

}  // namespace svoc_model

SvocResult svoc(const Table& analysis_inputs) {
  using namespace svoc_model;
  const Params p = read_params(analysis_inputs);

  const std::vector<State> sol = solve(p);

  // Hourly series (after clamping) summed into daily means, and the total
  // airborne concentration per hour.
  constexpr std::size_t kCols = kConcColumns.size();
  std::array<std::vector<double>, kCols> daily;
  for (auto& d : daily) d.assign(kDays, 0.0);
  std::vector<double> time_hr(kHours), total(kHours);
  for (std::size_t k = 0; k < kHours; ++k) {
    State y = sol[k];
    // States are clamped at zero before the ratios, so small negative values from the integration
    // give zero concentrations instead of negative ones.
    for (double& v : y) v = clamp0(v);
    // The order must match kConcColumns, whose names label the table columns and whose headers
    // head the means text.
    const std::array<double, kCols> hourly = {
        y[N_air] / p.V,
        svoc_on_particles(y[N_ATSP], y[ATSP]),
        svoc_on_particles(y[N_ADust], y[ADust]),
        svoc_on_particles(y[N_FTSP], y[FTSP]),
        svoc_on_particles(y[N_FDust], y[FDust]),
        y[ATSP] / p.V,
        y[ADust] / p.V,
        y[FTSP],
        y[FDust],
        svoc_on_particles(y[N_AAbArt], y[AAbArt]),
        svoc_on_particles(y[N_FAbArt], y[FAbArt]),
        y[AAbArt] / p.V,
        y[FAbArt],
    };
    // Hours 0 to kAvTime − 1 sum into day 0, and so on, and the sums are divided by kAvTime after
    // the loop. This stays within kDays only while kHours ≤ kDays x kAvTime.
    const std::size_t day = k / kAvTime;
    for (std::size_t j = 0; j < kCols; ++j) daily[j][day] += hourly[j];
    time_hr[k] = static_cast<double>(k);
    // Airborne total: the gas phase plus the compound on suspended TSP, dust and abraded
    // particles; the settled compartments and the sink are left out.
    total[k] = (y[N_air] + y[N_ATSP] + y[N_ADust] + y[N_AAbArt]) / p.V;
  }
  for (auto& d : daily)
    for (double& v : d) v /= static_cast<double>(kAvTime);

  SvocResult out;
  out.SVOC_Conc = std::make_shared<Table>("SVOC_Conc");
  for (std::size_t j = 0; j < kCols; ++j)
    out.SVOC_Conc->add_double(std::string(kConcColumns[j].name), std::move(daily[j]));
  out.SVOC_Conc_TS = std::make_shared<Table>("SVOC_Conc_TS");
  out.SVOC_Conc_TS->add_double("Time_hr", std::move(time_hr));
  out.SVOC_Conc_TS->add_double("Total_Air_Phase_SVOC_Conc_ug_m3", std::move(total));
  return out;
}

std::string svoc_means_text(const Table& svoc_conc) {
  using namespace svoc_model;
  constexpr std::size_t kCols = kConcColumns.size();
  std::array<const std::vector<double>*, kCols> daily;
  // Columns are looked up by the model's names in kConcColumns order and written under their
  // header texts; the row count comes from the table.
  for (std::size_t j = 0; j < kCols; ++j) daily[j] = &svoc_conc.dbl(kConcColumns[j].name);
  const std::size_t days = svoc_conc.rows();
  std::string text;
  // Reserves about 24 characters per cell, plus room for the header line.
  text.reserve(2048 + days * kCols * 24);
  for (std::size_t j = 0; j < kCols; ++j) {
    if (j) text += ',';
    text += kConcColumns[j].header;
  }
  text += '\n';
  for (std::size_t d = 0; d < days; ++d) {
    for (std::size_t j = 0; j < kCols; ++j) {
      if (j) text += ',';
      append_number(text, (*daily[j])[d]);
    }
    text += '\n';
  }
  return text;
}

}  // namespace duv
