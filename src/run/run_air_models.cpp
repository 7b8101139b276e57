/*
 * Runs the air model for one saved analysis. It first finds the analysis' single row. A Product
 * analysis then gets an emission option and a chronic and an acute zone-model run, each written to
 * files. Any other Prod_Art goes to the article model. The result holds only the branch taken.
 */
#include "run/run_air_models.hpp"

#include <utility>

#include "support/console.hpp"
#include "support/number_text.hpp"

namespace duv {

// Option 6 when opt_EM_R is 2. Otherwise the last true flag in DUV01, DUV02, DUV03, DUV08, DUV10
// order wins: DUV01 and DUV03 both true give 5, and DUV08 or DUV10 give 4.
int emission_option(const Inputs& inputs, double a_id) {
  // A user-defined rate overrides whatever the product's flags choose.
  if (analysis_row(inputs, a_id).num("opt_EM_R") == 2.0) return 6;

  const RowRef product = product_row(inputs, a_id);
  static constexpr std::pair<const char*, int> kFlags[] = {
      {"DUV01", 1}, {"DUV02", 2}, {"DUV03", 5}, {"DUV08", 4}, {"DUV10", 4}};
  int option = 0;
  for (const auto& [col, opt] : kFlags)
    if (product.flag(col)) option = opt;  // a later true flag overrides
  if (option == 0)
    throw Error(product.table().name() + " line " +
                std::to_string(product.table().line_of(product.row())) + " (Product_ID " +
                product.text("Product_ID") +
                "): none of the emission flags DUV01, DUV02, DUV03, DUV08, DUV10 is True and "
                "opt_EM_R of analysis " +
                id_text(a_id) + " is not 2, so the product air model has no emission option");
  return option;
}

AirConc run_air_models(const Inputs& inputs, std::int64_t /*root_a_id*/, double a_id) {
  const std::vector<std::size_t> rows = analysis_rows(inputs, a_id);
  if (rows.empty())
    throw Error("tbl_Saved_Analyses holds no row with Analysis_ID " + id_text(a_id));
  if (rows.size() > 1) {
    print_line("Non-unique analysis specified");
    throw Error("tbl_Saved_Analyses holds " + std::to_string(rows.size()) +
                " rows with Analysis_ID " + id_text(a_id) + "; the analysis cannot be run");
  }
  const Table analysis_inputs = inputs.tbl_Saved_Analyses.select_rows(rows);

  AirConc air;
  // Prod_Art is compared exactly, so "product" in lower case runs the article model.
  if (RowRef(analysis_inputs, 0).text("Prod_Art") == "Product") {
    const int er_option = emission_option(inputs, a_id);
    // Both runs are computed and checked before the first file is written,
    // so an analysis that cannot be modelled leaves no time-series file.
    NfffRun chronic = nfff_compute(analysis_inputs, er_option, "Chronic");
    NfffRun acute = nfff_compute(analysis_inputs, er_option, "Acute");
    ProductAirConc product;
    product.air_chronic = nfff_write(chronic, inputs.outputs);
    // Replaces the chronic run with an empty one once its files are out, before the acute files
    // are written.
    chronic = NfffRun();
    product.air_acute = nfff_write(acute, inputs.outputs);
    air.product = std::move(product);
  } else {
    air.article = svoc(analysis_inputs, inputs.outputs);
  }
  return air;
}

}  // namespace duv
