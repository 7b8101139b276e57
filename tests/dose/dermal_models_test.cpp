#include "dose/dermal_models.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "dose_fixtures.hpp"

namespace duv {
namespace {

using test::Cells;
using test::dose_inputs;
using test::expect_all;
using test::kNaN;
using test::uniform_factors;
using test::with;


// Every column a dermal model reads, set to 1 (the durations to 30 minutes,
// half an hour).
const Cells kOnes = {
    {"Bkgd_Air", "1"},  {"Kp_g", "1"},         {"Dermal_AR", "1"},        {"Dermal_Dil", "1"},
    {"Frabsac", "1"},   {"FRabscr", "1"},      {"FQac", "1"},             {"FQcr", "1"},
    {"WF", "1"},        {"Dermal_Perm", "1"},  {"Duration_Acute", "30"}, {"Duration_Chronic", "30"},
    {"Dermal_Den", "1"}, {"AF", "1"},          {"C_soilac", "1"},         {"C_soilcr", "1"},
    {"C0_art", "1"},    {"Diff_Dist", "1"},    {"FQ_art", "1"}};

SvocConc article_summary(double gas_mean = 2, double gas_max = 5) {
  return test::svoc_summary({{"MeanGasPhaseConc_ug_m3", {gas_mean, gas_max}}}, /*floor_mean=*/1,
                            /*floor_max=*/1);
}

using Model = std::function<Record(const Inputs&, const ExpFac&)>;

struct Named {
  const char* name;
  Model run;
};

const Named kP_DER2A{"P_DER2A", [](const Inputs& in, const ExpFac& f) { return P_DER2A(test::analysis_of(in, 1, f)); }};
const Named kP_DER2B{"P_DER2B", [](const Inputs& in, const ExpFac& f) { return P_DER2B(test::analysis_of(in, 1, f)); }};
const Named kP_DER3{"P_DER3", [](const Inputs& in, const ExpFac& f) { return P_DER3(test::analysis_of(in, 1, f)); }};
const Named kA_DER1{"A_DER1", [](const Inputs& in, const ExpFac& f) {
                      return A_DER1(test::analysis_of(in, 1, f), article_summary());
                    }};
const Named kA_DER2{"A_DER2", [](const Inputs& in, const ExpFac& f) { return A_DER2(test::analysis_of(in, 1, f)); }};
const Named kA_DER3{"A_DER3", [](const Inputs& in, const ExpFac& f) {
                      return A_DER3(test::analysis_of(in, 1, f), article_summary());
                    }};

// Worked values with every factor 1; SABW differs per age group and scales
// each age group's dose.
TEST(DermalDoses, WorkedValuesScaleWithSkinArea) {
  struct Case {
    Named model;
    Cells changes;
    double acute, chronic;
  } cases[] = {
      {kP_DER2A, {}, 1000, 1000.0 / 365},
      {kP_DER2B, {}, 500, 500.0 / 365},
      {kP_DER2B, {{"Duration_Acute", "90"}, {"Dermal_Den", "2"}}, 3000, 1000.0 / 365},
      {kP_DER3, {}, 1e-6, 1e-6 / 365},
      // Background 0 and Kp_g 10000: the flux is the gas-phase concentration.
      {kA_DER1, {{"Bkgd_Air", "0"}, {"Kp_g", "10000"}}, 5 * 24 / 1000.0, 2 * 24 / 1000.0},
      {kA_DER2, {}, 1, 1},
      {kA_DER3, {}, 0.001, 0.001},
      {kA_DER3, {{"FQ_art", "3"}}, 0.003, 0.003},
  };
  ExpFac f = uniform_factors(1);
  f.SABW = test::distinct_values();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.name);
    const Record r = c.model.run(dose_inputs(with(kOnes, c.changes)), f);
    EXPECT_EQ(test::record_keys(r), (std::vector<std::string>{"acute_dose", "chronic_dose"}));
    for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
      EXPECT_DOUBLE_EQ(r.at("acute_dose")[g], c.acute * f.SABW[g]) << kAgeGroups[g];
      EXPECT_DOUBLE_EQ(r.at("chronic_dose")[g], c.chronic * f.SABW[g]) << kAgeGroups[g];
    }
  }
}

