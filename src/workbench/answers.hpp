// The answers of the API as JSON: live results, findings, the analyses
// list. Numbers of results are text in the project's number text (the
// shortest that reads back as the same double; "nan" and "inf", which JSON
// numbers cannot hold, as such). Text of the tables that is not UTF-8 is
// given with U+FFFD where it is not.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "workbench/live.hpp"
#include "workbench/table_store.hpp"

namespace duv {

nlohmann::json findings_json(const std::vector<Finding>& findings);

// POST /api/evaluate's answer (src/workbench/README.md).
nlohmann::json live_json(const LiveResults& live);

// GET /api/analyses's answer, written row by row (a table of 10,000
// analyses is one quick answer): the rows of tbl_Saved_Analyses of the
// snapshot, with their last run's largest doses from `outputs`.
std::string analyses_json(const TableSnapshot& tables, const TableVersions& versions,
                          const std::filesystem::path& outputs);

// `text` appended to `out` as a JSON string.
void append_json_text(std::string& out, std::string_view text);

}  // namespace duv
