// The assessment's page: it opens with the answer, says the lifetime
// basis, and shows on which side of its target a ratio lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "results/assessment_fixture.hpp"
#include "report/assessment_page.hpp"
#include "report/html.hpp"
#include "results/assessment_iterations.hpp"

namespace duv {
namespace {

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

// The page says on what basis the lifetime dose is counted.
TEST(AssessmentPage, SaysTheLifetimeBasis) {
  std::vector<MemberCover> members = {member(1, 1.0), member(2, 2.0)};
  AssessmentDefinition def;
  def.references = {ref(RefRoute::Total, RefDuration::Lifetime, RefKind::CSF, 1e-3, 1e-6)};
  const AssessmentResult det = assess(def, members);
  const std::string page = assessment_page(def, members, det, nullptr, {}, ReportContext{});
  EXPECT_NE(page.find(html_escape(kLifetimeBasis)), std::string::npos);
}

// Ratios show four significant digits, and more beside a target they would
// otherwise read as: the side of the target shows in the text, in the
// answer table, the details and the chart's words.
TEST(AssessmentPage, RatiosNearTheirTargetShowWhichSideTheyAreOn) {
  const std::vector<MemberCover> members = {member(1, 1.0)};
  // Adult's Total_Acute_ADR is 7; the lifetime Total_Chronic_ADD 8 + 58 / 78.
  const double acute = 7, life = 8 + 58.0 / 78;
  const struct {
    RefKind kind;
    RefDuration duration;
    double ratio, target;
    const char* shown;
    bool concern;
    const char* rule;
  } cases[] = {
      {RefKind::CSF, RefDuration::Lifetime, 1.0037e-4, 1e-4, "1.004e-04", true, "above 1e-04"},
      {RefKind::CSF, RefDuration::Lifetime, 0.99996e-4, 1e-4, "9.9996e-05", false, "above 1e-04"},
      {RefKind::RfD, RefDuration::Acute, 1.000012, 1, "1.00001", true, "above 1"},
      {RefKind::POD, RefDuration::Acute, 99.996, 100, "99.996", true, "below 100"},
      {RefKind::RfD, RefDuration::Acute, 0.10221374, 1, "0.1022", false, "above 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const double dose = c.duration == RefDuration::Lifetime ? life : acute;
    const double value = c.kind == RefKind::RfD ? dose / c.ratio
                         : c.kind == RefKind::POD ? c.ratio * dose
                                                  : c.ratio / dose;
    AssessmentDefinition def;
    def.references = {ref(RefRoute::Total, c.duration, c.kind, value, c.target,
                          c.duration == RefDuration::Lifetime ? std::nullopt
                                                              : std::optional<std::size_t>(0))};
    const AssessmentResult res = assess(def, members);
    ASSERT_EQ(res.risk.size(), 1u);
    ASSERT_EQ(*res.risk[0].of_concern, c.concern);
    const std::string page = assessment_page(def, members, res, nullptr, {}, ReportContext{});
    const std::string cell = std::string("<td class=\"") + (c.concern ? "concern" : "clear") +
                             "\">" + c.shown + "<br><small>" +
                             (c.concern ? "of concern" : "not of concern") + "</small></td>";
    std::size_t cells = 0;
    for (std::size_t at = page.find(cell); at != std::string::npos; at = page.find(cell, at + 1))
      ++cells;
    EXPECT_EQ(cells, 2u) << "the answer and the details: " << cell;
    EXPECT_NE(page.find(std::string("of concern ") + c.rule), std::string::npos);
  }
}

// A member whose route doses at age group r are (r + 1) times the given
// ones, acute and, scaled by `chronic`, chronic; its totals their sums.
MemberCover routed(double a_id, std::string name, double inh, double ing, double derm,
                   double chronic) {
  MemberCover m{a_id, std::move(name), {}};
  for (std::size_t r = 0; r < kCoverRows; ++r)
    m.cover.row_labels.push_back(r < kAgeGroupCount ? std::string(kAgeGroups[r]) : "Lifetime_LADD");
  const double routes[] = {inh, ing, derm};
  for (std::size_t c = 0; c < kCoverColumns.size(); ++c) {
    std::vector<double> v;
    for (std::size_t r = 0; r < kCoverRows; ++r) {
      const double scale = static_cast<double>(r + 1) * (chronic_cover_column(c) ? chronic : 1.0);
      v.push_back(scale * (c < 6 ? routes[c / 2] : inh + ing + derm));
    }
    m.cover.add(std::string(kCoverColumns[c]), v);
  }
  return m;
}

// Acute: 80 % by inhalation, 60 % from the spray; chronic: 77.78 % by
// inhalation, 66.67 % from the floor. Totals at age group r: acute
// 10 (r + 1), chronic 1.8 (r + 1); lifetime 1.8 * 136 / 78.
std::vector<MemberCover> spray_and_floor() {
  return {routed(1, "Spray cleaner, kitchen", 5, 0, 1, 0.1), routed(2, "Vinyl floor", 3, 1, 0, 0.3)};
}

const double kLifetimeDose = 1.8 * 136 / 78;

// The page's first words: a sentence with the ratio, who, the leading
// route and member, and the side of the target.
TEST(AssessmentPage, AnswerSentenceSaysRatioWhoRouteSourceAndSide) {
  const struct {
    const char* what;
    ReferenceValue ref;
    const char* sentence;
  } cases[] = {
      {"HQ of concern: the worst age group, the others named",
       ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 40, 1),
       "Hazard quotient 1.750 for Infant1 (Total, Acute), 80 % by inhalation, 60 % from Spray "
       "cleaner, kitchen: above 1; also of concern for Child1, Infant2."},
      {"HQ not of concern: the closest age group",
       ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 200, 1),
       "Hazard quotient 0.3500 for Infant1 (Total, Acute), 80 % by inhalation, 60 % from Spray "
       "cleaner, kitchen: not above 1."},
      {"lifetime risk of concern: the chronic shares",
       ref(RefRoute::Total, RefDuration::Lifetime, RefKind::CSF, 2e-4 / kLifetimeDose, 1e-4),
       "Lifetime cancer risk 2.000e-04 for the general population (all age groups), 77.78 % by "
       "inhalation, 66.67 % from Vinyl floor: above the 1e-04 target."},
      {"lifetime risk not of concern",
       ref(RefRoute::Total, RefDuration::Lifetime, RefKind::CSF, 5e-5 / kLifetimeDose, 1e-4),
       "Lifetime cancer risk 5.000e-05 for the general population (all age groups), 77.78 % by "
       "inhalation, 66.67 % from Vinyl floor: not above the 1e-04 target."},
      {"lifetime risk just below its target: the digits that show the side",
       ref(RefRoute::Total, RefDuration::Lifetime, RefKind::CSF, 0.99996e-4 / kLifetimeDose, 1e-4),
       "Lifetime cancer risk 9.9996e-05 for the general population (all age groups), 77.78 % by "
       "inhalation, 66.67 % from Vinyl floor: not above the 1e-04 target."},
      {"MOE of concern for one age group",
       ref(RefRoute::Total, RefDuration::Chronic, RefKind::POD, 450, 100, 4),
       "Margin of exposure 50.00 for Child1 (Total, Chronic), 77.78 % by inhalation, 66.67 % "
       "from Vinyl floor: below the 100 target."},
      {"MOE not of concern",
       ref(RefRoute::Total, RefDuration::Chronic, RefKind::POD, 1800, 100, 4),
       "Margin of exposure 200.0 for Child1 (Total, Chronic), 77.78 % by inhalation, 66.67 % "
       "from Vinyl floor: not below the 100 target."},
      // The shares held are of the total dose: a route's own ratio has none.
      {"a route's HQ: no shares",
       ref(RefRoute::Inhalation, RefDuration::Acute, RefKind::RfD, 16, 1, 0),
       "Hazard quotient 0.5000 for Adult (Inhalation, Acute): not above 1."},
      {"a route's lifetime risk: the route said",
       ref(RefRoute::Inhalation, RefDuration::Lifetime, RefKind::CSF,
           2e-6 / (1.4 * 136 / 78), 1e-6),
       "Lifetime cancer risk 2.000e-06 for the general population (all age groups, Inhalation): "
       "above the 1e-06 target."},
  };
  const std::vector<MemberCover> members = spray_and_floor();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AssessmentDefinition def;
    def.references = {c.ref};
    const AssessmentResult res = assess(def, members);
    EXPECT_EQ(assessment_answer(def, members, res), std::vector<std::string>{c.sentence});
    // First in the answer section, before the verdict and the table.
    const std::string page = assessment_page(def, members, res, nullptr, {}, ReportContext{});
    const std::size_t at = page.find("<p class=\"answer\">" + html_escape(c.sentence) + "</p>");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(page.rfind("<h2>", at), page.find("<h2>The answer</h2>"));
    EXPECT_GT(page.find("<p class=\"answer\">" + html_escape(assessment_verdict(def, res))), at);
    EXPECT_GT(page.find("<table class=\"answer\">"), at);
  }
}

