// Model switches of an analysis, from its product row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "input/read_inputs.hpp"

namespace duv {

struct Models {
  bool P_INH1 = false, P_INH2 = false, A_INH1 = false, P_ING1 = false, P_ING2 = false,
       A_ING1 = false, A_ING2 = false, A_ING3 = false, P_DER1 = false, P_DER2a = false,
       P_DER2b = false, P_DER3 = false, A_DER1 = false, A_DER2 = false, A_DER3 = false;
};

Models read_models(const Inputs& inputs, std::int64_t root_a_id, double a_id);

}  // namespace duv
