#include "exposure/integrate_conc_nfff.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "exposure/compute_frac_time.hpp"
#include "support/number_text.hpp"
#include "support/records.hpp"

namespace duv::integrate_conc_nfff {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kStepsPerHour = 120;   // half-minute steps
constexpr std::size_t kStepsPerDay = 2880;   // one day
constexpr std::size_t kDays = 60;            // chronic run
constexpr std::size_t kTimelineSteps = kStepsPerDay * kDays;
constexpr double kStepDays = 0.00034722222222222224;  // 0.5 / 1440
constexpr double kStepHours = 0.008333333333333333;   // 0.5 / 60

const std::array<std::string, 3> kGroups = {"Adult", "Youth", "Child"};

// The hourly rows of one activity table for the root: exactly 24 of them.
std::vector<std::size_t> day_rows(const Table& t, std::int64_t root_a_id) {
  std::vector<std::size_t> rows = activity_rows(t, root_a_id);
  if (rows.size() != 24)
    throw Error(t.name() + ": analysis " + std::to_string(root_a_id) + " has " +
                std::to_string(rows.size()) +
                " rows, 24 are needed (one per hour of the day, in order)");
  return rows;
}

// Per-step in-use flags of one day: a window of n steps from the start of
// every run of in-use hours. An empty hour list gives no window.
BoolVec use_windows(const BoolVec& in_use_hour, double duration_acute, const RowRef& analysis,
                    const Table& use_table, const std::vector<std::size_t>& use_rows) {
  if (std::isnan(duration_acute))
    throw Error(analysis.where("Duration_Acute") +
                ": empty cell, the length of one use event in minutes is needed");
  BoolVec day(kStepsPerDay, 0);
  const double n = std::trunc(duration_acute * 2);
  if (!(n > 0)) return day;  // window of zero steps marks nothing
  for (std::size_t h = 0; h < in_use_hour.size(); ++h) {
    if (!in_use_hour[h] || (h > 0 && in_use_hour[h - 1])) continue;
    const std::size_t s = h * kStepsPerHour;
    if (static_cast<double>(s) + n > static_cast<double>(kStepsPerDay))
      throw Error(analysis.where("Duration_Acute") + ": a use event of " +
                  number_text(duration_acute) + " minutes starting at minute " + std::to_string(h * 60) +
                  " (" + use_table.name() + " line " +
                  std::to_string(use_table.line_of(use_rows[h])) +
                  ") runs past the end of the day");
    const std::size_t len = static_cast<std::size_t>(n);
    for (std::size_t k = s; k < s + len; ++k) day[k] = 1;
  }
  return day;
}

// Step of the timeline whose Time_min equals t, or npos: the left join of
// the air table on Time_min, as index arithmetic (keys are i / 2).
std::size_t timeline_step(double t) {
  const double k = t * 2;
  if (!(k >= 0) || k >= static_cast<double>(kTimelineSteps) || k != std::floor(k)) return npos;
  return static_cast<std::size_t>(k);
}

struct DayTimelines {
  std::vector<double> use_loc;      // 24 hourly codes, use day
  std::vector<double> non_use_loc;  // 24 hourly codes, non-use day
  BoolVec in_use;                   // 2880 steps
};

void add_timeline_columns(Table& t, const DayTimelines& d, const std::string& pattern,
                          bool every_day_is_use_day) {
  const std::vector<double>& time = t.dbl("Time_min");
  const std::size_t rows = t.rows();
  std::vector<double> use_loc(rows), non_use_loc(rows), hour(rows), day(rows);
  BoolVec in_use(rows), use_day(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t step = timeline_step(time[i]);
    if (step == npos) {
      use_loc[i] = non_use_loc[i] = kNaN;
      in_use[i] = 0;
    } else {
      const std::size_t in_day = step % kStepsPerDay;
      use_loc[i] = d.use_loc[in_day / kStepsPerHour];
      non_use_loc[i] = d.non_use_loc[in_day / kStepsPerHour];
      in_use[i] = d.in_use[in_day];
    }
    hour[i] = std::floor(time[i] / 60);
    day[i] = std::floor(hour[i] / 24);
  }
  if (every_day_is_use_day) {
    std::fill(use_day.begin(), use_day.end(), 1);
  } else {
    std::unordered_set<double> days;
    for (std::size_t i = 0; i < rows; ++i)
      if (in_use[i]) days.insert(day[i]);
    for (std::size_t i = 0; i < rows; ++i) use_day[i] = days.count(day[i]) ? 1 : 0;
  }
  t.add_double(pattern + "_UseDay", std::move(use_loc));
  t.add_bool("InUse", std::move(in_use));
  t.add_double(pattern + "_NonUseDay", std::move(non_use_loc));
  t.add_double("Hour", std::move(hour));
  t.add_double("Day", std::move(day));
  t.add_bool("UseDay", std::move(use_day));
}

// The location codes of the pattern at every step of the table, for both
// kinds of day, found from the column names the timeline step gave them.
std::string location_column(const Table& t, const std::string& pattern, bool use_day) {
  std::string col = pattern + (use_day ? "_UseDay" : "_NonUseDay");
  if (!t.has(col)) throw Error(t.name() + ": missing column '" + col + "'");
  return col;
}

template <class Rule>
void add_zone(Table& t, const std::string& pattern, const std::string& zone, Rule rule) {
  for (bool use_day : {true, false}) {
    const std::vector<double>& loc = t.dbl(location_column(t, pattern, use_day));
    std::vector<std::int64_t> flag(t.rows(), 0);
    for (std::size_t i = 0; i < flag.size(); ++i) flag[i] = rule(loc[i]) ? 1 : 0;
    t.add_int(zone + (use_day ? "_UseDay" : "_NonUseDay"), std::move(flag));
  }
}

void check_model(const RowRef& a, double opt) {
  if (opt != 1 && opt != 2)
    throw Error(a.where("opt_DUV04") + ": '" + number_text(opt) +
                "' is not a zone model (1 two zones, 2 near field and far field)");
}

void exp_concs_table(Table& t, const RowRef& a, bool chronic) {
  const std::array<bool, 3> user = {a.flag("chk_Use_Adult"), a.flag("chk_Use_Youth"),
                                    a.flag("chk_Use_Child")};
  const double opt = a.num("opt_DUV04");
  check_model(a, opt);
  const bool near_field_rule = chronic && opt == 2 && !a.flag("opt_User_Conc");
  const std::size_t rows = t.rows();

  // Presence: non-use-day zone flags, use-day flags on use days for users.
  for (int z = 1; z <= 2; ++z) {
    const std::string zs = std::to_string(z);
    for (std::size_t g = 0; g < 3; ++g) {
      std::vector<std::int64_t> present = t.i64("Zone" + zs + "_NonUseDay");
      if (user[g]) {
        const std::vector<std::int64_t>& on_use = t.i64("Zone" + zs + "_UseDay");
        const BoolVec& use_day = t.boolean("UseDay");
        for (std::size_t i = 0; i < rows; ++i)
          if (use_day[i]) present[i] = on_use[i];
      }
      t.add_int(kGroups[g] + "_Present_Zone" + zs, std::move(present));
    }
  }

  // Zone concentrations.
  t.add_double("Ct_Zone1",
               t.dbl(opt == 1 ? "Zone1_Air_Phase_Conc_mg_m3" : "FF_Air_Phase_Conc_mg_m3"));
  for (std::size_t g = 0; g < 3; ++g) {
    std::vector<double> cz = t.dbl("Ct_Zone1");
    if (near_field_rule && user[g]) {
      const std::vector<double>& nf = t.dbl("NF_Air_Phase_Conc_mg_m3");
      const BoolVec& in_use = t.boolean("InUse");
      const std::vector<std::int64_t>& present = t.i64(kGroups[g] + "_Present_Zone1");
      for (std::size_t i = 0; i < rows; ++i)
        if (in_use[i] && present[i] == 1) cz[i] = nf[i];
    }
    t.add_double("CZone1_" + kGroups[g], std::move(cz));
  }
  t.add_double("Ct_Zone2", t.dbl("Zone2_Air_Phase_Conc_mg_m3"));
  for (std::size_t g = 0; g < 3; ++g) t.add_double("CZone2_" + kGroups[g], t.dbl("Ct_Zone2"));

  // Exposure-point concentrations, then (chronic) their time integrals.
  for (int z = 1; z <= 2; ++z) {
    const std::string zs = std::to_string(z);
    for (std::size_t g = 0; g < 3; ++g) {
      const std::vector<double>& cz = t.dbl("CZone" + zs + "_" + kGroups[g]);
      const std::vector<std::int64_t>& present = t.i64(kGroups[g] + "_Present_Zone" + zs);
      std::vector<double> epc(rows);
      for (std::size_t i = 0; i < rows; ++i) epc[i] = cz[i] * static_cast<double>(present[i]);
      t.add_double("ExpPointConc_" + kGroups[g] + "_Zone" + zs, std::move(epc));
    }
    if (!chronic) continue;
    for (std::size_t g = 0; g < 3; ++g) {
      std::vector<double> cati = t.dbl("ExpPointConc_" + kGroups[g] + "_Zone" + zs);
      for (double& v : cati) v = v * kStepDays;
      t.add_double("Cati_" + kGroups[g] + "_Zone" + zs + "_delt", std::move(cati));
    }
  }
}

void est_intake_table(Table& t, const RowRef& a, const ExpFac& f) {
  const std::array<bool, 3> user = {a.flag("chk_Use_Adult"), a.flag("chk_Use_Youth"),
                                    a.flag("chk_Use_Child")};
  const BoolVec in_use = t.boolean("InUse");  // a copy: adding columns moves them
  for (int z = 1; z <= 2; ++z) {
    const std::string zs = std::to_string(z);
    for (std::size_t k = 0; k < kAgeGroupCount; ++k) {
      const std::size_t g = kUseGroupOfAge[k];
      const std::vector<double>& epc = t.dbl("ExpPointConc_" + kGroups[g] + "_Zone" + zs);
      std::vector<double> intake(epc.size());
      const double after = f.Inhal_After[k], during = f.Inhal_During[k];
      const bool during_applies = z == 1 && user[g];
      for (std::size_t i = 0; i < epc.size(); ++i)
        intake[i] = epc[i] * kStepHours * (during_applies && in_use[i] ? during : after);
      t.add_double("Intake_" + std::string(kAgeGroups[k]) + "_Zone" + zs, std::move(intake));
    }
  }
}

}  // namespace

