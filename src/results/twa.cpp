#include "results/twa.hpp"

#include <algorithm>
#include <array>

#include "exposure/compute_frac_time.hpp"

namespace duv {
namespace {

constexpr std::array<int, 4> kHours = {1, 3, 8, 24};
constexpr std::size_t kRowsPerHourProduct = 120;  // half-minute steps

bool has_model(const std::vector<std::string>& models, std::string_view key) {
  return std::find(models.begin(), models.end(), key) != models.end();
}

ResultTable empty_twa(const std::string& unit) {
  ResultTable t;
  for (int h : kHours) t.row_labels.push_back(std::to_string(h) + "_hour_" + unit);
  return t;
}

const Table& series(const std::shared_ptr<Table>& p, const char* model, const char* what) {
  if (!p) throw Error(std::string("results: the ") + model + " record holds no " + what);
  return *p;
}

// Adds the use-group sums and their rolling means to one exposure series
// and returns the table of peak averages.
ResultTable product_case(Table& s) {
  ResultTable out = empty_twa("mg_m3");
  for (std::string_view g : kUseGroups) {
    const std::string base = "ExpPointConc_" + std::string(g);
    const std::vector<double>& z1 = s.dbl(base + "_Zone1");
    const std::vector<double>& z2 = s.dbl(base + "_Zone2");
    std::vector<double> sum(z1.size());
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = z1[i] + z2[i];
    s.add_double(base, std::move(sum));
  }
  for (std::string_view g : kUseGroups) {
    const std::string base = "ExpPointConc_" + std::string(g);
    std::vector<double> peaks;
    for (int h : kHours) {
      std::vector<double> rolling =
          rolling_mean(s.dbl(base), kRowsPerHourProduct * static_cast<std::size_t>(h));
      peaks.push_back(nan_max(rolling));
      s.add_double(base + "_Rolling_Average_" + std::to_string(h) + "_hour", std::move(rolling));
    }
    out.add(std::string(g), std::move(peaks));
  }
  return out;
}

TwaTables product_branch(ResDict& res_dict) {
  Record& r = *res_dict.find("P_INH_1_2");
  series(r.acute_time_series, "P_INH_1_2", "acute time series");
  series(r.chronic_time_series, "P_INH_1_2", "chronic time series");
  TwaTables t;
  t.acute = product_case(*r.acute_time_series);
  t.chronic = product_case(*r.chronic_time_series);
  return t;
}

TwaTables article_branch(const Inputs& inputs, std::int64_t root_a_id, double a_id,
                         ResDict& res_dict) {
  Record& r = *res_dict.find("A_INH1");
  series(r.svoc_conc_ts, "A_INH1", "hourly concentration series");
  Table& s = *r.svoc_conc_ts;
  std::vector<double> peaks;
  for (int h : kHours) {
    std::vector<double> rolling =
        rolling_mean(s.dbl("Total_Air_Phase_SVOC_Conc_ug_m3"), static_cast<std::size_t>(h));
    peaks.push_back(nan_max(rolling));
    s.add_double("SVOC_Conc_Rolling_Average_" + std::to_string(h) + "_hour", std::move(rolling));
  }
  const FracTimes f = frac_times(inputs, root_a_id, a_id);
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

TwaTables twa(const Inputs& inputs, std::int64_t root_a_id, double a_id, ResDict& res_dict,
              const std::vector<std::string>& models) {
  if (has_model(models, "P_INH_1_2") && res_dict.has("P_INH_1_2"))
    return product_branch(res_dict);
  if (has_model(models, "A_INH1") && res_dict.has("A_INH1"))
    return article_branch(inputs, root_a_id, a_id, res_dict);
  throw Error("results: time-weighted averages need a P_INH_1_2 or A_INH1 record");
}

}  // namespace duv
