// Tests of the article concentration summaries.

#include "exposure/integrate_conc_svoc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace duv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMinNormal = std::numeric_limits<double>::min();
const auto& kCols = svoc_model::kConcColumns;

// An article model result of `days` days: every column `fill`, except the
// columns given in `cols`.
SvocResult result_of(std::size_t days, double fill,
                     const std::map<std::string, std::vector<double>>& cols = {}) {
  SvocResult r;
  r.SVOC_Conc = std::make_shared<Table>("SVOC_Conc");
  for (const auto& c : kCols) {
    const auto it = cols.find(std::string(c.name));
    r.SVOC_Conc->add_double(std::string(c.name), it != cols.end()
                                                     ? it->second
                                                     : std::vector<double>(days, fill));
  }
  r.SVOC_Conc_TS = std::make_shared<Table>("SVOC_Conc_TS");
  r.SVOC_Conc_TS->add_double("Time_hr", {0.0, 1.0, 2.0});
  r.SVOC_Conc_TS->add_double("Total_Air_Phase_SVOC_Conc_ug_m3", {0.0, 0.5, 0.7});
  return r;
}

SvocConc summarise(const SvocResult& r) {
  return integrate_conc_svoc::inh_exp(r);
}

TEST(SvocSummary, ConstantSeriesAndTheShapeOfTheRecord) {
  const SvocResult r = result_of(365, 0.25);
  const SvocConc s = summarise(r);
  ASSERT_EQ(s.svoc_mean.size(), 13u);
  ASSERT_EQ(s.svoc_max.size(), 13u);
  for (std::size_t j = 0; j < 13; ++j) {
    EXPECT_EQ(s.svoc_mean[j].first, kCols[j].name);
    EXPECT_EQ(s.svoc_max[j].first, kCols[j].name);
    EXPECT_DOUBLE_EQ(s.svoc_mean[j].second, 0.25);
    EXPECT_EQ(s.svoc_max[j].second, 0.25);
    EXPECT_EQ(s.mean(kCols[j].name), s.svoc_mean[j].second);
    EXPECT_EQ(s.max(kCols[j].name), s.svoc_max[j].second);
  }
  // Equal inventories, equal concentrations: the weighted one is the same.
  EXPECT_DOUBLE_EQ(s.svoc_floor_dust_mean_ug_mg, 0.25);
  EXPECT_DOUBLE_EQ(s.svoc_floor_dust_max_ug_mg, 0.25);

  // The weighted column stays in SVOC_Conc, outside the 13 summaries.
  EXPECT_EQ(r.SVOC_Conc->cols(), 14u);
  EXPECT_EQ(r.SVOC_Conc->columns().back().name, "Wt_Floor_Dust_SVOC_Conc_ug_mg");
  EXPECT_THROW(s.mean("Wt_Floor_Dust_SVOC_Conc_ug_mg"), std::logic_error);
  EXPECT_THROW(s.max("Wt_Floor_Dust_SVOC_Conc_ug_mg"), std::logic_error);

  // svoc_conc_ts is the model's table itself: later columns are shared.
  ASSERT_EQ(s.svoc_conc_ts, r.SVOC_Conc_TS);
  s.svoc_conc_ts->add_double("TWA_1hr", {1.0, 2.0, 3.0});
  EXPECT_TRUE(r.SVOC_Conc_TS->has("TWA_1hr"));

  // A second summary of the same result gives the same values.
  const SvocConc again = summarise(r);
  EXPECT_EQ(again.svoc_mean, s.svoc_mean);
  EXPECT_EQ(again.svoc_floor_dust_mean_ug_mg, s.svoc_floor_dust_mean_ug_mg);
  EXPECT_EQ(r.SVOC_Conc->cols(), 14u);
}

TEST(SvocSummary, MeansAndMaximaSkipNotANumberAndKeepInfinity) {
  struct Case {
    const char* what;
    std::vector<double> days;
    double mean, max;  // NaN: expect NaN
  };
  const Case cases[] = {
      {"plain", {1.0, 2.0, 6.0, 3.0}, 3.0, 6.0},
      {"nan days skipped", {1.0, kNaN, 5.0, kNaN}, 3.0, 5.0},
      {"only nan", {kNaN, kNaN, kNaN, kNaN}, kNaN, kNaN},
      {"inf kept", {1.0, kInf, 2.0, kNaN}, kInf, kInf},
      {"largest first", {9.0, 2.0, 1.0, 0.0}, 3.0, 9.0},
  };
  for (const Case& c : cases)
    for (const char* col : {"MeanGasPhaseConc_ug_m3", "AbradedParticleAirConc_mg_m3"}) {
      const SvocConc s = summarise(result_of(4, 1.0, {{col, c.days}}));
      const double m = s.mean(col), x = s.max(col);
      if (std::isnan(c.mean))
        EXPECT_TRUE(std::isnan(m)) << c.what << " " << col;
      else
        EXPECT_DOUBLE_EQ(m, c.mean) << c.what << " " << col;
      if (std::isnan(c.max))
        EXPECT_TRUE(std::isnan(x)) << c.what << " " << col;
      else
        EXPECT_EQ(x, c.max) << c.what << " " << col;
      // The other columns are untouched by it.
      EXPECT_EQ(s.mean("TSPAirConc_mg_m3"), 1.0);
    }
}

