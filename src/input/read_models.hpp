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

// The one cell of the analysis row the switches depend on (the rest are
// the product row's).
inline constexpr std::string_view kModelsAnalysisColumn = "opt_DUV13";

// The switches from the analysis row and its product's row.
Models read_models(const RowRef& analysis, const RowRef& product);

// Emission option of the product air model from the product row's flags and
// opt_EM_R of the analysis (1, 2, 4, 5 or 6). Throws duv::Error when no
// option applies.
int emission_option(const RowRef& analysis, const RowRef& product);

}  // namespace duv
