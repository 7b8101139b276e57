// Exposure factors of the seven age groups, from tbl_Analysis_Receptors.
#pragma once

#include <cstdint>
#include <string_view>

#include "input/read_inputs.hpp"
#include "core/records.hpp"

namespace duv {

// Receptor_ID of each age group, in the fixed order.
inline constexpr std::array<std::int64_t, kAgeGroupCount> kReceptorIds = {8, 9, 10, 11, 12, 13, 14};

struct ExpFac {
  AgeGroupValues BW, SABW, EDac, ATac, EDcr, ATcr, Inhal_After, Inhal_During, Dust_Ing, Dur_Mouth,
      Soil_Ing;
};

// The receptor rows of root_a_id (a variant shares its root's), one per age
// group in age-group order. A missing receptor row is an error naming the
// root and the receptor.
std::vector<std::size_t> receptor_rows(const Inputs& inputs, std::int64_t root_a_id);

// Whether a column of tbl_Analysis_Receptors is one of the factors the
// models read (BW, SABW_body, ...).
bool is_exposure_factor(std::string_view column);

// The factors of each age group from its row of a receptor table holding
// the seven age groups' rows in age-group order.
ExpFac exp_fac_of(const Table& receptors);

// `f` as exp_fac_of(receptors) gives it after one cell, age group g's
// `column`, changed (every other cell as `f` was made from): that factor
// alone read again and checked against its domain (duv::Error as
// exp_fac_of throws). Nothing for a column that no factor or domain reads.
void update_exp_fac(ExpFac& f, const Table& receptors, std::size_t g, std::string_view column);

// Factors of root_a_id: exp_fac_of its receptor rows.
ExpFac read_exp_fac(const Inputs& inputs, std::int64_t root_a_id);

}  // namespace duv
