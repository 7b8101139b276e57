// The checks of --check: every requested analysis resolved from the tables,
// with every problem found rather than the first, and nothing run or
// written. Pure: the tables come in, a list of problems goes out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "input/analysis.hpp"
#include "input/assessments.hpp"
#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "input/uncertainty.hpp"

namespace duv {

// One line of the check, each naming table, line and column where it can
// ("tbl_X line N, column C: ...").
struct CheckedAnalysis {
  double a_id = 0;
  std::string console_id;
  std::vector<std::string> problems;  // any makes the analysis fail
  std::vector<std::string> warnings;  // listed; the analysis still runs
};

struct CheckFindings {
  std::vector<CheckedAnalysis> analyses;  // in the order asked for
  // What belongs to no one analysis: the assessments' bad rows, rows of
  // the optional tables whose analysis does not exist.
  std::vector<std::string> problems;
  std::vector<std::string> warnings;
};

// What the models of an analysis check of their inputs before they
// compute (a value they cannot do without, a volume they divide by),
// supplied by the run, which knows the models: throws duv::Error for the
// first problem.
using ModelChecks = std::function<void(const Analysis&)>;

// Checks the analyses of `pairs` (each once; an id without a row in
// tbl_Saved_Analyses is a problem of its own). Per analysis, in order: the
// analysis resolved as a run resolves it (resolve_analysis), every problem
// listed; when it resolves clean, `model_checks`; then each of its
// distribution rows alone and together with its correlations (a sampled
// parameter that none of its models reads, by the schema, is a warning).
// Then the assessments against the analyses of the table.
CheckFindings check_analyses(const Inputs& inputs, const std::vector<AnalysisPair>& pairs,
                             const UncertaintyTables& uncertainty,
                             const AssessmentTables& assessments,
                             const ModelChecks& model_checks = {});

}  // namespace duv
