// Product air model: the two-zone / near-field-far-field zone model over
// the emission-rate profiles. Its parts: the parameters (zone_params), the
// solution (zone_solution) and, here, the run as the rest of the program
// takes it: its columns, its tables and its time series handed row by row
// to a sink (the files' text is written above this layer).
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "air/zone_solution.hpp"
#include "core/table.hpp"

namespace duv {

// One run of the zone model. Columns: Time_min, EmRate_mg_min, then the
// concentration columns of the layout in use.
struct NfffResult {
  Table All_Conc;
  Table Day1_Conc;
};

// Product branch of air_conc: the chronic run, then the acute run.
struct ProductAirConc {
  NfffResult air_chronic;
  NfffResult air_acute;
};

// One run computed and checked but not yet written: the emission column
// (with the integer-0 marks of option 6) and the concentration columns after
// values below 1e-09 are set to 0 and the CSAT cap (before NaN/inf
// substitution).
struct NfffRun {
  std::string acute_chronic;  // run-kind text as given (console line)
  bool acute = false;
  int eq_option = 0;          // 1: zone 1 + zone 2; 2: near field, far field, zone 2
  std::string id_text;        // analysis id for the file names
  std::vector<double> em_rate;
  std::vector<std::uint8_t> em_int_zero;
  std::vector<std::vector<double>> conc;  // one column per state
  bool exact = false;  // stepped by the exact propagator (else integrated)

  std::size_t rows() const { return conc.empty() ? 0 : conc[0].size(); }
};

// How a run is solved. By default a run is stepped by the exact propagator
// of its linear system, and integrated by the LSODA-class solver only where
// that does not apply (a concentration reaching CSAT, non-finite values);
// `Integrate` integrates every run.
enum class NfffPath { ExactWherePossible, Integrate };

// Reads and checks the run's parameters, solves and post-treats. Writes
// nothing. Throws duv::Error for bad parameters or a failed integration.
// Without `with_emission_column` the emission column (which only the files
// show) is left empty.
NfffRun nfff_compute(const Table& analysis_inputs, int er_option, std::string_view acute_chronic,
                     bool with_emission_column = true,
                     NfffPath path = NfffPath::ExactWherePossible);

// Reads and checks the run's parameters as nfff_compute does, and solves
// nothing: throws the duv::Error it would throw before solving.
void nfff_check_inputs(const Table& analysis_inputs, int er_option,
                       std::string_view acute_chronic);

// Receives a run's time series as its files hold them, in this order:
// begin(), the grid rows from row 0 on (the row at 1440.0 min followed by
// first_day_end(), unless the run is shorter), then the hourly means.
// Concentrations come substituted (nfff_substitute); emission rates as they
// are.
class NfffSeriesSink {
 public:
  virtual ~NfffSeriesSink() = default;
  // How many grid rows and hourly rows follow, `columns` concentrations each.
  virtual void begin(std::size_t grid_rows, std::size_t hourly_rows, std::size_t columns) = 0;
  // Grid row k, at k x kZoneStep minutes; `int_zero`: the rate is option
  // 6's integer 0.
  virtual void grid_row(std::size_t k, double em_rate, bool int_zero,
                        std::span<const double> conc) = 0;
  virtual void first_day_end() = 0;
  // The mean of an hour after the first day, labelled with the minute it
  // ends on (1500 for the first).
  virtual void hourly_row(std::int64_t end_minute, double em_rate,
                          std::span<const double> conc) = 0;
};

// Hands the run's series to `sink`: every grid row, or without `all_rows`
// only the first day's; then the hourly means of the rows after the first
// day (all of them either way).
void nfff_series(const NfffRun& run, bool all_rows, NfffSeriesSink& sink);

// Means of the blocks of 120 rows (one hour) of `col` from `first_row` on,
// every complete block: the sum of its values in row order divided by 120
// (not-a-number and infinities stay as they come out).
std::vector<double> nfff_hourly_means(const std::vector<double>& col, std::size_t first_row);

// Names of the run's concentration columns, in the order of run.conc.
const std::vector<std::string_view>& nfff_columns(const NfffRun& run);

// A concentration as the files and tables give it: not-a-number as 0,
// infinities as the largest finite double of their sign.
inline double nfff_substitute(double v) {
  if (std::isnan(v)) return 0.0;
  if (std::isinf(v))
    return v > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
  return v;
}

// The run as tables (every row, and the first day's rows).
NfffResult nfff_tables(const NfffRun& run);

}  // namespace duv
