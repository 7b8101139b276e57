// Time-weighted averages: the highest 1-, 3-, 8- and 24-hour mean
// concentrations of each use group, acute and chronic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/post_processing.hpp"
#include "input/read_inputs.hpp"
#include "support/records.hpp"

namespace duv {

struct TwaTables {
  ResultTable acute;    // rows 1_hour_.., 3_hour_.., 8_hour_.., 24_hour_..; columns Adult, Youth, Child
  ResultTable chronic;
};

// `models` is the set of keys of res_dict. Product branch (P_INH_1_2, taken
// when both are present): rolling means of the exposure-point concentrations
// of each use group, added as columns to the record's time-series tables.
// Article branch (A_INH1): rolling means of the hourly total air
// concentration, scaled by the time fractions at the place of use.
TwaTables twa(const Inputs& inputs, std::int64_t root_a_id, double a_id, ResDict& res_dict,
              const std::vector<std::string>& models);

}  // namespace duv