TEST(SvocSummary, FloorWeightedConcentration) {
  // Days: inventories (TSP, dust, abraded) and concentrations on them.
  //  0: 2, 6, 0 | 1, 3, nan  -> (2 + 18) / 8 = 2.5 (no abraded particles)
  //  1: 1, 1, 2 | 4, 2, 1    -> (4 + 2 + 2) / 4 = 2
  //  2: 1, 1, 2 | 4, 2, nan  -> nan (abraded particles without a value)
  //  3: 0, 0, 0 | nan x3     -> nan (nothing settled)
  //  4: 3, 0, 0 | 7, inf, nan -> 7 (only TSP settled)
  //  5: 1, 1, sub | 4, 2, nan -> 3 (a subnormal inventory: no particles)
  //  6: 1, 1, 1e-300 | 4, 2, 5 -> (4 + 2 + 5e-300) / (2 + 1e-300) = 3
  const double sub = kMinNormal / 4.0;
  const SvocResult r = result_of(
      7, 1.0,
      {{"FloorSettledTSPInventory_mg", {2, 1, 1, 0, 3, 1, 1}},
       {"Floor_Settled_Dust_Inventory_mg", {6, 1, 1, 0, 0, 1, 1}},
       {"FloorSettledAbradedParticleInventory_mg", {0, 2, 2, 0, 0, sub, 1e-300}},
       {"MeanFloorSettled_TSP_SVOC_Conc_ug_mg", {1, 4, 4, kNaN, 7, 4, 4}},
       {"MeanFloorSettledDust_SVOC_Conc_ug_mg", {3, 2, 2, kNaN, kInf, 2, 2}},
       {"MeanFloorSettledAbradedParticle_SVOC_Conc_ug_mg",
        {kNaN, 1, kNaN, kNaN, kNaN, kNaN, 5}}});
  const SvocConc s = summarise(r);
  const auto& wt = r.SVOC_Conc->dbl("Wt_Floor_Dust_SVOC_Conc_ug_mg");
  ASSERT_EQ(wt.size(), 7u);
  EXPECT_DOUBLE_EQ(wt[0], 2.5);
  EXPECT_DOUBLE_EQ(wt[1], 2.0);
  EXPECT_TRUE(std::isnan(wt[2]));
  EXPECT_TRUE(std::isnan(wt[3]));
  EXPECT_DOUBLE_EQ(wt[4], 7.0);
  EXPECT_DOUBLE_EQ(wt[5], 3.0);
  EXPECT_DOUBLE_EQ(wt[6], 3.0);
  EXPECT_DOUBLE_EQ(s.svoc_floor_dust_mean_ug_mg, (2.5 + 2.0 + 7.0 + 3.0 + 3.0) / 5.0);
  EXPECT_EQ(s.svoc_floor_dust_max_ug_mg, 7.0);
  // The 13 summaries were taken before the column was added.
  EXPECT_EQ(s.mean("MeanFloorSettledAbradedParticle_SVOC_Conc_ug_mg"), 3.0);
}

TEST(SvocSummary, OnlyTspSettledGivesTheTspConcentration) {
  std::vector<double> tsp_conc(365), tsp_inv(365);
  for (std::size_t d = 0; d < 365; ++d) {
    tsp_conc[d] = 0.01 * static_cast<double>(d + 1);
    tsp_inv[d] = 5.0 + static_cast<double>(d % 7);
  }
  const std::vector<double> zero(365, 0.0), none(365, kNaN);
  const SvocResult r = result_of(365, 0.3,
                                 {{"FloorSettledTSPInventory_mg", tsp_inv},
                                  {"MeanFloorSettled_TSP_SVOC_Conc_ug_mg", tsp_conc},
                                  {"Floor_Settled_Dust_Inventory_mg", zero},
                                  {"FloorSettledAbradedParticleInventory_mg", zero},
                                  {"MeanFloorSettledDust_SVOC_Conc_ug_mg", none}});
  const SvocConc s = summarise(r);
  const auto& wt = r.SVOC_Conc->dbl("Wt_Floor_Dust_SVOC_Conc_ug_mg");
  for (std::size_t d = 0; d < 365; ++d) ASSERT_DOUBLE_EQ(wt[d], tsp_conc[d]) << d;
  EXPECT_DOUBLE_EQ(s.svoc_floor_dust_max_ug_mg, 3.65);
  EXPECT_NEAR(s.svoc_floor_dust_mean_ug_mg, 0.01 * 366.0 / 2.0, 1e-12);
}

TEST(SvocSummary, ParticleConcentrationKeepsEveryNormalMass) {
  // The SVOC concentration on particles of a mass decaying towards 0: any
  // normal mass gives its quotient; 0 and subnormal masses mean no
  // particles (not-a-number), whatever SVOC is left on them.
  struct Case {
    double n, m, want;  // want: nan for no concentration
  } cases[] = {
      {2e-150, 1e-150, 2.0},
      {3e-303, 1e-300, 3e-3},
      {4e-3 * kMinNormal, kMinNormal, 4e-3},
      {1e-3, 1.0, 1e-3},
      {0.0, 0.0, kNaN},
      {1e-20, 0.0, kNaN},
      {1e-320, kMinNormal / 2.0, kNaN},
      {0.0, 5e-324, kNaN},
  };
  for (const Case& c : cases) {
    const double got = svoc_model::svoc_on_particles(c.n, c.m);
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << c.m;
    else
      EXPECT_DOUBLE_EQ(got, c.want) << c.m;
  }
}

TEST(SvocSummary, MissingTablesAreAnError) {
  SvocResult r = result_of(2, 1.0);
  r.SVOC_Conc_TS.reset();
  EXPECT_THROW(summarise(r), Error);
}

}  // namespace
}  // namespace duv
