// Ingestion doses of products and articles: acute and chronic, per age
// group, in mg/kg/day.
#pragma once

#include <cstdint>

#include "exposure/integrate_conc_svoc.hpp"
#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "core/records.hpp"
#include "core/trace.hpp"

namespace duv {

// Product swallowed: from the mass used, its weight fraction, the fraction
// ingested (F_ingest) and how often.
Record P_ING1(const Analysis& an, Trace* trace = nullptr);
// Soil eaten that the product was mixed into: from the mass used, its
// loss in soil (Soil_hl), the yard's soil and the soil ingestion rate.
Record P_ING2(const Analysis& an, Trace* trace = nullptr);

// The soil P_ING2 mixes the product into, checked as P_ING2 reads it (its
// area, depth and density divide the dose: greater than 0; its porosity
// less than 1), without computing the dose. Throws duv::Error naming the
// cell.
void check_P_ING2_inputs(const Analysis& an);

// Inhaled particles swallowed: from the article model's particle loads
// (TSP, dust, abraded) and the fractions of each ingested (IF_*).
Record A_ING1(const Analysis& an,
              const SvocConc& svoc_conc, Trace* trace = nullptr);
// Mouthing the article: from the transfer rate RM, the area in the mouth
// (CA_oral) and the duration of mouthing.
Record A_ING2(const Analysis& an, Trace* trace = nullptr);
// Dust eaten: from the article model's floor dust, with the background dust
// and the dust in equilibrium with the article (C0_art, K_Dust, K_Solid).
Record A_ING3(const Analysis& an,
              const SvocConc& svoc_conc, Trace* trace = nullptr);

}  // namespace duv
