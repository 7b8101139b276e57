// The chemical carried by the article model's airborne particles, the part
// of it given by a share of each kind (inhaled: 1 - IF, swallowed: IF), as
// the article inhalation and ingestion models both compute it. Written over
// the number type of the model (core/trace.hpp).
#pragma once

#include <array>
#include <string_view>

#include "core/trace.hpp"
#include "exposure/integrate_conc_svoc.hpp"

namespace duv {

// Σ over TSP, dust and abraded particles of the airborne particle
// concentration [mg/m³] × the chemical on them [µg/mg] × the share, in
// µg/m³: acute from the largest daily means, chronic from the mean of the
// daily means.
template <class N>
N particle_load(const SvocConc& c, bool acute, const N& share_tsp, const N& share_dust,
                const N& share_abr, Trace* t) {
  struct Column {
    std::string_view column, unit;
    std::array<std::string_view, 2> name;  // chronic, acute
  };
  static constexpr std::array<Column, 6> kColumns = {{
      {"TSPAirConc_mg_m3", "mg/m³", {"C_TSP_mean", "C_TSP_max"}},
      {"MeanAirSuspendedTSP_SVOC_Conc_ug_mg", "µg/mg", {"X_TSP_mean", "X_TSP_max"}},
      {"DustAirConc_mg_m3", "mg/m³", {"C_dust_air_mean", "C_dust_air_max"}},
      {"MeanAirSuspendedDust_SVOC_Conc_ug_mg", "µg/mg", {"X_dust_air_mean", "X_dust_air_max"}},
      {"AbradedParticleAirConc_mg_m3", "mg/m³", {"C_abr_mean", "C_abr_max"}},
      {"MeanAirSuspendedAbradedParticle_Conc_ug_mg", "µg/mg", {"X_abr_mean", "X_abr_max"}},
  }};
  auto S = [&](std::size_t k) {
    const Column& col = kColumns[k];
    return trace_input<N>(t, col.name[acute ? 1 : 0], col.unit,
                          acute ? c.max(col.column) : c.mean(col.column),
                          acute ? "the article air model's largest daily mean"
                                : "the article air model's mean of the daily means");
  };
  // Read in order, so that an explanation lists them so.
  const N c_tsp = S(0), x_tsp = S(1), c_dust = S(2), x_dust = S(3), c_abr = S(4), x_abr = S(5);
  return c_tsp * x_tsp * share_tsp + c_dust * x_dust * share_dust + c_abr * x_abr * share_abr;
}

}  // namespace duv
