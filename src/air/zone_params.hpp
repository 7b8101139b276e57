// The zone model's parameters for one run: read from the analysis row and
// checked before anything is solved, so that a run that cannot be modelled
// fails naming the cell.
#pragma once

#include <string>

#include "air/emission_profiles.hpp"
#include "core/table.hpp"

namespace duv {

// The zone layout and air exchange of one run (volumes m3, rates per minute).
struct ZoneParams {
  int eq_option = 0;  // 1: zone 1 + zone 2; 2: near field, far field, zone 2
  double V_nf = 0.0, V_z1 = 0.0, V_ff = 0.0, V_z2 = 0.0;
  double AER_nf = 0.0, AER_z1 = 0.0, AER_z2 = 0.0, Q_z12 = 0.0;
  double CSAT = 0.0;
};

// What a run solves: its parameters, read and checked.
struct ZoneRunSetup {
  std::string id_text;  // analysis id for the file names
  std::string context;  // "Acute run of the product air model for analysis 1 (emission option 1)"
  ZoneParams z;
  EmissionParams ep;
};

// Reads the first row of `analysis_inputs` for the acute or chronic run of
// emission option `er_option`. Throws duv::Error naming the cell for an
// empty cell the run needs, a value outside the model's domain (a volume or
// duration that a term divides by, a negative air flow), or an option
// without a profile.
ZoneRunSetup read_zone_run(const Table& analysis_inputs, int er_option, bool acute);

}  // namespace duv
