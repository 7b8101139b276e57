// Product air model: emission-rate profiles and the two-zone /
// near-field-far-field zone model with its time-series files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/table.hpp"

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
};

// Reads and checks the run's parameters, integrates and post-treats. Writes
// nothing. Throws duv::Error for bad parameters or a failed integration.
NfffRun nfff_compute(const Table& analysis_inputs, int er_option, std::string_view acute_chronic);

// Writes the run's three time-series files into `outputs` (created when
// missing), prints the completion line and returns the run's tables.
NfffResult nfff_write(const NfffRun& run, const std::filesystem::path& outputs);

// Runs the zone model for the analysis row in row 0 of `analysis_inputs`,
// writes its three time-series files into `outputs` (created when missing)
// and prints its completion line. Throws duv::Error (nothing written) on
// bad parameters or a failed integration.
NfffResult nfff(const Table& analysis_inputs, int er_option, std::string_view acute_chronic,
                const std::filesystem::path& outputs);

}  // namespace duv
