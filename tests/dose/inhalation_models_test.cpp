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


std::string zone(std::string_view prefix, std::string_view group, int z,
                 std::string_view suffix = "") {
  return std::string(prefix) + std::string(group) + "_Zone" + std::to_string(z) +
         std::string(suffix);
}

// An exposure series with every column the product inhalation dose reads,
// all zero: exposure-point (acute) or time-integral (chronic) columns of the
// use groups and the intake columns of the age groups.
std::shared_ptr<Table> series(std::size_t rows, bool chronic) {
  auto t = std::make_shared<Table>(chronic ? "conc_chronic" : "conc_acute");
  for (std::string_view u : kUseGroups)
    for (int z = 1; z <= 2; ++z) {
      if (chronic)
        t->add_double(zone("Cati_", u, z, "_delt"), std::vector<double>(rows, 0.0));
      else
        t->add_double(zone("ExpPointConc_", u, z), std::vector<double>(rows, 0.0));
    }
  for (std::string_view a : kAgeGroups)
    for (int z = 1; z <= 2; ++z)
      t->add_double(zone("Intake_", a, z), std::vector<double>(rows, 0.0));
  return t;
}

const Cells kProduct = {{"FQac", "1"}, {"FQcr", "12"}, {"Bkgd_Air", "0.02"}};

// An adult in zone 1 at every half-minute step at 0.5 mg/m3, breathing
// 0.5 m3/h, over the acute day (2880 steps) and the 60-day run.
struct AdultInZone1 : ::testing::Test {
  void SetUp() override {
    ac = series(2880, false);
    cr = series(172800, true);
    ac->dbl("ExpPointConc_Adult_Zone1").assign(2880, 0.5);
    ac->dbl("Intake_Adult_Zone1").assign(2880, 0.5 * 0.5 / 120);
    cr->dbl("Cati_Adult_Zone1_delt").assign(172800, 0.5 / 2880);
    cr->dbl("Intake_Adult_Zone1").assign(172800, 0.5 * 0.5 / 120);
    f = uniform_factors(1);
    f.BW.fill(80);
  }
  std::shared_ptr<Table> ac, cr;
  ExpFac f;
};

TEST_F(AdultInZone1, WorkedAcuteChronicAndBackgroundValues) {
  const Record r = P_INH1_2(dose_inputs(kProduct), f, 1, 1, ac, cr);
  EXPECT_DOUBLE_EQ(r.at("acute_conc")[0], 0.5);
  EXPECT_NEAR(r.at("acute_dose/mg_day")[0], 6.0, 1e-12);
  EXPECT_NEAR(r.at("acute_dose/mg_kg_day")[0], 0.075, 1e-14);
  // Cati sums 172800 steps: equal within the rounding of that sum.
  EXPECT_NEAR(r.at("chronic_conc/Zone1")[0], 0.9863013698630136, 1e-10);
  // 60 days of 6.0 mg, 12 uses a year, spread over the year.
  EXPECT_NEAR(r.at("chronic_dose/mg_day")[0], 360.0 * 12 / 365, 1e-9);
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

TEST_F(AdultInZone1, RecordLayoutAndSharedSeries) {
  const Record r = P_INH1_2(dose_inputs(kProduct), f, 1, 1, ac, cr);
  EXPECT_EQ(test::record_keys(r),
            (std::vector<std::string>{"acute_conc", "acute_dose/mg_day", "acute_dose/mg_kg_day",
                                      "acute_dose/Background", "chronic_conc/Zone1",
                                      "chronic_conc/Zone2", "chronic_dose/mg_day",
                                      "chronic_dose/mg_kg_day", "chronic_dose/Background"}));
  EXPECT_EQ(r.acute_time_series.get(), ac.get());
  EXPECT_EQ(r.chronic_time_series.get(), cr.get());
  EXPECT_EQ(ac->cols(), 20u);  // nothing added to the series
  EXPECT_EQ(cr->cols(), 20u);
}

TEST_F(AdultInZone1, EmptyCellsMakeOnlyTheirOwnValuesNotANumber) {
  const std::vector<std::string> all = {"acute_conc",          "acute_dose/mg_day",
                                        "acute_dose/mg_kg_day", "acute_dose/Background",
                                        "chronic_conc/Zone1",  "chronic_conc/Zone2",
                                        "chronic_dose/mg_day", "chronic_dose/mg_kg_day",
                                        "chronic_dose/Background"};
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
    const Record r = P_INH1_2(dose_inputs(with(kProduct, {{c.column, ""}})), f, 1, 1, ac, cr);
    for (const std::string& k : all)
      EXPECT_EQ(std::isnan(r.at(k)[0]), c.nan_keys.count(k) == 1) << k;
  }

  // A not-a-number intake column (no inhalation rate) sums to 0.
  ac->dbl("Intake_Adult_Zone1").assign(2880, kNaN);
  const Record r = P_INH1_2(dose_inputs(kProduct), f, 1, 1, ac, cr);
  EXPECT_EQ(r.at("acute_dose/mg_kg_day")[0], 0.0);
  EXPECT_DOUBLE_EQ(r.at("acute_conc")[0], 0.5);
}

