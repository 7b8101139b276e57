// An assessment's numbers: the aggregate is the members' cover tables added
// cell by cell, the shares divide by it, and each ratio follows its
// formula and verdict rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "results/assessment.hpp"
#include "results/assessment_iterations.hpp"
#include "numerics/statistics.hpp"

#include "assessment_fixture.hpp"

namespace duv {
namespace {

// Fixtures: tests/results/assessment_fixture.hpp.

TEST(Assessment, AggregateIsTheSumOfTheMembersCoverTables) {
  const std::vector<MemberCover> members = {member(1, 0.25), member(2, 3.0, true), member(1.1, 0.5)};
  const ResultTable agg = aggregate_cover(members);
  ASSERT_EQ(agg.row_labels.size(), kCoverRows);
  EXPECT_EQ(agg.row_labels.back(), "Lifetime_LADD");
  ASSERT_EQ(agg.col_names, std::vector<std::string>(kCoverColumns.begin(), kCoverColumns.end()));
  const auto sum = [](std::size_t c, std::size_t r) {
    const double k = static_cast<double>(1 + c), row = static_cast<double>(r);
    return (0.25 * k + row) + (3.0 * k + row) + (0.5 * k + row);
  };
  for (std::size_t c = 0; c < kCoverColumns.size(); ++c)
    for (std::size_t r = 0; r < kAgeGroupCount; ++r)
      EXPECT_EQ(agg.at(kCoverColumns[c], r), sum(c, r)) << kCoverColumns[c] << " row " << r;
  // The lifetime row: the acute columns summed (0 in a real cover table),
  // the chronic ones the years-weighted sum of the aggregate's age groups
  // (Adult 57 ... Infant1 1 of 78), not the sum of the members' own rows.
  for (std::size_t c = 0; c < kCoverColumns.size(); ++c) {
    double life = sum(c, kAgeGroupCount);
    if (c % 2 == 1) {
      life = 0;
      for (std::size_t g = kAgeGroupCount; g-- > 0;) life += sum(c, g) * kAgeGroupYears[g];
      life /= 78;
    }
    EXPECT_EQ(agg.at(kCoverColumns[c], kAgeGroupCount), life) << kCoverColumns[c];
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
  // The aggregate's cells: base 1.0 and 2.0 make cell (c, r) 3 (1 + c) + 2 r
  // for the age groups; the lifetime row's chronic cells weigh those.
  const std::vector<MemberCover> members = {member(1, 1.0), member(2, 2.0)};
  auto cell = [](std::string_view col, std::size_t r) {
    const auto c = static_cast<double>(std::find(kCoverColumns.begin(), kCoverColumns.end(), col) -
                                       kCoverColumns.begin());
    if (r < kAgeGroupCount) return 3 * (1 + c) + 2 * static_cast<double>(r);
    std::array<double, kAgeGroupCount> by_group{};
    for (std::size_t g = 0; g < kAgeGroupCount; ++g)
      by_group[g] = 3 * (1 + c) + 2 * static_cast<double>(g);
    return years_weighted_lifetime(by_group);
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
  // CSF: the lifetime chronic total, the age groups' 24 + 2 r weighted by
  // their years: 24 + 2 (5 + 10 + 15 + 12 + 10 + 6) / 78.
  EXPECT_EQ(res.risk[22].row, kAgeGroupCount);
  EXPECT_DOUBLE_EQ(res.risk[22].ratio, (24 + 2 * 58.0 / 78) * 2e-7);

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
  EXPECT_EQ(quantile_type7(std::vector<double>{1.0, kInf, kInf}, 0.99), kInf);
  EXPECT_EQ(quantile_type7(std::vector<double>{1.0, 3.0, kInf}, 0.25), 2.0);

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

// The lifetime dose counts every age group's chronic dose by its years,
// whatever a member's own Lifetime_LADD row holds (it follows the user
// flags: 0 for youths alone), in the base case and iteration by iteration
// alike; the Risk sheet and the page say so.
TEST(AssessmentLifetime, SevenAgeGroupsByTheirYearsInTheBaseCaseAndEveryIteration) {
  std::vector<MemberCover> members = {member(1, 1.0), member(2, 2.0)};
  for (auto& col : members[0].cover.cols) col.back() = 0.0;  // youth users alone
  for (std::size_t c = 1; c < kCoverColumns.size(); c += 2)  // adult users alone
    members[1].cover.cols[c].back() = members[1].cover.cols[c][0] * 57 / 78;
  AssessmentDefinition def;
  def.references = {ref(RefRoute::Total, RefDuration::Lifetime, RefKind::CSF, 1e-3, 1e-6),
                    ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 10, 1, 0)};
  const AssessmentResult det = assess(def, members);
  // The chronic total of group r is 3 * 8 + 2 r: weighted, 24 + 2 * 58 / 78.
  std::array<double, kAgeGroupCount> chronic{};
  for (std::size_t g = 0; g < kAgeGroupCount; ++g) chronic[g] = 24.0 + 2.0 * static_cast<double>(g);
  const double life = years_weighted_lifetime(chronic);
  EXPECT_DOUBLE_EQ(life, 24 + 2 * 58.0 / 78);
  ASSERT_EQ(det.risk.front().row, kAgeGroupCount);
  EXPECT_EQ(det.risk.front().dose, life);
  EXPECT_EQ(det.aggregate.at("Total_Chronic_ADD", kAgeGroupCount), life);
  // Each member's lifetime share on that basis: the youth-only member's is
  // its own seven groups' (8 + r), not its row's 0.
  double shares = 0;
  for (const Contribution& c : det.contributions)
    if (c.row == kAgeGroupCount) {
      EXPECT_GT(c.chronic_share, 0.0);
      shares += c.chronic_share;
    }
  EXPECT_DOUBLE_EQ(shares, 1.0);

  // Iterations: members that follow no cell repeat the base case, to the bit.
  std::vector<MemberIterations> its(2);
  for (MemberIterations& m : its) m.iterations = 3;
  const auto flat = aggregate_iterations(members, its);
  const std::size_t k = 7, life_cell = cover_cell(k, kAgeGroupCount);  // Total_Chronic_ADD
  EXPECT_EQ(flat[life_cell], std::vector<double>(3, life));
  // An age group that varies moves the lifetime dose by its years; the
  // members' own lifetime cells (their flags) count for nothing.
  its[0].cells[cover_cell(k, 5)] = {8 + 5, 8 + 5 + 78, 8 + 5 - 39};  // Infant2, 2 years of 78
  its[0].cells[life_cell] = {0, 1e9, -1e9};
  const auto agg = aggregate_iterations(members, its);
  EXPECT_DOUBLE_EQ(agg[life_cell][0], life);
  EXPECT_DOUBLE_EQ(agg[life_cell][1], life + 2);
  EXPECT_DOUBLE_EQ(agg[life_cell][2], life - 1);
  const AssessmentIterations sum = summarise_iterations(def, det, flat);
  for (double p : sum.risk.front().percentiles) EXPECT_EQ(p, life * 1e-3);

  const std::vector<WorkbookSheet> sheets = assessment_sheets(def, members, det, {});
  const WorkbookSheet& risk = sheets.at(2);
  ASSERT_EQ(risk.name, "Risk");
  const auto basis = std::find(risk.col_names.begin(), risk.col_names.end(), "Dose_Basis");
  ASSERT_NE(basis, risk.col_names.end());
  const std::vector<std::string>& texts = risk.texts[static_cast<std::size_t>(basis - risk.col_names.begin())];
  EXPECT_EQ(texts[0], "aggregate Total_Chronic_ADD, lifetime: " + std::string(kLifetimeBasis));
  EXPECT_EQ(texts[1], "aggregate Total_Acute_ADR of Adult");

  // The verdicts as logical cells, one per risk row, as assess() judged them.
  const auto concern = std::find(risk.col_names.begin(), risk.col_names.end(), "Of_Concern");
  ASSERT_NE(concern, risk.col_names.end());
  const auto c = static_cast<std::size_t>(concern - risk.col_names.begin());
  EXPECT_TRUE(risk.is_boolean(c));
  EXPECT_FALSE(risk.is_text(c));
  ASSERT_EQ(risk.cols[c].size(), det.risk.size() + det.hazard.size());
  for (std::size_t i = 0; i < det.risk.size(); ++i) {
    ASSERT_TRUE(det.risk[i].of_concern.has_value());
    EXPECT_EQ(risk.cols[c][i], *det.risk[i].of_concern ? 1.0 : 0.0) << i;
  }

  // Contributions: the members' ids as numbers, a row per member and cover row.
  const WorkbookSheet& con = sheets.at(1);
  ASSERT_EQ(con.name, "Contributions");
  EXPECT_EQ(con.corner, "Analysis_ID");
  std::vector<double> ids(kCoverRows, 1.0);
  ids.insert(ids.end(), kCoverRows, 2.0);
  EXPECT_EQ(con.label_numbers, ids);
  EXPECT_EQ(con.row_labels, std::vector<std::string>(ids.size()));
}

}  // namespace
}  // namespace duv
