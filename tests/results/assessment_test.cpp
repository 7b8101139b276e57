// An assessment's numbers: the aggregate is the members' cover tables added
// cell by cell, the shares divide by it, and each ratio follows its
// formula and verdict rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "results/assessment.hpp"
#include "results/assessment_iterations.hpp"
#include "results/report_assessment.hpp"

namespace duv {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A cover table whose cell (column c, row r) is base * (1 + c) + r, in the
// result table's layout; `rows_reversed` stores the rows the other way round.
MemberCover member(double a_id, double base, bool rows_reversed = false) {
  MemberCover m{a_id, "member " + std::to_string(a_id), {}};
  std::vector<std::size_t> order;
  for (std::size_t r = 0; r < kCoverRows; ++r) order.push_back(rows_reversed ? kCoverRows - 1 - r : r);
  for (std::size_t r : order)
    m.cover.row_labels.push_back(r < kAgeGroupCount ? std::string(kAgeGroups[r]) : "Lifetime_LADD");
  for (std::size_t c = 0; c < kCoverColumns.size(); ++c) {
    std::vector<double> v;
    for (std::size_t r : order) v.push_back(base * static_cast<double>(1 + c) + static_cast<double>(r));
    m.cover.add(std::string(kCoverColumns[c]), v);
  }
  return m;
}

ReferenceValue ref(RefRoute route, RefDuration d, RefKind k, double value, double target,
                   std::optional<std::size_t> group = std::nullopt) {
  ReferenceValue v;
  v.route = route;
  v.duration = d;
  v.kind = k;
  v.value = value;
  v.target = target;
  v.age_group = group;
  return v;
}

TEST(Assessment, AggregateIsTheSumOfTheMembersCoverTables) {
  const std::vector<MemberCover> members = {member(1, 0.25), member(2, 3.0, true), member(1.1, 0.5)};
  const ResultTable agg = aggregate_cover(members);
  ASSERT_EQ(agg.row_labels.size(), kCoverRows);
  EXPECT_EQ(agg.row_labels.back(), "Lifetime_LADD");
  ASSERT_EQ(agg.col_names, std::vector<std::string>(kCoverColumns.begin(), kCoverColumns.end()));
  for (std::size_t c = 0; c < kCoverColumns.size(); ++c)
    for (std::size_t r = 0; r < kCoverRows; ++r) {
      const double k = static_cast<double>(1 + c), row = static_cast<double>(r);
      EXPECT_EQ(agg.at(kCoverColumns[c], r), (0.25 * k + row) + (3.0 * k + row) + (0.5 * k + row))
          << kCoverColumns[c] << " row " << r;
    }

  // Shares of the totals add up to one per row; a zero total has no share.
  std::vector<MemberCover> two = {member(1, 1.0), member(2, 0.0)};
  for (auto& col : two[1].cover.cols) std::fill(col.begin(), col.end(), 0.0);
  for (auto& col : two[0].cover.cols) col[0] = 0.0;  // Adult: nothing from either
  const AssessmentResult res = assess(AssessmentDefinition{}, two);
  ASSERT_EQ(res.contributions.size(), 2 * kCoverRows);
  EXPECT_TRUE(std::isnan(res.contributions[0].acute_share));
  EXPECT_EQ(res.contributions[1].acute_share, 1.0);
  EXPECT_EQ(res.contributions[kCoverRows + 1].chronic_share, 0.0);

  MemberCover broken = member(3, 1.0);
  broken.cover.row_labels[2] = "Teen";
  try {
    aggregate_cover({members[0], broken});
    FAIL() << "a cover table without Youth1 was summed";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "analysis 3: its cover table has no row Youth1");
  }
}

