// Time fractions at the place of use (the choice of activity pattern,
// activity_pattern, is resolution's: input/analysis.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "core/trace.hpp"
#include "input/analysis.hpp"

namespace duv {

template <class N>
struct FracTimesOf {
  N cr;  // FracTimeCr
  N ac;  // FracTimeAc
};
using FracTimes = FracTimesOf<double>;

// Fractions of time at the place of use, from the activity rows of the
// analysis' root.
FracTimes frac_times(const Analysis& an);
// The same computation, recording its inputs and steps into `trace`.
FracTimesOf<Traced> frac_times(const Analysis& an, Trace& trace);

}  // namespace duv
