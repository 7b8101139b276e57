/*
 * Tests the ingestion dose models. Each test builds one analysis from a few cells with
 * `dose_inputs` and exposure factors from `uniform_factors`, runs a model, and reads per-age-group
 * value sets from the returned `Record` by key. With every factor at 1 the doses reduce to plain
 * numbers such as 1000 acute and 1000/365 chronic. Changing one cell or factor then isolates a
 * single term. The particle models are also checked against the inhalation model, since the
 * ingested and inhaled shares of one airborne load must add up to the dose of the whole load.
 */
#include "dose/ingestion_models.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "dose/inhalation_models.hpp"
#include "dose_fixtures.hpp"

namespace duv {
namespace {

using test::Cells;
using test::dose_inputs;
using test::expect_all;
using test::kNaN;
using test::svoc_summary;
using test::uniform_factors;
using test::with;

// The product baseline: every cell 1 except `por_soil`, which is 0.
const Cells kProductOnes = {{"M_Acute", "1"}, {"M_Chronic", "1"}, {"WF", "1"},
                            {"FQac", "1"},    {"FQcr", "1"},      {"F_ingest", "1"},
                            {"Soil_hl", "1"}, {"Area_yard", "1"}, {"Depth_soil", "1"},
                            {"rho_soil", "1"}, {"por_soil", "0"}};

// `Bkgd_Air` is 0, so no background air concentration is added.
const Cells kArticleOnes = {{"IF_tsp", "1"},  {"IF_dust", "1"},   {"IF_Abr", "1"},
                            {"RM", "1"},      {"CA_oral", "1"},   {"Bkgd_Dust", "1"},
                            {"C0_art", "1"},  {"K_Dust", "1"},    {"K_Solid", "1"},
                            {"Bkgd_Air", "0"}};


// Particle columns of the article summaries: {mean, max}.
SvocConc particle_summary(double floor_mean = 0, double floor_max = 0) {
  // Each column gets distinct mean and max values, so a test can tell which of the two a model
  // reads.
  return svoc_summary({{"MeanGasPhaseConc_ug_m3", {2, 5}},
                       {"TSPAirConc_mg_m3", {0.02, 0.05}},
                       {"MeanAirSuspendedTSP_SVOC_Conc_ug_mg", {3, 7}},
                       {"DustAirConc_mg_m3", {0.01, 0.04}},
                       {"MeanAirSuspendedDust_SVOC_Conc_ug_mg", {11, 13}},
                       {"AbradedParticleAirConc_mg_m3", {0.003, 0.009}},
                       {"MeanAirSuspendedAbradedParticle_Conc_ug_mg", {17, 19}}},
                      floor_mean, floor_max);
}

TEST(ProductIngestion, EveryFactorOneGivesTheConversionFactors) {
  const Record r = P_ING1(test::analysis_of(dose_inputs(kProductOnes), 1, uniform_factors(1)));
  EXPECT_EQ(test::record_keys(r), (std::vector<std::string>{"acute_dose", "chronic_dose"}));
  // With every cell and factor 1, the acute dose is 1000 and the chronic dose 1000/365.
  expect_all(r.at("acute_dose"), 1000, "P_ING1 ADR");
  expect_all(r.at("chronic_dose"), 1000.0 / 365, "P_ING1 LADD");
}

TEST(ProductIngestion, AgeGroupsDifferThroughTheirOwnFactors) {
  ExpFac f = uniform_factors(1);
  f.BW = test::distinct_values();
  f.Soil_Ing = {7, 6, 5, 4, 3, 2, 1};
  // A half-life of 0.693 makes the acute rate k = 0.693 / 0.693 = 1, so the persistence factor is
  // 1 - e^-1 = 0.6321...
  const Inputs in = dose_inputs(with(kProductOnes, {{"Soil_hl", "0.693"}}));
  const Record r1 = P_ING1(test::analysis_of(in, 1, f));
  const Record r2 = P_ING2(test::analysis_of(in, 1, f));
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    // Dose times `BW` is the same for every age group, so each group's dose scales as 1/BW; P_ING2
    // also scales with `Soil_Ing`.
    EXPECT_DOUBLE_EQ(r1.at("acute_dose")[g] * f.BW[g], 1000) << kAgeGroups[g];
    EXPECT_DOUBLE_EQ(r1.at("chronic_dose")[g] * f.BW[g], 1000.0 / 365) << kAgeGroups[g];
    EXPECT_DOUBLE_EQ(r2.at("acute_dose")[g] * f.BW[g] / f.Soil_Ing[g],
                     0.001 * 0.6321205588285577)
        << kAgeGroups[g];
  }
}

// Persistence factors (1 / k) (1 - exp(-k)) with k = 0.693 / hl (acute) and
// 253 / hl (chronic); every other factor 1, so ADR = 0.001 × factor.
TEST(ProductIngestion, SoilPersistenceFactors) {
  struct Case {
    const char* half_life;
    double acute_factor, chronic_factor;
  } cases[] = {
      {"0.693", 0.6321205588285577, 0.0027391304347826087},
      {"253", 0.9986316843993655, 0.6321205588285577},
      // A very long half-life keeps nearly everything in the soil.
      {"1e20", 1.0, 1.0},
      {"1e9", 1.0 - 0.693e-9 / 2, 1.0 - 253e-9 / 2},
      // A zero half-life loses everything at once.
      {"0", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Soil_hl = ") + c.half_life);
    const Record r =
        P_ING2(test::analysis_of(dose_inputs(with(kProductOnes, {{"Soil_hl", c.half_life}})), 1, uniform_factors(1)));
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      // The tolerances are relative: 1e-13 for acute and the looser 1e-10 for chronic.
      EXPECT_NEAR(r.at("acute_dose")[g], 0.001 * c.acute_factor, 0.001 * c.acute_factor * 1e-13);
      EXPECT_NEAR(r.at("chronic_dose")[g], 0.001 * c.chronic_factor,
                  0.001 * c.chronic_factor * 1e-10);
    }
  }
}

TEST(ProductIngestion, EmptyCellsPropagateAsNotANumber) {
  struct Case {
    const char* column;
    bool acute_nan, chronic_nan;
  } cases[] = {
      {"M_Acute", true, false},   {"M_Chronic", false, true}, {"FQac", true, false},
      {"FQcr", false, true},      {"WF", true, true},         {"Soil_hl", true, true},
      {"por_soil", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const Inputs in = dose_inputs(with(kProductOnes, {{c.column, ""}}));
    const Record r = P_ING2(test::analysis_of(in, 1, uniform_factors(1)));
    // An empty cell turns only the doses that read that column into NaN.
    EXPECT_EQ(std::isnan(r.at("acute_dose")[0]), c.acute_nan);
    EXPECT_EQ(std::isnan(r.at("chronic_dose")[0]), c.chronic_nan);
    // P_ING1 is checked only for the columns other than `Soil_hl` and `por_soil`.
    if (c.column != std::string("Soil_hl") && c.column != std::string("por_soil")) {
      const Record r1 = P_ING1(test::analysis_of(in, 1, uniform_factors(1)));
      EXPECT_EQ(std::isnan(r1.at("acute_dose")[0]), c.acute_nan);
      EXPECT_EQ(std::isnan(r1.at("chronic_dose")[0]), c.chronic_nan);
    }
  }
}

TEST(ArticleIngestion, ParticleIngestionUsesMaximaForAcuteAndMeansForChronic) {
  const SvocConc s = particle_summary();
  // Only the TSP intake fraction is nonzero, so only the TSP term contributes.
  const Inputs in = dose_inputs(with(kArticleOnes, {{"IF_tsp", "1"}, {"IF_dust", "0"}, {"IF_Abr", "0"}}));
  ExpFac f = uniform_factors(1);
  // A body weight of 24 kg cancels the 24 hours, leaving concentration products divided by 1000.
  f.BW.fill(24);
  const Record r = A_ING1(test::analysis_of(in, 1, f), s);
  // Only the TSP term: max 0.05 × 7, mean 0.02 × 3; × 1 m3/h × 24 h / 24 kg / 1000.
  expect_all(r.at("acute_dose"), 0.05 * 7 / 1000, "A_ING1 ADR");
  expect_all(r.at("chronic_dose"), 0.02 * 3 / 1000, "A_ING1 LADD");

  // With every intake fraction 0, nothing is ingested and both doses are exactly 0.
  const Record none = A_ING1(test::analysis_of(dose_inputs(with(kArticleOnes, {{"IF_tsp", "0"}, {"IF_dust", "0"}, {"IF_Abr", "0"}})), 1, f), s);
  expect_all(none.at("acute_dose"), 0, "A_ING1 ADR, nothing ingested");
  expect_all(none.at("chronic_dose"), 0, "A_ING1 LADD, nothing ingested");
}

// The inhaled (A_INH1, at the place of use all day) and the ingested (A_ING1)
// parts of one particle load add up to the dose of the whole load.
TEST(ArticleIngestion, InhaledAndIngestedPartsSplitOneParticleLoad) {
  const SvocConc s = particle_summary();
  ExpFac f = uniform_factors(1);
  f.Inhal_After = {0.6, 0.55, 0.5, 0.45, 0.4, 0.3, 0.2};
  // Distinct per-group factors keep one group's terms from matching another's by chance.
  f.BW = {80, 60, 45, 30, 20, 10, 7};
  // The whole particle load is the sum over TSP, dust and abraded particles of air concentration ×
  // SVOC concentration: the maxima for acute, the means for chronic.
  const double whole_ac = 0.05 * 7 + 0.04 * 13 + 0.009 * 19;
  const double whole_cr = 0.02 * 3 + 0.01 * 11 + 0.003 * 17;
  // The splits include none ingested, all ingested and mixed fractions.
  const char* fractions[][3] = {
      {"0", "0", "0"}, {"1", "1", "1"}, {"0.25", "0.5", "0.75"}, {"0.9", "0.1", "0.333"}};
  for (const auto& fr : fractions) {
    SCOPED_TRACE(std::string(fr[0]) + " " + fr[1] + " " + fr[2]);
    const Inputs in = dose_inputs(
        with(kArticleOnes, {{"IF_tsp", fr[0]}, {"IF_dust", fr[1]}, {"IF_Abr", fr[2]}}), 24);
    const Record ing = A_ING1(test::analysis_of(in, 1, f), s);
    const Record inh = A_INH1(test::analysis_of(in, 1, f), s);
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      // The load-to-dose factor: inhalation rate × 24 hours / body weight / 1000.
      const double per_load = f.Inhal_After[g] * 24 / f.BW[g] / 1000;
      // Whatever the split, the ingested dose plus the inhaled particle-phase dose must equal the
      // dose of the whole load.
      EXPECT_NEAR(ing.at("acute_dose")[g] + inh.at("acute_dose/Part_Phase_ADR")[g],
                  whole_ac * per_load, whole_ac * per_load * 1e-14);
      EXPECT_NEAR(ing.at("chronic_dose")[g] + inh.at("chronic_dose/Part_Phase_LADD")[g],
                  whole_cr * per_load, whole_cr * per_load * 1e-14);
    }
  }
}

TEST(ArticleIngestion, MouthingWithEveryFactorOne) {
  ExpFac f = uniform_factors(1);
  const Record r = A_ING2(test::analysis_of(dose_inputs(kArticleOnes), 1, f));
  // With every factor 1 the acute and chronic doses are equal.
  expect_all(r.at("acute_dose"), 0.4, "A_ING2 ADR");
  expect_all(r.at("chronic_dose"), 0.4, "A_ING2 LADD");

  // Acute and chronic take their own duration over averaging time.
  f.EDac.fill(2);
  f.ATcr.fill(4);
  const Record r2 = A_ING2(test::analysis_of(dose_inputs(kArticleOnes), 1, f));
  expect_all(r2.at("acute_dose"), 0.8, "A_ING2 ADR");
  expect_all(r2.at("chronic_dose"), 0.1, "A_ING2 LADD");
  expect_all(A_ING2(test::analysis_of(dose_inputs(with(kArticleOnes, {{"RM", ""}})), 1, f)).at("acute_dose"), kNaN,
             "A_ING2 ADR, empty RM");
}

TEST(ArticleIngestion, DustIngestionRecord) {
  const SvocConc s = particle_summary(/*floor_mean=*/2, /*floor_max=*/5);
  const Record r = A_ING3(test::analysis_of(dose_inputs(kArticleOnes), 1, uniform_factors(1)), s);
  // A_ING3 returns a dose, a background and a maximum set for both acute and chronic, in this key
  // order.
  EXPECT_EQ(test::record_keys(r),
            (std::vector<std::string>{"acute_dose", "acute_bkgd", "acute_max", "chronic_dose",
                                      "chronic_bkgd", "chronic_max"}));
  // Acute reads the floor-dust max (5) and chronic the mean (2), each / 1000. Bkgd_Dust 1 gives
  // 1/1000, and the max sets come from C0_art × K_Dust / K_Solid = 1, giving 1e6.
  expect_all(r.at("acute_dose"), 5.0 / 1000, "acute_dose");
  expect_all(r.at("acute_bkgd"), 1.0 / 1000, "acute_bkgd");
  expect_all(r.at("acute_max"), 1e6, "acute_max");
  expect_all(r.at("chronic_dose"), 2.0 / 1000, "chronic_dose");
  expect_all(r.at("chronic_bkgd"), 1.0 / 1000, "chronic_bkgd");
  expect_all(r.at("chronic_max"), 1e6, "chronic_max");
}

TEST(ArticleIngestion, DustIngestionEdgeCases) {
  const SvocConc s = particle_summary(/*floor_mean=*/2, /*floor_max=*/5);
  const ExpFac f = uniform_factors(1);

  // Nobody at the place of use: every acute set is 0.
  const Record away = A_ING3(test::analysis_of(dose_inputs(kArticleOnes, 0), 1, f), s);
  for (const char* k : {"acute_dose", "acute_bkgd", "acute_max"}) expect_all(away.at(k), 0, k);

  // Half the day at the place of use halves every set.
  const Record half = A_ING3(test::analysis_of(dose_inputs(kArticleOnes, 12), 1, f), s);
  // chronic_max goes from 1e6 to 5e5 at 12 of 24 hours.
  expect_all(half.at("chronic_max"), 5e5, "chronic_max at half time");

  // Background dust as concentrated as the settled dust gives equal doses.
  const Record same = A_ING3(test::analysis_of(dose_inputs(with(kArticleOnes, {{"Bkgd_Dust", "5"}})), 1, f),
                             particle_summary(5, 5));
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    EXPECT_EQ(same.at("acute_bkgd")[g], same.at("acute_dose")[g]);
    EXPECT_EQ(same.at("chronic_bkgd")[g], same.at("chronic_dose")[g]);
  }

  // An empty Bkgd_Dust affects only the two background sets.
  const Record empty = A_ING3(test::analysis_of(dose_inputs(with(kArticleOnes, {{"Bkgd_Dust", ""}})), 1, f), s);
  expect_all(empty.at("acute_bkgd"), kNaN, "acute_bkgd");
  expect_all(empty.at("chronic_bkgd"), kNaN, "chronic_bkgd");
  expect_all(empty.at("acute_dose"), 5.0 / 1000, "acute_dose");
  expect_all(empty.at("chronic_max"), 1e6, "chronic_max");

  // The equilibrium dust concentration follows C0_art × K_Dust / K_Solid.
  const Record eq = A_ING3(test::analysis_of(dose_inputs(with(kArticleOnes, {{"C0_art", "3"}, {"K_Dust", "2"}, {"K_Solid", "4"}})), 1, f), s);
  expect_all(eq.at("acute_max"), 1.5e6, "acute_max");
}

}  // namespace
}  // namespace duv
