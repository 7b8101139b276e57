// The report: one self-contained HTML page per analysis (its inputs, air
// concentration curves, doses by age group and route, time-weighted
// averages) and an index page for the run. Pages load nothing from
// anywhere (no network, no other file), draw their charts as inline SVG,
// and print on A4 and Letter. Every text from the inputs is escaped.
//
// Each page carries on its second line a summary for the index (the run's
// token, status, names and largest doses), which the run reads back from
// the pages once the workers are done: what a worker leaves is whole (the
// page is written atomically) and belongs to this run only when its token
// matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/analysis.hpp"
#include "input/assessments.hpp"
#include "input/read_inputs.hpp"
#include "results/explanation.hpp"
#include "results/post_processing.hpp"

namespace duv {

// Curves of one chart over a common x.
struct CurveSet {
  std::vector<double> x;
  std::vector<std::string> names;      // column names as the models give them
  std::vector<std::vector<double>> y;  // one per name, x.size() values each
  bool empty() const { return x.empty(); }
};

// What the report draws of the air models' runs, kept (thinned) when the
// runs themselves are released.
struct ReportCurves {
  // Product: the acute day at half-minute steps (x in minutes), with the
  // emission rate (mg/min) and the in-use intervals of the use day
  // (minutes); the chronic run's hourly means over the whole run (x in
  // hours from the start, at the end of each hour).
  CurveSet acute;
  std::vector<double> acute_emission;
  std::vector<std::pair<double, double>> use_windows;
  CurveSet chronic_hourly;
  // Article: the daily means of the year (x: day 1 to 365).
  CurveSet article_daily;
};

// What every page of a run shows.
struct ReportContext {
  std::string run_date;   // when the run started, local time
  std::string version;    // of the program
  std::string run_token;  // marks the pages this run wrote
  // The assessments of the inputs whose rows are sound: an analysis page
  // compares its own doses with the reference values of those it belongs to.
  std::vector<AssessmentDefinition> assessments = {};
};

// One analysis as the index lists it.
struct AnalysisSummary {
  std::string file_id;     // as file names carry it
  std::string console_id;  // as the console shows it
  std::string name;        // Analysis_Name
  std::string kind;        // Product or Article
  std::string product;     // the product's (or article's) name
  bool done = false;
  std::string message;     // why it failed
  // The largest total acute dose rate and chronic dose of the age groups
  // (mg/kg/day), with the group; not-a-number when there is none.
  double max_acute = std::numeric_limits<double>::quiet_NaN();
  std::string max_acute_group;
  double max_chronic = std::numeric_limits<double>::quiet_NaN();
  std::string max_chronic_group;
};

inline constexpr std::string_view kReportIndexName = "DUV_Report.html";
// DUV_Report_Analysis_ID_<id>.html
std::string report_page_name(std::string_view file_id);

// The index row of an analysis that ran to its end.
AnalysisSummary analysis_summary(const Analysis& an, const Results& results);
// What the tables say of analysis `a_id` (names and kind) without running
// it; fields that cannot be read stay empty. Never throws.
AnalysisSummary summary_from_inputs(const Inputs& inputs, double a_id);

// The sections a probabilistic run adds (report/probabilistic_page.hpp).
struct ProbabilisticReport;

// How the doses of a page came about: every step for one age group, and
// the cells the models read for every age group (results/explanation.hpp).
struct PageExplanation {
  Explanation steps;
  Explanation cells;
};

// The page of an analysis that ran; with `explained`, a folded section
// "How this dose was computed".
std::string analysis_page(const Analysis& an, const Results& results, const ReportCurves& curves,
                          const ReportContext& ctx, const ProbabilisticReport* prob = nullptr,
                          const PageExplanation* explained = nullptr);
// The page of an analysis that failed: what is known of it and why.
std::string failure_page(const AnalysisSummary& s, const ReportContext& ctx);
// The run's index: one row per analysis, in run order, linking the pages
// of those that have one.
struct IndexRow {
  AnalysisSummary summary;
  bool has_page = false;
  bool pending = false;  // not run by this process (another shard's): neither done nor failed
};
// An assessment as the index lists it, above the analyses.
struct AssessmentIndexRow {
  std::int64_t id = 0;
  std::string name;
  enum class Status { Done, Failed, Pending } status = Status::Done;
  std::string message;  // done: the verdict; failed: why; pending: what it waits for
  bool has_page = false;
};
std::string index_page(const std::vector<IndexRow>& rows, const ReportContext& ctx,
                       const std::vector<AssessmentIndexRow>& assessments = {});

// The frame every page of the report shares: the head with its style, and
// the footer; for pages made elsewhere (the assessments').
std::string report_page_open(std::string_view title);
std::string report_page_close(const ReportContext& ctx);

// The summary a page carries, from the page's first bytes (at least up to
// the end of its second line); nullopt when there is none or it is of
// another run than `run_token` ("": of any run).
std::optional<AnalysisSummary> page_summary(std::string_view page_start,
                                            std::string_view run_token);

}  // namespace duv