TEST(Assessment, RatiosFollowTheirFormulasAndVerdicts) {
  // The aggregate's cells: base 1.0 and 2.0 make cell (c, r) 3 (1 + c) + 2 r.
  const std::vector<MemberCover> members = {member(1, 1.0), member(2, 2.0)};
  auto cell = [](std::string_view col, std::size_t r) {
    const auto c = static_cast<double>(std::find(kCoverColumns.begin(), kCoverColumns.end(), col) -
                                       kCoverColumns.begin());
    return 3 * (1 + c) + 2 * static_cast<double>(r);
  };
  AssessmentDefinition def;
  def.references = {
      ref(RefRoute::Inhalation, RefDuration::Acute, RefKind::RfD, 4.0, 1.0),
      ref(RefRoute::Dermal, RefDuration::Acute, RefKind::RfD, 40.0, 1.0),
      ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 100.0, 1.0),
      ref(RefRoute::Total, RefDuration::Chronic, RefKind::POD, 300.0, 100.0, 6),
      ref(RefRoute::Total, RefDuration::Lifetime, RefKind::CSF, 2e-7, 1e-6),
      ref(RefRoute::Ingestion, RefDuration::Chronic, RefKind::RfD, 50.0, 0.2, 3),
  };
  const AssessmentResult res = assess(def, members);
  ASSERT_EQ(res.risk.size(), 7u + 7u + 7u + 1u + 1u + 1u);
  for (const RiskRow& r : res.risk) {
    const ReferenceValue& v = def.references[r.reference];
    SCOPED_TRACE(std::string(kind_name(v.kind)) + " row " + std::to_string(r.row));
    const double dose = cell(dose_column(v.route, v.duration), r.row);
    EXPECT_EQ(r.dose, dose);
    const double ratio = v.kind == RefKind::RfD   ? dose / v.value
                         : v.kind == RefKind::POD ? v.value / dose
                                                  : dose * v.value;
    EXPECT_EQ(r.ratio, ratio);
    ASSERT_TRUE(r.of_concern.has_value());
    EXPECT_EQ(*r.of_concern, v.kind == RefKind::POD ? r.ratio < v.target : r.ratio > v.target);
  }
  // Inhalation acute HQ: (3 + 2 r) / 4, of concern from Youth2 (r = 1) on.
  EXPECT_FALSE(*res.risk[0].of_concern);
  EXPECT_TRUE(*res.risk[1].of_concern);
  // POD for Infant1 only: the chronic total 24 + 12 = 36, MOE 300 / 36 < 100.
  EXPECT_EQ(res.risk[21].row, 6u);
  EXPECT_TRUE(*res.risk[21].of_concern);
  // CSF: the Lifetime_LADD row's chronic total, 24 + 14 = 38, risk 7.6e-6.
  EXPECT_EQ(res.risk[22].row, kAgeGroupCount);
  EXPECT_DOUBLE_EQ(res.risk[22].ratio, 38 * 2e-7);

  // Hazard indices: acute for every group (inhalation + dermal), beside the
  // Total HQ; chronic for Child2 alone (one route value).
  ASSERT_EQ(res.hazard.size(), 8u);
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) {
    const HazardIndex& h = res.hazard[g];
    EXPECT_EQ(h.duration, RefDuration::Acute);
    EXPECT_EQ(h.routes, (std::vector<RefRoute>{RefRoute::Inhalation, RefRoute::Dermal}));
    EXPECT_EQ(h.index, cell("Inhalation_ADR", g) / 4.0 + cell("Dermal_ADR", g) / 40.0);
    EXPECT_EQ(h.total_hq, cell("Total_Acute_ADR", g) / 100.0);
    EXPECT_EQ(*h.of_concern, h.index > 1);
  }
  EXPECT_EQ(res.hazard[7].duration, RefDuration::Chronic);
  EXPECT_EQ(res.hazard[7].age_group, 3u);
  EXPECT_TRUE(std::isnan(res.hazard[7].total_hq));
}

TEST(Assessment, EdgesOfTheRatios) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(risk_ratio(RefKind::POD, 0.0, 10.0), inf);  // no dose: no margin limit
  EXPECT_EQ(of_concern(RefKind::POD, inf, 100.0), std::optional<bool>(false));
  EXPECT_EQ(risk_ratio(RefKind::RfD, 0.0, 10.0), 0.0);
  EXPECT_EQ(of_concern(RefKind::RfD, 1.0, 1.0), std::optional<bool>(false));  // at the target
  EXPECT_EQ(of_concern(RefKind::POD, 100.0, 100.0), std::optional<bool>(false));
  EXPECT_EQ(of_concern(RefKind::CSF, kNaN, 1e-6), std::nullopt);
  EXPECT_TRUE(std::isnan(risk_ratio(RefKind::RfD, kNaN, 1.0)));
}


