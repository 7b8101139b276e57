// The files an analysis writes into the Outputs folder (what a resumed
// batch expects of it, beside its record: batch/record.hpp), and the names
// the run writes there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "formats/workbook.hpp"
#include "run/series_files.hpp"

namespace duv {

// What decides an analysis' output files.
struct OutputsOf {
  std::string file_id;  // as file names carry the id (12, 12.1)
  bool product = false; // a product analysis (otherwise an article)
  bool air = false;     // a model that needs the air model is switched on
};

// For an analysis of the tables, read from its row and its product's row
// only (cheap: no activity rows). Throws duv::Error where those rows cannot
// be read (the analysis would fail: it is never complete).
OutputsOf outputs_of(const Inputs& inputs, double a_id);
OutputsOf outputs_of(const Analysis& an);

// The names of the files the analysis writes under the series options, in
// the order it commits them: the time-series files, then the results
// workbook (last) and its sheets' rows file, each where the options ask for it.
std::vector<std::string> expected_outputs(const OutputsOf& of, const SeriesOptions& series = {});

// The sheets' rows file of a workbook (formats/sheet_rows.hpp):
// "DUV_Results_Analysis_ID_12.xlsx" gives "DUV_Results_Analysis_ID_12.rows".
// The batch keeps these files with the records, not among the results.
inline constexpr std::string_view kSheetRowsExtension = ".rows";
std::string sheet_rows_name(std::string_view workbook_name);
bool is_sheet_rows_name(std::string_view name);

// An analysis' workbook `name` in `outputs` as the options ask: the
// workbook, the sheets' rows file, both or neither. Throws duv::Error.
void write_analysis_workbook(const std::filesystem::path& outputs, const std::string& name,
                             const std::vector<WorkbookSheet>& sheets, WorkbookLayout layout,
                             const SeriesOptions& series);

// Whether the run writes, or may write, a file or folder of that name in
// the Outputs folder (results, time series, probabilistic files, report
// pages and index, records, the shards' folder, the blocks of iterations shards share).
bool is_output_name(std::string_view name);

// The newest modification time of the input tables in `dir`, or nothing
// when one of them cannot be read (the report's index takes other shards'
// pages newer than it).
std::optional<std::filesystem::file_time_type> newest_input_time(
    const std::filesystem::path& dir);

}  // namespace duv