ExposureSeries add_activity_data(const Inputs& inputs, std::int64_t root_a_id, double a_id,
                                 const ProductAirConc& air_conc,
                                 const std::string& activity_pattern) {
  const RowRef a = analysis_row(inputs, a_id);
  const Table& non_use = inputs.tbl_Analysis_Activity;
  const Table& use = inputs.tbl_Analysis_Activity_InUse;
  const std::vector<std::size_t> non_use_rows = day_rows(non_use, root_a_id);
  const std::vector<std::size_t> use_rows = day_rows(use, root_a_id);

  DayTimelines d;
  d.non_use_loc = numbers_at(non_use, activity_pattern, non_use_rows);
  d.use_loc = numbers_at(use, activity_pattern, use_rows);
  d.in_use = use_windows(flags_at(use, "InUse", use_rows), a.num("Duration_Acute"), a, use,
                         use_rows);

  ExposureSeries s;
  s.conc_acute = std::make_shared<Table>(air_conc.air_acute.Day1_Conc);
  s.conc_acute->set_name("conc_acute");
  s.conc_chronic = std::make_shared<Table>(air_conc.air_chronic.All_Conc);
  s.conc_chronic->set_name("conc_chronic");
  add_timeline_columns(*s.conc_acute, d, activity_pattern, true);
  add_timeline_columns(*s.conc_chronic, d, activity_pattern, false);
  return s;
}

