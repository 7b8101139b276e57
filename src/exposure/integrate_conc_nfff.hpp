// Product exposure series: activity timelines, zones, presence, exposure
// point concentrations, time integrals and intakes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "air/DUV_NFFF_v30.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_inputs.hpp"

namespace duv::integrate_conc_nfff {

struct ExposureSeries {
  std::shared_ptr<Table> conc_acute;    // 2880 rows
  std::shared_ptr<Table> conc_chronic;  // 172800 rows
};

ExposureSeries add_activity_data(const Inputs& inputs, std::int64_t root_a_id, double a_id,
                                 const ProductAirConc& air_conc,
                                 const std::string& activity_pattern);
void getZone1(const Inputs& inputs, std::int64_t root_a_id, double a_id, ExposureSeries& s,
              const std::string& activity_pattern);
void getZone2(const Inputs& inputs, std::int64_t root_a_id, double a_id, ExposureSeries& s,
              const std::string& activity_pattern);
void exp_concs(const Inputs& inputs, std::int64_t root_a_id, double a_id, ExposureSeries& s);
void est_intake(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id, double a_id,
                ExposureSeries& s);

// The driver: pattern choice, then the five steps above.
ExposureSeries inh_exp(const Inputs& inputs, const ExpFac& exp_fac, std::int64_t root_a_id,
                       double a_id, const ProductAirConc& air_conc);

}  // namespace duv::integrate_conc_nfff
