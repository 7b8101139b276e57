// The zone model solved on its grid: stepped by the exact propagator of
// its linear system where that applies, integrated by the LSODA-class
// solver otherwise. Concentrations come out as the files and tables start
// from: values below 1e-09 mg/m3 set to 0, values above CSAT capped at it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "air/emission_profiles.hpp"
#include "air/zone_params.hpp"

namespace duv {

// The grid of every run: a row every kZoneStep minutes from 0.0. Also the
// largest step the integrator takes.
inline constexpr double kZoneStep = 0.5;

// The grid times of rows 0 to n - 1.
std::vector<double> zone_grid_times(std::size_t n);

// The run of n grid rows stepped by its exact propagator, one column of
// `conc` per concentration. Returns false, leaving `conc` unspecified, when
// the run must be integrated instead: a non-finite coefficient or state, or
// a concentration that comes within 1 % of CSAT (the clamp at CSAT makes
// the model non-linear).
bool zone_exact_run(const ZoneParams& z, const EmissionParams& ep, std::size_t n,
                    std::vector<std::vector<double>>& conc);

// The run integrated over `times` (the grid), the clamp at CSAT in the
// right-hand side. Throws duv::Error, naming `context`, when the
// integration fails.
void zone_integrate(const ZoneParams& z, const EmissionParams& ep, std::span<const double> times,
                    const std::string& context, std::vector<std::vector<double>>& conc);

}  // namespace duv