void getZone1(const Inputs& inputs, std::int64_t, double a_id, ExposureSeries& s,
              const std::string& activity_pattern) {
  const double e = analysis_row(inputs, a_id).num("Environment_ID");
  auto rule = [e](double l) { return e == 1 ? l < 9 : l == e; };
  add_zone(*s.conc_acute, activity_pattern, "Zone1", rule);
  add_zone(*s.conc_chronic, activity_pattern, "Zone1", rule);
}

void getZone2(const Inputs& inputs, std::int64_t, double a_id, ExposureSeries& s,
              const std::string& activity_pattern) {
  const double e = analysis_row(inputs, a_id).num("Environment_ID");
  const bool has_zone2 = e > 1 && e < 9;
  auto rule = [e, has_zone2](double l) { return has_zone2 && l < 9 && l != e; };
  add_zone(*s.conc_acute, activity_pattern, "Zone2", rule);
  add_zone(*s.conc_chronic, activity_pattern, "Zone2", rule);
}

void exp_concs(const Inputs& inputs, std::int64_t, double a_id, ExposureSeries& s) {
  const RowRef a = analysis_row(inputs, a_id);
  exp_concs_table(*s.conc_acute, a, false);
  exp_concs_table(*s.conc_chronic, a, true);
}

void est_intake(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t, double a_id,
                ExposureSeries& s) {
  const RowRef a = analysis_row(inputs, a_id);
  est_intake_table(*s.conc_acute, a, exp_fac);
  est_intake_table(*s.conc_chronic, a, exp_fac);
}

ExposureSeries inh_exp(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id,
                       double a_id, const ProductAirConc& air_conc) {
  const std::string pattern = activity_pattern(analysis_row(inputs, a_id));
  ExposureSeries s = add_activity_data(inputs, root_a_id, a_id, air_conc, pattern);
  getZone1(inputs, root_a_id, a_id, s, pattern);
  getZone2(inputs, root_a_id, a_id, s, pattern);
  exp_concs(inputs, root_a_id, a_id, s);
  est_intake(inputs, exp_fac, root_a_id, a_id, s);
  return s;
}

}  // namespace duv::integrate_conc_nfff
