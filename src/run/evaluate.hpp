// One analysis end to end in memory: the air models, the exposure, the
// dose models in their order and the results. Where an output folder is
// given, the time-series files are written and the completion lines printed
// as each model finishes; without one nothing is written or printed, which
// is what repeated evaluations of one analysis run.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "exposure/integrate_conc_nfff.hpp"
#include "exposure/integrate_conc_svoc.hpp"
#include "input/analysis.hpp"
#include "results/post_processing.hpp"
#include "results/report.hpp"
#include "run/series_files.hpp"
#include "support/records.hpp"

namespace duv {

// What the air and exposure steps hand on to the dose models.
struct Exposure {
  std::optional<ProductExposure> product;  // products with an inhalation or vapour model
  std::optional<SvocConc> article;         // articles with a model that needs the air
};

// A dose model of the pipeline: its key, whether the analysis' switches
// turn it on, whether it needs the air models, and the model itself.
struct ModelStep {
  std::string_view key;
  bool (*on)(const Models&);
  bool needs_air;
  Record (*run)(const Analysis&, const Exposure&, const ResDict&);
};

// The models in the order they run, products and articles.
const std::vector<ModelStep>& product_models();
const std::vector<ModelStep>& article_models();

struct Evaluation {
  ResDict res_dict;
  Results results;
};

// Runs the analysis. `outputs`: the folder for the time-series files that
// `series` asks for (and the air models' console lines), or nullptr for no
// output at all. `curves`, when given, receives what the report draws of
// the air models' runs. Throws duv::Error.
Evaluation evaluate(const Analysis& an, const std::filesystem::path* outputs,
                    const SeriesOptions& series = {}, ReportCurves* curves = nullptr);

// The doses and the cover and all-models tables only (no time-weighted
// averages), nothing written or printed: what each iteration of the
// probabilistic mode needs. Throws duv::Error.
Evaluation evaluate_doses(const Analysis& an);

}  // namespace duv
