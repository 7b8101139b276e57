// Results: the all-models table, the cover table, the time-weighted
// averages and the results workbook.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/read_inputs.hpp"
#include "support/records.hpp"

namespace duv {

// A results table: labelled rows, named double columns.
struct ResultTable {
  std::vector<std::string> row_labels;
  std::vector<std::string> col_names;
  std::vector<std::vector<double>> cols;  // cols[c][r]

  double& at(std::string_view col, std::size_t row);
  double at(std::string_view col, std::size_t row) const;
};

struct PostProcessResult {
  ResultTable cover;
  ResultTable all_models;  // relabelled
};

// Builds the tables, the time-weighted averages when res_dict holds
// P_INH_1_2 or A_INH1, and writes the workbook into inputs.outputs.
PostProcessResult post_process(const Inputs& inputs, std::int64_t root_a_id, double a_id,
                               ResDict& res_dict);

}  // namespace duv