// Iteration by iteration: the aggregate adds the members' values of the
// same iteration (a cell a member does not follow adds its cover value);
// each ratio's percentiles and probability of concern come from the
// aggregate's iterations; counts that differ are refused.
TEST(AssessmentIterations, AggregateIsTheSumPerIteration) {
  const std::vector<MemberCover> members = {member(1, 1.0), member(2, 2.0)};
  const std::size_t acute = 6, chronic = 7;  // Total_Acute_ADR, Total_Chronic_ADD
  std::vector<MemberIterations> its(2);
  for (MemberIterations& m : its) m.iterations = 4;
  its[0].cells[cover_cell(acute, 0)] = {1, 2, 3, 4};
  its[1].cells[cover_cell(acute, 0)] = {10, 30, 20, 0};
  its[0].cells[cover_cell(chronic, 0)] = {0, 0, 0, 0};  // member 2 does not follow it
  const std::vector<std::vector<double>> agg = aggregate_iterations(members, its);
  EXPECT_EQ(agg[cover_cell(acute, 0)], (std::vector<double>{11, 32, 23, 4}));
  // Member 2's cover value of Adult's Total_Chronic_ADD: 2 * 8 + 0.
  EXPECT_EQ(agg[cover_cell(chronic, 0)], (std::vector<double>{16, 16, 16, 16}));

  AssessmentDefinition def;
  def.references = {ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 10, 2, 0),
                    ref(RefRoute::Total, RefDuration::Chronic, RefKind::POD, 32, 3, 0)};
  const AssessmentResult det = assess(def, members);
  const AssessmentIterations sum = summarise_iterations(def, det, agg);
  ASSERT_EQ(sum.risk.size(), 2u);
  // HQ per iteration: 1.1, 3.2, 2.3, 0.4; above 2 in two of four.
  EXPECT_DOUBLE_EQ(sum.risk[0].percentiles[1], (1.1 + 2.3) / 2);
  EXPECT_DOUBLE_EQ(sum.risk[0].percentiles[3], 2.3 + 0.97 * (3.2 - 2.3));
  EXPECT_EQ(sum.risk[0].probability_of_concern, 0.5);
  // MOE 32 / 16 = 2 in every iteration: below 3, of concern always.
  EXPECT_EQ(sum.risk[1].probability_of_concern, 1.0);
  EXPECT_EQ(sum.risk[1].percentiles[0], 2.0);
  EXPECT_DOUBLE_EQ(sum.doses[cover_cell(acute, 0)].percentiles[1], 17.0);

  // The reference dose is where the ratio meets its target.
  EXPECT_EQ(reference_dose(def.references[0]), 20.0);
  EXPECT_EQ(reference_dose(def.references[1]), 32.0 / 3);

  // Margins of no dose are infinite, and so are their upper percentiles.
  EXPECT_EQ(spread_percentile({1.0, kInf, kInf}, 0.99), kInf);
  EXPECT_EQ(spread_percentile({1.0, 3.0, kInf}, 0.25), 2.0);

  // A hazard index adds the route HQs of the same iteration: inhalation
  // (cells 0.5, 0.2, 0.1, 0.9 of member 1 plus member 2's cover value 2)
  // and dermal (member 1 only, 0.1 each, plus member 2's 2 * 5 + 0).
  def.references.push_back(ref(RefRoute::Inhalation, RefDuration::Acute, RefKind::RfD, 4, 1, 0));
  def.references.push_back(ref(RefRoute::Dermal, RefDuration::Acute, RefKind::RfD, 20, 1, 0));
  its[0].cells[cover_cell(0, 0)] = {0.5, 0.2, 0.1, 0.9};
  its[0].cells[cover_cell(4, 0)] = {0.1, 0.1, 0.1, 0.1};
  const AssessmentResult with_hi = assess(def, members);
  const AssessmentIterations hi = summarise_iterations(def, with_hi, aggregate_iterations(members, its));
  ASSERT_EQ(hi.hazard.size(), 1u);
  // HI: (x + 2) / 4 + 10.1 / 20 = 1.1300, 1.0550, 1.0300, 1.2300 (x = 0.5, 0.2, 0.1, 0.9).
  EXPECT_DOUBLE_EQ(hi.hazard[0].percentiles[0], 1.03 + 0.15 * (1.055 - 1.03));
  EXPECT_EQ(hi.hazard[0].probability_of_concern, 1.0);

  its[1].iterations = 3;
  try {
    aggregate_iterations(members, its);
    FAIL() << "members of 4 and 3 iterations were added up";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "analysis 2 has 3 iterations, analysis 1 4");
  }
}

