/*
 * Turns the analysis's hourly activity tables into location timelines and a half-minute in-use
 * mask, then makes one pass over each zone-model run, splitting every step's concentration by use
 * group and zone and summing peaks, time integrals, presence counts and concentration-hours inside
 * and outside the use windows. timelines() reads and checks the row, and throws before any run is
 * touched; summarise() does the pass; intake_of() multiplies the summed integrals by inhalation
 * rates. check_timelines() runs the same checks without summarising anything.
 */
#include "exposure/integrate_conc_nfff.hpp"

#include <cmath>
#include <limits>

#include "exposure/compute_frac_time.hpp"
#include "core/number_text.hpp"

namespace duv::integrate_conc_nfff {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// One step is half a minute: 120 per hour, 2880 per day and 172800 over the 60-day chronic run;
// the two step lengths below are the same half minute in days and in hours.
constexpr std::size_t kStepsPerHour = 120;   // half-minute steps
constexpr std::size_t kStepsPerDay = 2880;   // one day
constexpr std::size_t kDays = 60;            // chronic run
constexpr std::size_t kTimelineSteps = kStepsPerDay * kDays;
// The acute run keeps 2881 rows (steps 0 to 2880), so that its last row, at minute 1440, closes
// the first day.
constexpr std::size_t kAcuteRows = kStepsPerDay + 1;  // the first day's rows, 0.0 to 1440.0
constexpr double kStepDays = 0.00034722222222222224;  // 0.5 / 1440
constexpr double kStepHours = 0.008333333333333333;   // 0.5 / 60

// The hourly rows of one activity table of the root: exactly 24 of them.
void check_day_rows(const Table& t, std::int64_t root_a_id) {
  // The hourly timelines are indexed 0 to 23 with no bounds check, so any other row count is
  // refused here.
  if (t.rows() != 24)
    throw Error(t.name() + ": analysis " + std::to_string(root_a_id) + " has " +
                std::to_string(t.rows()) +
                " rows, 24 are needed (one per hour of the day, in order)");
}

std::vector<std::size_t> all_rows(const Table& t) {
  std::vector<std::size_t> rows(t.rows());
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = r;
  return rows;
}

// Per-step in-use flags of one day: a window of n steps from the start of
// every run of in-use hours. An empty hour list gives no window.
BoolVec use_windows(const BoolVec& in_use_hour, double duration_acute, const RowRef& analysis,
                    const Table& use_table) {
  if (std::isnan(duration_acute))
    throw Error(analysis.where("Duration_Acute") +
                ": empty cell, the length of one use event in minutes is needed");
  BoolVec day(kStepsPerDay, 0);
  // Duration_Acute in minutes becomes whole half-minute steps: 15 minutes gives 30 steps, and 0.4
  // minutes gives 0 steps, so no window is marked.
  const double n = std::trunc(duration_acute * 2);
  if (!(n > 0)) return day;  // window of zero steps marks nothing
  for (std::size_t h = 0; h < in_use_hour.size(); ++h) {
    // Only the first hour of each run of in-use hours opens a window: hours 8, 9 and 10 in use
    // give a single window from step 960.
    if (!in_use_hour[h] || (h > 0 && in_use_hour[h - 1])) continue;
    const std::size_t s = h * kStepsPerHour;
    // A window must end by step 2880: from hour 23 (step 2760), 60 minutes fits exactly, while 61
    // minutes needs 122 steps and throws.
    if (static_cast<double>(s) + n > static_cast<double>(kStepsPerDay))
      throw Error(analysis.where("Duration_Acute") + ": a use event of " +
                  number_text(duration_acute) + " minutes starting at minute " +
                  std::to_string(h * 60) + " (" + use_table.name() + " line " +
                  std::to_string(use_table.line_of(h)) + ") runs past the end of the day");
    const std::size_t len = static_cast<std::size_t>(n);
    for (std::size_t k = s; k < s + len; ++k) day[k] = 1;
  }
  return day;
}

// The day's timelines of the chosen pattern and what follows from the
// analysis row for every step.
struct Timelines {
  std::vector<double> use_loc;      // 24 hourly location codes, use day
  std::vector<double> non_use_loc;  // 24 hourly location codes, non-use day
  BoolVec in_use;                   // 2880 steps
  double environment = kNaN;        // Environment_ID
  std::array<bool, kUseGroupCount> user{};
  double opt = kNaN;                // 1: two zones; 2: near field and far field
  bool user_conc = false;           // opt_User_Conc (read only where it matters)
};

// With Environment_ID 1, every home location (code below 9) is zone 1 and nothing is zone 2. With
// a home room from 2 to 8, the other home rooms are zone 2. From 9 up, only that exact location
// counts.
bool in_zone1(double e, double l) { return e == 1 ? l < 9 : l == e; }
bool in_zone2(double e, double l) { return e > 1 && e < 9 && l < 9 && l != e; }

void check_model(const RowRef& a, double opt) {
  if (opt != 1 && opt != 2)
    throw Error(a.where("opt_DUV04") + ": '" + number_text(opt) +
                "' is not a zone model (1 two zones, 2 near field and far field)");
}

std::size_t column_index(const NfffRun& run, std::string_view name) {
  const auto& cols = nfff_columns(run);
  for (std::size_t i = 0; i < cols.size(); ++i)
    if (cols[i] == name) return i;
  throw Error("product exposure: the zone model's " + run.acute_chronic + " run has no '" +
              std::string(name) + "' (the zone model of opt_DUV04 and of the run differ)");
}

// One pass over the first `rows` steps of a run.
ExposureSummary summarise(const NfffRun& run, std::size_t rows, const Timelines& tl,
                          bool chronic) {
  const bool every_day_is_use_day = !chronic;
  const double e = tl.environment;
  // The near-field column stands in for zone 1 only in the chronic run of the near-field/far-field
  // model (opt 2) when opt_User_Conc is off.
  const bool near_field_rule = chronic && tl.opt == 2 && !tl.user_conc;
  // For opt 2, the far-field column plays zone 1. The zone 2 column is looked up for both models,
  // and column_index throws if the run lacks it.
  const std::vector<double>& ct1 =
      run.conc[column_index(run, tl.opt == 1 ? "Zone1_Air_Phase_Conc_mg_m3"
                                             : "FF_Air_Phase_Conc_mg_m3")];
  const std::vector<double>& ct2 = run.conc[column_index(run, "Zone2_Air_Phase_Conc_mg_m3")];
  const std::vector<double>* nf =
      near_field_rule ? &run.conc[column_index(run, "NF_Air_Phase_Conc_mg_m3")] : nullptr;

  // Days holding a step in use (every day of the acute series is one).
  // Step i is at minute i / 2, in hour i / 120 and day i / 2880.
  const std::size_t days = rows / kStepsPerDay + 1;
  // The mask repeats daily, so every chronic day on the timeline becomes a use day once any step
  // is in use. The extra last element (rows 172801 gives 61 days) covers the step past the
  // timeline and stays a non-use day.
  BoolVec use_day(days, every_day_is_use_day ? 1 : 0);
  if (!every_day_is_use_day)
    for (std::size_t i = 0; i < rows && i < kTimelineSteps; ++i)
      if (tl.in_use[i % kStepsPerDay]) use_day[i / kStepsPerDay] = 1;

  ExposureSummary s;
  s.steps = rows;
  s.user = tl.user;
  for (auto& g : s.peak_conc) g = {kNaN, kNaN};
  // Filled row by row below: a column made at its full size first would be
  // cleared for nothing (megabytes per run).
  for (auto& v : s.conc_both_zones) v.reserve(rows);
  std::array<std::array<std::int64_t, 2>, kUseGroupCount> present_count{};
  // Zones of each hour of both kinds of day.
  std::array<std::array<std::int64_t, 2>, 24> zone_use{}, zone_non_use{};
  for (std::size_t h = 0; h < 24; ++h) {
    zone_use[h] = {in_zone1(e, tl.use_loc[h]) ? 1 : 0, in_zone2(e, tl.use_loc[h]) ? 1 : 0};
    zone_non_use[h] = {in_zone1(e, tl.non_use_loc[h]) ? 1 : 0,
                       in_zone2(e, tl.non_use_loc[h]) ? 1 : 0};
  }
  // Steps past the 60-day timeline count as present in no zone.
  const std::array<std::int64_t, 2> nowhere = {0, 0};  // steps past the timeline

  for (std::size_t i = 0; i < rows; ++i) {
    const bool on_timeline = i < kTimelineSteps;
    const std::size_t in_day = i % kStepsPerDay;
    const std::size_t hour = in_day / kStepsPerHour;
    const bool in_use = on_timeline && tl.in_use[in_day] != 0;
    const bool use_day_i = use_day[i / kStepsPerDay] != 0;
    const std::array<std::int64_t, 2>& z_use = on_timeline ? zone_use[hour] : nowhere;
    const std::array<std::int64_t, 2>& z_non = on_timeline ? zone_non_use[hour] : nowhere;
    const double c1 = nfff_substitute(ct1[i]), c2 = nfff_substitute(ct2[i]);

    std::array<std::array<double, 2>, kUseGroupCount> epc;
    for (std::size_t g = 0; g < kUseGroupCount; ++g) {
      // A user on a use day follows the use-day locations; a non-user, or any group on a non-use
      // day, follows the non-use locations.
      const std::array<std::int64_t, 2>& present = tl.user[g] && use_day_i ? z_use : z_non;
      for (std::size_t z = 0; z < 2; ++z) {
        double cz = z == 0 ? c1 : c2;
        // The near-field concentration replaces zone 1 only for users, on in-use steps, while they
        // are in zone 1.
        if (z == 0 && nf && tl.user[g] && in_use && present[0] == 1)
          cz = nfff_substitute((*nf)[i]);
        // Presence is 0 or 1, so an absent step adds 0, unless the concentration is not a number.
        const double v = cz * static_cast<double>(present[z]);
        epc[g][z] = v;
        present_count[g][z] += present[z];
        double& peak = s.peak_conc[g][z];
        // Values that are not a number are skipped, so a zone that never has a number keeps a peak
        // that is not a number.
        if (!std::isnan(v) && (std::isnan(peak) || v > peak)) peak = v;
        // A step at 2 mg/m³ adds 2 × 0.000347 ≈ 0.000694 mg/m³·day.
        const double cati = v * kStepDays;
        if (!std::isnan(cati)) s.cati[g][z] += cati;
        const double hours = v * kStepHours;
        if (!std::isnan(hours)) (in_use ? s.conc_hours_in_use : s.conc_hours_outside)[g][z] += hours;
      }
      // The both-zone sum is stored unfiltered, so a value that is not a number in either zone
      // carries into it.
      s.conc_both_zones[g].push_back(epc[g][0] + epc[g][1]);
    }
  }
  for (std::size_t g = 0; g < kUseGroupCount; ++g)
    for (std::size_t z = 0; z < 2; ++z)
      s.steps_present[g][z] = static_cast<double>(present_count[g][z]);
  return s;
}

Timelines timelines(const Analysis& an) {
  const ParamRow a = an.row();
  const std::string pattern = activity_pattern(a);
  const Table& non_use = an.activity;
  const Table& use = an.activity_in_use;
  check_day_rows(non_use, an.root_a_id);
  check_day_rows(use, an.root_a_id);

  Timelines tl;
  // Both tables were just checked to have 24 rows, so one index list serves both.
  const std::vector<std::size_t> rows = all_rows(non_use);
  tl.non_use_loc = numbers_at(non_use, pattern, rows);
  tl.use_loc = numbers_at(use, pattern, rows);
  tl.in_use = use_day_steps(an);
  tl.environment = a.num("Environment_ID");
  tl.user = {a.flag("chk_Use_Adult"), a.flag("chk_Use_Youth"), a.flag("chk_Use_Child")};
  tl.opt = a.num("opt_DUV04");
  check_model(a, tl.opt);
  // opt_User_Conc is read only for opt 2, so it cannot affect the two-zone model.
  if (tl.opt == 2) tl.user_conc = a.flag("opt_User_Conc");
  return tl;
}

}  // namespace

