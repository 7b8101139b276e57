#include "run/duv_main.hpp"

#include <optional>

#include "dose/dermal_models.hpp"
#include "dose/inhalation_models.hpp"
#include "dose/ingestion_models.hpp"
#include "exposure/integrate_conc_nfff.hpp"
#include "exposure/integrate_conc_svoc.hpp"
#include "results/post_processing.hpp"
#include "input/read_exposure_factors.hpp"
#include "input/read_models.hpp"
#include "run/run_air_models.hpp"
#include "support/console.hpp"

namespace duv {

ResDict duv_main(const Inputs& inputs, std::int64_t root_a_id, double a_id) {
  const ExpFac exp_fac = read_exp_fac(inputs, root_a_id, a_id);
  const Models models = read_models(inputs, root_a_id, a_id);
  const RowRef row = analysis_row(inputs, a_id);
  const std::string prod_art = row.text("Prod_Art");
  ResDict res_dict;

  if (prod_art == "Product") {
    if (models.P_INH1 || models.P_INH2 || models.P_DER1) {
      AirConc air_conc = run_air_models(inputs, root_a_id, a_id);
      integrate_conc_nfff::ExposureSeries conc =
          integrate_conc_nfff::inh_exp(inputs, exp_fac, root_a_id, a_id, *air_conc.product);
      air_conc.product.reset();  // the series hold what is needed from here on
      res_dict.add("P_INH_1_2",
                   P_INH1_2(inputs, exp_fac, root_a_id, a_id, conc.conc_acute, conc.conc_chronic));
      if (models.P_DER1)
        res_dict.add("P_DER1", P_DER1(inputs, exp_fac, root_a_id, a_id, *conc.conc_acute,
                                      *conc.conc_chronic, *res_dict.find("P_INH_1_2")));
    }
    if (models.P_DER2a) res_dict.add("P_DER2a", P_DER2A(inputs, exp_fac, root_a_id, a_id));
    if (models.P_DER2b) res_dict.add("P_DER2b", P_DER2B(inputs, exp_fac, root_a_id, a_id));
    if (models.P_DER3) res_dict.add("P_DER3", P_DER3(inputs, exp_fac, root_a_id, a_id));
    if (models.P_ING1) res_dict.add("P_ING1", P_ING1(inputs, exp_fac, root_a_id, a_id));
    if (models.P_ING2) res_dict.add("P_ING2", P_ING2(inputs, exp_fac, root_a_id, a_id));
  } else if (prod_art == "Article") {
    std::optional<SvocConc> svoc_conc;
    if (models.A_INH1 || models.A_ING1 || models.A_ING2 || models.A_ING3 || models.A_DER1 ||
        models.A_DER3) {
      AirConc air_conc = run_air_models(inputs, root_a_id, a_id);
      svoc_conc = integrate_conc_svoc::inh_exp(inputs, root_a_id, a_id, *air_conc.article);
    }
    if (models.A_INH1)
      res_dict.add("A_INH1", A_INH1(inputs, exp_fac, root_a_id, a_id, *svoc_conc));
    if (models.A_ING1)
      res_dict.add("A_ING1", A_ING1(inputs, exp_fac, root_a_id, a_id, *svoc_conc));
    if (models.A_ING2) res_dict.add("A_ING2", A_ING2(inputs, exp_fac, root_a_id, a_id));
    if (models.A_ING3)
      res_dict.add("A_ING3", A_ING3(inputs, exp_fac, root_a_id, a_id, *svoc_conc));
    if (models.A_DER1)
      res_dict.add("A_DER1", A_DER1(inputs, exp_fac, root_a_id, a_id, *svoc_conc));
    if (models.A_DER2) res_dict.add("A_DER2", A_DER2(inputs, exp_fac, root_a_id, a_id));
    if (models.A_DER3)
      res_dict.add("A_DER3", A_DER3(inputs, exp_fac, root_a_id, a_id, *svoc_conc));
  } else {
    // Without a branch there are no results and no cover table to write.
    throw Error(row.where("Prod_Art") + ": '" + prod_art +
                "' is neither Product nor Article; the analysis cannot be run");
  }

  post_process(inputs, root_a_id, a_id, res_dict);
  print_line("Analysis Complete for analysis:  " + console_id(inputs, a_id));
  return res_dict;
}

}  // namespace duv
