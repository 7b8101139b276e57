// Results of the probabilistic mode: which results are followed over the
// iterations, their summary sheets and the iterations file.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "input/analysis.hpp"
#include "input/sampling.hpp"
#include "results/post_processing.hpp"
#include "numerics/sobol.hpp"
#include "core/records.hpp"
#include "formats/workbook.hpp"

namespace duv {

// One result followed over the iterations: a cell of the cover table or of
// the all-models table.
struct ResultSeries {
  bool cover = true;      // CoverPage, or All_Models
  std::size_t col = 0, row = 0;
  std::string column;     // the table's column name
  std::string row_label;  // the age group, or Lifetime_LADD
};

// The results followed: every numeric column of the cover table for each
// age group, and for Lifetime_LADD where it is a chronic dose; then each
// dose column of the all-models table (no concentrations) of the models
// that ran on an enabled route, for each age group.
std::vector<ResultSeries> probabilistic_series(const Analysis& an, const ResDict& res_dict,
                                               const Results& results);
double series_value(const Results& results, const ResultSeries& s);
// At most how many results probabilistic_series follows for the analysis,
// known before any model runs: from its kind and its routes, as if every
// model of its kind ran.
std::size_t probabilistic_series_bound(const Analysis& an);

// Everything the probabilistic outputs show.
struct ProbabilisticRun {
  const UncertaintySpec* spec = nullptr;
  SampleSettings settings;
  std::vector<double> inputs;  // iteration-major: inputs[i * params + j]
  // The sampled parameters (indices into spec->params) that no model read
  // in the base case: their draws change no result.
  std::vector<std::size_t> unread;
  std::vector<ResultSeries> series;
  std::vector<double> deterministic;        // per series: the base case
  // Per series: one per iteration. A block after the first (first > 0)
  // holds its own iterations' only: values[s][i - first].
  std::vector<std::vector<double>> values;
  std::size_t first = 0;
  std::string version;
  std::vector<std::pair<std::string, std::string>> input_hashes;  // file, SHA-256 or "absent"
  double seconds = 0.0;
};

// The percentiles printed, as fractions.
inline constexpr double kPercentiles[] = {0.01, 0.05, 0.10, 0.25, 0.50, 0.75, 0.90, 0.95, 0.99};
// A percentile's column name: 0.05 -> "P5", 0.5 -> "P50".
std::string percentile_name(double p);

// The evaluations a run's values hold: its iterations, U V in a
// two-dimensional run (evaluation u V + v: outer draw u + 1, inner v + 1).
std::size_t run_evaluations(const ProbabilisticRun& run);

// A two-dimensional run: what the variability distribution of each outer
// draw gives (its P5, P50, P90, P95, P99 and mean), and over the U outer
// draws the median of each and the range of its uncertainty distribution
// expected to hold 90 % of it: two order statistics of the U values (see
// coverage_range), not interpolated percentiles, which hold less at small
// U (81 % on average at U = 20), and not a confidence interval.
inline constexpr double kVariabilityPercentiles[] = {0.05, 0.50, 0.90, 0.95, 0.99};
inline constexpr unsigned kUncertaintyRangePercent = 90;
// From this many outer draws on the range's bounds vary little between
// runs; below, the run says so.
inline constexpr std::size_t kSteadyUncertaintyDraws = 100;
// What the range over `outer` draws is (which order statistics, what share
// they hold on average): a note for the Run sheets.
std::string uncertainty_range_note(std::size_t outer);
// Empty from kSteadyUncertaintyDraws outer draws on (or none); below, the
// warning that the range is rough, or narrower than 90 % (fewer than 19).
std::string uncertainty_range_warning(std::size_t outer);
struct UncertaintyInterval {
  double median = 0;     // over the outer draws (type 7)
  double low = 0, high = 0;  // the range expected to hold 90 % of them
};
// Per statistic (the percentiles of kVariabilityPercentiles, then the
// mean), its median and 90 % range over the outer draws of `values` (u V +
// v order; values that are not numbers are left out of their outer draw's
// figures).
std::vector<UncertaintyInterval> uncertainty_intervals(const std::vector<double>& values,
                                                      std::size_t outer, std::size_t inner);
// The same for the quantiles at `levels` (shares of people, 0 to 1): per
// level, the median and range over the outer draws of each draw's quantile
// there.
std::vector<UncertaintyInterval> quantile_intervals(const std::vector<double>& values,
                                                    std::size_t outer, std::size_t inner,
                                                    std::span<const double> levels);

// Sheets Percentiles, Sensitivity, Inputs and Run; in the Sobol mode
// Sobol as well, and the other sheets are of the base rows only; in a
// two-dimensional run Uncertainty after Percentiles (whose figures, and
// the other sheets', pool all U V evaluations).
std::vector<WorkbookSheet> probabilistic_sheets(const ProbabilisticRun& run);

// The Sobol mode's evaluations of the rows of the base matrices A and B
// alone: 2N independent draws of the inputs, a plain random sample, which
// the percentiles, rank correlations and the report summarise. The mixed
// rows AB_i are not a random sample of the inputs' joint distribution.
ProbabilisticRun base_rows(const ProbabilisticRun& run);

// The Sobol sheet: for each age group's total acute and total chronic dose,
// one row per sampled parameter, with S1 and ST and their 95 % bootstrap
// intervals, largest ST first. `run` holds every evaluation of the design.
WorkbookSheet sobol_sheet(const ProbabilisticRun& run);
// The Sobol indices of one followed result (run.series[series]) of a run
// of the Sobol mode: one per sampled parameter, in the spec's order.
SobolIndices sobol_of_series(const ProbabilisticRun& run, std::size_t series);

// One line per iteration: its number (in a two-dimensional run the
// evaluation's, then its outer and inner draw's), the sampled values, the cover
// table's results (the series of the cover table), in shortest exact
// number text. The header line, and one iteration's line (iteration i + 1,
// once its values are in `run`) appended to `out`, for a writer that
// streams the file as the iterations finish; iterations_csv is the whole.
std::string iterations_csv_header(const ProbabilisticRun& run);
void append_iteration_line(std::string& out, const ProbabilisticRun& run, std::size_t i);
std::string iterations_csv(const ProbabilisticRun& run);

// DUV_Probabilistic_Analysis_ID_<id>.xlsx and DUV_Iterations_Analysis_ID_<id>.csv
// of an analysis' id as file names carry it.
std::string probabilistic_workbook_name(const std::string& file_id);
std::string iterations_file_name(const std::string& file_id);

}  // namespace duv
