// The pipeline of one analysis, from the input tables to its files: the
// time-series files, the results workbook and the console lines.
#pragma once

#include <cstdint>

#include <filesystem>

#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "run/evaluate.hpp"
#include "run/series_files.hpp"
#include "support/records.hpp"

namespace duv {

// `series`: which time-series files to write, and how.
ResDict duv_main(const Inputs& inputs, std::int64_t root_a_id, double a_id,
                 const SeriesOptions& series = {});

// The deterministic outputs of a resolved analysis: its time-series files,
// its results workbook and the warning line of results that are not
// numbers (not the completion line). Returns the evaluation.
Evaluation deterministic_outputs(const Analysis& an, const std::filesystem::path& outputs,
                                 const SeriesOptions& series);

}  // namespace duv
