#include "results/twa.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "exposure/compute_frac_time.hpp"
#include "analysis_fixture.hpp"
#include "formats/csv.hpp"

namespace duv {
namespace {

constexpr std::size_t kDay = 2880;
constexpr std::size_t kRun = 172800;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Product exposure of `rows` steps whose exposure-point concentrations are
// `f(group, zone, row)`: the summary keeps each group's sum over both zones.
template <class F>
ExposureSummary series(std::size_t rows, F f) {
  ExposureSummary s;
  s.steps = rows;
  for (std::size_t g = 0; g < 3; ++g) {
    s.conc_both_zones[g].resize(rows);
    for (std::size_t i = 0; i < rows; ++i) s.conc_both_zones[g][i] = f(g, 1, i) + f(g, 2, i);
  }
  return s;
}

ResDict product_dict() {
  ResDict d;
  d.add("P_INH_1_2", Record{});
  return d;
}

TEST(TwaProduct, ConstantSeriesGivesTheConstantEverywhere) {
  auto c = [](std::size_t g, int z, std::size_t) { return z == 1 ? 0.5 + 0.25 * g : 0.0; };
  const ProductExposure x{series(kDay, c), series(kRun, c)};
  const Analysis an{};
  TwaTables t = twa(an, product_dict(), &x);
  for (const ResultTable* tab : {&t.acute, &t.chronic}) {
    EXPECT_EQ(tab->row_labels, (std::vector<std::string>{"1_hour_mg_m3", "3_hour_mg_m3",
                                                         "8_hour_mg_m3", "24_hour_mg_m3"}));
    EXPECT_EQ(tab->col_names, (std::vector<std::string>{"Adult", "Youth", "Child"}));
    for (std::size_t g = 0; g < 3; ++g)
      for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(tab->cols[g][r], 0.5 + 0.25 * g);
  }
}

TEST(TwaProduct, PeaksOfZoneSumsOverTheirWindows) {
  // Acute: Adult at 1 in zone 1 for the first 6 hours, then at 1 in zone 2
  // for 2 more hours; Youth never present; Child a single half-hour at 4.
  auto acute = [](std::size_t g, int z, std::size_t i) {
    if (g == 0) return (z == 1 && i < 720) || (z == 2 && i >= 720 && i < 960) ? 1.0 : 0.0;
    if (g == 2) return z == 1 && i >= 1000 && i < 1060 ? 4.0 : 0.0;
    return 0.0;
  };
  const ProductExposure x{series(kDay, acute), series(kRun, acute)};
  TwaTables t = twa(Analysis{}, product_dict(), &x);
  const ResultTable& a = t.acute;
  // Adult: 8 hours at 1 (zones added before averaging), 24-hour mean 1/3.
  EXPECT_EQ(a.at("Adult", 0), 1.0);
  EXPECT_EQ(a.at("Adult", 2), 1.0);
  EXPECT_DOUBLE_EQ(a.at("Adult", 3), 960.0 / 2880);
  // The one 24-hour value of the acute day is the mean of the whole day.
  EXPECT_DOUBLE_EQ(a.at("Child", 3), 4.0 * 60 / 2880);
  EXPECT_DOUBLE_EQ(a.at("Child", 0), 4.0 * 60 / 120);
  EXPECT_DOUBLE_EQ(a.at("Child", 1), 4.0 * 60 / 360);
  for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(a.at("Youth", r), 0.0);
}

TEST(TwaProduct, PeaksEqualThoseOfTheRollingMeansColumn) {
  // Irregular values, a not-a-number step and an infinite one: the peaks are
  // those of the general rolling mean, to the last bit.
  std::vector<double> v(kDay);
  for (std::size_t i = 0; i < kDay; ++i) v[i] = std::fmod(0.37 * static_cast<double>(i * i), 1.3) * 1e-3;
  for (int variant = 0; variant < 3; ++variant) {
    std::vector<double> w = v;
    if (variant == 1) w[500] = kNaN;
    if (variant == 2) w[700] = std::numeric_limits<double>::infinity();
    auto f = [&](std::size_t g, int z, std::size_t i) { return z == 1 && g == 0 ? w[i] : 0.0; };
    const ProductExposure x{series(kDay, f), series(kDay, f)};
    TwaTables t = twa(Analysis{}, product_dict(), &x);
    for (std::size_t r = 0; r < 4; ++r) {
      const std::size_t hours[] = {1, 3, 8, 24};
      const double want = nan_max(rolling_mean(w, 120 * hours[r]));
      const double got = t.acute.at("Adult", r);
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << variant << " " << r;
      else
        EXPECT_EQ(got, want) << variant << " " << r;
    }
  }
}

TEST(TwaArticle, HourlyPeaksScaledByTheTimeFractions) {
  // At the place of use (code 3 = Environment_ID) 6 of 24 hours on a use day.
  Inputs in;
  in.tbl_Saved_Analyses = parse_csv(
      "Analysis_ID,Environment_ID,chk_SAH,chk_Part_Time,chk_Full_Time\n1,3,True,False,False\n",
      "tbl_Saved_Analyses");
  in.analysis_ids = {1};
  std::string act = "Analysis_ID,Hour,SAH,Part_Time,Full_Time\n";
  std::string use = "Analysis_ID,Hour,SAH,Part_Time,Full_Time,InUse\n";
  for (int h = 0; h < 24; ++h) {
    act += "1," + std::to_string(h) + ",12,12,12\n";
    use += "1," + std::to_string(h) + (h < 6 ? ",3" : ",12") + ",12,12,False\n";
  }
  in.tbl_Analysis_Activity = parse_csv(act, "tbl_Analysis_Activity");
  in.tbl_Analysis_Activity_InUse = parse_csv(use, "tbl_Analysis_Activity_InUse");
  const Analysis an = test::analysis_of(in, 1);
  const FracTimes f = frac_times(an);

  auto ts = std::make_shared<Table>("SVOC_Conc_TS");
  std::vector<double> c(8760, 1.0);
  c[100] = 25.0;  // one hourly peak
  ts->add_double("Total_Air_Phase_SVOC_Conc_ug_m3", c);
  Record r;
  r.svoc_conc_ts = ts;
  ResDict d;
  d.add("A_INH1", std::move(r));
  TwaTables t = twa(an, d, nullptr);

  const std::vector<double> peaks = {25.0, 9.0, 4.0, 2.0};  // (25 + (w-1)) / w
  EXPECT_EQ(t.acute.row_labels.front(), "1_hour_ug_m3");
  EXPECT_EQ(t.chronic.row_labels.back(), "24_hour_ug_m3");
  for (std::size_t row = 0; row < 4; ++row) {
    for (const char* g : {"Adult", "Youth", "Child"}) {
      EXPECT_DOUBLE_EQ(t.acute.at(g, row), peaks[row] * f.ac) << g << row;
      EXPECT_DOUBLE_EQ(t.chronic.at(g, row), peaks[row] * f.cr) << g << row;
    }
  }

  // With both records present the product branch is taken.
  auto flat = [](std::size_t, int z, std::size_t) { return z == 1 ? 0.125 : 0.0; };
  const ProductExposure x{series(kDay, flat), series(kDay, flat)};
  d.add("P_INH_1_2", Record{});
  TwaTables both = twa(an, d, &x);
  EXPECT_EQ(both.acute.row_labels.front(), "1_hour_mg_m3");
  EXPECT_EQ(both.acute.at("Child", 0), 0.125);
  EXPECT_THROW(twa(an, d, nullptr), Error);
}

}  // namespace
}  // namespace duv
