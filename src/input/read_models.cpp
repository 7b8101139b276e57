/*
 * Turns an analysis row and its product row into the model switches and the product air model's
 * emission option. Every switch comes from a product-row flag; opt_DUV13 of the analysis only
 * decides which of P_DER2a and P_DER2b may be on. Each flag() call throws on a cell that is not
 * True or False.
 */
#include "input/read_models.hpp"

#include <cmath>
#include <utility>

#include "core/number_text.hpp"

namespace duv {

Models read_models(const RowRef& a, const RowRef& p) {
  const double opt13 = a.num(kModelsAnalysisColumn);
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
  // At most one of P_DER2a and P_DER2b is on: opt_DUV13 of 1 allows only P_DER2a, any other value
  // or an empty cell (NaN) only P_DER2b.
  m.P_DER2a = p.flag("DUV13a") && applied_a;
  m.P_DER2b = p.flag("DUV13b") && !applied_a;
  m.P_DER3 = p.flag("P_DER2");
  m.A_DER1 = p.flag("DER04");
  m.A_DER2 = p.flag("DUV14");
  m.A_DER3 = p.flag("A_DER3");
  return m;
}

int emission_option(const RowRef& analysis, const RowRef& product) {
  // A user-defined rate overrides whatever the product's flags choose.
  if (analysis.num("opt_EM_R") == 2.0) return 6;
  static constexpr std::pair<const char*, int> kFlags[] = {
      {"DUV01", 1}, {"DUV02", 2}, {"DUV03", 5}, {"DUV08", 4}, {"DUV10", 4}};
  int option = 0;
  // The table's order sets the winner: with DUV01 and DUV08 both True, the option is 4.
  for (const auto& [col, opt] : kFlags)
    if (product.flag(col)) option = opt;  // a later true flag overrides
  if (option == 0)
    throw Error(product.table().name() + " line " +
                std::to_string(product.table().line_of(product.row())) + " (Product_ID " +
                product.text("Product_ID") +
                "): none of the emission flags DUV01, DUV02, DUV03, DUV08, DUV10 is True and "
                "opt_EM_R of analysis " +
                id_text(analysis.num("Analysis_ID")) +
                " is not 2, so the product air model has no emission option");
  return option;
}

}  // namespace duv
