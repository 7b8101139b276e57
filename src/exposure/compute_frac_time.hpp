// Time fractions at the place of use, and the choice of activity pattern.
#pragma once

#include <cstdint>
#include <string>

#include "input/analysis.hpp"

namespace duv {

// "SAH", "Part_Time" or "Full_Time": chk_SAH, chk_Part_Time, chk_Full_Time
// tested in this order, the last true one wins. None true is an error.
std::string activity_pattern(const RowRef& analysis);

struct FracTimes {
  double cr;  // FracTimeCr
  double ac;  // FracTimeAc
};

// Fractions of time at the place of use, from the activity rows of the
// analysis' root.
FracTimes frac_times(const Analysis& an);

}  // namespace duv
