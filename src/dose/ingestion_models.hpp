// Ingestion doses of products and articles.
#pragma once

#include <cstdint>

#include "exposure/integrate_conc_svoc.hpp"
#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "support/records.hpp"

namespace duv {

Record P_ING1(const Analysis& an);
Record P_ING2(const Analysis& an);

Record A_ING1(const Analysis& an,
              const SvocConc& svoc_conc);
Record A_ING2(const Analysis& an);
Record A_ING3(const Analysis& an,
              const SvocConc& svoc_conc);

}  // namespace duv
