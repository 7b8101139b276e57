#include "exposure/compute_frac_time.hpp"

#include <cmath>

namespace duv {
namespace {

// Hours of an activity table whose location (of the analysis' pattern) is
// the place of use: any place of the residence (codes up to 8) when the
// place of use is one of them, else that place only.
double hours_at_use(const Table& t, double env, const std::string& pattern) {
  std::vector<std::size_t> rows(t.rows());
  for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = r;
  const std::vector<double> loc = numbers_at(t, pattern, rows);
  double count = 0;
  for (double l : loc) {
    if (env <= 8 ? l <= 8 : l == env) count += 1;  // NaN satisfies neither
  }
  return count;
}

template <class N>
FracTimesOf<N> compute(const Analysis& an, Trace* t) {
  const ParamRow a = an.row();
  const double env = a.num("Environment_ID");
  const std::string pattern = activity_pattern(a);
  std::string note_non_use, note_use;  // what an explanation says of the counts
  if constexpr (!std::is_same_v<N, double>) {
    const std::string where =
        env <= 8 ? "at home (location 1 to 8)"
                 : "at location " + std::to_string(static_cast<long long>(env));
    note_non_use = "hours " + where + " of a day without use (" + pattern +
                   ", tbl_Analysis_Activity)";
    note_use = "hours " + where + " of a day of use (" + pattern +
               ", tbl_Analysis_Activity_InUse)";
  }
  const N non_use_hours = trace_input<N>(t, "hours_non_use", "h",
                                         hours_at_use(an.activity, env, pattern), note_non_use);
  const N use_hours = trace_input<N>(t, "hours_use", "h",
                                     hours_at_use(an.activity_in_use, env, pattern), note_use);
  const N non_use = trace_step<N>(t, "FracTime_non_use", "", non_use_hours / 24);
  const N use = trace_step<N>(t, "FracTimeAc", "", use_hours / 24);
  // Every day of the year counts as a day of use.
  const N use_days_cr = 365;
  FracTimesOf<N> f{trace_step<N>(t, "FracTimeCr", "",
                                 (use_days_cr * use + (N(365) - use_days_cr) * non_use) / 365),
                   use};
  return f;
}

}  // namespace

FracTimes frac_times(const Analysis& an) { return compute<double>(an, nullptr); }

FracTimesOf<Traced> frac_times(const Analysis& an, Trace& trace) {
  return compute<Traced>(an, &trace);
}

}  // namespace duv
