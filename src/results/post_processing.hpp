// Results: the all-models table, the cover table, the time-weighted
// averages and the results workbook.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "input/read_inputs.hpp"
#include "support/records.hpp"

namespace duv {

// A results table: labelled rows, named double columns.
struct ResultTable {
  std::vector<std::string> row_labels;
  std::vector<std::string> col_names;
  std::vector<std::vector<double>> cols;  // cols[c][r]

  double& at(std::string_view col, std::size_t row);
  double at(std::string_view col, std::size_t row) const;
  // Appends a column (one value per row label).
  void add(std::string name, std::vector<double> values);
};

struct PostProcessResult {
  ResultTable cover;
  ResultTable all_models;  // relabelled
};

// The 47 model-output columns of the all-models table, in order, with the
// record they come from and the route flag that admits them.
struct OutputColumn {
  std::string_view name;
  std::string_view key;    // res_dict key
  std::string_view path;   // path inside the record
  std::string_view route;  // chk_Dermal, chk_Ingest or chk_Inhal
};
extern const std::vector<OutputColumn> kOutputColumns;

// Steps of post_process, exposed for tests.
// All-models table before relabelling (49 columns) and the cover table.
PostProcessResult results_tables(const Inputs& inputs, double a_id, const ResDict& res_dict);
// "P_INH_1_2" -> "P_INH_1" (opt_DUV04 = 1) or "P_INH_2" (any other value).
void relabel_inhalation(ResultTable& all_models, bool near_field);
// Outputs/DUV_Results_Analysis_ID_<id>.xlsx
std::filesystem::path results_workbook_path(const Inputs& inputs, double a_id);
// Writes the workbook: CoverPage, All_Models, then TWA_Acute and TWA_Chronic
// when `twa` is given (acute, chronic).
void write_results_workbook(const std::filesystem::path& file, const ResultTable& cover,
                            const ResultTable& all_models, const ResultTable* twa_acute,
                            const ResultTable* twa_chronic);

// Builds the tables, the time-weighted averages when res_dict holds
// P_INH_1_2 or A_INH1, and writes the workbook into inputs.outputs.
PostProcessResult post_process(const Inputs& inputs, std::int64_t root_a_id, double a_id,
                               ResDict& res_dict);

}  // namespace duv
