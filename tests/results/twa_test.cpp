#include "results/twa.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "exposure/compute_frac_time.hpp"
#include "support/csv.hpp"

namespace duv {
namespace {

constexpr std::size_t kDay = 2880;
constexpr std::size_t kRun = 172800;

// Product series with the six exposure-point columns, filled by `f(group,
// zone, row)`.
template <class F>
std::shared_ptr<Table> series(std::size_t rows, F f) {
  auto t = std::make_shared<Table>("series");
  t->add_double("Time_min", std::vector<double>(rows, 0.0));
  for (std::size_t g = 0; g < 3; ++g)
    for (int z = 1; z <= 2; ++z) {
      std::vector<double> v(rows);
      for (std::size_t i = 0; i < rows; ++i) v[i] = f(g, z, i);
      t->add_double("ExpPointConc_" + std::string(kUseGroups[g]) + "_Zone" + std::to_string(z),
                    std::move(v));
    }
  return t;
}

ResDict product_dict(std::shared_ptr<Table> acute, std::shared_ptr<Table> chronic) {
  Record r;
  r.acute_time_series = std::move(acute);
  r.chronic_time_series = std::move(chronic);
  ResDict d;
  d.add("P_INH_1_2", std::move(r));
  return d;
}

TEST(TwaProduct, ConstantSeriesGivesTheConstantEverywhere) {
  auto c = [](std::size_t g, int z, std::size_t) { return z == 1 ? 0.5 + 0.25 * g : 0.0; };
  ResDict d = product_dict(series(kDay, c), series(kRun, c));
  TwaTables t = twa(Inputs{}, 1, 1, d, d.keys());
  for (const ResultTable* tab : {&t.acute, &t.chronic}) {
    EXPECT_EQ(tab->row_labels, (std::vector<std::string>{"1_hour_mg_m3", "3_hour_mg_m3",
                                                         "8_hour_mg_m3", "24_hour_mg_m3"}));
    EXPECT_EQ(tab->col_names, (std::vector<std::string>{"Adult", "Youth", "Child"}));
    for (std::size_t g = 0; g < 3; ++g)
      for (std::size_t r = 0; r < 4; ++r) EXPECT_EQ(tab->cols[g][r], 0.5 + 0.25 * g);
  }
  // The sums and rolling means stay in the record's series.
  const Table& s = *d.find("P_INH_1_2")->chronic_time_series;
  EXPECT_EQ(s.cols(), 7u + 3 + 12);
  EXPECT_EQ(s.column_names()[7], "ExpPointConc_Adult");
  EXPECT_EQ(s.column_names().back(), "ExpPointConc_Child_Rolling_Average_24_hour");
  const std::vector<double>& r3 = s.dbl("ExpPointConc_Youth_Rolling_Average_3_hour");
  EXPECT_TRUE(std::isnan(r3[358]));
  EXPECT_EQ(r3[359], 0.75);
}

TEST(TwaProduct, PeaksOfZoneSumsOverTheirWindows) {
  // Acute: Adult at 1 in zone 1 for the first 6 hours, then at 1 in zone 2
  // for 2 more hours; Youth never present; Child a single half-hour at 4.
  auto acute = [](std::size_t g, int z, std::size_t i) {
    if (g == 0) return (z == 1 && i < 720) || (z == 2 && i >= 720 && i < 960) ? 1.0 : 0.0;
    if (g == 2) return z == 1 && i >= 1000 && i < 1060 ? 4.0 : 0.0;
    return 0.0;
  };
  ResDict d = product_dict(series(kDay, acute), series(kRun, acute));
  TwaTables t = twa(Inputs{}, 1, 1, d, d.keys());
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
  const FracTimes f = frac_times(in, 1, 1);

  auto ts = std::make_shared<Table>("SVOC_Conc_TS");
  std::vector<double> c(8760, 1.0);
  c[100] = 25.0;  // one hourly peak
  ts->add_double("Total_Air_Phase_SVOC_Conc_ug_m3", c);
  Record r;
  r.svoc_conc_ts = ts;
  ResDict d;
  d.add("A_INH1", std::move(r));
  TwaTables t = twa(in, 1, 1, d, d.keys());

  const std::vector<double> peaks = {25.0, 9.0, 4.0, 2.0};  // (25 + (w-1)) / w
  EXPECT_EQ(t.acute.row_labels.front(), "1_hour_ug_m3");
  EXPECT_EQ(t.chronic.row_labels.back(), "24_hour_ug_m3");
  for (std::size_t row = 0; row < 4; ++row) {
    for (const char* g : {"Adult", "Youth", "Child"}) {
      EXPECT_DOUBLE_EQ(t.acute.at(g, row), peaks[row] * f.ac) << g << row;
      EXPECT_DOUBLE_EQ(t.chronic.at(g, row), peaks[row] * f.cr) << g << row;
    }
  }
  EXPECT_EQ(ts->dbl("SVOC_Conc_Rolling_Average_1_hour"), c);  // the series itself
  EXPECT_TRUE(ts->has("SVOC_Conc_Rolling_Average_24_hour"));

  // With both records present the product branch is taken.
  auto flat = [](std::size_t, int z, std::size_t) { return z == 1 ? 0.125 : 0.0; };
  Record p;
  p.acute_time_series = series(kDay, flat);
  p.chronic_time_series = series(kDay, flat);
  d.add("P_INH_1_2", std::move(p));
  TwaTables both = twa(in, 1, 1, d, d.keys());
  EXPECT_EQ(both.acute.row_labels.front(), "1_hour_mg_m3");
  EXPECT_EQ(both.acute.at("Child", 0), 0.125);
}

}  // namespace
}  // namespace duv
