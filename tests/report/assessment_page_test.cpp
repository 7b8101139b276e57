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

}  // namespace
}  // namespace duv
