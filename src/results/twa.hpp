// Time-weighted averages: the highest 1-, 3-, 8- and 24-hour mean
// concentrations of each use group, acute and chronic.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "results/post_processing.hpp"
#include "exposure/integrate_conc_nfff.hpp"
#include "input/analysis.hpp"
#include "core/records.hpp"

namespace duv {

// Product branch (res_dict holds P_INH_1_2): rolling means of each use
// group's exposure-point concentration over both zones. Article branch
// (A_INH1): rolling means of the hourly total air concentration, scaled by
// the time fractions at the place of use.
TwaTables twa(const Analysis& an, const ResDict& res_dict, const ProductExposure* exposure);

}  // namespace duv
