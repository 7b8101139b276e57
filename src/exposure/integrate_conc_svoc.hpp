// Article concentration summaries: yearly means and largest daily means.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "air/SVOC14_v4.hpp"

namespace duv {

struct SvocConc {
  std::vector<std::pair<std::string, double>> svoc_mean;  // 13 columns of SVOC_Conc
  std::vector<std::pair<std::string, double>> svoc_max;
  double svoc_floor_dust_mean_ug_mg = 0.0;
  double svoc_floor_dust_max_ug_mg = 0.0;
  std::shared_ptr<Table> svoc_conc_ts;  // the SVOC_Conc_TS table itself

  double mean(std::string_view col) const;  // throws std::logic_error when absent
  double max(std::string_view col) const;
};

namespace integrate_conc_svoc {
// The summaries of the article model's daily means (adds the floor-weighted
// column to air_conc.SVOC_Conc).
SvocConc inh_exp(const SvocResult& air_conc);
}

}  // namespace duv
