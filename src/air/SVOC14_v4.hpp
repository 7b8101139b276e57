// Article SVOC model: 14-state mass balance over one year, hourly.
#pragma once

#include <filesystem>
#include <memory>

#include "support/table.hpp"

namespace duv {

struct SvocResult {
  std::shared_ptr<Table> SVOC_Conc;     // 365 daily means, 13 columns
  std::shared_ptr<Table> SVOC_Conc_TS;  // 8760 rows: Time_hr, Total_Air_Phase_SVOC_Conc_ug_m3
};

// Runs the model for the analysis row in row 0 of `analysis_inputs`, writes
// its daily-mean file into `outputs` and prints its completion line.
// Throws duv::Error (nothing written) on bad parameters or a failed
// integration.
SvocResult svoc(const Table& analysis_inputs, const std::filesystem::path& outputs);

}  // namespace duv
