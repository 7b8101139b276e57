// Time fractions at the place of use (the choice of activity pattern,
// activity_pattern, is resolution's: input/analysis.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "input/analysis.hpp"

namespace duv {

struct FracTimes {
  double cr;  // FracTimeCr
  double ac;  // FracTimeAc
};

// Fractions of time at the place of use, from the activity rows of the
// analysis' root.
FracTimes frac_times(const Analysis& an);

}  // namespace duv
