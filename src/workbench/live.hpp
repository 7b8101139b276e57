// Live results of one analysis: what --check finds in it and, when it is
// clean, what a run computes of it, in this process and without writing a
// file. The same code path as the command line (the analysis resolved from
// the tables, the models' own checks, evaluate), so the numbers are a run's
// to the last bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "input/analysis.hpp"
#include "report/pages.hpp"
#include "results/post_processing.hpp"
#include "workbench/table_store.hpp"

namespace duv {

// A line of the check, split where it names its cell
// ("tbl_X line N, column C: text"); table, line and column empty or 0 where
// it names none.
struct Finding {
  std::string table;
  std::size_t line = 0;
  std::string column;
  std::string text;  // the whole line
};
Finding finding_of(std::string_view line);

// One reference value of an assessment the analysis belongs to, compared
// with the assessment's aggregate dose at one cover row.
struct Verdict {
  std::int64_t assessment = 0;
  std::string assessment_name;
  std::string kind;      // RfD, POD, CSF
  std::string route;     // Total, Inhalation, ...
  std::string duration;  // Acute, Chronic
  std::string row;       // age group or Lifetime_LADD
  std::string ratio_name;  // HQ, MOE, Risk
  double dose = 0, value = 0, target = 0, ratio = 0;
  std::optional<bool> of_concern;
};

// An assessment whose verdicts cannot be given, and why.
struct AssessmentGap {
  std::int64_t assessment = 0;
  std::string why;
};

// The codes of an analysis in words, for people: the place of use
// (Environment_ID), the activity pattern and the emission option, those
// that its row holds readably; with the activity pattern, the activity
// tables' column it names (activity_column: SAH, Part_Time, Full_Time).
std::vector<std::pair<std::string, std::string>> code_words(const Analysis& an);

struct LiveResults {
  bool found = false;  // the id has a row of tbl_Saved_Analyses
  std::string console_id;
  std::vector<Finding> problems;  // any: nothing is evaluated
  std::vector<Finding> warnings;
  // Problems that belong to no one analysis (the assessments' rows): listed,
  // but they do not stop this one.
  std::vector<Finding> table_problems;
  std::vector<std::pair<std::string, std::string>> words;
  std::string failure;  // an evaluation that stopped, and why
  std::optional<ResultTable> cover;
  ReportCurves curves;
  std::vector<Verdict> verdicts;
  std::vector<AssessmentGap> gaps;
};

// What an evaluation gives the page, kept by the analysis it was computed
// from.
struct Evaluated {
  ResultTable cover;
  ReportCurves curves;
};

// A digest of everything an evaluation reads of a resolved analysis: its id,
// how many rows carry it, and its rows of every table (column names, kinds
// and every value's bits). evaluate() is a function of the analysis alone,
// so two analyses with one digest evaluate alike, to the last bit.
std::string analysis_digest(const Analysis& an);

// Evaluations by analysis_digest: each keystroke re-evaluates the analysis
// typed into, but not the other members of its assessments (an article's
// year of air takes far longer than a product's day), nor the analysis
// itself when the change was to a cell no model reads. Thread-safe; holds
// at most kEvaluationsKept, forgetting all when full.
class EvaluationCache {
 public:
  static constexpr std::size_t kEvaluationsKept = 256;
  // The evaluation of `an` (computed now, or as kept). Throws what evaluate
  // throws (and keeps nothing then).
  std::shared_ptr<const Evaluated> get(const Analysis& an);
  std::size_t computed() const { return computed_; }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Evaluated>> kept_;
  std::size_t computed_ = 0;
};

// The analysis `a_id` of the tables: checked as --check checks it; when it
// has no problem, evaluated, with the acute day's curves and the verdicts
// of every sound assessment it is a member of (the other members evaluated
// from the same tables). Problems of the tables as a whole (malformed,
// a key column missing) come in as duv::Error from the parse, not here.
LiveResults live_results(ParsedTables& tables, double a_id, EvaluationCache& cache);

}  // namespace duv
