// Ingestion doses of products and articles.
#pragma once

#include <cstdint>

#include "exposure/integrate_conc_svoc.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "support/records.hpp"

namespace duv {

Record P_ING1(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id);
Record P_ING2(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id);

Record A_ING1(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
              const SvocConc& svoc_conc);
Record A_ING2(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id);
Record A_ING3(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
              const SvocConc& svoc_conc);

}  // namespace duv
