#include "results/twa.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "exposure/compute_frac_time.hpp"

namespace duv {
namespace {

constexpr const auto& kHours = kTwaHours;
constexpr std::size_t kRowsPerHourProduct = 120;  // half-minute steps

ResultTable empty_twa(const std::string& unit) {
  ResultTable t;
  for (int h : kHours) t.row_labels.push_back(std::to_string(h) + "_hour_" + unit);
  return t;
}

// nan_max(rolling_mean(v, w)) of each series v and window w, without the
// columns of means: the same compensated running sums, so the same values,
// in one pass where all the sums advance side by side. Series without NaN
// or infinity (all of them in practice) take this loop; others the general
// one.
template <std::size_t G, std::size_t N>
std::array<std::array<double, N>, G> rolling_mean_peaks(
    const std::array<const std::vector<double>*, G>& v, const std::array<std::size_t, N>& w) {
  std::array<std::array<double, N>, G> peak;
  for (auto& p : peak) p.fill(std::numeric_limits<double>::quiet_NaN());
  bool fast = true;
  for (std::size_t g = 0; g < G; ++g) {
    fast = fast && v[g]->size() == v[0]->size();
    for (double x : *v[g]) fast = fast && std::isfinite(x);
  }
  for (std::size_t k = 0; k < N; ++k) fast = fast && w[k] > 0;
  if (!fast) {
    for (std::size_t g = 0; g < G; ++g)
      for (std::size_t k = 0; k < N; ++k) peak[g][k] = nan_max(rolling_mean(*v[g], w[k]));
    return peak;
  }
  // The largest mean is the largest sum over w: division by a positive
  // number is monotonic, so dividing the largest sum once gives the same
  // double as taking the largest of the divided sums. One pass per window,
  // the groups' sums side by side, in three stretches without branches on
  // the position: filling the first window, its end, and sliding.
  const std::size_t n = v[0]->size();
  for (std::size_t k = 0; k < N; ++k) {
    const std::size_t wk = w[k];
    if (n < wk) continue;  // no whole window: not-a-number
    std::array<double, G> sum{}, comp{}, top;
    top.fill(std::numeric_limits<double>::quiet_NaN());
    std::array<const double*, G> x;
    for (std::size_t g = 0; g < G; ++g) x[g] = v[g]->data();
    auto add = [](double& s, double& c, double y0) {
      const double y = y0 - c;
      const double t = s + y;
      c = (t - s) - y;
      s = t;
    };
    auto keep = [](double t, double& top) {
      if (!std::isnan(t) && (std::isnan(top) || t > top)) top = t;
    };
    for (std::size_t i = 0; i + 1 < wk; ++i)
      for (std::size_t g = 0; g < G; ++g) add(sum[g], comp[g], x[g][i]);
    for (std::size_t g = 0; g < G; ++g) {
      add(sum[g], comp[g], x[g][wk - 1]);
      keep(sum[g], top[g]);
    }
    for (std::size_t i = wk; i < n; ++i)
      for (std::size_t g = 0; g < G; ++g) {
        add(sum[g], comp[g], x[g][i]);
        add(sum[g], comp[g], -x[g][i - wk]);
        keep(sum[g], top[g]);
      }
    for (std::size_t g = 0; g < G; ++g) peak[g][k] = top[g] / static_cast<double>(wk);
  }
  return peak;
}

// The table of peak averages of each use group's exposure-point
// concentration over both zones.
ResultTable product_case(const ExposureSummary& s) {
  ResultTable out = empty_twa("mg_m3");
  std::array<std::size_t, kHours.size()> windows;
  for (std::size_t k = 0; k < windows.size(); ++k)
    windows[k] = kRowsPerHourProduct * static_cast<std::size_t>(kHours[k]);
  std::array<const std::vector<double>*, kUseGroupCount> series;
  for (std::size_t g = 0; g < kUseGroupCount; ++g) series[g] = &s.conc_both_zones[g];
  const auto peaks = rolling_mean_peaks(series, windows);
  for (std::size_t g = 0; g < kUseGroupCount; ++g)
    out.add(std::string(kUseGroups[g]), std::vector<double>(peaks[g].begin(), peaks[g].end()));
  return out;
}

TwaTables article_branch(const Analysis& an, const Record& r) {
  if (!r.svoc_conc_ts)
    throw Error("results: the A_INH1 record holds no hourly concentration series");
  const Table& s = *r.svoc_conc_ts;
  std::vector<double> peaks;
  for (int h : kHours)
    peaks.push_back(nan_max(
        rolling_mean(s.dbl("Total_Air_Phase_SVOC_Conc_ug_m3"), static_cast<std::size_t>(h))));
  const FracTimes f = frac_times(an);
  TwaTables t;
  t.acute = empty_twa("ug_m3");
  t.chronic = empty_twa("ug_m3");
  std::vector<double> ac, cr;
  for (double p : peaks) {
    ac.push_back(p * f.ac);
    cr.push_back(p * f.cr);
  }
  for (std::string_view g : kUseGroups) {
    t.acute.add(std::string(g), ac);
    t.chronic.add(std::string(g), cr);
  }
  return t;
}

}  // namespace

TwaTables twa(const Analysis& an, const ResDict& res_dict, const ProductExposure* exposure) {
  if (res_dict.has("P_INH_1_2")) {
    if (!exposure) throw Error("results: time-weighted averages need the product exposure");
    return TwaTables{product_case(exposure->acute), product_case(exposure->chronic)};
  }
  if (const Record* r = res_dict.find("A_INH1")) return article_branch(an, *r);
  throw Error("results: time-weighted averages need a P_INH_1_2 or A_INH1 record");
}

}  // namespace duv
