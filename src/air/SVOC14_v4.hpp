// Article SVOC model: 14-state mass balance over one year, hourly.
#pragma once

#include <array>
#include <limits>
#include <cstddef>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include "core/table.hpp"

namespace duv {

struct SvocResult {
  std::shared_ptr<Table> SVOC_Conc;     // 365 daily means, 13 columns
  std::shared_ptr<Table> SVOC_Conc_TS;  // 8760 rows: Time_hr, Total_Air_Phase_SVOC_Conc_ug_m3
};

// Runs the model for the analysis row in row 0 of `analysis_inputs`.
// Throws duv::Error on bad parameters or a failed integration.
SvocResult svoc(const Table& analysis_inputs);

// The daily-mean file's text: the header, then one line per day of the 13
// daily columns of SVOC_Conc.
std::string svoc_means_text(const Table& svoc_conc);

namespace svoc_model {

inline constexpr std::size_t kStates = 14;
using State = std::array<double, kStates>;

// State indices.
enum : std::size_t {
  N_air, N_ATSP, N_ADust, N_FTSP, N_FDust, ATSP, ADust, FTSP, FDust, N_Int,
  N_AAbArt, N_FAbArt, AAbArt, FAbArt
};

inline constexpr std::size_t kHours = 8760;    // grid 0 .. 8759 h
inline constexpr std::size_t kDays = 365;
inline constexpr std::size_t kAvTime = 24;     // hours per daily mean
inline constexpr double kTStep = 1.0;          // largest internal step, h
inline constexpr double kSourceStart = 0.0;    // article source on from ..
inline constexpr double kSourceEnd = 8760.0;   // .. to, h
inline constexpr double kInitialParticleMass = 1e-06;  // mg

// Below this particle mass (mg), the smallest normal double, the right-hand
// side uses the exchange term multiplied out, so it never divides by a
// vanishing mass, and the reported SVOC concentration on those particles is
// not-a-number (no particles). Any normal mass, however small, keeps its
// ratio: the SVOC and particle masses decay at the same rates, so their
// quotient is accurate; a subnormal mass has lost its precision.
inline constexpr double kTinyMass = std::numeric_limits<double>::min();

// The SVOC concentration on a particle compartment after clamping: the
// plain ratio for any normal mass. Without particles (a mass of 0, or a
// subnormal one, whose quotient has lost its precision) there is no
// concentration: not-a-number, which the daily mean carries and the
// summaries skip, instead of an infinite or arbitrary ratio.
inline double svoc_on_particles(double n, double m) {
  return m >= kTinyMass ? n / m : std::numeric_limits<double>::quiet_NaN();
}

// The 13 daily-mean columns of SVOC_Conc with their file headers, in order.
struct ConcColumn {
  std::string_view name;
  std::string_view header;
};
inline constexpr std::array<ConcColumn, 13> kConcColumns = {{
    {"MeanGasPhaseConc_ug_m3", "Mean Gas Phase Conc (ug/m3)"},
    {"MeanAirSuspendedTSP_SVOC_Conc_ug_mg", "Mean Air (Suspended) TSP SVOC Conc (ug/mg)"},
    {"MeanAirSuspendedDust_SVOC_Conc_ug_mg", "Mean Air (Suspended) Dust SVOC Conc (ug/mg)"},
    {"MeanFloorSettled_TSP_SVOC_Conc_ug_mg", "Mean Floor (Settled) TSP SVOC Conc (ug/mg)"},
    {"MeanFloorSettledDust_SVOC_Conc_ug_mg", "Mean Floor (Settled) Dust SVOC Conc (ug/mg)"},
    {"TSPAirConc_mg_m3", "TSP Air Conc (mg/m3)"},
    {"DustAirConc_mg_m3", "Dust Air Conc (mg/m3)"},
    {"FloorSettledTSPInventory_mg", "Floor (Settled) TSP Inventory (mg)"},
    {"Floor_Settled_Dust_Inventory_mg", "Floor (Settled) Dust Inventory (mg)"},
    {"MeanAirSuspendedAbradedParticle_Conc_ug_mg",
     "Mean Air (Suspended) Abraded Particle Conc (ug/mg)"},
    {"MeanFloorSettledAbradedParticle_SVOC_Conc_ug_mg",
     "Mean Floor (Settled) Abraded Particle SVOC Conc (ug/mg)"},
    {"AbradedParticleAirConc_mg_m3", "Abraded Particle Air Conc (mg/m3)"},
    {"FloorSettledAbradedParticleInventory_mg",
     "Floor (Settled) Abraded Particle Inventory (mg)"},
}};

// Model parameters in model units (after the unit conversions).
struct Params {
  double V, Q;
  double K_TSP, K_Dust, kdep_TSP, kdep_Dust, kres_TSP, kres_Dust;
  double E_ATSP, E_ADust, E_FTSP, E_FDust, AmbPartCon, Fil_Pen;
  double clfr, Cl_Eff;
  double h, As, L;
  double rho_TSP, rho_Dust, r_TSP, r_Dust, H_TSP, H_Dust;
  double H_Int, A_Int, L_Int, K_Int;
  double C0_art, K_art, rho_art;
  double kdep_AbArt, kres_AbArt, g_AbArt, r_AbArt, H_AbArt;
};

// Reads and checks the parameters of the analysis row in row 0. Throws
// duv::Error naming the column for an empty or non-finite value, a
// cleaning frequency that is not positive, and a divisor that is not
// positive.
Params read_params(const Table& analysis_inputs);

// Article source switch Z(t).
double source_switch(double t);
// Cleaning pulse k_cl(t) for a cleaning period of `clfr` hours.
double cleaning_pulse(double t, double clfr);
// Right-hand side at time t (allocation-free).
void rhs(const Params& p, double t, const State& y, State& dydt);
// Initial state at t = 0.
State initial_state();

// Work done by the integrator in one run.
struct SolveStats {
  long steps = 0, f_evals = 0, jac_evals = 0, method_switches = 0;
};

// Integrates over the hourly grid; row k is the state at t = k h, row 0 the
// initial state, without the clamping of negative values. Throws duv::Error
// when the integration fails.
std::vector<State> solve(const Params& p, SolveStats* stats = nullptr);

}  // namespace svoc_model

}  // namespace duv
