// The files an analysis writes into the Outputs folder, and whether they
// are all there from a run on the current input tables (what a resumed
// batch skips).
//
// An analysis writes its time-series files first, each whole (temporary,
// then rename), and its results workbook last. It counts as complete when
// every file it writes is a regular file newer than every input table: a
// run stopped part-way lacks the workbook or leaves files older than the
// tables, and is run again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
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
// workbook (always last).
std::vector<std::string> expected_outputs(const OutputsOf& of, const SeriesOptions& series = {});

// The newest modification time of the input tables in `dir`, or nothing
// when one of them cannot be read.
std::optional<std::filesystem::file_time_type> newest_input_time(
    const std::filesystem::path& dir);

// Whether every file of `names` is a regular file in `outputs` modified
// after `inputs_time`.
bool outputs_complete(const std::filesystem::path& outputs, const std::vector<std::string>& names,
                      std::filesystem::file_time_type inputs_time);

}  // namespace duv
