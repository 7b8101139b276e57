// Dermal doses of products and articles.
#pragma once

#include <cstdint>

#include "exposure/integrate_conc_nfff.hpp"
#include "exposure/integrate_conc_svoc.hpp"
#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "core/records.hpp"

namespace duv {

Record P_DER1(const Analysis& an, const ProductExposure& exposure, const Record& inh_exp);
Record P_DER2A(const Analysis& an);
Record P_DER2B(const Analysis& an);
Record P_DER3(const Analysis& an);

Record A_DER1(const Analysis& an,
              const SvocConc& svoc_conc);
Record A_DER2(const Analysis& an);
Record A_DER3(const Analysis& an,
              const SvocConc& svoc_conc);

}  // namespace duv