// Over the iterations, the lifetime dose gets its distribution chart where
// its risk is of concern (deterministically or in some iteration), beside
// the age groups' charts of the other reference values; not otherwise.
TEST(AssessmentPage, LifetimeDoseDistributionWhereItsRiskIsOfConcern) {
  const std::vector<MemberCover> members = spray_and_floor();
  std::vector<MemberIterations> its(2);
  for (MemberIterations& m : its) m.iterations = 3;
  const std::size_t chronic = 7;  // Total_Chronic_ADD
  for (std::size_t g = 0; g < kAgeGroupCount; ++g)
    its[1].cells[cover_cell(chronic, g)] = {0.1, 1, 10};
  const auto agg = aggregate_iterations(members, its);
  const std::string title = "Cumulative distribution of the aggregate lifetime dose";
  for (const double csf : {1e-9, 1e-5}) {  // risk clear in every iteration; of concern in some
    SCOPED_TRACE(csf);
    AssessmentDefinition def;
    def.references = {ref(RefRoute::Total, RefDuration::Chronic, RefKind::POD, 18, 100),
                      ref(RefRoute::Total, RefDuration::Lifetime, RefKind::CSF, csf, 1e-6)};
    const AssessmentResult det = assess(def, members);
    const AssessmentIterations sum = summarise_iterations(def, det, agg);
    const std::string page = assessment_page(def, members, det, &sum, {}, ReportContext{});
    EXPECT_NE(page.find("Cumulative distribution of the aggregate Total_Chronic_ADD"),
              std::string::npos);
    const bool concern = sum.risk.back().probability_of_concern > 0;
    EXPECT_EQ(concern, csf == 1e-5);
    EXPECT_EQ(page.find(title) != std::string::npos, concern);
    if (concern) {
      EXPECT_NE(page.find("data-name=\"Lifetime_LADD\""), std::string::npos);
    }
  }
}

