// Dermal doses of products and articles: acute and chronic, per age group,
// in mg/kg/day. Given a trace, a model also records how each dose came
// about (core/trace.hpp): its inputs, its steps and their values, from the
// same computation; without one it records nothing.
#pragma once

#include <cstdint>

#include "exposure/integrate_conc_nfff.hpp"
#include "exposure/integrate_conc_svoc.hpp"
#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "core/records.hpp"
#include "core/trace.hpp"

namespace duv {

// Uptake through the skin from the air around it: from P_INH_1_2's
// concentrations, the background (Bkgd_Air), Kp_g and the time in each zone.
Record P_DER1(const Analysis& an, const ProductExposure& exposure, const Record& inh_exp,
              Trace* trace = nullptr);
// Absorption of the product film left on the skin: from the amount
// retained (Dermal_AR), its dilution and weight fraction, and how often.
Record P_DER2A(const Analysis& an, Trace* trace = nullptr);
// Permeation of the product on the skin for the time of use: from
// Dermal_Perm, the durations, the film's density, dilution and weight fraction.
Record P_DER2B(const Analysis& an, Trace* trace = nullptr);
// Absorption from soil on the skin: from the soil concentrations
// (C_soilac, C_soilcr), the adherence factor AF and how often.
Record P_DER3(const Analysis& an, Trace* trace = nullptr);

// Uptake through the skin from the air around it: from the article model's
// gas phase (largest and mean daily means), the background and Kp_g.
Record A_DER1(const Analysis& an,
              const SvocConc& svoc_conc, Trace* trace = nullptr);
// Transfer by touching the article: from its concentration C0_art and the
// diffusion distance Diff_Dist.
Record A_DER2(const Analysis& an, Trace* trace = nullptr);
// Absorption from settled dust on the skin: from the article model's floor
// dust (largest and mean), the adherence factor AF and FQ_art.
Record A_DER3(const Analysis& an,
              const SvocConc& svoc_conc, Trace* trace = nullptr);

}  // namespace duv
