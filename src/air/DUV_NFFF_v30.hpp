// Product air model: emission-rate profiles and the two-zone /
// near-field-far-field zone model with its time-series files.
#pragma once

#include <filesystem>
#include <string_view>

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

// Runs the zone model for the analysis row in row 0 of `analysis_inputs`,
// writes its three time-series files into `outputs` (created when missing)
// and prints its completion line. Throws duv::Error (nothing written) on
// bad parameters or a failed integration.
NfffResult nfff(const Table& analysis_inputs, int er_option, std::string_view acute_chronic,
                const std::filesystem::path& outputs);

}  // namespace duv