// A receptor value is one person's in every member only when each member
// that doses its age group samples it with the same distribution: draws
// that differ, or a member that holds the table's value, are named.
TEST(AssessmentIterations, ReceptorDrawsThatDifferOrAreFixedAreNamed) {
  using Draws = std::vector<std::pair<std::string, std::vector<double>>>;
  struct Case {
    const char* name;
    std::vector<Draws> receptors;  // per member (analyses 1, 2, 3)
    std::vector<std::string> warnings;  // each line's start
  };
  const Draws bw = {{"BW[Adult]", {70, 80, 90}}};
  const std::vector<Case> cases = {
      {"all sample it alike", {bw, bw, bw}, {}},
      {"other draws",
       {{{"BW[Adult]", {70, 80, 90}}, {"SA[Child1]", {1, 2, 3}}},
        {{"BW[Adult]", {70, 80, 90}}, {"SA[Child1]", {1, 2, 3}}},
        {{"SA[Child1]", {1, 2.5, 3}}, {"BW[Adult]", {70, 80, 90}}}},
       {"SA[Child1] is sampled by analyses 1 and 3 with other values (from iteration 2)",
        "SA[Child1] is sampled by analyses 2 and 3 with other values (from iteration 2)"}},
      {"sampled in one, fixed in the others",
       {bw, {}, {}},
       {"BW[Adult] is sampled by analysis 1 but fixed at its table value in analyses 2 and 3: "
        "iteration i adds the dose of a person of the i-th sampled BW[Adult] to one of a person "
        "of the table's"}},
      {"sampled in two, fixed in one that samples another value",
       {bw, {{"BW[Child1]", {10, 12, 14}}}, bw},
       {"BW[Adult] is sampled by analyses 1 and 3 but fixed at its table value in analysis 2",
        "BW[Child1] is sampled by analysis 2 but fixed at its table value in analyses 1 and 3"}},
  };
  for (const Case& c : cases) {
    const std::vector<MemberCover> members = {member(1, 1.0), member(2, 2.0), member(3, 1.0)};
    std::vector<MemberIterations> its(3);
    for (std::size_t m = 0; m < 3; ++m) its[m].receptors = c.receptors[m];
    const std::vector<std::string> w = unpaired_receptors(members, its);
    ASSERT_EQ(w.size(), c.warnings.size()) << c.name << ": " << (w.empty() ? "" : w[0]);
    for (std::size_t k = 0; k < w.size(); ++k)
      EXPECT_EQ(w[k].rfind(c.warnings[k], 0), 0u) << c.name << ": " << w[k];
  }

  // A member whose doses of the group are all 0 has no person there to pair.
  std::vector<MemberCover> members = {member(1, 1.0), member(2, 2.0)};
  ResultTable& cover = members[1].cover;
  for (std::vector<double>& col : cover.cols) col[0] = 0.0;  // Adult
  std::vector<MemberIterations> its(2);
  its[0].receptors = bw;
  EXPECT_TRUE(unpaired_receptors(members, its).empty());
  cover.cols[3][0] = 1e-9;  // one route of it does dose the adult
  EXPECT_EQ(unpaired_receptors(members, its).size(), 1u);
}

// The page opens with the answer, in words and by age group.
TEST(AssessmentPage, OpensWithTheAnswer) {
  const std::vector<MemberCover> members = {member(1, 1.0), member(2, 2.0)};
  AssessmentDefinition def;
  def.id = 4;
  def.name = "<b>two</b>";
  def.references = {ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 20, 1)};
  const AssessmentResult res = assess(def, members);
  // Total_Acute_ADR is 3 * 7 + 2 r: 21 for Adult (HQ 1.05), more for the others.
  EXPECT_EQ(assessment_verdict(def, res),
            "of concern for Adult, Youth2, Youth1, Child2, Child1, Infant2, Infant1 (HQ, Total, "
            "Acute)");
  def.references[0].value = 100;
  EXPECT_EQ(assessment_verdict(def, assess(def, members)), "not of concern for any age group");
  const std::string page = assessment_page(def, members, res, nullptr, {true, false}, ReportContext{});
  const std::size_t answer = page.find("<section id=\"answer\">");
  ASSERT_NE(answer, std::string::npos);
  for (const char* later : {"id=\"ratios\"", "id=\"contributions\"", "id=\"details\""})
    EXPECT_GT(page.find(later), answer) << later;
  EXPECT_EQ(page.find("<b>two</b>"), std::string::npos);  // escaped
  EXPECT_NE(page.find("href=\"DUV_Report_Analysis_ID_1.html\""), std::string::npos);
  EXPECT_EQ(page.find("href=\"DUV_Report_Analysis_ID_2.html\""), std::string::npos);
}

}  // namespace
}  // namespace duv
