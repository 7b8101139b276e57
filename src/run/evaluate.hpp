// One analysis end to end in memory: the air models, the exposure, the
// dose models in their order and the results. Where an output folder is
// given, the time-series files are written and the completion lines printed
// as each model finishes; without one nothing is written or printed, which
// is what repeated evaluations of one analysis run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exposure/integrate_conc_nfff.hpp"
#include "exposure/integrate_conc_svoc.hpp"
#include "input/analysis.hpp"
#include "results/post_processing.hpp"
#include "report/pages.hpp"
#include "run/series_files.hpp"
#include "core/records.hpp"
#include "core/trace.hpp"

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
  // `trace`: where the model records how it computed, or nullptr.
  Record (*run)(const Analysis&, const Exposure&, const ResDict&, Trace* trace);
};

// The models in the order they run, products and articles.
const std::vector<ModelStep>& product_models();
const std::vector<ModelStep>& article_models();

struct Evaluation {
  ResDict res_dict;
  Results results;
  // How each dose model that ran computed (core/trace.hpp), in their order:
  // only when the evaluation was asked to trace them.
  std::vector<ModelTrace> traces;
};

// What the models of the analysis check of its inputs before they compute,
// checked at once, in the order they would meet it: one analysis row where
// the air models run (`console`: "Non-unique analysis specified" printed as
// they print it), the product zone model's emission option and the
// parameters of both its runs, the product's activity timelines, the
// article model's parameters. Otherwise the chronic run would be solved
// before the acute run's parameters were read. Throws duv::Error naming the
// cell, as the model would. Together with resolve_analysis: every problem
// of the tables that stops an analysis, found before it computes.
void check_model_inputs(const Analysis& an, bool console = false);

// Runs the analysis. `outputs`: the folder for the time-series files that
// `series` asks for (and the air models' console lines), or nullptr for no
// output at all. `curves`, when given, receives what the report draws of
// the air models' runs. `traced`: the dose models record how they computed
// into the evaluation's traces. Throws duv::Error.
Evaluation evaluate(const Analysis& an, const std::filesystem::path* outputs,
                    const SeriesOptions& series = {}, ReportCurves* curves = nullptr,
                    bool traced = false);

// The doses and the cover and all-models tables only (no time-weighted
// averages), nothing written or printed: what each iteration of the
// probabilistic mode needs. Throws duv::Error.
Evaluation evaluate_doses(const Analysis& an);

// evaluate_doses, each dose model recording its inputs and steps into the
// evaluation's traces as it computes (the same computation: the doses are
// those of evaluate_doses to the last bit). Throws duv::Error.
Evaluation evaluate_traced(const Analysis& an);

// A cell an evaluation may change: a column of the analysis row, or the
// receptor value of one age group.
struct VaryingCell {
  bool receptor = false;
  std::size_t age_group = 0;  // receptor values only
  std::string column;
};

// Repeated evaluations of one analysis in which only some cells change,
// each stage rerun only when a cell it read changed (what the iterations of
// the probabilistic mode do). The stages are the air models' chronic and
// acute runs (or the article model), the exposure summaries, and each dose
// model; the cells a stage read are noted as it runs: the analysis row's
// columns it looked up, and every receptor value for the stages that read
// the exposure factors (the dose models). A stage's result is kept twice:
// the base case's and the latest one computed; it is reused when the cells
// it read hold the same bits as when it was computed and the stages it
// reads are those it was computed from. The results are those of
// evaluate_doses, to the last bit; the results tables are rebuilt each time.
class Reevaluation {
 public:
  // Evaluates the base case `base` (as evaluate_doses does; throws what it
  // throws). `cells`: the cells later evaluations may change.
  Reevaluation(const Analysis& base, std::vector<VaryingCell> cells);
  ~Reevaluation();
  Reevaluation(const Reevaluation&) = delete;
  Reevaluation& operator=(const Reevaluation&) = delete;

  const Evaluation& base() const { return base_; }
  // Whether some stage of the base case read cell j (else its value
  // changes no result, as long as the other cells hold their base values).
  bool base_read(std::size_t j) const;

  // The evaluation of `an`: the base analysis with cell j set to values[j]
  // (through set_param or set_receptor_param), every other cell as in the
  // base case. Throws duv::Error as evaluate_doses does.
  Evaluation evaluate(const Analysis& an, std::span<const double> values);

  // Stages computed and stages reused since construction (the base case's
  // computations not counted).
  std::size_t computed() const { return computed_; }
  std::size_t reused() const { return reused_; }

  struct Stages;

 private:
  Evaluation base_;
  std::vector<VaryingCell> cells_;
  std::unique_ptr<Stages> stages_;
  Models base_models_;
  std::size_t computed_ = 0, reused_ = 0;
};

}  // namespace duv
