// The air-model step of the pipeline: emission option choice and the runs.
#pragma once

#include <cstdint>
#include <optional>

#include "air/DUV_NFFF_v30.hpp"
#include "air/SVOC14_v4.hpp"
#include "input/read_inputs.hpp"

namespace duv {

struct AirConc {
  std::optional<ProductAirConc> product;  // Prod_Art "Product"
  std::optional<SvocResult> article;      // any other Prod_Art
};

// Emission option from the product row's flags and opt_EM_R (1, 2, 4, 5 or
// 6). Throws duv::Error when no option applies.
int emission_option(const Inputs& inputs, double a_id);

// Throws duv::Error after "Non-unique analysis specified" (the analysis
// cannot produce results), and for any failure of the air models.
AirConc run_air_models(const Inputs& inputs, std::int64_t root_a_id, double a_id);

}  // namespace duv
