// The assessments page's calls: the two assessment tables as they are, and
// every assessment's verdicts with a page's edits (all its members
// evaluated from the same edited tables, as a run's assessment step does).
#pragma once

#include <string_view>

#include "workbench/api.hpp"

namespace duv {

// GET /api/assessments
ApiReply assessment_tables(WorkbenchApi& api);
// POST /api/assessments/evaluate
ApiReply evaluate_assessments(WorkbenchApi& api, std::string_view body);

}  // namespace duv
