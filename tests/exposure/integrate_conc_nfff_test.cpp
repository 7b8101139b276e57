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

#include "support/csv.hpp"

namespace duv {
namespace {

using integrate_conc_nfff::ExposureSeries;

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

// Air tables with constant concentrations: near field 5, far field 2,
// zone 1 (two-zone model) 3, zone 2 0.5.
Table air_table(std::size_t rows, bool near_field) {
  Table t("air");
  std::vector<double> time(rows);
  for (std::size_t i = 0; i < rows; ++i) time[i] = static_cast<double>(i) / 2;
  t.add_double("Time_min", std::move(time));
  t.add_double("EmRate_mg_min", std::vector<double>(rows, 0.0));
  if (near_field) {
    t.add_double("NF_Air_Phase_Conc_mg_m3", std::vector<double>(rows, 5.0));
    t.add_double("FF_Air_Phase_Conc_mg_m3", std::vector<double>(rows, 2.0));
  } else {
    t.add_double("Zone1_Air_Phase_Conc_mg_m3", std::vector<double>(rows, 3.0));
  }
  t.add_double("Zone2_Air_Phase_Conc_mg_m3", std::vector<double>(rows, 0.5));
  return t;
}

ProductAirConc air(bool near_field) {
  ProductAirConc a;
  a.air_acute.Day1_Conc = air_table(kDay, near_field);
  a.air_acute.All_Conc = a.air_acute.Day1_Conc;
  a.air_chronic.All_Conc = air_table(kRun, near_field);
  return a;
}

ExpFac factors() {
  ExpFac f{};
  f.Inhal_After = {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1};
  f.Inhal_During = {1.5, 1.6, 1.7, 1.8, 1.9, 2.0, 2.1};
  return f;
}

ExposureSeries run(const Fixture& fx, bool near_field = true) {
  return integrate_conc_nfff::inh_exp(fx.inputs(), factors(), 1, 1, air(near_field));
}

std::vector<std::size_t> in_use_steps(const Table& t, std::size_t from, std::size_t to) {
  std::vector<std::size_t> out;
  const BoolVec& u = t.boolean("InUse");
  for (std::size_t i = from; i < to; ++i)
    if (u[i]) out.push_back(i - from);
  return out;
}

std::vector<std::size_t> range(std::vector<std::pair<std::size_t, std::size_t>> spans) {
  std::vector<std::size_t> out;
  for (auto [a, b] : spans)
    for (std::size_t i = a; i < b; ++i) out.push_back(i);
  return out;
}

TEST(UseWindows, StartAtEachRunOfInUseHoursAndLastDurationAcute) {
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
  };
  for (const Case& c : cases) {
    Fixture fx;
    fx.in_use.fill(false);
    for (int h : c.hours) fx.in_use[h] = true;
    fx.cells["Duration_Acute"] = c.duration;
    ExposureSeries s = integrate_conc_nfff::add_activity_data(fx.inputs(), 1, 1, air(true), "SAH");
    SCOPED_TRACE("duration " + c.duration);
    EXPECT_EQ(in_use_steps(*s.conc_acute, 0, kDay), c.steps);
    EXPECT_EQ(in_use_steps(*s.conc_chronic, 0, kDay), c.steps);
    EXPECT_EQ(in_use_steps(*s.conc_chronic, 59 * kDay, kRun), c.steps);
    // Every chronic day is a use day exactly when some step is in use; the
    // acute day always is.
    const BoolVec& ud = s.conc_chronic->boolean("UseDay");
    const std::size_t use_days = std::count(ud.begin(), ud.end(), 1);
    EXPECT_EQ(use_days, c.steps.empty() ? 0 : kRun);
    const BoolVec& ua = s.conc_acute->boolean("UseDay");
    EXPECT_EQ(std::count(ua.begin(), ua.end(), 1), static_cast<long>(kDay));
  }
}

TEST(Timelines, ColumnsHourDayAndTheLocationsOfBothKindsOfDay) {
  Fixture fx;
  fx.use_loc[9] = 12;
  fx.non_use_loc[9] = 4;
  fx.cells["chk_Full_Time"] = "True";  // SAH and Full_Time both true: Full_Time wins
  Inputs in = fx.inputs();
  ExposureSeries s =
      integrate_conc_nfff::add_activity_data(in, 1, 1, air(true), "Full_Time");
  const Table& c = *s.conc_chronic;
  ASSERT_EQ(c.rows(), kRun);
  ASSERT_EQ(s.conc_acute->rows(), kDay);
  const std::vector<std::string> tail = {"Full_Time_UseDay", "InUse", "Full_Time_NonUseDay",
                                         "Hour", "Day", "UseDay"};
  std::vector<std::string> names = c.column_names();
  EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()), tail);
  EXPECT_EQ(c.dbl("Full_Time_UseDay")[100], 12);
  EXPECT_EQ(c.dbl("Hour")[kRun - 1], 1439);
  EXPECT_EQ(c.dbl("Day")[kRun - 1], 59);
  EXPECT_EQ(c.dbl("Day")[kDay - 1], 0);
  EXPECT_EQ(c.dbl("Day")[kDay], 1);
  EXPECT_EQ(s.conc_acute->dbl("Hour")[kDay - 1], 23);
  EXPECT_EQ(s.conc_acute->dbl("Day")[kDay - 1], 0);

  // The SAH columns, with the differing hour 9.
  ExposureSeries sah = integrate_conc_nfff::add_activity_data(in, 1, 1, air(true), "SAH");
  const Table& t = *sah.conc_chronic;
  const std::size_t hour9_day3 = 3 * kDay + 9 * 120 + 7;
  EXPECT_EQ(t.dbl("SAH_UseDay")[hour9_day3], 12);
  EXPECT_EQ(t.dbl("SAH_NonUseDay")[hour9_day3], 4);
  EXPECT_EQ(t.dbl("SAH_UseDay")[hour9_day3 - 120], 3);
  EXPECT_EQ(t.dbl("SAH_NonUseDay")[hour9_day3 - 120], 5);

  // The driver chooses the pattern: last true flag wins.
  ExposureSeries full = run(fx);
  EXPECT_TRUE(full.conc_acute->has("Full_Time_UseDay"));
  EXPECT_FALSE(full.conc_acute->has("SAH_UseDay"));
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
  // A window that ends exactly at midnight is fine.
  Fixture edge;
  edge.in_use.fill(false);
  edge.in_use[23] = true;
  edge.cells["Duration_Acute"] = "60";
  EXPECT_EQ(in_use_steps(*run(edge).conc_acute, 0, kDay), range({{2760, 2880}}));
}

