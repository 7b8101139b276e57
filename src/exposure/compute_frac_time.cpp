#include "exposure/compute_frac_time.hpp"

#include <cmath>

namespace duv {

FracTimes frac_times(const Analysis& an) {
  const ParamRow a = an.row();
  const double env = a.num("Environment_ID");
  const std::string pattern = activity_pattern(a);
  auto hours_at_use = [&](const Table& t) {
    std::vector<std::size_t> rows(t.rows());
    for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = r;
    const std::vector<double> loc = numbers_at(t, pattern, rows);
    double count = 0;
    for (double l : loc) {
      if (env <= 8 ? l <= 8 : l == env) count += 1;  // NaN satisfies neither
    }
    return count / 24;
  };
  const double non_use = hours_at_use(an.activity);
  const double use = hours_at_use(an.activity_in_use);
  const double use_days_cr = 365;
  FracTimes f;
  f.cr = (use_days_cr * use + (365 - use_days_cr) * non_use) / 365;
  f.ac = use;
  return f;
}

}  // namespace duv
