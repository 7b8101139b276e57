// Expansion of the command-line root ids into the analyses to run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/read_inputs.hpp"

namespace duv {

struct AnalysisPair {
  std::int64_t root_a_id;
  double a_id;
};

// Reads "12, 13" as {12, 13}. Blanks around a piece are allowed; an empty
// piece, a decimal point, an id beyond +-kMaxAnalysisId or any other text
// throws duv::Error.
std::vector<std::int64_t> parse_id_list(std::string_view arg);

// Adds the column root_a_id (Analysis_ID truncated toward zero; NaN where
// the id is not a number) to tbl_Saved_Analyses and returns, for each id in
// list order, the pairs (id, Analysis_ID) of its rows in table order.
std::vector<AnalysisPair> process_aids(Inputs& inputs, const std::vector<std::int64_t>& root_ids);

}  // namespace duv
