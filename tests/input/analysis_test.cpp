// The resolved analysis: what it holds, the order of the activity hours,
// and parameter overrides.
#include "input/analysis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/fault_fixture.hpp"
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

// Analysis 1 resolves when `message` is null; otherwise resolving it is
// refused with an error that contains `message`.
void expect_resolution(const Inputs& in, const char* message) {
  if (!message) {
    EXPECT_NO_THROW(resolve_analysis(in, 1, 1.0));
    return;
  }
  try {
    resolve_analysis(in, 1, 1.0);
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
  }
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
    expect_resolution(in, c.message);
    // Another root's analysis is not concerned.
    if (c.message) {
      EXPECT_NO_THROW(resolve_analysis(in, 2, 2.0));
    }
  }
}

// The example inputs with one cell of a numeric column set: the analysis
// row `row` of `table`.
Inputs with_cell(Table Inputs::*table, std::string_view col, std::size_t row, double value) {
  Inputs in = read_inputs(test::example_inputs());
  Table& t = in.*table;
  std::vector<double> v(t.rows());
  for (std::size_t r = 0; r < v.size(); ++r) v[r] = RowRef(t, r).num(col);
  v[row] = value;
  t.add_double(std::string(col), std::move(v));
  return in;
}

// Amounts that cannot be negative and fractions that lie between 0 and 1
// are refused when the analysis is resolved, before any model runs, with
// the cell named; values at the ends of a domain, empty cells and columns
// whose meaning allows negatives are not.
TEST(ResolvedAnalysis, NumbersOutsideTheirDomainAreRefused) {
  constexpr auto S = &Inputs::tbl_Saved_Analyses;
  constexpr auto R = &Inputs::tbl_Analysis_Receptors;
  const double nan = std::nan("");
  const struct {
    Table Inputs::*table;
    const char* col;
    std::size_t row;  // 0: analysis 1; receptors 2: Youth2 of root 1
    double value;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {S, "WF", 0, -0.05,
       "tbl_Saved_Analyses line 2, column WF: the weight fraction must lie between 0 and 1, "
       "got -0.05"},
      {S, "WF", 0, 1.5, "column WF: the weight fraction must lie between 0 and 1, got 1.5"},
      {S, "M_Acute", 0, -12.5, "column M_Acute: the acute mass of product used cannot be negative"},
      {S, "FQac", 0, -1, "column FQac: the acute frequency of use cannot be negative, got -1"},
      {S, "FQcr", 0, -104, "column FQcr: the chronic frequency of use cannot be negative"},
      {S, "Duration_Chronic", 0, -5, "column Duration_Chronic"},
      {S, "Frabsac", 0, 1.01,
       "column Frabsac: the acute fraction absorbed must lie between 0 and 1"},
      {S, "AER_Zone1", 0, -0.5, "column AER_Zone1"},
      {S, "C0_art", 0, -1e-300, "column C0_art"},
      {R, "SABW_body", 2, -0.02,
       "tbl_Analysis_Receptors line 4, column SABW_body: SABW_body of age group Youth2 cannot be "
       "negative, got -0.02"},
      {R, "Inhal_During", 2, -1, "column Inhal_During: Inhal_During of age group Youth2"},
      // Accepted: the ends of the domains, empty cells, and columns whose
      // values may be negative (an hour, an initial rate whose 0 or less
      // means "none").
      {S, "WF", 0, 0.0, nullptr},
      {S, "WF", 0, 1.0, nullptr},
      {S, "M_Acute", 0, 0.0, nullptr},
      {S, "M_Acute", 0, nan, nullptr},
      {S, "Start_Time", 0, -3, nullptr},
      {S, "E0", 0, -1, nullptr},
      {R, "EDac", 2, 0.0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.col) + " = " + std::to_string(c.value));
    const Inputs in = with_cell(c.table, c.col, c.row, c.value);
    expect_resolution(in, c.message);
    // The variant's own row is not concerned by its root's cell.
    if (c.table == S) {
      EXPECT_NO_THROW(resolve_analysis(in, 1, 1.1));
    }
  }
}

// Resolution for the check lists every problem where a run stops at the
// first: a bad cell is listed once and read as empty (a switch as False)
// so that the faults behind it are found; a cell of a column no model of
// the analysis reads is not looked at, but for its domain; a missing
// column is listed once, not once per row; without its rows there is no
// analysis.
TEST(ResolvedAnalysis, ListsEveryProblemAndReadsABadCellAsEmpty) {
  test::TempDir dir;
  const fs::path in_dir = test::copy_example_inputs(dir.path());
  auto edit = [&](const char* table, const std::function<void(test::CsvText&)>& f) {
    test::CsvText t(in_dir / (std::string(table) + ".csv"));
    f(t);
    test::write_file(in_dir / (std::string(table) + ".csv"), t.str());
  };
  edit("tbl_Saved_Analyses", [](test::CsvText& t) {
    t.set("1", "WF", "abc");
    t.set("1", "chk_Use_Adult", "maybe");
    t.set("1", "M_Acute", "1e400");
    t.set("1", "FQac", "-2");
    t.set("1", "C0_art", "-1");  // no product reads it, but its domain holds whoever reads it
    t.set("1", "K_TSP", "abc");  // an article's: not looked at
  });
  {
    const Inputs in = read_inputs(in_dir);
    std::vector<std::string> problems;
    const std::optional<Analysis> an = resolve_analysis(in, 1, 1.0, problems);
    const std::vector<std::string> want = {
        "tbl_Saved_Analyses line 2, column chk_Use_Adult: 'maybe' is not True or False",
        "tbl_Saved_Analyses line 2, column C0_art: the initial concentration in the article "
        "cannot be negative, got -1",
        "tbl_Saved_Analyses line 2, column M_Acute: the number is beyond the range",
        "tbl_Saved_Analyses line 2, column FQac: the acute frequency of use cannot be negative",
        "tbl_Saved_Analyses line 2, column WF: 'abc' is not a number"};
    ASSERT_EQ(problems.size(), want.size()) << ::testing::PrintToString(problems);
    for (const std::string& w : want) {
      bool found = false;
      for (const std::string& p : problems) found = found || p.starts_with(w);
      EXPECT_TRUE(found) << w << " in " << ::testing::PrintToString(problems);
    }
    ASSERT_TRUE(an);
    EXPECT_TRUE(std::isnan(an->row().num("WF")));
    EXPECT_TRUE(std::isnan(an->row().num("M_Acute")));
    EXPECT_FALSE(an->row().flag("chk_Use_Adult"));
    // A run stops at one of them; the variant's row is not concerned.
    EXPECT_THROW(resolve_analysis(in, 1, 1.0), Error);
    EXPECT_NO_THROW(resolve_analysis(in, 1, 1.1));
  }
  edit("tbl_Analysis_Receptors", [](test::CsvText& t) {
    t.drop_col("Dust_Ing");
    t.drop_rows([&](const auto& r) { return r[0] == "2" && r[t.col("Receptor_ID")] == "8"; });
  });
  {
    const Inputs in = read_inputs(in_dir);
    std::vector<std::string> problems;
    EXPECT_TRUE(resolve_analysis(in, 1, 1.1, problems));
    EXPECT_EQ(problems, std::vector<std::string>{"tbl_Analysis_Receptors: missing column 'Dust_Ing'"});
    problems.clear();
    EXPECT_FALSE(resolve_analysis(in, 2, 2.0, problems));
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_TRUE(problems[0].starts_with(
        "tbl_Analysis_Receptors: no row for Analysis_ID 2 and Receptor_ID 8"))
        << problems[0];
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