// Age groups of one use group share the peak and the chronic concentration;
// their doses come from their own intakes and factors.
TEST(ProductInhalation, UseGroupsShareConcentrationsNotDoses) {
  auto ac = series(3, false);
  auto cr = series(4, true);
  ac->dbl("ExpPointConc_Youth_Zone1") = {0.1, 0.3, 0.2};
  ac->dbl("ExpPointConc_Youth_Zone2") = {0.4, kNaN, 0.0};
  ac->dbl("ExpPointConc_Child_Zone1") = {1.0, 2.0, kNaN};
  ac->dbl("ExpPointConc_Child_Zone2") = {kNaN, kNaN, kNaN};
  ac->dbl("Intake_Youth2_Zone1") = {1, 1, 1};
  ac->dbl("Intake_Youth1_Zone2") = {2, kNaN, 2};
  ac->dbl("Intake_Infant1_Zone1") = {0.5, 0.5, 0.5};
  ac->dbl("Intake_Infant1_Zone2") = {0.25, 0.25, 0.5};
  cr->dbl("Cati_Youth_Zone1_delt") = {1, 2, 3, 4};
  cr->dbl("Cati_Youth_Zone2_delt") = {0.5, 0.5, 0.5, 0.5};
  cr->dbl("Intake_Youth1_Zone2") = {73, 73, 73, 73};

  ExpFac f = uniform_factors(1);
  f.BW = {80, 50, 40, 20, 15, 10, 5};
  f.EDcr = {1, 2, 1, 1, 1, 1, 1};  // Youth2 twice the chronic exposure of Youth1
  const Record r = P_INH1_2(dose_inputs({{"FQac", "1"}, {"FQcr", "1"}, {"Bkgd_Air", "1"}}), f, 1,
                            1, ac, cr);

  const AgeGroupValues peak = {0, 0.4, 0.4, 2, 2, 2, 2};
  const AgeGroupValues mg_day = {0, 3, 4, 0, 0, 0, 2.5};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    SCOPED_TRACE(kAgeGroups[g]);
    EXPECT_DOUBLE_EQ(r.at("acute_conc")[g], peak[g]);
    EXPECT_DOUBLE_EQ(r.at("acute_dose/mg_day")[g], mg_day[g]);
    EXPECT_DOUBLE_EQ(r.at("acute_dose/mg_kg_day")[g], mg_day[g] / f.BW[g]);
    EXPECT_DOUBLE_EQ(r.at("acute_dose/Background")[g], 1 / f.BW[g]);
  }
  EXPECT_DOUBLE_EQ(r.at("chronic_conc/Zone1")[1], 2 * 10.0 / 365);
  EXPECT_DOUBLE_EQ(r.at("chronic_conc/Zone1")[2], 10.0 / 365);
  EXPECT_DOUBLE_EQ(r.at("chronic_conc/Zone2")[2], 2.0 / 365);
  EXPECT_DOUBLE_EQ(r.at("chronic_dose/mg_day")[2], 292.0 / 365);
  EXPECT_DOUBLE_EQ(r.at("chronic_dose/mg_kg_day")[2], 292.0 / 40 / 365);
  EXPECT_EQ(r.at("chronic_dose/mg_day")[1], 0.0);
}

TEST(ProductInhalation, MissingSeriesIsAnError) {
  auto ac = series(2, false);
  EXPECT_THROW(P_INH1_2(dose_inputs(kProduct), uniform_factors(1), 1, 1, ac, nullptr), Error);
  ac->rename_column("Intake_Child1_Zone2", "Intake_Other");
  EXPECT_THROW(P_INH1_2(dose_inputs(kProduct), uniform_factors(1), 1, 1, ac, series(2, true)),
               Error);
}

// ---- articles ----

