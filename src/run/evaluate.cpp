#include "run/evaluate.hpp"

#include <string>

#include "air/DUV_NFFF_v30.hpp"
#include "air/SVOC14_v4.hpp"
#include "dose/dermal_models.hpp"
#include "dose/inhalation_models.hpp"
#include "dose/ingestion_models.hpp"
#include "results/report_curves.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/gzip.hpp"
#include "support/number_text.hpp"

namespace duv {
namespace {

const ProductExposure& product(const Exposure& x) { return *x.product; }
const SvocConc& article(const Exposure& x) { return *x.article; }

// A time-series file, when the options ask for it: plain or compressed.
void write_series(const std::filesystem::path& outputs, std::string_view name,
                  std::string_view text, const SeriesOptions& series) {
  if (!series_file_written(name, series)) return;
  const std::filesystem::path file = outputs / series_file_name(name, series);
  if (series.compress)
    write_file_atomic(file, gzip_compress(text));
  else
    write_file_atomic(file, text);
}

// More than one row with the analysis' id cannot be modelled.
void require_unique(const Analysis& an, bool console) {
  if (an.saved_rows <= 1) return;
  if (console) print_line("Non-unique analysis specified");
  throw Error("tbl_Saved_Analyses holds " + std::to_string(an.saved_rows) +
              " rows with Analysis_ID " + id_text(an.a_id) + "; the analysis cannot be run");
}

// The zone model's chronic and acute runs (both computed and checked before
// the first file is written, so an analysis that cannot be modelled leaves
// no time-series file), then the exposure over both.
ProductExposure product_air(const Analysis& an, const std::filesystem::path* outputs,
                            const SeriesOptions& series, ReportCurves* curves) {
  require_unique(an, outputs != nullptr);
  const int er_option = emission_option(an.row(), an.product_row());
  const bool files = outputs != nullptr && series.mode != SeriesMode::None;
  NfffRun chronic = nfff_compute(an.saved, er_option, "Chronic", files);
  NfffRun acute = nfff_compute(an.saved, er_option, "Acute", files || curves != nullptr);
  if (outputs) {
    if (files) ensure_dir(*outputs);
    const bool all_rows = series.mode == SeriesMode::All;
    for (const NfffRun* run : {&chronic, &acute}) {
      if (files) {
        const NfffText text = nfff_text(*run, all_rows);
        for (const NfffFile& f : nfff_files(*run, text))
          write_series(*outputs, f.name, f.content, series);
      }
      print_line("Product NFFF Analysis Complete  " + run->acute_chronic);
    }
  }
  ProductExposure exposure = integrate_conc_nfff::inh_exp(an, acute, chronic);
  if (curves) keep_product_curves(an, acute, chronic, *curves);
  return exposure;
}

SvocConc article_air(const Analysis& an, const std::filesystem::path* outputs,
                     const SeriesOptions& series, ReportCurves* curves) {
  require_unique(an, outputs != nullptr);
  const SvocResult air = svoc(an.saved);
  if (curves) keep_article_curves(air, *curves);
  if (outputs) {
    if (series.mode != SeriesMode::None) {
      ensure_dir(*outputs);
      write_series(*outputs, "Time Series Means_Analysis_ID_" + an.file_id + ".txt",
                   svoc_means_text(*air.SVOC_Conc), series);
    }
    print_line("Article SVOC Analysis Complete");
  }
  return integrate_conc_svoc::inh_exp(air);
}

}  // namespace

const std::vector<ModelStep>& product_models() {
  static const std::vector<ModelStep> steps = {
      {"P_INH_1_2", [](const Models& m) { return m.P_INH1 || m.P_INH2 || m.P_DER1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&) {
         return P_INH1_2(an, product(x));
       }},
      {"P_DER1", [](const Models& m) { return m.P_DER1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict& r) {
         return P_DER1(an, product(x), *r.find("P_INH_1_2"));
       }},
      {"P_DER2a", [](const Models& m) { return m.P_DER2a; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&) { return P_DER2A(an); }},
      {"P_DER2b", [](const Models& m) { return m.P_DER2b; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&) { return P_DER2B(an); }},
      {"P_DER3", [](const Models& m) { return m.P_DER3; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&) { return P_DER3(an); }},
      {"P_ING1", [](const Models& m) { return m.P_ING1; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&) { return P_ING1(an); }},
      {"P_ING2", [](const Models& m) { return m.P_ING2; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&) { return P_ING2(an); }},
  };
  return steps;
}

const std::vector<ModelStep>& article_models() {
  static const std::vector<ModelStep> steps = {
      {"A_INH1", [](const Models& m) { return m.A_INH1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&) {
         return A_INH1(an, article(x));
       }},
      {"A_ING1", [](const Models& m) { return m.A_ING1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&) {
         return A_ING1(an, article(x));
       }},
      {"A_ING2", [](const Models& m) { return m.A_ING2; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&) { return A_ING2(an); }},
      {"A_ING3", [](const Models& m) { return m.A_ING3; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&) {
         return A_ING3(an, article(x));
       }},
      {"A_DER1", [](const Models& m) { return m.A_DER1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&) {
         return A_DER1(an, article(x));
       }},
      {"A_DER2", [](const Models& m) { return m.A_DER2; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&) { return A_DER2(an); }},
      {"A_DER3", [](const Models& m) { return m.A_DER3; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&) {
         return A_DER3(an, article(x));
       }},
  };
  return steps;
}

namespace {

Evaluation evaluate(const Analysis& an, const std::filesystem::path* outputs,
                    const SeriesOptions& series, bool with_twa, ReportCurves* curves) {
  an.clear_reads();
  const ParamRow row = an.row();
  const std::string prod_art = row.text("Prod_Art");
  const bool is_product = prod_art == "Product";
  if (!is_product && prod_art != "Article")
    // Without a branch there are no results and no cover table to write.
    throw Error(row.where("Prod_Art") + ": '" + prod_art +
                "' is neither Product nor Article; the analysis cannot be run");
  const std::vector<ModelStep>& steps = is_product ? product_models() : article_models();

  bool needs_air = false;
  for (const ModelStep& s : steps) needs_air = needs_air || (s.needs_air && s.on(an.models));
  Exposure exposure;
  if (needs_air) {
    if (is_product)
      exposure.product = product_air(an, outputs, series, curves);
    else
      exposure.article = article_air(an, outputs, series, curves);
  }

  Evaluation ev;
  for (const ModelStep& s : steps)
    if (s.on(an.models)) ev.res_dict.add(std::string(s.key), s.run(an, exposure, ev.res_dict));
  an.note_reads();
  ev.results =
      post_process(an, ev.res_dict, exposure.product ? &*exposure.product : nullptr, with_twa);
  return ev;
}

}  // namespace

Evaluation evaluate(const Analysis& an, const std::filesystem::path* outputs,
                    const SeriesOptions& series, ReportCurves* curves) {
  return evaluate(an, outputs, series, true, curves);
}

Evaluation evaluate_doses(const Analysis& an) { return evaluate(an, nullptr, {}, false, nullptr); }

}  // namespace duv
