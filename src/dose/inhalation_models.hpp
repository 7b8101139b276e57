// Inhalation doses: products (from the exposure series) and articles (from
// the concentration summaries).
#pragma once

#include <cstdint>
#include <memory>

#include "exposure/integrate_conc_nfff.hpp"
#include "exposure/integrate_conc_svoc.hpp"
#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "core/records.hpp"

namespace duv {

Record P_INH1_2(const Analysis& an, const ProductExposure& exposure);

Record A_INH1(const Analysis& an,
              const SvocConc& svoc_conc);

}  // namespace duv
