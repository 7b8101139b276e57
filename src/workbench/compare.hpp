// Analyses side by side: their inputs (which differ, which their models
// read), their doses with the ratio of each to the first's, and their
// acute-day curves. Each analysis is described and evaluated by the
// editor's own calls (the same check and live evaluation, nothing written).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "workbench/api.hpp"

namespace duv {

// The most analyses one comparison takes: a page of columns stays readable
// and the evaluations stay a fraction of a second.
inline constexpr std::size_t kMaxCompared = 8;

// GET /api/compare?ids=1,1.1,2 (src/workbench/README.md has the answer).
ApiReply compare_analyses(WorkbenchApi& api, std::string_view ids);

}  // namespace duv
