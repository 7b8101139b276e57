// Product air model: emission-rate profiles and the two-zone /
// near-field-far-field zone model with its time-series files.
#pragma once

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// the floor at 1e-09 and the CSAT cap (before NaN/inf substitution).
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

// The text of the run's time-series files: every row (the "All" file),
// where its first day ends (the "1stDay" file is that prefix), and the
// hourly means after the first day. Without `all_rows`, all() holds only
// the first day's rows. The rows are written into one buffer sized for the
// longest rows, of which the text uses a prefix (no pass to clear it first).
struct NfffText {
  std::unique_ptr<char[]> rows;
  std::size_t all_size = 0;
  std::size_t day_end = 0;
  std::string hourly;

  std::string_view all() const { return {rows.get(), all_size}; }
};
NfffText nfff_text(const NfffRun& run, bool all_rows = true);

// Means of the blocks of 120 rows (one hour) of `col` from `first_row` on,
// every complete block: the sum of its values in row order divided by 120
// (not-a-number and infinities stay as they come out).
std::vector<double> nfff_hourly_means(const std::vector<double>& col, std::size_t first_row);

// The run's three files: name and content (views into `text`).
struct NfffFile {
  std::string name;
  std::string_view content;
};
std::array<NfffFile, 3> nfff_files(const NfffRun& run, const NfffText& text);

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