TEST(Zones, FollowTheEnvironmentOfUse) {
  // Location codes by hour (use day and non-use day alike).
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
    for (std::size_t h = 0; h < codes.size(); ++h) fx.use_loc[h] = fx.non_use_loc[h] = codes[h];
    ExposureSeries s = run(fx);
    for (const Table* t : {s.conc_acute.get(), s.conc_chronic.get()}) {
      for (std::size_t h = 0; h < codes.size(); ++h) {
        const std::size_t i = h * 120 + 60;
        SCOPED_TRACE(std::string("env ") + c.env + ", hour " + std::to_string(h));
        EXPECT_EQ(t->i64("Zone1_UseDay")[i], c.zone1[h]);
        EXPECT_EQ(t->i64("Zone1_NonUseDay")[i], c.zone1[h]);
        EXPECT_EQ(t->i64("Zone2_UseDay")[i], c.zone2[h]);
        EXPECT_EQ(t->i64("Zone2_NonUseDay")[i], c.zone2[h]);
      }
    }
  }
}

TEST(ExposureSeries, ColumnsInOrderForBothModels) {
  Fixture fx;
  ExposureSeries nf = run(fx, true);
  EXPECT_EQ(nf.conc_chronic->cols(), 55u);
  EXPECT_EQ(nf.conc_acute->cols(), 49u);
  fx.cells["opt_DUV04"] = "1";
  ExposureSeries tz = run(fx, false);
  EXPECT_EQ(tz.conc_chronic->cols(), 54u);
  EXPECT_EQ(tz.conc_acute->cols(), 48u);

  const std::vector<std::string> n = tz.conc_chronic->column_names();
  const std::vector<std::string> expect_start = {
      "Time_min", "EmRate_mg_min", "Zone1_Air_Phase_Conc_mg_m3", "Zone2_Air_Phase_Conc_mg_m3",
      "SAH_UseDay", "InUse", "SAH_NonUseDay", "Hour", "Day", "UseDay", "Zone1_UseDay",
      "Zone1_NonUseDay", "Zone2_UseDay", "Zone2_NonUseDay", "Adult_Present_Zone1",
      "Youth_Present_Zone1", "Child_Present_Zone1", "Adult_Present_Zone2",
      "Youth_Present_Zone2", "Child_Present_Zone2", "Ct_Zone1", "CZone1_Adult", "CZone1_Youth",
      "CZone1_Child", "Ct_Zone2", "CZone2_Adult", "CZone2_Youth", "CZone2_Child",
      "ExpPointConc_Adult_Zone1", "ExpPointConc_Youth_Zone1", "ExpPointConc_Child_Zone1",
      "Cati_Adult_Zone1_delt", "Cati_Youth_Zone1_delt", "Cati_Child_Zone1_delt",
      "ExpPointConc_Adult_Zone2", "ExpPointConc_Youth_Zone2", "ExpPointConc_Child_Zone2",
      "Cati_Adult_Zone2_delt", "Cati_Youth_Zone2_delt", "Cati_Child_Zone2_delt",
      "Intake_Adult_Zone1"};
  EXPECT_EQ(std::vector<std::string>(n.begin(), n.begin() + expect_start.size()), expect_start);
  EXPECT_EQ(n.back(), "Intake_Infant1_Zone2");
  EXPECT_FALSE(tz.conc_acute->has("Cati_Adult_Zone1_delt"));
  // Two-zone model: zone 1 is the zone-1 column in both tables.
  EXPECT_EQ(tz.conc_chronic->dbl("CZone1_Adult")[961], 3.0);
  EXPECT_EQ(tz.conc_acute->dbl("CZone1_Child")[961], 3.0);
}

