// Warnings of values allowed but unlikely: each slip a small edit of the
// example inputs, checked as --check checks it (the analysis resolved, its
// warnings listed); and the edits just short of a slip that must stay quiet.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/fault_fixture.hpp"
#include "input/check.hpp"
#include "input/plausibility.hpp"
#include "test_util.hpp"

namespace duv {
namespace {
using test::CsvText;
using test::Fixture;

struct Slip {
  const char* name;
  std::function<void(Fixture&)> edit;
  double a_id;
  std::vector<std::string> expected;  // each part of exactly one warning; none: quiet
  const char* absent = nullptr;       // not in that warning
  friend void PrintTo(const Slip& s, std::ostream* os) { *os << s.name; }
};

void set_saved(Fixture& f, const char* id, const char* col, const char* value) {
  f.edit("tbl_Saved_Analyses", [=](CsvText& t) { t.set(id, col, value); });
}

void set_adult(Fixture& f, const char* col, const char* value) {
  f.edit("tbl_Analysis_Receptors", [=](CsvText& t) {
    for (auto& r : t.rows)
      if (r[0] == "1" && r[t.col("Receptor_ID")] == "8") r[t.col(col)] = value;
  });
}

// Root 1's day of use: `col` set to `value` in the hours where InUse is True.
void set_in_use_hours(Fixture& f, const char* col, const char* value) {
  f.edit("tbl_Analysis_Activity_InUse", [=](CsvText& t) {
    for (auto& r : t.rows)
      if (r[0] == "1" && r[t.col("InUse")] == "True") r[t.col(col)] = value;
  });
}

const Slip kSlips[] = {
    // The example's 0.35 torr entered as 46.66 Pa: inside 0 to 760, so only
    // CSATA (2500 mg/m3, what 0.35 torr of MW 150.2 gives) tells.
    {"VapourPressureInPa", [](Fixture& f) { set_saved(f, "1", "VP", "46.66"); }, 1.0,
     {"tbl_Saved_Analyses line 2, column VP: the vapour pressure 46.66 torr with MW 150.2 g/mol "
      "saturates air at",
      "times the saturation concentration CSATA (2500 mg/m\u00B3); likely Pa entered for torr "
      "(0.35 torr agrees)"}},
    // Above 760 torr it would be a gas; with CSATA empty only the range tells.
    {"VapourPressureOfAGas",
     [](Fixture& f) {
       set_saved(f, "1", "VP", "2000");
       set_saved(f, "1", "CSATA", "");
     },
     1.0,
     {"tbl_Saved_Analyses line 2, column VP: the vapour pressure is 2000 torr, outside its "
      "typical range 0 to 760 torr; likely Pa entered for torr (mended: 15 torr)"}},
    {"WeightFractionInPercent", [](Fixture& f) { set_saved(f, "1", "WF", "5"); }, 1.0,
     {"tbl_Saved_Analyses line 2, column WF: the weight fraction is 5, outside its typical "
      "range 0 to 1; likely a percentage entered for a fraction (mended: 0.05)"}},
    // No slip is named when mending it would not land in the range.
    {"MassBeyondAnySlip", [](Fixture& f) { set_saved(f, "1", "M_Acute", "5e7"); }, 1.0,
     {"column M_Acute: the acute mass of product used is 5e+07 g, outside its typical range "
      "0.001 to 10000 g"},
     "likely"},
    {"UsesPerWeekForPerYear", [](Fixture& f) { set_saved(f, "1", "FQcr", "2"); }, 1.0,
     {"tbl_Saved_Analyses line 2, column FQcr: the chronic frequency of use is 2 per year, "
      "outside its typical range 4 to 2000 per year; likely uses per week entered for uses per "
      "year (mended: 104 per year)"}},
    {"MassInMilligrams", [](Fixture& f) { set_saved(f, "1", "M_Acute", "12500"); }, 1.0,
     {"column M_Acute: the acute mass of product used is 12500 g, outside its typical range "
      "0.001 to 10000 g; likely mg entered for g (mended: 12.5 g)"}},
    {"BodyWeightInPounds", [](Fixture& f) { set_adult(f, "BW", "176"); }, 1.1,
     {"tbl_Analysis_Receptors line 3, column BW: the body weight of age group Adult is 176 kg, "
      "outside its typical range 2 to 150 kg; likely lb entered for kg (mended: 79.83 kg)"}},
    {"InhalationPerDay", [](Fixture& f) { set_adult(f, "Inhal_During", "21.6"); }, 1.0,
     {"column Inhal_During: the inhalation rate during use of age group Adult is 21.6 "
      "m\u00B3/h, outside its typical range 0.1 to 5 m\u00B3/h; likely m\u00B3/day entered for "
      "m\u00B3/h (mended: 0.9 m\u00B3/h)"}},
    {"RoomInCubicFeet", [](Fixture& f) { set_saved(f, "1", "Vol_Building", "10594"); }, 1.0,
     {"column Vol_Building: the building volume is 10594 m\u00B3, outside its typical range 20 "
      "to 5000 m\u00B3; likely ft\u00B3 entered for m\u00B3 (mended: 300 m\u00B3)"}},
    // The emission at 14:00, the use at 9:00 and 20:00 (the example's hours).
    {"EmissionOutsideUse", [](Fixture& f) { set_saved(f, "1", "Start_Time", "14"); }, 1.0,
     {"tbl_Saved_Analyses line 2, column Start_Time: the emission (hour 14, 15 min) falls in none "
      "of the in-use hours 9, 20 of tbl_Analysis_Activity_InUse, pattern stays at home (SAH); "
      "the user is not there while the product is released, so the acute inhalation dose comes "
      "only from what remains in the air afterwards"}},
    // Hour 9 covers minutes 480 to 540: an emission from minute 540 misses it.
    {"EmissionRightAfterTheUseHour", [](Fixture& f) { set_saved(f, "1", "Start_Time", "10"); },
     1.0, {"column Start_Time: the emission (hour 10, 15 min) falls in none"}},
    // The user's pattern is the one chosen (Part_Time for the variant).
    {"UserAwayFromThePlaceOfUse", [](Fixture& f) { set_in_use_hours(f, "Part_Time", "5"); }, 1.1,
     {"tbl_Saved_Analyses line 3, column Environment_ID: the user is at location 5 in the "
      "in-use hours 9, 20 of tbl_Analysis_Activity_InUse, pattern works part time (Part_Time), "
      "never at the place of use, a room of the residence, the rest of it zone 2 (code 3); the "
      "user breathes none of the air of the room of use"}},
    {"NoHourInUse", [](Fixture& f) { set_in_use_hours(f, "InUse", "False"); }, 1.0,
     {"tbl_Analysis_Activity_InUse lines 2 to 25, column InUse: no hour of the day of use is in "
      "use"}},
    {"RoomLargerThanItsBuilding", [](Fixture& f) { set_saved(f, "1", "Vol_Zone1", "400"); }, 1.0,
     {"tbl_Saved_Analyses line 2, column Vol_Zone1: the room of use (400 m\u00B3) is no smaller "
      "than the building (Vol_Building 300 m\u00B3); the volumes look swapped or in other units. "
      "Zone 2 (the rest of the building) has no volume left"}},

    // ---- just short of a slip: quiet ----
    {"ExampleAsItIs", [](Fixture&) {}, 1.0, {}},
    {"ExampleVariantAsItIs", [](Fixture&) {}, 1.1, {}},
    {"ExampleArticleAsItIs", [](Fixture&) {}, 2.0, {}},
    // Minute 474 to 489 reaches into hour 9.
    {"EmissionReachingIntoTheUseHour", [](Fixture& f) { set_saved(f, "1", "Start_Time", "8.9"); },
     1.0, {}},
    // The whole residence (1) is the place of use: any room of it (below 9) is there.
    {"AnyRoomOfTheWholeResidence",
     [](Fixture& f) {
       set_saved(f, "1", "Environment_ID", "1");
       set_in_use_hours(f, "SAH", "5");
     },
     1.0, {}},
    // No age group uses the product: no one's day of use is judged.
    {"NoUser",
     [](Fixture& f) {
       set_saved(f, "1", "Start_Time", "14");
       for (const char* c : {"chk_Use_Adult", "chk_Use_Youth", "chk_Use_Child"})
         set_saved(f, "1", c, "False");
     },
     1.0, {}},
    // Outside the domain and no slip fits: the problem alone says it.
    {"WeightFractionBeyondAPercentage", [](Fixture& f) { set_saved(f, "1", "WF", "150"); }, 1.0,
     {}},
    // The article reads neither VP nor M_Acute.
    {"ColumnsTheArticleDoesNotRead",
     [](Fixture& f) {
       set_saved(f, "2", "VP", "5000");
       set_saved(f, "2", "M_Acute", "1e6");
     },
     2.0, {}},
};

class Plausibility : public ::testing::TestWithParam<Slip> {};

TEST_P(Plausibility, WarnsOfTheSlipAndOfNothingElse) {
  const Slip& s = GetParam();
  Fixture fx;
  s.edit(fx);
  const Inputs in = read_inputs(fx.in);
  const CheckFindings f =
      check_analyses(in, {{static_cast<std::int64_t>(s.a_id), s.a_id}}, {}, {});
  ASSERT_EQ(f.analyses.size(), 1u);
  const std::vector<std::string>& w = f.analyses[0].warnings;
  std::string all;
  for (const std::string& l : w) all += l + "\n";
  ASSERT_EQ(w.size(), s.expected.empty() ? 0u : 1u) << all;
  for (const std::string& part : s.expected)
    EXPECT_NE(w[0].find(part), std::string::npos) << part << "\nin\n" << all;
  if (s.absent) {
    EXPECT_EQ(all.find(s.absent), std::string::npos) << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Slips, Plausibility, ::testing::ValuesIn(kSlips),
                         [](const auto& info) { return std::string(info.param.name); });

// The warnings read the cells as written: a weight fraction that
// resolution refuses (a problem) still has its slip named.
TEST(Plausibility, RefusedCellStillNamesItsSlip) {
  Fixture fx;
  set_saved(fx, "1", "WF", "5");
  const Inputs in = read_inputs(fx.in);
  const CheckFindings f = check_analyses(in, {{1, 1.0}}, {}, {});
  ASSERT_EQ(f.analyses.size(), 1u);
  ASSERT_EQ(f.analyses[0].problems.size(), 1u);
  EXPECT_NE(f.analyses[0].problems[0].find("column WF"), std::string::npos);
}

// Every range belongs to a numeric column of the schema, holds its
// example's values, and a named slip mends into it from outside.
TEST(Plausibility, RangesAreOfNumericColumnsAndHoldTheExample) {
  const Inputs in = read_inputs(test::example_inputs());
  for (const TypicalRange& r : typical_ranges()) {
    const InputColumn* col = input_column(r.table, r.column);
    ASSERT_NE(col, nullptr) << r.column;
    EXPECT_EQ(col->kind, ValueKind::Number) << r.column;
    EXPECT_LT(r.low, r.high) << r.column;
    if (!r.slip.empty()) {
      EXPECT_NE(r.fix, 1.0) << r.column;
    }
    const Table& t = r.table == kReceptorsTable ? in.tbl_Analysis_Receptors : in.tbl_Saved_Analyses;
    for (std::size_t row = 0; row < t.rows(); ++row) {
      const std::optional<double> v = RowRef(t, row).maybe_num(r.column);
      if (v && !std::isnan(*v)) {
        EXPECT_TRUE(*v >= r.low && *v <= r.high) << r.column << " line " << t.line_of(row);
      }
    }
  }
}

}  // namespace
}  // namespace duv
