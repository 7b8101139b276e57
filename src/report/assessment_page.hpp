// The report's page of an assessment: it opens with the answer (a
// sentence for each reference value of concern, or for the closest, then
// the verdict of each age group against every reference value), then shows
// what each member adds to the doses, the ratios against their targets
// and, when the members ran with iterations, the distribution of the
// aggregate doses and the probability that each ratio is of concern.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/assessment.hpp"
#include "results/assessment_iterations.hpp"
#include "report/pages.hpp"

namespace duv {

// DUV_Report_Assessment_ID_<id>.html
std::string assessment_page_name(std::int64_t id);

// The page; `its` when the members ran with iterations. `member_pages`:
// for each member, whether its analysis page is in the report (linked).
std::string assessment_page(const AssessmentDefinition& def,
                            const std::vector<MemberCover>& members,
                            const AssessmentResult& result, const AssessmentIterations* its,
                            const std::vector<bool>& member_pages, const ReportContext& ctx);

// The answer in a few words: the age groups of concern ("of concern:
// Infant1, Child1 (HQ Total Acute)"), or "not of concern".
std::string assessment_verdict(const AssessmentDefinition& def, const AssessmentResult& result);

// The answer as sentences, the page's first words: one for each reference
// value of concern, at its row furthest past the target (the other rows of
// concern named after it), or, when none is of concern, one for the ratio
// closest to its target. Each says the ratio, who (an age group, or the
// general population for the lifetime row), the leading route's share of
// the total dose and the leading member's share where the result holds
// them (a Total reference value), and the side of the target:
// "Hazard quotient 0.3975 for Infant1 (Total, Acute), 100 % by
// inhalation, 100 % from Spray cleaner: not above 1."
std::vector<std::string> assessment_answer(const AssessmentDefinition& def,
                                           const std::vector<MemberCover>& members,
                                           const AssessmentResult& result);

}  // namespace duv