TEST(ExposureSeries, PresenceFollowsUseDayLocationsOnlyForUsers) {
  // Only youths use the product. On a use day everyone's use-day location is
  // code 3 (zone 1 at Environment_ID 3); on a non-use day code 5 (zone 2).
  Fixture fx;
  fx.cells["chk_Use_Adult"] = "False";
  fx.cells["chk_Use_Youth"] = "True";
  ExposureSeries s = run(fx);
  for (const Table* t : {s.conc_acute.get(), s.conc_chronic.get()}) {
    const std::size_t i = 2000;
    EXPECT_EQ(t->i64("Youth_Present_Zone1")[i], 1);
    EXPECT_EQ(t->i64("Youth_Present_Zone2")[i], 0);
    EXPECT_EQ(t->i64("Adult_Present_Zone1")[i], 0);
    EXPECT_EQ(t->i64("Adult_Present_Zone2")[i], 1);
    EXPECT_EQ(t->i64("Child_Present_Zone2")[i], 1);
    EXPECT_EQ(t->dbl("ExpPointConc_Adult_Zone1")[i], 0.0);
    EXPECT_EQ(t->dbl("ExpPointConc_Adult_Zone2")[i], 0.5);
  }
  // Without any in-use step no chronic day is a use day: youths follow the
  // non-use-day locations there, but still the use-day ones in the acute day.
  fx.cells["Duration_Acute"] = "0";
  ExposureSeries none = run(fx);
  EXPECT_EQ(none.conc_chronic->i64("Youth_Present_Zone1")[2000], 0);
  EXPECT_EQ(none.conc_chronic->i64("Youth_Present_Zone2")[2000], 1);
  EXPECT_EQ(none.conc_acute->i64("Youth_Present_Zone1")[2000], 1);
}

