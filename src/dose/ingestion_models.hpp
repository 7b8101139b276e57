// Ingestion doses of products and articles.
#pragma once

#include <cstdint>

#include "exposure/integrate_conc_svoc.hpp"
#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "core/records.hpp"

namespace duv {

Record P_ING1(const Analysis& an);
Record P_ING2(const Analysis& an);

// The soil P_ING2 mixes the product into, checked as P_ING2 reads it (its
// area, depth and density divide the dose: greater than 0; its porosity
// less than 1), without computing the dose. Throws duv::Error naming the
// cell.
void check_P_ING2_inputs(const Analysis& an);

Record A_ING1(const Analysis& an,
              const SvocConc& svoc_conc);
Record A_ING2(const Analysis& an);
Record A_ING3(const Analysis& an,
              const SvocConc& svoc_conc);

}  // namespace duv
