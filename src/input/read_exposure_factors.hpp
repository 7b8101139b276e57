// Exposure factors of the seven age groups, from tbl_Analysis_Receptors.
#pragma once

#include <cstdint>

#include "input/read_inputs.hpp"
#include "support/records.hpp"

namespace duv {

// Receptor_ID of each age group, in the fixed order.
inline constexpr std::array<std::int64_t, kAgeGroupCount> kReceptorIds = {8, 9, 10, 11, 12, 13, 14};

struct ExpFac {
  AgeGroupValues BW, SABW, EDac, ATac, EDcr, ATcr, Inhal_After, Inhal_During, Dust_Ing, Dur_Mouth,
      Soil_Ing;
};

// Factors of root_a_id (a variant shares its root's). A missing receptor row
// is an error naming the root and the receptor.
ExpFac read_exp_fac(const Inputs& inputs, std::int64_t root_a_id, double a_id);

}  // namespace duv
