// The distributions and correlations tables read for one analysis: good
// rows become sampled parameters, every bad row is an error naming the
// table, the line and what is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "input/sampling.hpp"
#include "input/uncertainty.hpp"
#include "formats/csv.hpp"
#include "test_util.hpp"

namespace duv {
namespace {

constexpr const char* kDistHeader =
    "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper\n";
// The correlations table pairs two parameter labels (with [AgeGroup] for receptor parameters) with
// a Spearman coefficient.
constexpr const char* kCorrHeader = "Analysis_ID,Parameter_A,Parameter_B,Spearman\n";

// The example inputs are read once, on first use, through a function-local static, and are shared
// by every test in this file.
const Inputs& example() {
  static const Inputs in = read_inputs(test::example_inputs());
  return in;
}

// Builds both tables from CSV text under their schema names. With no correlation rows, the
// correlations member is left default-constructed instead of being parsed from a header alone.
UncertaintyTables tables(const std::string& dist_rows, const std::string& corr_rows = "") {
  UncertaintyTables t;
  t.distributions = parse_csv(kDistHeader + dist_rows, std::string(kDistributionsTable));
  if (!corr_rows.empty())
    t.correlations = parse_csv(kCorrHeader + corr_rows, std::string(kCorrelationsTable));
  return t;
}

// Of five distribution rows, only those with Analysis_ID 1 feed analysis 1.0: analysis 2's row and
// variant 1.1's row are skipped. has_uncertainty still finds rows for 1.0 and 1.1 and none for
// 3.0.
TEST(Uncertainty, RowsOfTheAnalysisBecomeItsParameters) {
  const Analysis an = resolve_analysis(example(), 1, 1.0);
  const UncertaintyTables t = tables(
      "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100\n"
      "2,Saved_Analyses,C0_art,,lognormal,0.01,2,,,,\n"  // another analysis
      "1,Receptors,BW,8,normal,80,15,,,45,150\n"
      "1.1,Saved_Analyses,WF,,uniform,0,1,,,,\n"          // its variant
      "1,tbl_Analysis_Receptors,BW,14,point,8,,,,,\n",
      "1,BW[Adult],M_Acute,-0.3\n");
  EXPECT_TRUE(has_uncertainty(t, 1.0));
  EXPECT_TRUE(has_uncertainty(t, 1.1));
  EXPECT_FALSE(has_uncertainty(t, 3.0));
  // The three kept parameters come in row order. A receptor parameter's label takes its age group,
  // with Receptor_ID 8 as Adult (age_group 0) and 14 as Infant1. The table name
  // tbl_Analysis_Receptors is taken as Receptors.
  const UncertaintySpec spec = uncertainty_of(t, an);
  ASSERT_EQ(spec.params.size(), 3u);
  EXPECT_EQ(spec.params[0].label, "M_Acute");
  // line is the row's line in the table counting the header, so the first data row is 2.
  EXPECT_EQ(spec.params[0].line, 2u);
  EXPECT_EQ(spec.params[1].label, "BW[Adult]");
  EXPECT_EQ(spec.params[1].age_group, 0u);
  EXPECT_EQ(spec.params[2].label, "BW[Infant1]");
  EXPECT_EQ(spec.params[2].table, ParamTable::Receptors);
  ASSERT_EQ(spec.correlations.size(), 1u);
  // The correlation row names BW[Adult] first, so a is 1 and b is 0, the positions of the two
  // labels in params.
  EXPECT_EQ(spec.correlations[0].a, 1u);
  EXPECT_EQ(spec.correlations[0].b, 0u);
  // L L' is the normal-scale matrix: off the diagonal 2 sin(pi rho / 6)
  // (L is triangular in the parameters' canonical order, not their rows').
  ASSERT_EQ(spec.cholesky.size(), 9u);
  // cholesky is the 3 x 3 factor stored row-major. Row 0 dotted with row 1 gives the off-diagonal
  // of L L', which for rho -0.3 is 2 sin(-0.05 pi), about -0.3129. Row 0's squared length must be
  // the unit diagonal.
  const auto& l = spec.cholesky;
  EXPECT_NEAR(l[0] * l[3] + l[1] * l[4] + l[2] * l[5], 2 * std::sin(std::numbers::pi * -0.3 / 6),
              1e-15);
  EXPECT_NEAR(l[0] * l[0] + l[1] * l[1] + l[2] * l[2], 1.0, 1e-15);
  // l[8] is exactly 1, not merely close, so the parameter in that slot gets its normal score with
  // nothing mixed in.
  EXPECT_EQ(l[2 * 3 + 2], 1.0);  // an uncorrelated parameter keeps its own score

  // A parameter's random stream depends on what it is, not on its row.
  const UncertaintySpec swapped = uncertainty_of(
      tables("1,Receptors,BW,8,normal,80,15,,,45,150\n"
             "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100\n"),
      an);
  // With the two rows swapped, each parameter keeps its stream, so a stream follows the table,
  // parameter and receptor, not the row position. The two BW rows differ only in receptor, yet get
  // different streams.
  EXPECT_EQ(swapped.params[1].stream, spec.params[0].stream);
  EXPECT_EQ(swapped.params[0].stream, spec.params[1].stream);
  EXPECT_NE(spec.params[1].stream, spec.params[2].stream);
}

// The rows of correlated parameters in any order, and the correlations'
// rows too, give each parameter the same draws to the last bit, under both
// samplers: the copula's factor is taken in the parameters' canonical
// order, not in row order.
TEST(Uncertainty, ReorderingRowsChangesNoDraw) {
  // Four rows with three correlations among them are read in all 4! = 24 orders, under each
  // sampler, and every parameter's draws must come out the same.
  const Analysis an = resolve_analysis(example(), 1, 1.0);
  std::vector<std::string> rows = {
      "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100\n",
      "1,Saved_Analyses,M_Chronic,,lognormal,8,1.8,,,1,60\n",
      "1,Saved_Analyses,FQcr,,triangular,52,104,260,,,\n",
      "1,Receptors,BW,8,normal,80,15,,,45,150\n",
  };
  std::vector<std::string> corr = {"1,M_Acute,M_Chronic,0.7\n", "1,FQcr,M_Acute,-0.3\n",
                                    "1,BW[Adult],M_Chronic,0.4\n"};
  for (SamplerKind kind : {SamplerKind::MonteCarlo, SamplerKind::LatinHypercube}) {
    SampleSettings settings;
    settings.sampler = kind;
    settings.iterations = 64;
    // first keeps each label's draws from the first order read; every later order must reproduce
    // them bit for bit, since vector == compares exactly.
    std::map<std::string, std::vector<double>> first;
    // next_permutation visits only the orders after the current one, so starting sorted covers all
    // 24. After the last order it leaves rows sorted again, ready for the second sampler.
    std::sort(rows.begin(), rows.end());
    int orders = 0;
    do {
      std::string dist, cor;
      for (const std::string& r : rows) dist += r;
      // The correlations' rows turn with the distributions' rows.
      std::rotate(corr.begin(), corr.begin() + 1, corr.end());
      for (const std::string& c : corr) cor += c;
      const UncertaintySpec spec = uncertainty_of(tables(dist, cor), an);
      // v is iteration-major: draw i of parameter j sits at v[i * p + j].
      const std::vector<double> v = sample_inputs(spec, an.a_id, settings);
      const std::size_t p = spec.params.size();
      for (std::size_t j = 0; j < p; ++j) {
        std::vector<double> draws;
        for (std::size_t i = 0; i < settings.iterations; ++i) draws.push_back(v[i * p + j]);
        // Draws are matched by label rather than by index, because a parameter's index in params
        // follows its row and moves between orders.
        const std::string& label = spec.params[j].label;
        if (!first.count(label))
          first[label] = draws;
        else
          EXPECT_TRUE(draws == first[label]) << sampler_name(kind) << " " << label << " in order "
                                             << orders;
      }
      ++orders;
    } while (std::next_permutation(rows.begin(), rows.end()));
    // 24 proves the loop visited every order of the four rows.
    EXPECT_EQ(orders, 24);
  }
}

TEST(Uncertainty, BadRowsNameTheTableLineAndFault) {
  // A text cell for WF is added to the analysis row, so that a point row on WF can show the error
  // for a parameter whose own cell holds text.
  Analysis an = resolve_analysis(example(), 1, 1.0);
  an.saved.add_text("WF", {"five percent"});  // a text cell in the analysis row
  // Each case lists fragments that must all occur in the error text. Each fragment is searched for
  // on its own, so their order in the message is not checked.
  const struct {
    const char* what;
    std::string dist, corr;
    std::vector<const char*> expected;
  } cases[] = {
      {"unknown column", "1,Saved_Analyses,M_acute,,point,1,,,,,\n", "",
       {"tbl_Analysis_Distributions line 2: ", "'M_acute'", "no such column", "M_Acute?"}},
      {"unknown table", "1,Products,M_Acute,,point,1,,,,,\n", "",
       {"line 2: ", "Table 'Products' is neither Saved_Analyses nor Receptors"}},
      {"unknown distribution", "1,Saved_Analyses,M_Acute,,lognorm,1,2,,,,\n", "",
       {"line 2: ", "Distribution 'lognorm' is not one of"}},
      {"text cell of the parameter", "1,Saved_Analyses,WF,,point,1,,,,,\n", "",
       {"line 2: ", "tbl_Saved_Analyses line 2, column WF holds text ('five percent')"}},
      {"a model switch", "1,Saved_Analyses,opt_DUV04,,point,1,,,,,\n", "",
       {"line 2: ", "'opt_DUV04' is a model switch"}},
      {"an identifier", "1,Receptors,Receptor_ID,8,point,1,,,,,\n", "",
       {"line 2: ", "'Receptor_ID' is an identifier or name"}},
      {"text parameter value", "1,Saved_Analyses,M_Acute,,point,abc,,,,,\n", "",
       {"tbl_Analysis_Distributions line 2, column P1: 'abc' is not a number"}},
      {"GSD below 1", "1,Saved_Analyses,M_Acute,,lognormal,12.5,0.8,,,,\n", "",
       {"line 2: ", "geometric standard deviation (P2) must be at least 1, got 0.8"}},
      {"min equal to max", "1,Saved_Analyses,M_Acute,,uniform,5,5,,,,\n", "",
       {"line 2: ", "min (P1) must be less than max (P2), got 5 and 5"}},
      {"mode outside its range", "1,Saved_Analyses,M_Acute,,triangular,1,7,5,,,\n", "",
       {"line 2: ", "mode (P2) 7 lies outside its range, min 1 to max 5"}},
      {"missing parameter", "1,Saved_Analyses,M_Acute,,normal,10,,,,,\n", "",
       {"line 2: ", "normal needs standard deviation (P2); the cell is empty"}},
      {"parameter the distribution does not take", "1,Saved_Analyses,M_Acute,,uniform,1,2,3,,,\n",
       "", {"line 2: ", "P3 is given (3), but uniform takes only min (P1) and max (P2)"}},
      {"loguniform from 0", "1,Saved_Analyses,M_Acute,,loguniform,0,2,,,,\n", "",
       {"min (P1) must be greater than 0"}},
      {"beta shape 0", "1,Saved_Analyses,M_Acute,,beta,0,2,0,1,,\n", "",
       {"alpha (P1) must be greater than 0"}},
      {"beta shapes too large for its quantile", "1,Saved_Analyses,M_Acute,,beta,1e30,1e30,0,1,,\n",
       "",
       {"tbl_Analysis_Distributions line 2: ", "alpha (P1) must be at most 1000000, got 1e+30",
        "normal(mean 0.5, standard deviation 3.5355339059327377e-16) truncated to Lower 0, "
        "Upper 1"}},
      {"beta shape 1e300", "1,Saved_Analyses,M_Acute,,beta,2,1e300,0,1,,\n", "",
       {"line 2: ", "beta (P2) must be at most 1000000, got 1e+300"}},
      {"negative sd", "1,Saved_Analyses,M_Acute,,normal,1,-2,,,,\n", "",
       {"standard deviation (P2) must not be negative"}},
      {"bounds crossed", "1,Saved_Analyses,M_Acute,,normal,1,2,,,5,3\n", "",
       {"line 2: ", "Lower (5) must be less than Upper (3)"}},
      {"lower bound above the support", "1,Saved_Analyses,M_Acute,,uniform,0,1,,,2,\n", "",
       {"line 2: ", "Lower (2) leaves no probability", "outside (0, 1)"}},
      {"upper bound below the support", "1,Saved_Analyses,M_Acute,,lognormal,1,2,,,,-1\n", "",
       {"Upper (-1) leaves no probability"}},
      {"point outside its bounds", "1,Saved_Analyses,M_Acute,,point,9,,,,1,5\n", "",
       {"the only value, 9, lies outside the bounds Lower 1, Upper 5"}},
      {"receptor that is no age group", "1,Receptors,BW,7,point,70,,,,,\n", "",
       {"line 2: ", "Receptor_ID 7 is not an age group (8 Adult, 9 Youth2"}},
      {"receptor parameter without receptor", "1,Receptors,BW,,point,70,,,,,\n", "",
       {"Receptor_ID is empty"}},
      {"receptor id on an analysis parameter", "1,Saved_Analyses,M_Acute,8,point,1,,,,,\n", "",
       {"Receptor_ID (8) is given for a Saved_Analyses parameter"}},
      {"repeated parameter",
       "1,Receptors,BW,8,point,70,,,,,\n1,Saved_Analyses,M_Acute,,point,1,,,,,\n"
       "1,Receptors,BW,8,normal,70,5,,,40,\n",
       "", {"line 4: ", "BW[Adult] is already sampled by line 2"}},
      // Correlations.
      {"correlation of an unsampled parameter", "1,Saved_Analyses,M_Acute,,point,1,,,,,\n",
       "1,M_Acute,M_Chronic,0.5\n",
       {"tbl_Analysis_Correlations line 2: ",
        "Parameter_B 'M_Chronic' is not a sampled parameter of analysis 1.0 (those are M_Acute)"}},
      {"correlation outside [-1, 1]",
       "1,Saved_Analyses,M_Acute,,point,1,,,,,\n1,Saved_Analyses,M_Chronic,,point,1,,,,,\n",
       "1,M_Acute,M_Chronic,1.5\n",
       {"tbl_Analysis_Correlations line 2: ", "Spearman 1.5 lies outside [-1, 1]"}},
      {"correlation as text",
       "1,Saved_Analyses,M_Acute,,point,1,,,,,\n1,Saved_Analyses,M_Chronic,,point,1,,,,,\n",
       "1,M_Acute,M_Chronic,high\n",
       {"tbl_Analysis_Correlations line 2, column Spearman: 'high' is not a number"}},
      {"correlation with itself", "1,Saved_Analyses,M_Acute,,point,1,,,,,\n",
       "1,M_Acute,M_Acute,0.5\n", {"line 2: ", "correlates M_Acute with itself"}},
      {"pair repeated the other way round",
       "1,Saved_Analyses,M_Acute,,point,1,,,,,\n1,Saved_Analyses,M_Chronic,,point,1,,,,,\n",
       "1,M_Acute,M_Chronic,0.5\n1,M_Chronic,M_Acute,0.4\n",
       {"tbl_Analysis_Correlations line 3: ", "already correlated by line 2"}},
      {"correlations that cannot hold together",
       "1,Saved_Analyses,M_Acute,,point,1,,,,,\n1,Saved_Analyses,M_Chronic,,point,1,,,,,\n"
       "1,Saved_Analyses,FQcr,,point,1,,,,,\n",
       "1,M_Acute,M_Chronic,0.9\n1,M_Chronic,FQcr,0.9\n1,M_Acute,FQcr,-0.9\n",
       {"tbl_Analysis_Correlations lines 2, 3, 4: ", "not positive definite"}},
      {"a perfect correlation",
       "1,Saved_Analyses,M_Acute,,point,1,,,,,\n1,Saved_Analyses,M_Chronic,,point,1,,,,,\n",
       "1,M_Acute,M_Chronic,1\n", {"not positive definite"}},
  };
  // A case that throws nothing is recorded as a failure. An exception of a type other than Error
  // is not caught here, so it fails the whole test.
  for (const auto& c : cases) {
    try {
      (void)uncertainty_of(tables(c.dist, c.corr), an);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      const std::string msg = e.what();
      for (const char* part : c.expected)
        EXPECT_NE(msg.find(part), std::string::npos) << c.what << ": " << msg;
    }
  }
}

// A distribution whose draws could leave its parameter's domain is refused
// when its row is read, with the bound that would keep it inside.
TEST(Uncertainty, DrawsMustStayWithinTheParametersDomain) {
  // Each row's support, after any truncation to Lower and Upper, is checked against its column's
  // domain. The error names the side that escapes and the bound that would keep it inside, and
  // message nullptr marks a row that must be accepted.
  const Analysis an = resolve_analysis(example(), 1, 1.0);
  const struct {
    const char* row;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"1,Saved_Analyses,M_Acute,,normal,12.5,10,,,,\n",
       "tbl_Analysis_Distributions line 2: M_Acute is the acute mass of product used, which "
       "cannot be negative, but normal(mean 12.5, standard deviation 10) reaches below 0; "
       "truncate it with Lower 0 or more"},
      {"1,Saved_Analyses,M_Acute,,normal,12.5,10,,,-1,50\n",
       "normal(mean 12.5, standard deviation 10) truncated to Lower -1, Upper 50 reaches below 0"},
      {"1,Saved_Analyses,WF,,normal,0.05,0.04,,,0,\n",
       "reaches above 1; truncate it with Upper 1 or less"},
      {"1,Saved_Analyses,WF,,triangular,-0.1,0.5,1.2,,,\n",
       "WF is the weight fraction, which must lie between 0 and 1, but triangular(min -0.1, mode "
       "0.5, max 1.2) reaches below 0 and above 1; truncate it with Lower 0 or more and Upper 1 "
       "or less"},
      {"1,Saved_Analyses,FQcr,,uniform,-104,-1,,,,\n", "reaches below 0"},
      {"1,Saved_Analyses,FQcr,,point,-1,,,,,\n", "FQcr is the chronic frequency of use"},
      {"1,Receptors,BW,8,point,0,,,,,\n",
       "BW[Adult] is the body weight, which must be greater than 0, but point(value 0) reaches 0 "
       "or below"},
      {"1,Receptors,Inhal_After,8,normal,0.5,0.2,,,,\n", "Inhal_After[Adult]"},
      // Accepted: supports inside the domain, by nature or by truncation.
      {"1,Saved_Analyses,M_Acute,,normal,12.5,10,,,0,\n", nullptr},
      {"1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,,\n", nullptr},
      {"1,Saved_Analyses,WF,,normal,0.05,0.04,,,0,1\n", nullptr},
      {"1,Saved_Analyses,WF,,beta,2,5,0,1,,\n", nullptr},
      {"1,Saved_Analyses,WF,,triangular,-0.1,0.5,1.2,,0,1\n", nullptr},
      {"1,Saved_Analyses,WF,,uniform,0,1,,,,\n", nullptr},
      {"1,Receptors,BW,8,normal,80,15,,,45,150\n", nullptr},
      // Columns whose values may be negative are not checked.
      {"1,Saved_Analyses,Start_Time,,normal,9,2,,,,\n", nullptr},
      {"1,Saved_Analyses,E0,,normal,0,1,,,,\n", nullptr},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the row to every failure reported within this iteration, so a failing case
    // can be found.
    SCOPED_TRACE(c.row);
    if (!c.message) {
      EXPECT_NO_THROW(uncertainty_of(tables(c.row), an));
      continue;
    }
    try {
      (void)uncertainty_of(tables(c.row), an);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // Only a fragment of the message is required, so the full sentence can be checked once in
      // the first case and by its distinctive parts elsewhere.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Uncertainty, TablesNeedTheirColumnsAndRowsTheirAnalysis) {
  // notes collects findings on rows that check_uncertainty_tables reports without throwing.
  std::vector<std::string> notes;
  UncertaintyTables t;
  t.distributions = parse_csv("Analysis_ID,Table,Parameter,P1\n1,Saved_Analyses,WF,1\n",
                              std::string(kDistributionsTable));
  // A missing Distribution column is a structural fault and throws; it does not become a note.
  EXPECT_THROW(check_uncertainty_tables(t, notes), Error);  // no Distribution column
  t = tables("1,Saved_Analyses,WF,,point,1,,,,,\n,Saved_Analyses,WF,,point,1,,,,,\n"
             "x1,Saved_Analyses,WF,,point,1,,,,,\n");
  check_uncertainty_tables(t, notes);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("tbl_Analysis_Distributions line 3, column Analysis_ID: empty cell"),
            std::string::npos)
      << notes[0];
  EXPECT_NE(notes[1].find("'x1' is not an analysis id"), std::string::npos) << notes[1];

  // Rows of analyses that tbl_Saved_Analyses does not have, in both tables.
  t = tables("1,Saved_Analyses,WF,,point,1,,,,,\n3,Saved_Analyses,WF,,point,1,,,,,\n"
             "x1,Saved_Analyses,WF,,point,1,,,,,\n1.1,Saved_Analyses,WF,,point,1,,,,,\n"
             "2.5,Saved_Analyses,WF,,point,1,,,,,\n",
             "2,C0_art,Q_z12,0.5\n7,M_Acute,WF,0.1\n");
  // rows_of_no_analysis is given the ids that tbl_Saved_Analyses holds. Distribution rows for 3
  // and 2.5 and the correlation row for 7 are reported in table order, then line order. Rows for
  // 1, 1.1 and correlation analysis 2 match; 'x1' is not reported here.
  EXPECT_EQ(rows_of_no_analysis(t, {1.0, 1.1, 2.0}),
            (std::vector<std::string>{
                "warning: tbl_Analysis_Distributions line 3: analysis 3 has no row in "
                "tbl_Saved_Analyses; the row is ignored",
                "warning: tbl_Analysis_Distributions line 6: analysis 2.5 has no row in "
                "tbl_Saved_Analyses; the row is ignored",
                "warning: tbl_Analysis_Correlations line 3: analysis 7 has no row in "
                "tbl_Saved_Analyses; the row is ignored"}));
}

// Kind sorts the rows into the two loops of a two-dimensional run: an empty
// cell or no column is variability, any word but the two is refused, and
// a correlation joins parameters of one kind only (run and --check alike
// read the analysis' rows through uncertainty_of).
TEST(Uncertainty, KindOfEachRowAndCorrelationsWithinAKind) {
  const Analysis an = resolve_analysis(example(), 1, 1.0);
  // The same as tables() but with a twelfth column, Kind, in the distributions header.
  const auto with_kind = [](const std::string& rows, const std::string& corr = "") {
    UncertaintyTables t;
    t.distributions = parse_csv(
        "Analysis_ID,Table,Parameter,Receptor_ID,Distribution,P1,P2,P3,P4,Lower,Upper,Kind\n" + rows,
        std::string(kDistributionsTable));
    if (!corr.empty())
      t.correlations = parse_csv(kCorrHeader + corr, std::string(kCorrelationsTable));
    return t;
  };
  // "Uncertainty " with a capital and a trailing space is accepted as uncertainty, and the empty
  // Kind cell of BW[Adult] counts as variability. Analysis 2's row stays out of analysis 1's spec.
  const UncertaintyTables t = with_kind(
      "1,Saved_Analyses,WF,,uniform,0.05,0.2,,,,,uncertainty\n"
      "1,Saved_Analyses,M_Acute,,lognormal,12.5,1.8,,,1,100,Uncertainty \n"
      "1,Receptors,BW,8,normal,80,15,,,45,150,\n"
      "1,Receptors,BW,9,normal,57,10,,,35,100,variability\n"
      "2,Saved_Analyses,C0_art,,lognormal,0.01,2,,,,,variability\n",
      "1,WF,M_Acute,0.5\n1,BW[Adult],BW[Youth2],0.8\n");
  // Four parameters in row order: the first two are uncertain and the two BW rows are not.
  const UncertaintySpec spec = uncertainty_of(t, an);
  ASSERT_EQ(spec.params.size(), 4u);
  EXPECT_TRUE(spec.params[0].uncertain);
  EXPECT_TRUE(spec.params[1].uncertain);
  EXPECT_FALSE(spec.params[2].uncertain);
  EXPECT_FALSE(spec.params[3].uncertain);
  // Both correlations stay within one kind: WF with M_Acute are both uncertainty, and BW[Adult]
  // with BW[Youth2] (Receptor_ID 9) are both variability.
  EXPECT_EQ(spec.correlations.size(), 2u);
  // has_uncertain_rows is true only when the analysis has a row of Kind uncertainty. Analysis 2
  // has only variability, and a table with no Kind column has none.
  EXPECT_TRUE(has_uncertain_rows(t, 1.0));
  EXPECT_FALSE(has_uncertain_rows(t, 2.0));
  EXPECT_FALSE(has_uncertain_rows(tables("1,Saved_Analyses,WF,,uniform,0.05,0.2,,,,\n"), 1.0));
  EXPECT_FALSE(uncertainty_of(tables("1,Saved_Analyses,WF,,uniform,0.05,0.2,,,,\n"), an)
                   .params[0]
                   .uncertain);

  // Three rejections: the word 'both', the near miss 'uncertain', and a correlation joining an
  // uncertainty parameter with a variability one.
  const struct {
    std::string rows, corr;
    std::vector<const char*> expected;
  } bad[] = {
      {"1,Saved_Analyses,WF,,uniform,0.05,0.2,,,,,both\n", "",
       {"tbl_Analysis_Distributions line 2: ", "Kind 'both' is neither variability",
        "nor uncertainty"}},
      {"1,Saved_Analyses,WF,,uniform,0.05,0.2,,,,,uncertain\n", "", {"Kind 'uncertain'"}},
      {"1,Saved_Analyses,WF,,uniform,0.05,0.2,,,,,uncertainty\n"
       "1,Receptors,BW,8,normal,80,15,,,45,150,\n",
       "1,BW[Adult],WF,0.3\n",
       {"tbl_Analysis_Correlations line 2: ",
        "correlates WF (Kind uncertainty, line 2) with BW[Adult] (Kind variability, line 3)",
        "one kind only"}},
  };
  // The result of uncertainty_of is discarded; each case only has to throw an Error whose text
  // holds every listed fragment.
  for (const auto& c : bad) {
    try {
      uncertainty_of(with_kind(c.rows, c.corr), an);
      ADD_FAILURE() << "accepted: " << c.rows;
    } catch (const Error& e) {
      for (const char* part : c.expected)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace duv
