#include "input/read_models.hpp"

#include <cmath>

namespace duv {

Models read_models(const Inputs& inputs, std::int64_t /*root_a_id*/, double a_id) {
  RowRef a = analysis_row(inputs, a_id);
  RowRef p = product_row(inputs, a_id);
  const double opt13 = a.num("opt_DUV13");
  const bool applied_a = opt13 == 1.0;  // 2, empty or anything else: false
  Models m;
  m.P_INH1 = p.flag("P_INH1");
  m.P_INH2 = p.flag("P_INH2");
  m.A_INH1 = p.flag("A_INH1");
  m.P_ING1 = p.flag("DUV12a");
  m.P_ING2 = p.flag("DUV07");
  m.A_ING1 = p.flag("IAI");
  m.A_ING2 = p.flag("DUV12b");
  m.A_ING3 = p.flag("IDI");
  m.P_DER1 = p.flag("P_DER04");
  m.P_DER2a = p.flag("DUV13a") && applied_a;
  m.P_DER2b = p.flag("DUV13b") && !applied_a;
  m.P_DER3 = p.flag("P_DER2");
  m.A_DER1 = p.flag("DER04");
  m.A_DER2 = p.flag("DUV14");
  m.A_DER3 = p.flag("A_DER3");
  return m;
}

}  // namespace duv
