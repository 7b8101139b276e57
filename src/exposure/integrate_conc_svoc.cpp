// Article concentration summaries: the yearly mean and the largest daily
// mean of each daily column of the article model, and the floor-weighted
// SVOC concentration of all settled particles.

#include "exposure/integrate_conc_svoc.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/table.hpp"

namespace duv {

namespace {

double lookup(const std::vector<std::pair<std::string, double>>& v, std::string_view col,
              const char* which) {
  for (const auto& [k, x] : v)
    if (k == col) return x;
  throw std::logic_error(std::string("article concentration summary ") + which + " has no '" +
                         std::string(col) + "'");
}

constexpr std::string_view kWeighted = "Wt_Floor_Dust_SVOC_Conc_ug_mg";

// The floor-weighted concentration of one day: the SVOC on all settled
// particles over their total mass. A kind of particle with no settled mass
// on that day (0, or subnormal: no particles) carries no weight, so its concentration (not-a-number when
// it has no particles at all) does not enter the sum; a kind with mass
// but no concentration makes the day not-a-number. No settled mass at all:
// 0 / 0, not-a-number.
double weighted_floor_conc(double inv_tsp, double y_tsp, double inv_dust, double y_dust,
                           double inv_ab, double y_ab) {
  double num = 0.0;
  if (inv_tsp >= svoc_model::kTinyMass) num += inv_tsp * y_tsp;
  if (inv_dust >= svoc_model::kTinyMass) num += inv_dust * y_dust;
  if (inv_ab >= svoc_model::kTinyMass) num += inv_ab * y_ab;
  return num / (inv_tsp + inv_dust + inv_ab);
}

}  // namespace

double SvocConc::mean(std::string_view col) const { return lookup(svoc_mean, col, "svoc_mean"); }
double SvocConc::max(std::string_view col) const { return lookup(svoc_max, col, "svoc_max"); }

namespace integrate_conc_svoc {

SvocConc inh_exp(const SvocResult& air_conc) {
  if (!air_conc.SVOC_Conc || !air_conc.SVOC_Conc_TS)
    throw Error("article concentration summaries: the article model gave no SVOC_Conc or "
                "SVOC_Conc_TS table");
  Table& conc = *air_conc.SVOC_Conc;

  SvocConc out;
  out.svoc_mean.reserve(svoc_model::kConcColumns.size());
  out.svoc_max.reserve(svoc_model::kConcColumns.size());
  for (const auto& c : svoc_model::kConcColumns) {
    const std::vector<double>& v = conc.dbl(c.name);
    out.svoc_mean.emplace_back(std::string(c.name), nan_mean(v));
    out.svoc_max.emplace_back(std::string(c.name), nan_max(v));
  }

  const auto& inv_tsp = conc.dbl("FloorSettledTSPInventory_mg");
  const auto& y_tsp = conc.dbl("MeanFloorSettled_TSP_SVOC_Conc_ug_mg");
  const auto& inv_dust = conc.dbl("Floor_Settled_Dust_Inventory_mg");
  const auto& y_dust = conc.dbl("MeanFloorSettledDust_SVOC_Conc_ug_mg");
  const auto& inv_ab = conc.dbl("FloorSettledAbradedParticleInventory_mg");
  const auto& y_ab = conc.dbl("MeanFloorSettledAbradedParticle_SVOC_Conc_ug_mg");
  std::vector<double> wt(conc.rows());
  for (std::size_t r = 0; r < wt.size(); ++r)
    wt[r] = weighted_floor_conc(inv_tsp[r], y_tsp[r], inv_dust[r], y_dust[r], inv_ab[r], y_ab[r]);
  const std::vector<double>& added = conc.add_double(std::string(kWeighted), std::move(wt));

  out.svoc_floor_dust_mean_ug_mg = nan_mean(added);
  out.svoc_floor_dust_max_ug_mg = nan_max(added);
  out.svoc_conc_ts = air_conc.SVOC_Conc_TS;
  return out;
}

}  // namespace integrate_conc_svoc
}  // namespace duv
