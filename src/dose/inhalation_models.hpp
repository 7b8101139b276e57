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
#include "core/trace.hpp"

namespace duv {

// Concentrations breathed (acute peak, chronic per zone) and inhalation
// doses in mg/day and mg/kg/day: from the zone model's exposure summaries,
// the frequencies of use and the background (Bkgd_Air).
Record P_INH1_2(const Analysis& an, const ProductExposure& exposure,
                Trace* trace = nullptr);

// Gas- and particle-phase inhalation doses in mg/kg/day: from the article
// model's daily means (largest and mean), the particles not swallowed
// (1 - IF_*) and the background.
Record A_INH1(const Analysis& an,
              const SvocConc& svoc_conc, Trace* trace = nullptr);

}  // namespace duv
