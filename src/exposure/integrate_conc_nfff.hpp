// Product exposure: activity timelines, zones and presence, exposure-point
// concentrations, their time integrals and intakes, over the half-minute
// grid of the zone model's runs. One pass over each run keeps only what the
// doses and the time-weighted averages read: no full-length column is kept
// but the three use groups' summed exposure-point concentrations.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "air/DUV_NFFF_v30.hpp"
#include "input/analysis.hpp"
#include "core/records.hpp"
#include "core/trace.hpp"

namespace duv {

// Rolling-mean windows of the time-weighted averages, in hours.
inline constexpr std::array<int, 4> kTwaHours = {1, 3, 8, 24};

// One exposure series (the acute day, or the chronic run), summarised.
// Use groups in the order of kUseGroups, zones 1 and 2.
struct ExposureSummary {
  std::size_t steps = 0;
  // Largest exposure-point concentration, mg/m3 (not-a-number when none).
  std::array<std::array<double, 2>, kUseGroupCount> peak_conc{};
  // Time integral of the exposure-point concentration, mg/m3 x day.
  std::array<std::array<double, 2>, kUseGroupCount> cati{};
  // Steps present in each zone.
  std::array<std::array<double, 2>, kUseGroupCount> steps_present{};
  // Time integrals of the exposure-point concentration in the in-use
  // windows and outside them, mg/m3 x hour: the intakes are these times
  // the inhalation rates of each window (the dose models multiply).
  std::array<std::array<double, 2>, kUseGroupCount> conc_hours_in_use{};
  std::array<std::array<double, 2>, kUseGroupCount> conc_hours_outside{};
  // Whether each use group uses the product (breathes the rate during use
  // in zone 1 in the in-use windows).
  std::array<bool, kUseGroupCount> user{};
  // Each use group's exposure-point concentration over both zones.
  std::array<std::vector<double>, kUseGroupCount> conc_both_zones;
};

struct ProductExposure {
  ExposureSummary acute;    // the acute run's first day, 2880 steps
  ExposureSummary chronic;  // the chronic run, 172800 steps
};

namespace integrate_conc_nfff {

// "SAH", "Part_Time" or "Full_Time" rows of the activity tables, the
// in-use windows of the use day and the zones; then the summaries of both
// runs. Throws duv::Error naming the cell for bad timelines or options.
ProductExposure inh_exp(const Analysis& an, const NfffRun& acute, const NfffRun& chronic);

// The timelines and options inh_exp reads, read and checked as it reads
// them, with no run summarised: throws the duv::Error it would throw.
void check_timelines(const Analysis& an);

// The summed intake of age group k in zone z, mg: the in-use time integral
// times the rate during use (a user's, in zone 1; else the rate after use)
// plus the integral outside the windows times the rate after use. A term
// that is not a number (an empty rate) counts as nothing.
double intake(const ExposureSummary& s, std::size_t k, std::size_t z, const ExpFac& f);
// The same computation, recording its inputs into `trace` (`acute`: which
// series `s` is, for the names of its integrals).
Traced intake(const ExposureSummary& s, std::size_t k, std::size_t z, const ExpFac& f,
              Trace& trace, bool acute);

// The in-use steps of the use day (2880 half-minute flags): a window of
// Duration_Acute from the start of every run of in-use hours. Throws
// duv::Error naming the cell, as inh_exp does.
BoolVec use_day_steps(const Analysis& an);

}  // namespace integrate_conc_nfff
}  // namespace duv