// Which empty cells count as 0 and which make a dose not-a-number.
TEST(DermalDoses, EmptyCells) {
  enum Want { Same, Zero, NaN };
  struct Case {
    Named model;
    const char* column;
    Want acute, chronic;
  } cases[] = {
      {kP_DER2A, "Dermal_Dil", Zero, Zero},       {kP_DER2A, "Dermal_AR", Zero, Zero},
      {kP_DER2A, "Frabsac", NaN, Same},           {kP_DER2A, "FRabscr", Same, NaN},
      {kP_DER2A, "WF", NaN, NaN},                 {kP_DER2A, "FQcr", Same, NaN},
      {kP_DER2B, "Duration_Acute", Zero, Same},   {kP_DER2B, "Duration_Chronic", Same, Zero},
      {kP_DER2B, "Dermal_Dil", Zero, Zero},       {kP_DER2B, "Dermal_Den", Zero, Zero},
      {kP_DER2B, "Dermal_Perm", NaN, NaN},        {kP_DER2B, "FQac", NaN, Same},
      {kP_DER3, "AF", NaN, NaN},                  {kP_DER3, "C_soilac", NaN, Same},
      {kP_DER3, "C_soilcr", Same, NaN},           {kP_DER3, "FRabscr", Same, NaN},
      {kA_DER1, "Kp_g", NaN, NaN},                {kA_DER2, "C0_art", NaN, NaN},
      {kA_DER2, "Diff_Dist", NaN, NaN},           {kA_DER2, "Frabsac", NaN, Same},
      {kA_DER3, "AF", NaN, NaN},                  {kA_DER3, "FQ_art", NaN, NaN},
      {kA_DER3, "FRabscr", Same, NaN},
  };
  const ExpFac f = uniform_factors(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model.name) + " with an empty " + c.column);
    const Record full = c.model.run(dose_inputs(kOnes), f);
    const Record r = c.model.run(dose_inputs(with(kOnes, {{c.column, ""}})), f);
    auto check = [](const AgeGroupValues& got, const AgeGroupValues& before, Want w) {
      for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
        if (w == NaN) {
          EXPECT_TRUE(std::isnan(got[g])) << got[g];
        } else if (w == Zero) {
          EXPECT_EQ(got[g], 0.0);
        } else {
          EXPECT_EQ(got[g], before[g]);
        }
      }
    };
    ASSERT_GT(full.at("acute_dose")[0], 0.0);
    check(r.at("acute_dose"), full.at("acute_dose"), c.acute);
    check(r.at("chronic_dose"), full.at("chronic_dose"), c.chronic);
  }
}

TEST(ArticleVapourToSkin, BackgroundCountsInMilligramsPerCubicMetre) {
  const ExpFac f = uniform_factors(1);
  auto run = [&](const char* bkgd, double gas_mean, double gas_max, int hours = 24) {
    return A_DER1(test::analysis_of(dose_inputs(with(kOnes, {{"Bkgd_Air", bkgd}}), hours), 1, f),
                  article_summary(gas_mean, gas_max));
  };
  // 0.001 mg/m3 of background adds as much flux as 1 ug/m3 of gas phase.
  const Record bkgd = run("0.001", 2, 5);
  const Record gas = run("0", 3, 6);
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    EXPECT_DOUBLE_EQ(bkgd.at("acute_dose")[g], gas.at("acute_dose")[g]);
    EXPECT_DOUBLE_EQ(bkgd.at("chronic_dose")[g], gas.at("chronic_dose")[g]);
  }
  // An empty background is no background.
  const Record empty = run("", 2, 5);
  const Record zero = run("0", 2, 5);
  EXPECT_EQ(empty.leaves, zero.leaves);
  // Nobody at the place of use on a use day: no acute dose.
  expect_all(run("1", 2, 5, 0).at("acute_dose"), 0, "acute dose away from the place of use");
}