const Cells kArticle = {
    {"Bkgd_Air", "1"}, {"IF_tsp", "0"}, {"IF_dust", "0"}, {"IF_Abr", "0"}};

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
  const Record r = A_INH1(dose_inputs(kArticle), article_factors(), 1, 1, s);
  EXPECT_EQ(test::record_keys(r),
            (std::vector<std::string>{
                "acute_conc/GasPhaseConc_ug_m3", "acute_conc/AirTSPConc_ug_mg",
                "acute_dose/Gas_Phase_ADR", "acute_dose/Bkgd_Gas_Phase_ADR",
                "acute_dose/Part_Phase_ADR", "acute_dose/Total_ADR",
                "chronic_conc/GasPhaseConc_ug_m3", "chronic_conc/AirTSPConc_ug_mg",
                "chronic_dose/Gas_Phase_LADD", "chronic_dose/Bkgd_Gas_Phase_LADD",
                "chronic_dose/Part_Phase_LADD", "chronic_dose/Total_LADD"}));
  EXPECT_EQ(r.svoc_conc_ts.get(), s.svoc_conc_ts.get());

  expect_all(r.at("acute_conc/GasPhaseConc_ug_m3"), 5, "acute gas conc");
  expect_all(r.at("acute_conc/AirTSPConc_ug_mg"), 7, "acute TSP conc");
  expect_all(r.at("chronic_conc/GasPhaseConc_ug_m3"), 2, "chronic gas conc");
  expect_all(r.at("chronic_conc/AirTSPConc_ug_mg"), 3, "chronic TSP conc");
  expect_all(r.at("acute_dose/Bkgd_Gas_Phase_ADR"), 0.001, "acute background");
  expect_all(r.at("chronic_dose/Bkgd_Gas_Phase_LADD"), 0.001, "chronic background");
  expect_all(r.at("acute_dose/Gas_Phase_ADR"), 0.005, "acute gas");
  expect_all(r.at("chronic_dose/Gas_Phase_LADD"), 0.002, "chronic gas");
  // Acute: the largest daily values of each column, combined.
  const double part_ac = (0.05 * 7 + 0.04 * 13 + 0.009 * 19) / 1000;
  const double part_cr = (0.02 * 3 + 0.01 * 11 + 0.003 * 17) / 1000;
  expect_all(r.at("acute_dose/Part_Phase_ADR"), part_ac, "acute particles");
  expect_all(r.at("chronic_dose/Part_Phase_LADD"), part_cr, "chronic particles");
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
    const Record r = A_INH1(dose_inputs(kArticle, c.hours), article_factors(), 1, 1, s);
    expect_all(r.at("acute_dose/Gas_Phase_ADR"), 0.005 * c.frac, "acute gas");
    expect_all(r.at("acute_dose/Bkgd_Gas_Phase_ADR"), 0.001 * c.frac, "acute background");
    expect_all(r.at("chronic_dose/Gas_Phase_LADD"), 0.002 * c.frac, "chronic gas");
    if (c.hours == 0)
      for (const char* k : {"acute_dose/Part_Phase_ADR", "acute_dose/Total_ADR"})
        expect_all(r.at(k), 0, k);
  }
}

TEST(ArticleInhalation, ParticleFractionsAndEmptyCells) {
  const SvocConc s = article_summary();
  const ExpFac f = article_factors();

  // Everything on particles counts as ingested: no particle dose.
  const Record all_ingested = A_INH1(
      dose_inputs(with(kArticle, {{"IF_tsp", "1"}, {"IF_dust", "1"}, {"IF_Abr", "1"}})), f, 1, 1, s);
  expect_all(all_ingested.at("acute_dose/Part_Phase_ADR"), 0, "acute particles");
  expect_all(all_ingested.at("acute_dose/Total_ADR"), 0.006, "acute total");
  expect_all(all_ingested.at("chronic_dose/Total_LADD"), 0.003, "chronic total");

  // An empty Bkgd_Air: background and totals not-a-number, the rest kept.
  const Record no_bkgd = A_INH1(dose_inputs(with(kArticle, {{"Bkgd_Air", ""}})), f, 1, 1, s);
  for (const char* k : {"acute_dose/Bkgd_Gas_Phase_ADR", "acute_dose/Total_ADR",
                        "chronic_dose/Bkgd_Gas_Phase_LADD", "chronic_dose/Total_LADD"})
    expect_all(no_bkgd.at(k), kNaN, k);
  expect_all(no_bkgd.at("acute_dose/Gas_Phase_ADR"), 0.005, "acute gas");
  EXPECT_FALSE(std::isnan(no_bkgd.at("chronic_dose/Part_Phase_LADD")[0]));

  // An empty particle fraction: particle doses and totals not-a-number.
  const Record no_if = A_INH1(dose_inputs(with(kArticle, {{"IF_dust", ""}})), f, 1, 1, s);
  for (const char* k : {"acute_dose/Part_Phase_ADR", "acute_dose/Total_ADR",
                        "chronic_dose/Part_Phase_LADD", "chronic_dose/Total_LADD"})
    expect_all(no_if.at(k), kNaN, k);
  expect_all(no_if.at("chronic_dose/Bkgd_Gas_Phase_LADD"), 0.001, "chronic background");
}

TEST(ArticleInhalation, AgeGroupsDifferOnlyThroughInhalationRateAndBodyWeight) {
  ExpFac f = uniform_factors(1);
  f.Inhal_After = {0.5, 1, 1, 2, 0.5, 1, 3};
  f.BW = {12, 24, 24, 48, 12, 24, 72};  // Inhal_After / BW = 1/24 for all...
  f.EDac = {9, 8, 7, 6, 5, 4, 3};      // ...and these are not read
  f.ATcr = {2, 3, 4, 5, 6, 7, 8};
  const Record r = A_INH1(dose_inputs(kArticle), f, 1, 1, article_summary());
  expect_all(r.at("acute_dose/Bkgd_Gas_Phase_ADR"), 0.001, "acute background");
  expect_all(r.at("chronic_dose/Gas_Phase_LADD"), 0.002, "chronic gas");
}

}  // namespace
}  // namespace duv
