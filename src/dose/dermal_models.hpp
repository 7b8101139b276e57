// Dermal doses of products and articles.
#pragma once

#include <cstdint>

#include "exposure/integrate_conc_svoc.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "support/records.hpp"

namespace duv {

Record P_DER1(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
              const Table& conc_acute, const Table& conc_chronic, const Record& inh_exp);
Record P_DER2A(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id);
Record P_DER2B(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id);
Record P_DER3(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id);

Record A_DER1(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
              const SvocConc& svoc_conc);
Record A_DER2(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id);
Record A_DER3(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
              const SvocConc& svoc_conc);

}  // namespace duv
