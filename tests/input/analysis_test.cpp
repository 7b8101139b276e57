// The resolved analysis: what it holds, the order of the activity hours,
// and parameter overrides.
#include "input/analysis.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// The example inputs with the activity tables' lines for root 1 edited by
// `edit` (the lines after the header, in file order).
Inputs example_with_hours(const fs::path& dir,
                          void (*edit)(std::vector<std::string>& lines, bool in_use)) {
  const fs::path in = test::copy_example_inputs(dir);
  for (const char* name : {"tbl_Analysis_Activity", "tbl_Analysis_Activity_InUse"}) {
    const fs::path file = in / (std::string(name) + ".csv");
    std::vector<std::string> lines = test::lines_of(test::read_file(file));
    std::vector<std::string> body(lines.begin() + 1, lines.end());
    edit(body, std::string(name).ends_with("InUse"));
    std::string text = lines[0] + "\n";
    for (const std::string& l : body) text += l + "\n";
    test::write_file(file, text);
  }
  return read_inputs(in);
}

TEST(ResolvedAnalysis, HoldsItsOwnRowsSwitchesAndFactors) {
  const Inputs in = read_inputs(test::example_inputs());
  const Analysis an = resolve_analysis(in, 1, 1.1);
  EXPECT_EQ(an.console_id, "1.1");
  EXPECT_EQ(an.file_id, "1.1");
  EXPECT_EQ(an.saved.rows(), 1u);
  EXPECT_EQ(an.row().num("Analysis_ID"), 1.1);
  EXPECT_EQ(an.row().where("WF"), RowRef(in.tbl_Saved_Analyses, 1).where("WF"));
  EXPECT_EQ(an.activity.rows(), 24u);  // the root's rows only
  EXPECT_EQ(an.activity_in_use.rows(), 24u);
  EXPECT_EQ(an.receptors.rows(), kAgeGroupCount);
  const ExpFac f = read_exp_fac(in, 1);
  EXPECT_EQ(an.exp_fac.BW, f.BW);
  EXPECT_EQ(an.exp_fac.Inhal_During, f.Inhal_During);
  const Models m = read_models(analysis_row(in, 1.1), product_row(in, 1.1));
  EXPECT_EQ(an.models.P_INH1, m.P_INH1);
  EXPECT_EQ(an.models.P_DER2a, m.P_DER2a);
}

TEST(ResolvedAnalysis, ActivityHoursMustBeTheDayInOrder) {
  struct Case {
    const char* what;
    void (*edit)(std::vector<std::string>&, bool);
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"as exported", [](std::vector<std::string>&, bool) {}, nullptr},
      {"two hours swapped",
       [](std::vector<std::string>& l, bool in_use) {
         if (in_use) std::swap(l[1], l[2]);
       },
       "tbl_Analysis_Activity_InUse line 3, column Hour: '3' where hour 2 is due"},
      {"sorted as text (1, 10, 11, ...)",
       [](std::vector<std::string>& l, bool) {
         std::sort(l.begin(), l.begin() + 24);
       },
       "tbl_Analysis_Activity line 3, column Hour: '10' where hour 2 is due"},
      {"every hour 7",
       [](std::vector<std::string>& l, bool) {
         for (std::size_t i = 0; i < 24; ++i) l[i] = "1,7" + l[i].substr(l[i].find(',', 2));
       },
       "'7' where hour 1 is due"},
      {"numbered from 0",
       [](std::vector<std::string>& l, bool) {
         for (std::size_t i = 0; i < 24; ++i)
           l[i] = "1," + std::to_string(i) + l[i].substr(l[i].find(',', 2));
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const Inputs in = example_with_hours(dir.path(), c.edit);
    if (!c.message) {
      EXPECT_NO_THROW(resolve_analysis(in, 1, 1.0));
      continue;
    }
    try {
      resolve_analysis(in, 1, 1.0);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // Another root's analysis is not concerned.
    EXPECT_NO_THROW(resolve_analysis(in, 2, 2.0));
  }
}

TEST(ResolvedAnalysis, OverridesSetOneValueAndWhatFollowsFromIt) {
  const Inputs in = read_inputs(test::example_inputs());
  Analysis an = resolve_analysis(in, 1, 1.0);
  const ExpFac before = an.exp_fac;

  an.set_param("WF", 0.25);
  EXPECT_EQ(an.row().num("WF"), 0.25);
  // An integer column takes a fractional override; the switches follow.
  an.set_param("opt_DUV13", 1.0);
  EXPECT_TRUE(an.models.P_DER2a || !an.product_row().flag("DUV13a"));
  an.set_param("opt_DUV13", 2.0);
  EXPECT_FALSE(an.models.P_DER2a);
  // The input tables are untouched.
  EXPECT_NE(analysis_row(in, 1.0).num("WF"), 0.25);

  an.set_receptor_param(3, "Inhal_After", 42.0);
  EXPECT_EQ(an.exp_fac.Inhal_After[3], 42.0);
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    if (g == 3) continue;
    EXPECT_EQ(an.exp_fac.Inhal_After[g], before.Inhal_After[g]);
  }
  EXPECT_EQ(an.exp_fac.BW, before.BW);

  EXPECT_THROW(an.set_param("No_Such_Column", 1.0), Error);
  EXPECT_THROW(an.set_receptor_param(kAgeGroupCount, "BW", 1.0), Error);
}

}  // namespace
}  // namespace duv
