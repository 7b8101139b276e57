// The probabilistic mode: an analysis with uncertain inputs evaluated over
// many sampled input sets, summarised in percentiles and rank correlations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/analysis.hpp"
#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "input/sampling.hpp"
#include "input/uncertainty.hpp"
#include "results/probabilistic.hpp"
#include "report/pages.hpp"
#include "system/memory_limit.hpp"
#include "run/series_files.hpp"

namespace duv {

// What every analysis of a probabilistic run shares: the distributions and
// correlations tables, and the SHA-256 of each input table's file.
struct ProbabilisticInputs {
  UncertaintyTables tables;
  std::vector<std::pair<std::string, std::string>> input_hashes;  // file name, digest or "absent"
};

// Reads the two optional tables of `dir` (an absent file is no table), with
// their digests. Notes about rows that belong to no analysis go to
// `notes`. Throws duv::Error for an unreadable or malformed table.
ProbabilisticInputs read_probabilistic_inputs(const std::filesystem::path& dir,
                                              std::vector<std::string>& notes);
// The same, with the digests of the five input tables as `inputs` read
// them first, and a warning in `notes` for every row whose analysis is none
// of tbl_Saved_Analyses' ids.
ProbabilisticInputs read_probabilistic_inputs(const std::filesystem::path& dir, const Inputs& inputs,
                                              std::vector<std::string>& notes);

// Whether the analysis runs in the probabilistic mode under the settings:
// iterations asked for and distribution rows of its own.
bool probabilistic(const ProbabilisticInputs& prob, const SampleSettings& settings, double a_id);

// The settings an analysis runs with: a two-dimensional run
// (settings.outer > 0) only for an analysis with rows of Kind
// uncertainty; any other runs its one loop of iterations, as without
// --uncertainty-iterations.
SampleSettings analysis_settings(const ProbabilisticInputs& prob, const SampleSettings& settings,
                                 double a_id);

// The files the mode adds for an analysis, in the order they are written
// (the workbook last, after the deterministic outputs), as the options
// ask for the workbook and its sheets' rows file.
std::vector<std::string> probabilistic_outputs(const std::string& file_id,
                                               const SeriesOptions& series = {});

// The iterations of a resolved analysis, in memory: its sampled inputs and
// the results followed, with the base case's values. An iteration that the
// models refuse (an error, or a result that is not a finite number where the
// base case's is) throws duv::Error naming the iteration and its sampled
// values: dropping it would bias the percentiles.
// `on_iteration`, when given, is called with the run and i after the
// iteration numbered i + 1 has its values (the iterations file streams
// from there); what it throws stops the run.
// `first`, `last`: only the iterations numbered first + 1 to last are
// computed (a block), `last` beyond the iterations meaning all of them.
// From the first iteration on, the values of all iterations are held (the
// others' left 0, for their blocks to fill in); from a later one, the
// block's own only (ProbabilisticRun::first).
using IterationDone = std::function<void(const ProbabilisticRun& run, std::size_t i)>;
ProbabilisticRun run_iterations(const Analysis& an, const UncertaintySpec& spec,
                                const SampleSettings& settings,
                                const IterationDone& on_iteration = {}, std::size_t first = 0,
                                std::size_t last = static_cast<std::size_t>(-1));

// Blocks: the iterations of one analysis split into consecutive ranges
// that workers run side by side. A block's values are those the unsplit
// run computes (each iteration's draws depend on the seed, the analysis,
// the iteration and the number of iterations only), so the outputs are
// identical however the iterations were split.
struct IterationBlock {
  std::size_t first = 0, last = 0;  // iterations first + 1 to last
  std::filesystem::path file;       // where the block's values go
  // Empty while the block's worker may still run; once it has ended, why
  // it did (an empty text when it could not be told). Tells a waiting
  // analysis of a worker that ended without leaving either file, as when
  // the disk is full. Not set: only the files are watched.
  std::function<std::optional<std::string>()> ended;
  // Whether the analysis this block serves has failed already: the block
  // then stops (its values would not be used). Not set: it runs to its end.
  std::function<bool()> abandoned;
};

// The fewest iterations a block of its own is worth: a block repeats the
// analysis' fixed costs (resolving it, drawing the sample, the base case,
// together about one deterministic evaluation).
inline constexpr std::size_t kMinBlockIterations = 100;

// How many blocks `iterations` iterations make for `workers` workers: one
// per worker (iterations cost alike, so equal shares end together, and
// each further block would only repeat the fixed costs), fewer where a
// block would hold under kMinBlockIterations; 1 (no split) for one worker.
std::size_t block_count(std::size_t iterations, std::size_t workers);

// The workers each probabilistic analysis of a run may split its
// iterations over: the run's workers (`jobs`, 0 for one per CPU) shared
// out among its `probabilistic` analyses, at least 1.
std::size_t workers_per_analysis(std::size_t jobs, std::size_t probabilistic);

// The ranges of `count` blocks of `iterations` iterations, in order, their
// sizes differing by one at most.
std::vector<std::pair<std::size_t, std::size_t>> block_ranges(std::size_t iterations,
                                                              std::size_t count);

// The file that says why a block failed, beside its values' file.
std::filesystem::path block_failure_file(const std::filesystem::path& block_file);

// The values of the analysis' iterations first + 1 to last: each followed
// result's in turn, 8 bytes an iteration. `abandoned`, when set, is asked
// now and then whether to stop (then duv::Error). Throws duv::Error.
std::string block_values(const Inputs& inputs, const ProbabilisticInputs& prob,
                         std::int64_t root_a_id, double a_id, const SampleSettings& settings,
                         std::size_t first, std::size_t last,
                         const std::function<bool()>& abandoned = {});

// Runs one block of the analysis and writes its values (each followed
// result's, 8 bytes an iteration, result by result) to block.file at once
// when done. A failure writes its message to block_failure_file instead,
// and throws duv::Error with it.
void run_iteration_block(const Inputs& inputs, const ProbabilisticInputs& prob,
                         std::int64_t root_a_id, double a_id, const SampleSettings& settings,
                         const IterationBlock& block);

// What the iterations of one analysis hold in memory, in bytes, before
// its first iteration: the sampled inputs and the sampler's work arrays,
// every followed result of every iteration (kept for the percentiles), and
// a worker's own needs. `params` sampled parameters, `series` followed
// results (probabilistic_series_bound).
double iterations_memory(std::size_t iterations, std::size_t params, std::size_t series);


// Before the first worker starts: whether the analyses of `to_run` that
// run in the probabilistic mode fit in `limit`, `jobs` of them at once
// (0: all), each worker holding its own iterations. Throws duv::Error
// saying how much they would need, what the machine has, and how to split
// the run, when they do not. An analysis that cannot be resolved is left
// to fail in its worker.
void check_iterations_fit(const Inputs& inputs, const ProbabilisticInputs& prob,
                          const SampleSettings& settings, const std::vector<AnalysisPair>& to_run,
                          std::size_t jobs, const MemoryLimit& limit);

// One analysis in the probabilistic mode: its rows are checked first (a bad
// row stops it before anything is written), then the deterministic outputs
// as always, the iterations, DUV_Probabilistic_Analysis_ID_<id>.xlsx and
// DUV_Iterations_Analysis_ID_<id>.csv. An analysis without distribution
// rows runs as duv_main does. Its files go into `outputs`. Throws duv::Error.
// `report`, when given: the analysis' report page too, with the
// distributions and the sensitivity of the iterations. `cover`, when
// given: the cover table of the deterministic outputs.
// `blocks`, when given and not empty: the blocks other workers run; this
// one runs the iterations before the first of them, then waits for their
// files (a block's failure file makes the analysis fail with its message,
// the first block's first) and writes the outputs from all of them.
void duv_probabilistic(const Inputs& inputs, const ProbabilisticInputs& prob,
                       const std::filesystem::path& outputs, std::int64_t root_a_id,
                       double a_id, const SeriesOptions& series,
                       const SampleSettings& settings, const ReportContext* report = nullptr,
                       ResultTable* cover = nullptr,
                       const std::vector<IterationBlock>* blocks = nullptr);

}  // namespace duv
