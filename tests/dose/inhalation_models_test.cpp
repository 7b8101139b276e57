/*
 * Checks the two inhalation dose records. P_INH1_2 turns a ProductExposure summary into acute and
 * chronic concentrations and doses for each age group. The summary holds peaks, conc-hours and
 * cati sums for each use group and zone. A_INH1 turns an SVOC concentration summary into gas,
 * background, particle and total doses. Each test builds inputs from cell tables with dose_inputs
 * and with, and an analysis with test::analysis_of and ExpFac factors. It then reads columns of
 * the returned Record by key, against values worked by hand from the fixture numbers.
 */
#include "dose/inhalation_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "dose_fixtures.hpp"

namespace duv {
namespace {

using test::Cells;
using test::dose_inputs;
using test::expect_all;
using test::kNaN;
using test::uniform_factors;
using test::with;


// Exposure summaries of an acute day and a chronic run where nobody is
// ever exposed.
ProductExposure no_exposure(std::size_t acute_steps = 2880, std::size_t chronic_steps = 172800) {
  ProductExposure x;
  x.acute.steps = acute_steps;
  x.chronic.steps = chronic_steps;
  return x;
}

// Sum of n equal steps, in the order the exposure sums them.
double sum_of(std::size_t n, double v) {
  double s = 0.0;
  for (std::size_t i = 0; i < n; ++i) s += v;
  return s;
}

// FQac 1 and FQcr 12 scale the acute and chronic results, and Bkgd_Air feeds only the background
// columns, as the empty-cell test shows.
const Cells kProduct = {{"FQac", "1"}, {"FQcr", "12"}, {"Bkgd_Air", "0.02"}};

// An adult in zone 1 at every half-minute step at 0.5 mg/m3, breathing
// 0.5 m3/h, over the acute day (2880 steps) and the 60-day run.
struct AdultInZone1 : ::testing::Test {
  void SetUp() override {
    x = no_exposure();
    x.acute.peak_conc[0][0] = 0.5;
    // Each half-minute step is 1/120 h, so 2880 steps give 0.5 × 24 = 12 mg/m3·h; at 0.5 m3/h that
    // is the 6.0 mg/day checked below.
    x.acute.conc_hours_outside[0][0] = sum_of(2880, 0.5 / 120);
    // Cati counts in days (1/2880 per step): 0.5 over 60 days is 30, and 30 × FQcr 12 / 365 gives
    // the 0.98630 chronic concentration.
    x.chronic.cati[0][0] = sum_of(172800, 0.5 / 2880);
    // 0.5 × 1440 h = 720 mg/m3·h; at 0.5 m3/h that is 360 mg, the figure behind the chronic dose
    // below.
    x.chronic.conc_hours_outside[0][0] = sum_of(172800, 0.5 / 120);
    f = uniform_factors(1);
    f.BW.fill(80);
    f.Inhal_After.fill(0.5);
  }
  ProductExposure x;
  ExpFac f;
};

TEST_F(AdultInZone1, WorkedAcuteChronicAndBackgroundValues) {
  const Record r = P_INH1_2(test::analysis_of(dose_inputs(kProduct), 1, f), x);
  EXPECT_DOUBLE_EQ(r.at("acute_conc")[0], 0.5);
  EXPECT_NEAR(r.at("acute_dose/mg_day")[0], 6.0, 1e-12);
  // 6.0 mg/day over the 80 kg body weight.
  EXPECT_NEAR(r.at("acute_dose/mg_kg_day")[0], 0.075, 1e-14);
  // Cati sums 172800 steps: equal within the rounding of that sum.
  EXPECT_NEAR(r.at("chronic_conc/Zone1")[0], 0.9863013698630136, 1e-10);
  // 60 days of 6.0 mg, 12 uses a year, spread over the year.
  EXPECT_NEAR(r.at("chronic_dose/mg_day")[0], 360.0 * 12 / 365, 1e-9);
  // Bkgd_Air 0.02 over 80 kg gives 0.00025; the chronic value is that times 12 / 365.
  expect_all(r.at("acute_dose/Background"), 0.00025, "acute Background");
  expect_all(r.at("chronic_dose/Background"), 8.219178082191782e-06, "chronic Background");

  // Nobody else is ever exposed, and nothing happens in zone 2.
  for (std::size_t g = 1; g < kAgeGroupCount; ++g) {
    SCOPED_TRACE(kAgeGroups[g]);
    for (const char* k : {"acute_conc", "acute_dose/mg_day", "acute_dose/mg_kg_day",
                          "chronic_conc/Zone1", "chronic_dose/mg_day", "chronic_dose/mg_kg_day"})
      EXPECT_EQ(r.at(k)[g], 0.0) << k;
  }
  expect_all(r.at("chronic_conc/Zone2"), 0, "chronic Zone2");
}

TEST_F(AdultInZone1, RecordLayout) {
  const Record r = P_INH1_2(test::analysis_of(dose_inputs(kProduct), 1, f), x);
  EXPECT_EQ(test::record_keys(r),
            (std::vector<std::string>{"acute_conc", "acute_dose/mg_day", "acute_dose/mg_kg_day",
                                      "acute_dose/Background", "chronic_conc/Zone1",
                                      "chronic_conc/Zone2", "chronic_dose/mg_day",
                                      "chronic_dose/mg_kg_day", "chronic_dose/Background"}));
}

TEST_F(AdultInZone1, EmptyCellsMakeOnlyTheirOwnValuesNotANumber) {
  const std::vector<std::string> all = {"acute_conc",          "acute_dose/mg_day",
                                        "acute_dose/mg_kg_day", "acute_dose/Background",
                                        "chronic_conc/Zone1",  "chronic_conc/Zone2",
                                        "chronic_dose/mg_day", "chronic_dose/mg_kg_day",
                                        "chronic_dose/Background"};
  // Each case empties one column and lists the only keys that must turn not-a-number; acute_conc
  // is in no case's set, so no single empty cell reaches it.
  struct Case {
    const char* column;
    std::set<std::string> nan_keys;
  } cases[] = {
      {"Bkgd_Air", {"acute_dose/Background", "chronic_dose/Background"}},
      {"FQac", {"acute_dose/mg_day", "acute_dose/mg_kg_day", "acute_dose/Background"}},
      {"FQcr",
       {"chronic_conc/Zone1", "chronic_conc/Zone2", "chronic_dose/mg_day",
        "chronic_dose/mg_kg_day", "chronic_dose/Background"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    const Record r =
        P_INH1_2(test::analysis_of(dose_inputs(with(kProduct, {{c.column, ""}})), 1, f), x);
    for (const std::string& k : all)
      EXPECT_EQ(std::isnan(r.at(k)[0]), c.nan_keys.count(k) == 1) << k;
  }
}

// Age groups of one use group share the peak and the chronic concentration;
// their doses come from their own inhalation rates and factors.
TEST(ProductInhalation, UseGroupsShareConcentrationsNotDoses) {
  ProductExposure x = no_exposure(3, 4);
  // Indexed by use group, then zone; the age groups of a use group all read the same row.
  x.acute.peak_conc[1] = {0.3, 0.4};   // Youth
  x.acute.peak_conc[2] = {2.0, kNaN};  // Child: no value in zone 2
  x.acute.conc_hours_outside[1] = {3, 4};      // Youth
  x.acute.conc_hours_outside[2] = {1.5, 1.0};  // Child
  x.chronic.cati[1] = {10, 2};
  x.chronic.conc_hours_outside[1][1] = 292;

  ExpFac f = uniform_factors(1);
  f.Inhal_After = {1, 1, 0.5, 1, 1, 1, 1};  // Youth1 breathes half Youth2's rate
  f.BW = {80, 50, 40, 20, 15, 10, 5};
  f.EDcr = {1, 2, 1, 1, 1, 1, 1};  // Youth2 twice the chronic exposure of Youth1
  const Record r = P_INH1_2(
      test::analysis_of(dose_inputs({{"FQac", "1"}, {"FQcr", "1"}, {"Bkgd_Air", "1"}}), 1, f), x);

  // Each age group takes its use group's largest zone peak, skipping the child's not-a-number zone
  // 2: adult 0, youth max(0.3, 0.4), children 2.
  const AgeGroupValues peak = {0, 0.4, 0.4, 2, 2, 2, 2};
  // Conc-hours of both zones times Inhal_After: 3 + 4 = 7 at rate 1, 3.5 at rate 0.5, and 1.5 +
  // 1.0 = 2.5 for the children.
  const AgeGroupValues mg_day = {0, 7, 3.5, 2.5, 2.5, 2.5, 2.5};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    SCOPED_TRACE(kAgeGroups[g]);
    EXPECT_DOUBLE_EQ(r.at("acute_conc")[g], peak[g]);
    EXPECT_DOUBLE_EQ(r.at("acute_dose/mg_day")[g], mg_day[g]);
    EXPECT_DOUBLE_EQ(r.at("acute_dose/mg_kg_day")[g], mg_day[g] / f.BW[g]);
    // Bkgd_Air 1 over each group's own body weight.
    EXPECT_DOUBLE_EQ(r.at("acute_dose/Background")[g], 1 / f.BW[g]);
  }
  // Cati 10 times EDcr 2 times FQcr 1, over 365; group 2 has EDcr 1.
  EXPECT_DOUBLE_EQ(r.at("chronic_conc/Zone1")[1], 2 * 10.0 / 365);
  EXPECT_DOUBLE_EQ(r.at("chronic_conc/Zone1")[2], 10.0 / 365);
  EXPECT_DOUBLE_EQ(r.at("chronic_conc/Zone2")[2], 2.0 / 365);
  // 292 conc-hours in zone 2 times Inhal_After 0.5 for age group 2, over 365.
  EXPECT_DOUBLE_EQ(r.at("chronic_dose/mg_day")[2], 146.0 / 365);
  EXPECT_DOUBLE_EQ(r.at("chronic_dose/mg_kg_day")[2], 146.0 / 40 / 365);
  EXPECT_DOUBLE_EQ(r.at("chronic_dose/mg_day")[1], 2 * 292.0 / 365);  // twice the exposure
  // No chronic conc-hours were set for the child use group, so its chronic dose is 0.
  EXPECT_EQ(r.at("chronic_dose/mg_day")[3], 0.0);
}

// ---- articles ----

const Cells kArticle = {
    {"Bkgd_Air", "1"}, {"IF_tsp", "0"}, {"IF_dust", "0"}, {"IF_Abr", "0"}};

// The first value of each column feeds the chronic results and the second the acute ones, as the
// worked values in the next test show.
SvocConc article_summary() {
  return test::svoc_summary({{"MeanGasPhaseConc_ug_m3", {2, 5}},
                             {"TSPAirConc_mg_m3", {0.02, 0.05}},
                             {"MeanAirSuspendedTSP_SVOC_Conc_ug_mg", {3, 7}},
                             {"DustAirConc_mg_m3", {0.01, 0.04}},
                             {"MeanAirSuspendedDust_SVOC_Conc_ug_mg", {11, 13}},
                             {"AbradedParticleAirConc_mg_m3", {0.003, 0.009}},
                             {"MeanAirSuspendedAbradedParticle_Conc_ug_mg", {17, 19}}});
}

ExpFac article_factors() {
  ExpFac f = uniform_factors(1);
  f.BW.fill(24);  // with 1 m3/h: 24 m3 a day per 24 kg, so a dose is conc / 1000
  return f;
}

TEST(ArticleInhalation, RecordLayoutAndWorkedValues) {
  const SvocConc s = article_summary();
  const Record r = A_INH1(test::analysis_of(dose_inputs(kArticle), 1, article_factors()), s);
  EXPECT_EQ(test::record_keys(r),
            (std::vector<std::string>{
                "acute_conc/GasPhaseConc_ug_m3", "acute_conc/AirTSPConc_ug_mg",
                "acute_dose/Gas_Phase_ADR", "acute_dose/Bkgd_Gas_Phase_ADR",
                "acute_dose/Part_Phase_ADR", "acute_dose/Total_ADR",
                "chronic_conc/GasPhaseConc_ug_m3", "chronic_conc/AirTSPConc_ug_mg",
                "chronic_dose/Gas_Phase_LADD", "chronic_dose/Bkgd_Gas_Phase_LADD",
                "chronic_dose/Part_Phase_LADD", "chronic_dose/Total_LADD"}));
  // The record points to the same concentration time series object as the summary.
  EXPECT_EQ(r.svoc_conc_ts.get(), s.svoc_conc_ts.get());

  expect_all(r.at("acute_conc/GasPhaseConc_ug_m3"), 5, "acute gas conc");
  expect_all(r.at("acute_conc/AirTSPConc_ug_mg"), 7, "acute TSP conc");
  expect_all(r.at("chronic_conc/GasPhaseConc_ug_m3"), 2, "chronic gas conc");
  expect_all(r.at("chronic_conc/AirTSPConc_ug_mg"), 3, "chronic TSP conc");
  // Bkgd_Air 1 over 1000, with the 24 m3 per 24 kg factor.
  expect_all(r.at("acute_dose/Bkgd_Gas_Phase_ADR"), 0.001, "acute background");
  expect_all(r.at("chronic_dose/Bkgd_Gas_Phase_LADD"), 0.001, "chronic background");
  expect_all(r.at("acute_dose/Gas_Phase_ADR"), 0.005, "acute gas");
  expect_all(r.at("chronic_dose/Gas_Phase_LADD"), 0.002, "chronic gas");
  // Acute: the largest daily values of each column, combined.
  const double part_ac = (0.05 * 7 + 0.04 * 13 + 0.009 * 19) / 1000;
  // Chronic uses the first values: TSP 0.02 × 3, dust 0.01 × 11, abraded 0.003 × 17 µg/m3, again
  // over 1000.
  const double part_cr = (0.02 * 3 + 0.01 * 11 + 0.003 * 17) / 1000;
  expect_all(r.at("acute_dose/Part_Phase_ADR"), part_ac, "acute particles");
  expect_all(r.at("chronic_dose/Part_Phase_LADD"), part_cr, "chronic particles");
  // Totals add the gas, background and particle doses.
  expect_all(r.at("acute_dose/Total_ADR"), 0.005 + 0.001 + part_ac, "acute total");
  expect_all(r.at("chronic_dose/Total_LADD"), 0.002 + 0.001 + part_cr, "chronic total");
}

TEST(ArticleInhalation, TimeAtThePlaceOfUseScalesEveryComponent) {
  const SvocConc s = article_summary();
  struct Case {
    int hours;
    double frac;
  } cases[] = {{0, 0.0}, {6, 0.25}, {12, 0.5}, {24, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    const Record r = A_INH1(test::analysis_of(dose_inputs(kArticle, c.hours), 1, article_factors()), s);
    expect_all(r.at("acute_dose/Gas_Phase_ADR"), 0.005 * c.frac, "acute gas");
    expect_all(r.at("acute_dose/Bkgd_Gas_Phase_ADR"), 0.001 * c.frac, "acute background");
    expect_all(r.at("chronic_dose/Gas_Phase_LADD"), 0.002 * c.frac, "chronic gas");
    // Particle doses are pinned only at zero hours; at other hours this test leaves them
    // unchecked.
    if (c.hours == 0)
      for (const char* k : {"acute_dose/Part_Phase_ADR", "acute_dose/Total_ADR"})
        expect_all(r.at(k), 0, k);
  }
}

TEST(ArticleInhalation, ParticleFractionsAndEmptyCells) {
  const SvocConc s = article_summary();
  const ExpFac f = article_factors();

  // Everything on particles counts as ingested: no particle dose.
  const Record all_ingested = A_INH1(test::analysis_of(dose_inputs(with(kArticle, {{"IF_tsp", "1"}, {"IF_dust", "1"}, {"IF_Abr", "1"}})), 1, f), s);
  expect_all(all_ingested.at("acute_dose/Part_Phase_ADR"), 0, "acute particles");
  // 0.005 gas plus 0.001 background, with no particle term.
  expect_all(all_ingested.at("acute_dose/Total_ADR"), 0.006, "acute total");
  expect_all(all_ingested.at("chronic_dose/Total_LADD"), 0.003, "chronic total");

  // An empty Bkgd_Air: background and totals not-a-number, the rest kept.
  const Record no_bkgd = A_INH1(test::analysis_of(dose_inputs(with(kArticle, {{"Bkgd_Air", ""}})), 1, f), s);
  for (const char* k : {"acute_dose/Bkgd_Gas_Phase_ADR", "acute_dose/Total_ADR",
                        "chronic_dose/Bkgd_Gas_Phase_LADD", "chronic_dose/Total_LADD"})
    expect_all(no_bkgd.at(k), kNaN, k);
  expect_all(no_bkgd.at("acute_dose/Gas_Phase_ADR"), 0.005, "acute gas");
  EXPECT_FALSE(std::isnan(no_bkgd.at("chronic_dose/Part_Phase_LADD")[0]));

  // An empty particle fraction: particle doses and totals not-a-number.
  const Record no_if = A_INH1(test::analysis_of(dose_inputs(with(kArticle, {{"IF_dust", ""}})), 1, f), s);
  for (const char* k : {"acute_dose/Part_Phase_ADR", "acute_dose/Total_ADR",
                        "chronic_dose/Part_Phase_LADD", "chronic_dose/Total_LADD"})
    expect_all(no_if.at(k), kNaN, k);
  // Background reads no particle fraction, so it keeps its 0.001.
  expect_all(no_if.at("chronic_dose/Bkgd_Gas_Phase_LADD"), 0.001, "chronic background");
}

TEST(ArticleInhalation, AgeGroupsDifferOnlyThroughInhalationRateAndBodyWeight) {
  ExpFac f = uniform_factors(1);
  f.Inhal_After = {0.5, 1, 1, 2, 0.5, 1, 3};
  f.BW = {12, 24, 24, 48, 12, 24, 72};  // Inhal_After / BW = 1/24 for all...
  f.EDac = {9, 8, 7, 6, 5, 4, 3};      // ...and these are not read
  f.ATcr = {2, 3, 4, 5, 6, 7, 8};
  const Record r = A_INH1(test::analysis_of(dose_inputs(kArticle), 1, f), article_summary());
  expect_all(r.at("acute_dose/Bkgd_Gas_Phase_ADR"), 0.001, "acute background");
  expect_all(r.at("chronic_dose/Gas_Phase_LADD"), 0.002, "chronic gas");
}

}  // namespace
}  // namespace duv
