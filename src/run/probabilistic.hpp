// The probabilistic mode: an analysis with uncertain inputs evaluated over
// many sampled input sets, summarised in percentiles and rank correlations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/analysis.hpp"
#include "input/read_inputs.hpp"
#include "input/sampling.hpp"
#include "input/uncertainty.hpp"
#include "results/probabilistic.hpp"
#include "results/report.hpp"
#include "run/series_files.hpp"

namespace duv {

// What every analysis of a probabilistic run shares: the distributions and
// correlations tables, and the SHA-256 of each input table's file.
struct ProbabilisticInputs {
  UncertaintyTables tables;
  std::vector<std::pair<std::string, std::string>> input_hashes;  // file name, digest or "absent"
};

// Reads the two optional tables of `dir` (an absent file is no table) and
// digests the seven tables' files. Notes about rows that belong to no
// analysis go to `notes`. Throws duv::Error for an unreadable or malformed
// table.
ProbabilisticInputs read_probabilistic_inputs(const std::filesystem::path& dir,
                                              std::vector<std::string>& notes);

// Whether the analysis runs in the probabilistic mode under the settings:
// iterations asked for and distribution rows of its own.
bool probabilistic(const ProbabilisticInputs& prob, const SampleSettings& settings, double a_id);

// The files the mode adds for an analysis, in the order they are written
// (the workbook last, after the deterministic outputs).
std::vector<std::string> probabilistic_outputs(const std::string& file_id);

// The newest modification time of the two optional tables in `dir`, or
// nothing when neither is there.
std::optional<std::filesystem::file_time_type> newest_uncertainty_time(
    const std::filesystem::path& dir);

// The iterations of a resolved analysis, in memory: its sampled inputs and
// the results followed, with the base case's values. An iteration that the
// models refuse (an error, or a result that is not a finite number where the
// base case's is) throws duv::Error naming the iteration and its sampled
// values: dropping it would bias the percentiles.
ProbabilisticRun run_iterations(const Analysis& an, const UncertaintySpec& spec,
                                const SampleSettings& settings);

// One analysis in the probabilistic mode: its rows are checked first (a bad
// row stops it before anything is written), then the deterministic outputs
// as always, the iterations, DUV_Probabilistic_Analysis_ID_<id>.xlsx and
// DUV_Iterations_Analysis_ID_<id>.csv. An analysis without distribution
// rows runs as duv_main does. Throws duv::Error.
// `report`, when given: the analysis' report page too, with the
// distributions and the sensitivity of the iterations. `cover`, when
// given: the cover table of the deterministic outputs.
void duv_probabilistic(const Inputs& inputs, const ProbabilisticInputs& prob,
                       std::int64_t root_a_id, double a_id, const SeriesOptions& series,
                       const SampleSettings& settings, const ReportContext* report = nullptr,
                       ResultTable* cover = nullptr);

}  // namespace duv