// ---- product vapour to skin ----

// Steps present of the three use groups in both zones, out of `steps`.
ExposureSummary presence(std::size_t steps) {
  ExposureSummary s;
  s.steps = steps;
  return s;
}

Record inhalation_record() {
  Record r;
  // The peak of a use group is read from its first age group (Adult, Youth2,
  // Child2); the other entries are set apart here to show they are not read.
  r.set("acute_conc", {2, 3, 99, 4, 98, 97, 96});
  r.set("chronic_conc/Zone1", {1, 2, 3, 4, 5, 6, 7});
  r.set("chronic_conc/Zone2", {10, 20, 30, 40, 50, 60, 70});
  return r;
}

struct ProductVapourToSkin : ::testing::Test {
  void SetUp() override {
    x.acute = presence(4);
    x.chronic = presence(2);
    x.acute.steps_present[0] = {2, 1};  // Adult
    x.acute.steps_present[2] = {0, 4};  // Child
    x.chronic.steps_present[1] = {1, 2};  // Youth
    f = uniform_factors(1);
    f.SABW = test::distinct_values();
  }
  Record run(const Cells& changes = {}, int hours = 24) const {
    // Kp_g 10000 and no background: each flux equals its concentration.
    const Cells cells = with({{"Kp_g", "10000"}, {"Bkgd_Air", "0"}}, changes);
    return P_DER1(test::analysis_of(dose_inputs(cells, hours), 1, f), x, inhalation_record());
  }
  ProductExposure x;
  ExpFac f;
};

TEST_F(ProductVapourToSkin, WorkedValues) {
  // Acute: one peak per use group for both zones, times the share of steps
  // present; Youth is never present.
  const AgeGroupValues acute = {2 * 0.5 + 2 * 0.25, 0, 0, 4 * 4, 4 * 5, 4 * 6, 4 * 7};
  // Chronic: each age group's own zone concentrations; only Youth present.
  const AgeGroupValues chronic = {0, (2 * 0.5 + 20) * 2, (3 * 0.5 + 30) * 3, 0, 0, 0, 0};
  const Record r = run();
  EXPECT_EQ(test::record_keys(r), (std::vector<std::string>{"acute_dose", "chronic_dose"}));
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    SCOPED_TRACE(kAgeGroups[g]);
    EXPECT_DOUBLE_EQ(r.at("acute_dose")[g], acute[g]);
    EXPECT_DOUBLE_EQ(r.at("chronic_dose")[g], chronic[g]);
  }
  // Half a day at the place of use halves both.
  const Record half = run({}, 12);
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    EXPECT_DOUBLE_EQ(half.at("acute_dose")[g], acute[g] / 2);
    EXPECT_DOUBLE_EQ(half.at("chronic_dose")[g], chronic[g] / 2);
  }
}

TEST_F(ProductVapourToSkin, ZonesShareThePeakAndEmptyBackgroundIsZero) {
  const Record before = run();
  std::swap(x.acute.steps_present[0][0], x.acute.steps_present[0][1]);
  std::swap(x.acute.steps_present[2][0], x.acute.steps_present[2][1]);
  const Record swapped = run();
  EXPECT_EQ(swapped.at("acute_dose"), before.at("acute_dose"));

  EXPECT_EQ(run({{"Bkgd_Air", ""}}).leaves, before.leaves);
  // A background adds to every concentration, so now everybody present gets a dose.
  const Record bkgd = run({{"Bkgd_Air", "1"}});
  EXPECT_DOUBLE_EQ(bkgd.at("acute_dose")[0], 3 * 0.75);
  EXPECT_DOUBLE_EQ(bkgd.at("chronic_dose")[1], (3 * 0.5 + 21) * 2);
  expect_all(run({{"Kp_g", ""}}).at("chronic_dose"), kNaN, "chronic dose, empty Kp_g");
}

}  // namespace
}  // namespace duv