void check_timelines(const Analysis& an) { timelines(an); }

ProductExposure inh_exp(const Analysis& an, const NfffRun& acute, const NfffRun& chronic) {
  const Timelines tl = timelines(an);
  ProductExposure out;
  // A shorter acute run is summarised over all of its rows.
  out.acute = summarise(acute, std::min(acute.rows(), kAcuteRows), tl, false);
  out.chronic = summarise(chronic, chronic.rows(), tl, true);
  return out;
}

namespace {

template <class N>
N intake_of(const ExposureSummary& s, std::size_t k, std::size_t z, const ExpFac& f, Trace* t,
            bool acute) {
  static constexpr std::array<std::array<std::string_view, 2>, 2> kIn = {{
      {"I_in_cr(zone 1)", "I_in_cr(zone 2)"}, {"I_in_ac(zone 1)", "I_in_ac(zone 2)"}}};
  static constexpr std::array<std::array<std::string_view, 2>, 2> kOut = {{
      {"I_out_cr(zone 1)", "I_out_cr(zone 2)"}, {"I_out_ac(zone 1)", "I_out_ac(zone 2)"}}};
  const std::size_t g = kUseGroupOfAge[k];
  // Only a user's zone-1 integral takes the rate during use. For everyone else, both terms use
  // Inhal_After.
  const bool user_rate = s.user[g] && z == 0;
  const N during = user_rate
                       ? trace_input<N>(t, "Inhal_During", "m³/h", f.Inhal_During[k], {}, true)
                       : trace_input<N>(t, "Inhal_After", "m³/h", f.Inhal_After[k], {}, true);
  const N after = trace_input<N>(t, "Inhal_After", "m³/h", f.Inhal_After[k], {}, true);
  const N in = trace_input<N>(t, kIn[acute][z], "mg·h/m³", s.conc_hours_in_use[g][z],
                              "exposure-point concentration × hours, in the use windows");
  const N out = trace_input<N>(t, kOut[acute][z], "mg·h/m³", s.conc_hours_outside[g][z],
                               "exposure-point concentration × hours, outside the use windows");
  const N in_use = in * during;
  const N outside = out * after;
  // A term that is not a number becomes 0 rather than spoiling the sum: 0.5 mg·h/m³ × 1.2 m³/h
  // plus 2 × 0.6 gives 1.8 mg.
  return (std::isnan(value_of(in_use)) ? N(0.0) : in_use) +
         (std::isnan(value_of(outside)) ? N(0.0) : outside);
}

}  // namespace

double intake(const ExposureSummary& s, std::size_t k, std::size_t z, const ExpFac& f) {
  // `acute` only names the traced integrals, so the untraced path can pass false for either
  // series.
  return intake_of<double>(s, k, z, f, nullptr, false);
}

Traced intake(const ExposureSummary& s, std::size_t k, std::size_t z, const ExpFac& f,
              Trace& trace, bool acute) {
  return intake_of<Traced>(s, k, z, f, &trace, acute);
}

BoolVec use_day_steps(const Analysis& an) {
  const ParamRow a = an.row();
  const Table& use = an.activity_in_use;
  check_day_rows(use, an.root_a_id);
  // Each hour's InUse flag feeds use_windows, which gives the same mask that summarise() repeats
  // for every day.
  return use_windows(flags_at(use, "InUse", all_rows(use)), a.num("Duration_Acute"), a, use);
}

}  // namespace duv::integrate_conc_nfff
