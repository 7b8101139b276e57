// The pipeline of one analysis, from the input tables to its files: the
// time-series files, the results workbook and the console lines.
#pragma once

#include <cstdint>

#include "input/read_inputs.hpp"
#include "results/report.hpp"
#include "run/series_files.hpp"
#include "support/records.hpp"

namespace duv {

// `series`: which time-series files to write, and how. `report`, when
// given: the analysis' report page is written too.
ResDict duv_main(const Inputs& inputs, std::int64_t root_a_id, double a_id,
                 const SeriesOptions& series = {}, const ReportContext* report = nullptr);

}  // namespace duv
