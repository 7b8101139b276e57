// The commands of duv_runner_multi (duv_runner_multi.hpp dispatches to
// them), and the steps they share.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "input/uncertainty.hpp"
#include "run/probabilistic.hpp"
#include "batch/assessment_run.hpp"
#include "batch/record.hpp"
#include "batch/report_run.hpp"
#include "batch/run_options.hpp"

namespace duv {

// A run of analyses (or --list): the exit statuses of duv_runner_multi.
int run_command(const RunOptions& opt);
// --finish: the steps that need every shard's results, from the outputs
// folder.
int finish_command(const RunOptions& opt);
// --check: every table read and every analysis of the list resolved, its
// problems listed, nothing run and no file written.
int check_command(const RunOptions& opt);
// --explain: how each cover dose of one analysis came about (its inputs,
// every step with its formula and numbers), on stdout; nothing written.
// Exit status 0, 1 for an unknown analysis or one with a problem (one line
// on stderr), 2 when the tables cannot be read.
int explain_command(const RunOptions& opt);

using Clock = std::chrono::steady_clock;

// The line that ends a run on stdout: its time since `start`.
void print_run_time(Clock::time_point start);

// The text cells of the tables that a workbook or page would not hold as
// they are (mended, and said so on stderr), before the first worker: the
// five input tables, the uncertainty tables when given, the assessments'
// tables in `dir`.
void warn_text_flaws(const Inputs& inputs, const UncertaintyTables* uncertainty,
                     const std::filesystem::path& dir);

// The warnings of --check about values allowed but unlikely and cells at
// odds with each other (input/plausibility.hpp), for each analysis of
// `pairs` once, on stderr before the first worker, as --check words them.
void warn_implausible(const Inputs& inputs, const std::vector<AnalysisPair>& pairs);

// Whether the folder of the tables holds tbl_Assessments.
bool has_assessments(const std::filesystem::path& inputs);

// The assessment step's options for a run of `opt`: the record lines a
// member must hold (from `deterministic`, the deterministic basis of the
// run, and the uncertainty tables as they are now), which analyses are
// sampled (from `prob` when the run takes iterations, which must outlive
// the options), and with `report` the report's context, every assessment
// listed into `listed`.
AssessmentRunOptions assessment_options(const RunOptions& opt, const RecordBasis& deterministic,
                                        const ProbabilisticInputs& prob, const ReportRun* report,
                                        std::vector<AssessmentIndexRow>* listed);

// Writes the report's index; false (said on stderr) when it cannot.
bool write_report_index(const ReportRun& report, const Inputs& inputs,
                        const std::vector<ReportIndexEntry>& entries, bool interrupted,
                        const std::filesystem::path& inputs_folder,
                        const std::vector<AssessmentIndexRow>& assessments);

}  // namespace duv
