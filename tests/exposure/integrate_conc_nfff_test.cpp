#include "exposure/integrate_conc_nfff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis_fixture.hpp"
#include "formats/csv.hpp"

namespace duv {
namespace {


constexpr std::size_t kDay = 2880;
constexpr std::size_t kRun = 172800;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One product analysis (id 1, root 1) and its hourly activity tables.
struct Fixture {
  std::map<std::string, std::string> cells = {
      {"Prod_Art", "Product"},    {"Environment_ID", "3"}, {"opt_DUV04", "2"},
      {"opt_User_Conc", "False"}, {"chk_Use_Adult", "True"}, {"chk_Use_Youth", "False"},
      {"chk_Use_Child", "False"}, {"chk_SAH", "True"},     {"chk_Part_Time", "False"},
      {"chk_Full_Time", "False"}, {"Duration_Acute", "15"}};
  std::array<double, 24> use_loc{};      // SAH codes on a use day
  std::array<double, 24> non_use_loc{};  // SAH codes on a non-use day
  std::array<bool, 24> in_use{};
  int hours_in_tables = 24;

  Fixture() {
    use_loc.fill(3);
    non_use_loc.fill(5);
    in_use[8] = true;
  }

  Inputs inputs() const {
    std::string head = "Analysis_ID", row = "1";
    for (const auto& [c, v] : cells) {
      head += "," + c;
      row += "," + v;
    }
    Inputs in;
    in.tbl_Saved_Analyses = parse_csv(head + "\n" + row + "\n", "tbl_Saved_Analyses");
    in.analysis_ids = {1.0};
    auto code = [](double v) { return std::isnan(v) ? std::string() : std::to_string(v); };
    std::string nu = "Analysis_ID,Hour,SAH,Part_Time,Full_Time\n";
    std::string u = "Analysis_ID,Hour,SAH,Part_Time,Full_Time,InUse\n";
    for (int h = 0; h < hours_in_tables; ++h) {
      // Part_Time and Full_Time hold other codes, so the pattern choice shows.
      nu += "1," + std::to_string(h) + "," + code(non_use_loc[h]) + ",7,12\n";
      u += "1," + std::to_string(h) + "," + code(use_loc[h]) + ",7,12," +
           (in_use[h] ? "True" : "False") + "\n";
    }
    nu += "2,0,1,1,1\n";  // rows of another root are ignored
    u += "2,0,1,1,1,True\n";
    in.tbl_Analysis_Activity = parse_csv(nu, "tbl_Analysis_Activity");
    in.tbl_Analysis_Activity_InUse = parse_csv(u, "tbl_Analysis_Activity_InUse");
    return in;
  }
};

// Zone-model runs with constant concentrations: near field 5, far field 2,
// zone 1 (two-zone model) 3, zone 2 0.5.
NfffRun air_run(std::size_t rows, bool near_field, bool acute) {
  NfffRun r;
  r.acute = acute;
  r.acute_chronic = acute ? "Acute" : "Chronic";
  r.eq_option = near_field ? 2 : 1;
  r.em_rate.assign(rows, 0.0);
  r.em_int_zero.assign(rows, 0);
  if (near_field)
    r.conc = {std::vector<double>(rows, 5.0), std::vector<double>(rows, 2.0),
              std::vector<double>(rows, 0.5)};
  else
    r.conc = {std::vector<double>(rows, 3.0), std::vector<double>(rows, 0.5)};
  return r;
}

ExpFac factors() {
  ExpFac f{};
  f.Inhal_After = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1};
  f.Inhal_During = {1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.1};
  return f;
}

ProductExposure run(const Fixture& fx, bool near_field = true, const ExpFac& f = factors()) {
  const Analysis an = test::analysis_of(fx.inputs(), 1, f);
  return integrate_conc_nfff::inh_exp(an, air_run(kDay, near_field, true),
                                      air_run(kRun, near_field, false));
}

constexpr double kStepHours = 0.5 / 60;
constexpr double kStepDays = 0.5 / 1440;
constexpr std::size_t kAdult = 0, kYouth = 1, kChild = 2;

// A sum of per-step values in step order, as the exposure sums them.
template <class F>
double step_sum(std::size_t steps, F f) {
  double s = 0.0;
  for (std::size_t i = 0; i < steps; ++i) s += f(i);
  return s;
}

std::vector<std::size_t> range(std::vector<std::pair<std::size_t, std::size_t>> spans) {
  std::vector<std::size_t> out;
  for (auto [a, b] : spans)
    for (std::size_t i = a; i < b; ++i) out.push_back(i);
  return out;
}

TEST(UseWindows, StartAtEachRunOfInUseHoursAndLastDurationAcute) {
  // The adult user is in zone 1 all of a use day and in zone 2 all of a
  // non-use day. Only in-use steps breathe at the "during" rate: with an
  // "after" rate of 0, the acute zone-1 intake counts the in-use steps.
  struct Case {
    std::vector<int> hours;
    std::string duration;
    std::vector<std::size_t> steps;
  } cases[] = {
      {{8}, "15", range({{960, 990}})},
      {{8, 9, 10}, "30", range({{960, 1020}})},  // one run, one window
      {{8, 14}, "30", range({{960, 1020}, {1680, 1740}})},
      {{8}, "90", range({{960, 1140}})},  // reaches into hour 9
      {{0, 23}, "15", range({{0, 30}, {2760, 2790}})},
      {{8}, "10.75", range({{960, 981}})},  // truncated to 21 steps
      {{8}, "0.25", {}},                    // window of no step
      {{8}, "-5", {}},
      {{}, "15", {}},  // no in-use hour: no use event
      {{23}, "60", range({{2760, 2880}})},  // ends exactly at midnight
  };
  ExpFac f = factors();
  f.Inhal_After[0] = 0.0;
  f.Inhal_During[0] = 1.0;
  for (const Case& c : cases) {
    Fixture fx;
    fx.in_use.fill(false);
    for (int h : c.hours) fx.in_use[h] = true;
    fx.cells["Duration_Acute"] = c.duration;
    SCOPED_TRACE("duration " + c.duration);
    const ProductExposure x = run(fx, true, f);
    const double n = static_cast<double>(c.steps.size());
    EXPECT_DOUBLE_EQ(integrate_conc_nfff::intake(x.acute, 0, 0, f), step_sum(c.steps.size(), [](std::size_t) {
                       return 2.0 * kStepHours;
                     }));
    EXPECT_NEAR(integrate_conc_nfff::intake(x.chronic, 0, 0, f) / 60, n * 5.0 * kStepHours, 1e-12 * (1 + n));  // near field in use
    // Every chronic day is a use day exactly when some step is in use; the
    // acute day always is.
    EXPECT_EQ(x.chronic.steps_present[kAdult][0], c.steps.empty() ? 0.0 : double(kRun));
    EXPECT_EQ(x.chronic.steps_present[kAdult][1], c.steps.empty() ? double(kRun) : 0.0);
    EXPECT_EQ(x.acute.steps_present[kAdult][0], double(kDay));
  }
}

TEST(Timelines, InputsOutsideTheirLimitsStopWithAClearMessage) {
  struct Case {
    const char* what;
    void (*setup)(Fixture&);
    const char* message;
  } cases[] = {
      {"no pattern",
       [](Fixture& f) { f.cells["chk_SAH"] = "False"; },
       "no activity pattern"},
      {"23 hours", [](Fixture& f) { f.hours_in_tables = 23; }, "has 23 rows, 24 are needed"},
      {"past midnight",
       [](Fixture& f) {
         f.in_use[23] = true;
         f.cells["Duration_Acute"] = "61";
       },
       "runs past the end of the day"},
      {"empty duration", [](Fixture& f) { f.cells["Duration_Acute"] = ""; }, "Duration_Acute"},
      {"zone model", [](Fixture& f) { f.cells["opt_DUV04"] = "3"; }, "is not a zone model"},
  };
  for (const Case& c : cases) {
    Fixture fx;
    c.setup(fx);
    try {
      run(fx);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

TEST(Timelines, PatternChoosesTheColumnOfLocations) {
  // SAH holds the fixture's codes, Part_Time 7 and Full_Time 12 everywhere.
  struct Case {
    const char* sah;
    const char* part;
    const char* full;
    double zone1_steps;  // of the acute day, adult user (environment 3)
    double zone2_steps;
  } cases[] = {
      {"True", "False", "False", double(kDay), 0.0},   // 3: the room of use
      {"False", "True", "False", 0.0, double(kDay)},   // 7: another room of the home
      {"True", "False", "True", 0.0, 0.0},              // 12: away; the last true one wins
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.cells["chk_SAH"] = c.sah;
    fx.cells["chk_Part_Time"] = c.part;
    fx.cells["chk_Full_Time"] = c.full;
    const ProductExposure x = run(fx);
    EXPECT_EQ(x.acute.steps_present[kAdult][0], c.zone1_steps) << c.sah << c.part << c.full;
    EXPECT_EQ(x.acute.steps_present[kAdult][1], c.zone2_steps) << c.sah << c.part << c.full;
  }
}

TEST(Zones, FollowTheEnvironmentOfUse) {
  // Location codes of the first 8 hours (use day and non-use day alike);
  // the other hours away (20, in no zone).
  const std::vector<double> codes = {3, 12, 4, 1, 5, 8, 9, kNaN};
  struct Case {
    const char* env;
    std::vector<int> zone1, zone2;
  } cases[] = {
      {"1", {1, 0, 1, 1, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"4", {0, 0, 1, 0, 0, 0, 0, 0}, {1, 0, 0, 1, 1, 1, 0, 0}},
      {"12", {0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"9", {0, 0, 0, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.cells["Environment_ID"] = c.env;
    fx.use_loc.fill(20);
    fx.non_use_loc.fill(20);
    for (std::size_t h = 0; h < codes.size(); ++h) fx.use_loc[h] = fx.non_use_loc[h] = codes[h];
    const ProductExposure x = run(fx);
    const double z1 = 120.0 * std::count(c.zone1.begin(), c.zone1.end(), 1);
    const double z2 = 120.0 * std::count(c.zone2.begin(), c.zone2.end(), 1);
    SCOPED_TRACE(std::string("env ") + c.env);
    for (std::size_t g : {kAdult, kYouth, kChild}) {
      EXPECT_EQ(x.acute.steps_present[g][0], z1);
      EXPECT_EQ(x.acute.steps_present[g][1], z2);
      EXPECT_EQ(x.chronic.steps_present[g][0], 60 * z1);
      EXPECT_EQ(x.chronic.steps_present[g][1], 60 * z2);
    }
  }
}

TEST(ExposureSeries, PresenceFollowsUseDayLocationsOnlyForUsers) {
  // Environment 3; use day at 3 (zone 1), non-use day at 5 (zone 2). Only
  // the adult uses the product: the others follow the non-use day.
  Fixture fx;
  const ProductExposure x = run(fx);
  for (const ExposureSummary* s : {&x.acute, &x.chronic}) {
    const double all = static_cast<double>(s->steps);
    EXPECT_EQ(s->steps_present[kAdult][0], all);
    EXPECT_EQ(s->steps_present[kAdult][1], 0.0);
    for (std::size_t g : {kYouth, kChild}) {
      EXPECT_EQ(s->steps_present[g][0], 0.0);
      EXPECT_EQ(s->steps_present[g][1], all);
      EXPECT_EQ(s->peak_conc[g][0], 0.0);
      EXPECT_EQ(s->peak_conc[g][1], 0.5);
    }
  }
  // With no in-use hour a chronic day is never a use day; the acute day is.
  fx.in_use.fill(false);
  const ProductExposure none = run(fx);
  EXPECT_EQ(none.chronic.steps_present[kAdult][0], 0.0);
  EXPECT_EQ(none.chronic.steps_present[kAdult][1], double(kRun));
  EXPECT_EQ(none.acute.steps_present[kAdult][0], double(kDay));
}

TEST(ExposureSeries, NearFieldDuringUseOnlyInTheChronicSeriesOfUsers) {
  Fixture fx;
  fx.cells["chk_Use_Child"] = "True";
  const ProductExposure x = run(fx);
  EXPECT_EQ(x.chronic.peak_conc[kAdult][0], 5.0);  // near field during use
  EXPECT_EQ(x.chronic.peak_conc[kChild][0], 5.0);
  EXPECT_EQ(x.chronic.peak_conc[kYouth][0], 0.0);  // non-user: not in zone 1
  EXPECT_EQ(x.acute.peak_conc[kAdult][0], 2.0);    // far field all day
  // Adult zone 1 on each of the 60 days: 30 steps near field, the rest far field.
  EXPECT_DOUBLE_EQ(x.chronic.cati[kAdult][0],
                   step_sum(kRun, [](std::size_t i) {
                     const std::size_t d = i % kDay;
                     return (d >= 960 && d < 990 ? 5.0 : 2.0) * kStepDays;
                   }));
  // The user's own concentration option, and the two-zone model, use the
  // zone concentration throughout.
  fx.cells["opt_User_Conc"] = "True";
  EXPECT_EQ(run(fx).chronic.peak_conc[kAdult][0], 2.0);
  fx.cells["opt_DUV04"] = "1";
  const ProductExposure two = run(fx, false);
  EXPECT_EQ(two.chronic.peak_conc[kAdult][0], 3.0);
  EXPECT_EQ(two.acute.peak_conc[kAdult][0], 3.0);
}

TEST(ExposureSeries, IntakesUseTheDuringRateOnlyInZone1DuringUseForUsers) {
  Fixture fx;
  fx.non_use_loc.fill(3);  // everybody in zone 1 all the time
  const ProductExposure x = run(fx);
  const ExpFac f = factors();
  for (std::size_t k = 0; k < kAgeGroupCount; ++k) {
    SCOPED_TRACE(kAgeGroups[k]);
    const bool user = kUseGroupOfAge[k] == kAdult;
    // The time integrals in and outside the use window, each times its rate.
    auto hours = [&](bool in_window) {
      return step_sum(kDay, [&](std::size_t i) {
        return (i >= 960 && i < 990) == in_window ? 2.0 * kStepHours : 0.0;
      });
    };
    const double want = hours(true) * (user ? f.Inhal_During[k] : f.Inhal_After[k]) +
                        hours(false) * f.Inhal_After[k];
    EXPECT_DOUBLE_EQ(integrate_conc_nfff::intake(x.acute, k, 0, f), want);
    EXPECT_EQ(integrate_conc_nfff::intake(x.acute, k, 1, f), 0.0);
  }
  // An empty inhalation rate (not-a-number intakes) sums to 0.
  ExpFac none = f;
  none.Inhal_After[3] = kNaN;
  none.Inhal_During[3] = kNaN;
  EXPECT_EQ(integrate_conc_nfff::intake(run(fx, true, none).acute, 3, 0, none), 0.0);
}

TEST(ExposureSeries, OneStepAtOneMgPerM3) {
  Fixture fx;
  fx.cells["opt_DUV04"] = "1";
  fx.in_use.fill(false);
  fx.non_use_loc.fill(3);  // in zone 1 on every day
  const Analysis an = test::analysis_of(fx.inputs(), 1, factors());
  NfffRun acute = air_run(kDay, false, true), chronic = air_run(kRun, false, false);
  for (NfffRun* r : {&acute, &chronic}) {
    for (auto& c : r->conc) std::fill(c.begin(), c.end(), 0.0);
    r->conc[0][100] = 1.0;
  }
  const ProductExposure x = integrate_conc_nfff::inh_exp(an, acute, chronic);
  EXPECT_EQ(x.chronic.cati[kAdult][0], 0.00034722222222222224);
  EXPECT_DOUBLE_EQ(integrate_conc_nfff::intake(x.chronic, 0, 0, factors()), 0.5 * kStepHours);
  EXPECT_DOUBLE_EQ(integrate_conc_nfff::intake(x.acute, 0, 0, factors()), 0.5 * kStepHours);
  EXPECT_EQ(x.acute.peak_conc[kAdult][0], 1.0);
  EXPECT_EQ(x.acute.conc_both_zones[kAdult][100], 1.0);
  EXPECT_EQ(x.acute.conc_both_zones[kAdult][101], 0.0);
}

}  // namespace
}  // namespace duv
