// The pipeline of one analysis, from the input tables to its files: the
// time-series files, the results workbook and the console lines.
#pragma once

#include <cstdint>

#include <filesystem>

#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "report/pages.hpp"
#include "run/evaluate.hpp"
#include "run/series_files.hpp"
#include "core/records.hpp"

namespace duv {

// Its files go into `outputs`. `series`: which time-series files to
// write, and how. `report`, when given: the analysis' report page is
// written too. `cover`, when given, receives the cover table the results
// workbook shows.
ResDict duv_main(const Inputs& inputs, const std::filesystem::path& outputs,
                 std::int64_t root_a_id, double a_id,
                 const SeriesOptions& series = {}, const ReportContext* report = nullptr,
                 ResultTable* cover = nullptr);

// The deterministic outputs of a resolved analysis: its time-series files,
// its results workbook and the warning line of results that are not
// numbers (not the completion line). `curves`, when given, receives what
// the report draws of the air models' runs, and the evaluation keeps the
// dose models' traces for the page's explanation. Returns the evaluation.
Evaluation deterministic_outputs(const Analysis& an, const std::filesystem::path& outputs,
                                 const SeriesOptions& series, ReportCurves* curves = nullptr);

// The analysis' report page in `outputs`, with the sections of a
// probabilistic run when `prob` is given, and how the doses came about when
// `ev` holds the models' traces. Throws duv::Error.
void write_report_page(const std::filesystem::path& outputs, const Analysis& an,
                       const Evaluation& ev, const ReportCurves& curves,
                       const ReportContext& report, const ProbabilisticReport* prob = nullptr);

}  // namespace duv
