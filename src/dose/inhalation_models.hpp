// Inhalation doses: products (from the exposure series) and articles (from
// the concentration summaries).
#pragma once

#include <cstdint>
#include <memory>

#include "exposure/integrate_conc_svoc.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "support/records.hpp"

namespace duv {

Record P_INH1_2(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
                const std::shared_ptr<Table>& conc_acute,
                const std::shared_ptr<Table>& conc_chronic);

Record A_INH1(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
              const SvocConc& svoc_conc);

}  // namespace duv
