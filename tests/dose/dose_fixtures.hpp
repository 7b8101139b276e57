// Small fixtures for the dose-model tests: one analysis row, activity tables
// that fix the time fraction at the place of use, uniform exposure factors
// and hand-made article summaries.
#pragma once

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include "analysis_fixture.hpp"

#include "exposure/integrate_conc_svoc.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"
#include "formats/csv.hpp"
#include "core/records.hpp"

namespace duv::test {

inline constexpr double kRoot = 1;
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Cells of the analysis row, by column; "" is an empty cell.
using Cells = std::map<std::string, std::string>;

// `base` with some cells changed.
inline Cells with(Cells base, const Cells& changes) {
  for (const auto& [k, v] : changes) base[k] = v;
  return base;
}

// Inputs with one analysis (id 1, root 1, Environment_ID 1, pattern SAH).
// On use days the person is at the place of use for `hours_at_use` of the
// 24 hours, so FracTimeAc = FracTimeCr = hours_at_use / 24.
inline Inputs dose_inputs(const Cells& cells, int hours_at_use = 24) {
  std::string head = "Analysis_ID,Environment_ID,chk_SAH,chk_Part_Time,chk_Full_Time";
  std::string row = "1,1,True,False,False";
  for (const auto& [col, val] : cells) {
    head += "," + col;
    row += "," + val;
  }
  Inputs in;
  in.tbl_Saved_Analyses = parse_csv(head + "\n" + row + "\n", "tbl_Saved_Analyses");
  auto activity = [](int at_use) {
    std::string t = "Analysis_ID,Hour,SAH,Part_Time,Full_Time\n";
    for (int h = 0; h < 24; ++h) {
      const char* loc = h < at_use ? "1" : "20";  // 1: a room of the home; 20: away
      t += "1," + std::to_string(h) + "," + loc + "," + loc + "," + loc + "\n";
    }
    return t;
  };
  in.tbl_Analysis_Activity = parse_csv(activity(24), "tbl_Analysis_Activity");
  in.tbl_Analysis_Activity_InUse = parse_csv(activity(hours_at_use), "tbl_Analysis_Activity_InUse");
  in.analysis_ids = {1.0};
  in.ids_are_integers = true;
  return in;
}

// Every factor of every age group equal to v.
inline ExpFac uniform_factors(double v) {
  AgeGroupValues a;
  a.fill(v);
  return ExpFac{a, a, a, a, a, a, a, a, a, a, a};
}

// Body weights that differ per age group (1, 2, ..., 7).
inline AgeGroupValues distinct_values() { return {1, 2, 3, 4, 5, 6, 7}; }

// Article summaries: every column named in `cols` gets the given mean and
// max; floor-dust values as given.
inline SvocConc svoc_summary(const std::vector<std::pair<std::string, std::pair<double, double>>>& cols,
                             double floor_mean = 0, double floor_max = 0) {
  SvocConc s;
  for (const auto& [name, mm] : cols) {
    s.svoc_mean.emplace_back(name, mm.first);
    s.svoc_max.emplace_back(name, mm.second);
  }
  s.svoc_floor_dust_mean_ug_mg = floor_mean;
  s.svoc_floor_dust_max_ug_mg = floor_max;
  s.svoc_conc_ts = std::make_shared<Table>("SVOC_Conc_TS");
  return s;
}

inline std::vector<std::string> record_keys(const Record& r) {
  std::vector<std::string> k;
  for (const auto& [key, v] : r.leaves) k.push_back(key);
  return k;
}

inline void expect_all(const AgeGroupValues& v, double want, const char* what) {
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(v[g])) << what << " [" << kAgeGroups[g] << "] = " << v[g];
    } else {
      EXPECT_DOUBLE_EQ(v[g], want) << what << " [" << kAgeGroups[g] << "]";
    }
  }
}

}  // namespace duv::test