// A value with several targets (bands) gets one sentence: the strictest
// target passed, and the next one it does not pass.
TEST(AssessmentPage, AnswerSaysTheBandOfAValueWithSeveralTargets) {
  const std::vector<MemberCover> members = spray_and_floor();
  const auto bands = [](RefKind kind, RefDuration d, double value, std::vector<double> targets) {
    std::vector<ReferenceValue> out;
    for (double t : targets) out.push_back(ref(RefRoute::Total, d, kind, value, t));
    return out;
  };
  const std::string lifetime = "Lifetime cancer risk 2.000e-04 for the general population (all "
                               "age groups), 77.78 % by inhalation, 66.67 % from Vinyl floor: ";
  const struct {
    const char* what;
    std::vector<ReferenceValue> refs;
    std::string sentence;
  } cases[] = {
      {"above both bands",
       bands(RefKind::CSF, RefDuration::Lifetime, 2e-4 / kLifetimeDose, {1e-6, 1e-4}),
       lifetime + "above the 1e-04 target."},
      {"between the bands",
       bands(RefKind::CSF, RefDuration::Lifetime, 2e-4 / kLifetimeDose, {1e-3, 1e-6, 1e-4}),
       lifetime + "above the 1e-04 target, not above the 0.001 target."},
      {"below both bands: the closest",
       bands(RefKind::CSF, RefDuration::Lifetime, 2e-4 / kLifetimeDose, {1e-3, 1e-2}),
       lifetime + "not above the 0.001 target."},
      // Adult's margin is 1000 exactly: not below that target.
      {"margins: below the smaller target is the stricter verdict",
       bands(RefKind::POD, RefDuration::Chronic, 1800, {1000, 100}),
       "Margin of exposure 142.9 for Infant1 (Total, Chronic), 77.78 % by inhalation, 66.67 % "
       "from Vinyl floor: below the 1000 target, not below the 100 target; also of concern for "
       "Youth2, Youth1, Child2, Child1, Infant2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AssessmentDefinition def;
    def.references = c.refs;
    EXPECT_EQ(assessment_answer(def, members, assess(def, members)),
              std::vector<std::string>{c.sentence});
  }
}

// One sentence for each reference value of concern, in their order; none
// for those that are not while one is; without any of concern, the one
// closest to its target across the kinds; none when no ratio is a number.
TEST(AssessmentPage, AnswerHasASentencePerReferenceOfConcernElseTheClosest) {
  const std::vector<MemberCover> members = spray_and_floor();
  AssessmentDefinition def;
  def.references = {ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 200, 1),    // 0.35
                    ref(RefRoute::Total, RefDuration::Chronic, RefKind::POD, 18, 100),  // Infant1 1.429
                    ref(RefRoute::Total, RefDuration::Lifetime, RefKind::CSF, 1e-4, 1e-4)};
  std::vector<std::string> said = assessment_answer(def, members, assess(def, members));
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].rfind("Margin of exposure 1.429 for Infant1 (Total, Chronic)", 0), 0u) << said[0];
  EXPECT_EQ(said[1].rfind("Lifetime cancer risk 3.138e-04 for the general population", 0), 0u)
      << said[1];

  // None of concern: the MOE at 100 / 120 of its target is closer than the
  // HQ's 0.35 and the risk's 0.5.
  def.references[1].value = 120 * 1.8 * 7;
  def.references[2].value = 0.5e-4 / kLifetimeDose;
  said = assessment_answer(def, members, assess(def, members));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Margin of exposure 120.0 for Infant1 (Total, Chronic)", 0), 0u) << said[0];
  EXPECT_NE(said[0].find(": not below the 100 target."), std::string::npos) << said[0];

  // A member without a name is named by its analysis id.
  std::vector<MemberCover> unnamed = members;
  unnamed[0].name.clear();
  def.references = {ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 200, 1)};
  said = assessment_answer(def, unnamed, assess(def, unnamed));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(", 60 % from analysis 1:"), std::string::npos) << said[0];

  // No dose at all: no ratio, no share and no sentence for an HQ of 0/0.
  std::vector<MemberCover> none = {routed(1, "nothing", 0, 0, 0, 0)};
  def.references = {ref(RefRoute::Total, RefDuration::Acute, RefKind::RfD, 0, 1)};
  EXPECT_TRUE(assessment_answer(def, none, assess(def, none)).empty());
}

}  // namespace
}  // namespace duv