TEST(ExposureSeries, NearFieldDuringUseOnlyInTheChronicSeriesOfUsers) {
  // Adult uses the product (hour 8, 15 minutes); everyone is in zone 1 on a
  // use day. Steps 960..989 are in use.
  Fixture fx;
  fx.cells["chk_Use_Child"] = "True";
  ExposureSeries s = run(fx);
  const Table& c = *s.conc_chronic;
  const Table& a = *s.conc_acute;
  for (std::size_t day : {0, 31, 59}) {
    const std::size_t use = day * kDay + 970, after = day * kDay + 990;
    EXPECT_EQ(c.dbl("CZone1_Adult")[use], 5.0);
    EXPECT_EQ(c.dbl("ExpPointConc_Adult_Zone1")[use], 5.0);
    EXPECT_EQ(c.dbl("CZone1_Child")[use], 5.0);
    EXPECT_EQ(c.dbl("CZone1_Youth")[use], 2.0);  // non-user: non-use-day location, far field
    EXPECT_EQ(c.dbl("ExpPointConc_Youth_Zone1")[use], 0.0);
    EXPECT_EQ(c.dbl("CZone1_Adult")[after], 2.0);
    EXPECT_EQ(c.dbl("Ct_Zone1")[use], 2.0);
  }
  EXPECT_EQ(a.dbl("CZone1_Adult")[970], 2.0);
  EXPECT_EQ(a.dbl("ExpPointConc_Adult_Zone1")[970], 2.0);

  // User-entered concentrations switch the rule off.
  fx.cells["opt_User_Conc"] = "True";
  ExposureSeries off = run(fx);
  EXPECT_EQ(off.conc_chronic->dbl("CZone1_Adult")[970], 2.0);
}

TEST(ExposureSeries, IntakesUseTheDuringRateOnlyInZone1DuringUseForUsers) {
  // Youth and Child use the product; in use 960..989; use-day location 3 is
  // zone 1 until hour 12, then 5 (zone 2) during a second use window.
  Fixture fx;
  fx.cells["chk_Use_Adult"] = "False";
  fx.cells["chk_Use_Youth"] = "True";
  fx.cells["chk_Use_Child"] = "True";
  fx.in_use[14] = true;
  for (int h = 12; h < 24; ++h) fx.use_loc[h] = 5;
  fx.non_use_loc.fill(3);
  ExposureSeries s = run(fx);
  const ExpFac f = factors();
  const double step_h = 0.008333333333333333;
  for (const Table* t : {s.conc_acute.get(), s.conc_chronic.get()}) {
    const std::size_t use = 970, quiet = 1100, zone2_use = 1690;
    for (std::size_t k = 0; k < kAgeGroupCount; ++k) {
      const std::string ag(kAgeGroups[k]);
      const std::string g(kUseGroups[kUseGroupOfAge[k]]);
      const double z1 = t->dbl("ExpPointConc_" + g + "_Zone1")[use];
      const double rate = k == 0 ? f.Inhal_After[k] : f.Inhal_During[k];
      SCOPED_TRACE(ag);
      EXPECT_EQ(t->dbl("Intake_" + ag + "_Zone1")[use], z1 * step_h * rate);
      EXPECT_EQ(t->dbl("Intake_" + ag + "_Zone1")[quiet], 2.0 * step_h * f.Inhal_After[k]);
      // Users in zone 2 during use breathe at the after-use rate.
      if (k > 0) {
        EXPECT_EQ(t->dbl("Intake_" + ag + "_Zone2")[zone2_use], 0.5 * step_h * f.Inhal_After[k]);
      }
    }
  }
}

TEST(ExposureSeries, OneStepAtOneMgPerM3) {
  // Two-zone model with a zone-1 concentration of 1 in one step only.
  Fixture fx;
  fx.cells["opt_DUV04"] = "1";
  fx.cells["chk_Use_Adult"] = "False";
  fx.non_use_loc.fill(3);  // the adult stays in zone 1
  ProductAirConc a = air(false);
  for (Table* t : {&a.air_acute.Day1_Conc, &a.air_chronic.All_Conc}) {
    std::vector<double>& z1 = t->dbl("Zone1_Air_Phase_Conc_mg_m3");
    std::fill(z1.begin(), z1.end(), 0.0);
    z1[100] = 1.0;
  }
  ExpFac f = factors();
  f.Inhal_After[0] = 1.2;
  ExposureSeries s = integrate_conc_nfff::inh_exp(fx.inputs(), f, 1, 1, a);
  EXPECT_EQ(s.conc_chronic->dbl("Cati_Adult_Zone1_delt")[100], 0.00034722222222222224);
  EXPECT_EQ(s.conc_chronic->dbl("Cati_Adult_Zone1_delt")[101], 0.0);
  EXPECT_DOUBLE_EQ(s.conc_chronic->dbl("Intake_Adult_Zone1")[100], 0.01);
  EXPECT_DOUBLE_EQ(s.conc_acute->dbl("Intake_Adult_Zone1")[100], 0.01);
}

}  // namespace
}  // namespace duv
