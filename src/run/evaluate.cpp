/*
 * Evaluates one analysis in order: the air model, the exposure, the selected dose models, then the
 * results tables. The product and article branches are tables of ModelStep entries. A step's
 * needs_air flag decides whether the zone model or the SVOC model runs first, and each step can
 * read the results of earlier steps by key. check_model_inputs makes the same input checks in the
 * same order without computing anything. Reevaluation repeats evaluation for changed cell values.
 * It keeps each stage's result together with the cells it read and the versions of its upstream
 * results, so a stage reruns only when one of those has changed.
 */
#include "run/evaluate.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "air/DUV_NFFF_v30.hpp"
#include "air/SVOC14_v4.hpp"
#include "dose/dermal_models.hpp"
#include "dose/inhalation_models.hpp"
#include "dose/ingestion_models.hpp"
#include "report/curves.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "formats/gzip.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

// These dereference the optional exposure. Only steps flagged needs_air call them, and selecting
// such a step makes evaluate fill that branch's exposure.
const ProductExposure& product(const Exposure& x) { return *x.product; }
const SvocConc& article(const Exposure& x) { return *x.article; }

// A time-series file, when the options ask for it: plain or compressed.
void write_series(const std::filesystem::path& outputs, std::string_view name,
                  std::string_view text, const SeriesOptions& series) {
  // Files the options do not ask for are skipped silently; series_file_name maps the base name to
  // the name actually written, plain or compressed.
  if (!series_file_written(name, series)) return;
  const std::filesystem::path file = outputs / series_file_name(name, series);
  if (series.compress)
    write_file_atomic(file, gzip_compress(text));
  else
    write_file_atomic(file, text);
}

// More than one row with the analysis' id cannot be modelled by the air
// models. Ids are read as numbers: 1.10 beside 1.1 is the same id twice.
void require_unique(const Analysis& an, bool console) {
  // A single row, or none, passes.
  if (an.saved_rows <= 1) return;
  if (console) print_line("Non-unique analysis specified");
  std::string lines;
  // Line numbers are joined as a list: 4, 9 and 12 give "4, 9 and 12".
  for (std::size_t k = 0; k < an.saved_lines.size(); ++k)
    lines += (k == 0 ? "" : k + 1 == an.saved_lines.size() ? " and " : ", ") +
             std::to_string(an.saved_lines[k]);
  const std::string id = id_text(an.a_id);
  // For an id such as 1.1 the message adds that 1.10 and 1.1 are one id; for whole ids that remark
  // is left out.
  throw Error("tbl_Saved_Analyses holds " + std::to_string(an.saved_rows) +
              " rows with Analysis_ID " + id +
              (lines.empty() ? std::string() : " (lines " + lines + ")") +
              "; the analysis cannot be run" +
              (an.a_id == std::trunc(an.a_id)
                   ? std::string()
                   : " (an id is read as a number: " + id + "0 and " + id + " are one id)"));
}

// The zone model's chronic and acute runs (both computed and checked before
// the first file is written, so an analysis that cannot be modelled leaves
// no time-series file), then the exposure over both.
ProductExposure product_air(const Analysis& an, const std::filesystem::path* outputs,
                            const SeriesOptions& series, ReportCurves* curves) {
  // Only a run with outputs prints the non-unique line to the console.
  require_unique(an, outputs != nullptr);
  const int er_option = emission_option(an.row(), an.product_row());
  // The chronic run keeps what the files need only when files are written; the acute run also
  // keeps it for the report curves.
  const bool files = outputs != nullptr && series.mode != SeriesMode::None;
  NfffRun chronic = nfff_compute(an.saved, er_option, "Chronic", files);
  NfffRun acute = nfff_compute(an.saved, er_option, "Acute", files || curves != nullptr);
  if (outputs) {
    if (files) ensure_dir(*outputs);
    const bool all_rows = series.mode == SeriesMode::All;
    // Chronic comes before acute, and each run's files are followed by its completion line.
    // Without outputs nothing is written or printed.
    for (const NfffRun* run : {&chronic, &acute}) {
      if (files) {
        const NfffText text = nfff_text(*run, all_rows);
        for (const NfffFile& f : nfff_files(*run, text))
          write_series(*outputs, f.name, f.content, series);
      }
      print_line("Product NFFF Analysis Complete  " + run->acute_chronic);
    }
  }
  // The exposure reads the acute and chronic runs together; the curves are then taken from the
  // same two runs.
  ProductExposure exposure = integrate_conc_nfff::inh_exp(an, acute, chronic);
  if (curves) keep_product_curves(an, acute, chronic, *curves);
  return exposure;
}

SvocConc article_air(const Analysis& an, const std::filesystem::path* outputs,
                     const SeriesOptions& series, ReportCurves* curves) {
  require_unique(an, outputs != nullptr);
  // The article path also computes before writing, so a failing SVOC run leaves no file.
  const SvocResult air = svoc(an.saved);
  if (curves) keep_article_curves(air, *curves);
  if (outputs) {
    if (series.mode != SeriesMode::None) {
      ensure_dir(*outputs);
      // The means file is the article branch's only time series; its name carries the analysis'
      // file id.
      write_series(*outputs, "Time Series Means_Analysis_ID_" + an.file_id + ".txt",
                   svoc_means_text(*air.SVOC_Conc), series);
    }
    print_line("Article SVOC Analysis Complete");
  }
  return integrate_conc_svoc::inh_exp(air);
}

}  // namespace

// Order matters here: P_DER1 reads P_INH_1_2 from the results dictionary, so P_INH_1_2 comes first
// and is selected whenever P_DER1 is. The third field marks the steps that need the zone model's
// exposure.
const std::vector<ModelStep>& product_models() {
  static const std::vector<ModelStep> steps = {
      {"P_INH_1_2", [](const Models& m) { return m.P_INH1 || m.P_INH2 || m.P_DER1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&, Trace* t) {
         return P_INH1_2(an, product(x), t);
       }},
      {"P_DER1", [](const Models& m) { return m.P_DER1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict& r, Trace* t) {
         // find returns what the P_INH_1_2 step stored; that step always runs before this one when
         // this one is selected.
         return P_DER1(an, product(x), *r.find("P_INH_1_2"), t);
       }},
      {"P_DER2a", [](const Models& m) { return m.P_DER2a; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&, Trace* t) { return P_DER2A(an, t); }},
      {"P_DER2b", [](const Models& m) { return m.P_DER2b; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&, Trace* t) {
         return P_DER2B(an, t);
       }},
      {"P_DER3", [](const Models& m) { return m.P_DER3; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&, Trace* t) {
         return P_DER3(an, t);
       }},
      {"P_ING1", [](const Models& m) { return m.P_ING1; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&, Trace* t) {
         return P_ING1(an, t);
       }},
      {"P_ING2", [](const Models& m) { return m.P_ING2; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&, Trace* t) {
         return P_ING2(an, t);
       }},
  };
  return steps;
}

// Article steps. Those flagged true read the SVOC exposure; the others read only the analysis.
const std::vector<ModelStep>& article_models() {
  static const std::vector<ModelStep> steps = {
      {"A_INH1", [](const Models& m) { return m.A_INH1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&, Trace* t) {
         return A_INH1(an, article(x), t);
       }},
      {"A_ING1", [](const Models& m) { return m.A_ING1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&, Trace* t) {
         return A_ING1(an, article(x), t);
       }},
      {"A_ING2", [](const Models& m) { return m.A_ING2; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&, Trace* t) {
         return A_ING2(an, t);
       }},
      {"A_ING3", [](const Models& m) { return m.A_ING3; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&, Trace* t) {
         return A_ING3(an, article(x), t);
       }},
      {"A_DER1", [](const Models& m) { return m.A_DER1; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&, Trace* t) {
         return A_DER1(an, article(x), t);
       }},
      {"A_DER2", [](const Models& m) { return m.A_DER2; }, false,
       [](const Analysis& an, const Exposure&, const ResDict&, Trace* t) {
         return A_DER2(an, t);
       }},
      {"A_DER3", [](const Models& m) { return m.A_DER3; }, true,
       [](const Analysis& an, const Exposure& x, const ResDict&, Trace* t) {
         return A_DER3(an, article(x), t);
       }},
  };
  return steps;
}

// Makes the checks that evaluate's air and dose stages would make, without computing, so input
// problems surface before any file is written. Throws Error for any Prod_Art other than Product or
// Article.
void check_model_inputs(const Analysis& an, bool console) {
  const std::string prod_art = an.row().text("Prod_Art");
  const bool is_product = prod_art == "Product";
  if (!is_product && prod_art != "Article")
    throw Error(an.row().where("Prod_Art") + ": '" + prod_art +
                "' is neither Product nor Article; the analysis cannot be run");
  bool needs_air = false;
  // The air checks run only when some selected step needs air, the same decision evaluate makes.
  for (const ModelStep& s : is_product ? product_models() : article_models())
    needs_air = needs_air || (s.needs_air && s.on(an.models));
  // In the order the air models, the exposure and the dose models read them.
  if (needs_air) {
    require_unique(an, console);
    if (is_product) {
      const int option = emission_option(an.row(), an.product_row());
      nfff_check_inputs(an.saved, option, "Chronic");
      nfff_check_inputs(an.saved, option, "Acute");
      integrate_conc_nfff::check_timelines(an);
    } else {
      svoc_model::read_params(an.saved);
    }
  }
  // P_ING2's own inputs are checked whatever the air decision was.
  if (is_product && an.models.P_ING2) check_P_ING2_inputs(an);
}

namespace {

// with_twa is passed on to post_process. traced gives each selected step a trace, kept in step
// order under the step's key.
Evaluation evaluate(const Analysis& an, const std::filesystem::path* outputs,
                    const SeriesOptions& series, bool with_twa, ReportCurves* curves,
                    bool traced) {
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
  // Air runs at most once, before the dose steps, and only with the branch's own model.
  if (needs_air) {
    if (is_product)
      exposure.product = product_air(an, outputs, series, curves);
    else
      exposure.article = article_air(an, outputs, series, curves);
  }

  Evaluation ev;
  for (const ModelStep& s : steps) {
    if (!s.on(an.models)) continue;
    Trace* trace = nullptr;
    // emplace_back returns the new entry, whose trace member is handed to the step. The pointer is
    // used only by this step's run, before the vector grows again.
    if (traced) trace = &ev.traces.emplace_back(ModelTrace{std::string(s.key), {}}).trace;
    // Each step sees the results of the steps before it through res_dict.
    ev.res_dict.add(std::string(s.key), s.run(an, exposure, ev.res_dict, trace));
  }
  an.note_reads();
  ev.results =
      post_process(an, ev.res_dict, exposure.product ? &*exposure.product : nullptr, with_twa);
  return ev;
}

}  // namespace

// The full evaluation, with with_twa set.
Evaluation evaluate(const Analysis& an, const std::filesystem::path* outputs,
                    const SeriesOptions& series, ReportCurves* curves, bool traced) {
  return evaluate(an, outputs, series, true, curves, traced);
}

// Doses only: no files, no curves, no traces, and with_twa off.
Evaluation evaluate_doses(const Analysis& an) {
  return evaluate(an, nullptr, {}, false, nullptr, false);
}

// The same as evaluate_doses, but with a trace for each step.
Evaluation evaluate_traced(const Analysis& an) {
  return evaluate(an, nullptr, {}, false, nullptr, true);
}

namespace {

// Compares bit patterns, so a NaN equals the same NaN, and 0.0 differs from -0.0. Any change of
// bits counts as a changed cell.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Model selections are compared byte for byte.
bool same_models(const Models& a, const Models& b) {
  return std::memcmp(&a, &b, sizeof(Models)) == 0;
}

// One kept result of a stage and what it was computed from.
template <class T>
struct Kept {
  std::shared_ptr<const T> result;
  std::uint64_t version = 0;            // of this computation, unique in the run
  std::vector<double> values;           // every varying cell as it was
  std::vector<std::uint8_t> read;       // which of them the stage read
  std::vector<std::uint64_t> upstream;  // versions of the stages' results it read

  // A kept result fits when it exists, its upstream versions match, and every cell it read has the
  // same bits; cells it did not read may differ. For example, with read flags (1, 0) and kept
  // values (2, 5), now (2, 9) fits but (3, 5) does not.
  bool fits(std::span<const double> now, const std::vector<std::uint64_t>& up) const {
    if (!result || up != upstream) return false;
    for (std::size_t j = 0; j < read.size(); ++j)
      if (read[j] && !same_bits(values[j], now[j])) return false;
    return true;
  }
};

template <class T>
struct Stage {
  // base is the base case's result, set during construction. last is the latest result of any
  // other evaluation, replaced by each recompute.
  Kept<T> base, last;
};

}  // namespace

// The shared cache for one analysis. steps and needs_air are set once from the base, dose holds
// one stage per step (including steps that are off), and versions counts computations so that
// every kept result gets a new number.
struct Reevaluation::Stages {
  bool is_product = false, needs_air = false;
  const std::vector<ModelStep>* steps = nullptr;
  Stage<NfffRun> chronic, acute;
  Stage<Exposure> exposure;  // the product's summaries, or the article model and its summaries
  std::vector<Stage<Record>> dose;  // by position in *steps
  std::vector<std::uint8_t> results_read;  // the cells the base case's results tables read
  std::uint64_t versions = 0;
};

namespace {

// One evaluation's view of the stages.
struct StageContext {
  // computed and reused count only the evaluations that are not the base case.
  const Analysis& an;
  std::span<const double> values;
  const std::vector<VaryingCell>& cells;
  bool is_base;
  std::uint64_t& versions;
  std::size_t& computed;
  std::size_t& reused;
};

// The stage's kept result that fits the cells and upstream results of now,
// else a new one: computed with the row's lookups noted, and kept as the
// base case's or as the latest. `reads_receptors`: whether the stage reads
// the exposure factors.
template <class T, class F>
const Kept<T>& run_stage(Stage<T>& st, StageContext& cx, std::vector<std::uint64_t> upstream,
                         bool reads_receptors, F&& compute) {
  // The base case always computes. Other evaluations try the latest result first, then the base.
  if (!cx.is_base) {
    for (const Kept<T>* k : {&st.last, &st.base})
      if (k->fits(cx.values, upstream)) {
        ++cx.reused;
        return *k;
      }
  }
  // Lookups are cleared so that looked_up after compute reports only this stage's reads.
  cx.an.saved.clear_lookups();
  Kept<T> k;
  k.result = std::make_shared<const T>(compute());
  k.version = ++cx.versions;
  k.values.assign(cx.values.begin(), cx.values.end());
  // A receptor cell counts as read only by a stage that reads receptors, and only when its column
  // is an exposure factor. A cell of the saved table counts when compute looked up its column.
  for (const VaryingCell& c : cx.cells)
    k.read.push_back(c.receptor ? reads_receptors && is_exposure_factor(c.column)
                                : cx.an.saved.looked_up(c.column));
  k.upstream = std::move(upstream);
  if (!cx.is_base) ++cx.computed;
  // The returned reference points into the stage's slot and stays valid until that slot is next
  // replaced.
  Kept<T>& slot = cx.is_base ? st.base : st.last;
  slot = std::move(k);
  return slot;
}

Evaluation staged_evaluation(Reevaluation::Stages& st, StageContext& cx) {
  const Analysis& an = cx.an;
  // Without air, the dose steps see an empty exposure, and their upstream starts at version 0.
  static const Exposure kNoExposure;
  const Exposure* x = &kNoExposure;
  std::uint64_t x_version = 0;
  if (st.needs_air) {
    const Kept<Exposure>* e = nullptr;
    if (st.is_product) {
      auto air = [&](const char* kind) {
        require_unique(an, false);
        return nfff_compute(an.saved, emission_option(an.row(), an.product_row()), kind, false);
      };
      // The air runs have no upstream; they depend only on the cells they read.
      const Kept<NfffRun>& chronic = run_stage(st.chronic, cx, {}, false, [&] { return air("Chronic"); });
      const Kept<NfffRun>& acute = run_stage(st.acute, cx, {}, false, [&] { return air("Acute"); });
      // The exposure's upstream is the versions of the two runs, so a recomputed air run forces
      // the exposure to recompute even when its own cells did not change.
      e = &run_stage(st.exposure, cx, {chronic.version, acute.version}, false, [&] {
        Exposure out;
        out.product = integrate_conc_nfff::inh_exp(an, *acute.result, *chronic.result);
        return out;
      });
    } else {
      e = &run_stage(st.exposure, cx, {}, false, [&] {
        require_unique(an, false);
        Exposure out;
        out.article = integrate_conc_svoc::inh_exp(svoc(an.saved));
        return out;
      });
    }
    x = e->result.get();
    x_version = e->version;
  }

  Evaluation ev;
  // Each dose step's upstream is the exposure version plus the versions of every earlier selected
  // step, since a step may read their results. For example, the third selected step checks {x, v1,
  // v2}.
  std::vector<std::uint64_t> upstream = {x_version};
  for (std::size_t k = 0; k < st.steps->size(); ++k) {
    const ModelStep& s = (*st.steps)[k];
    if (!s.on(an.models)) continue;
    const Kept<Record>& r =
        run_stage(st.dose[k], cx, upstream, true, [&] { return s.run(an, *x, ev.res_dict, nullptr); });
    ev.res_dict.add(std::string(s.key), *r.result);
    upstream.push_back(r.version);
  }
  // The results tables are rebuilt every time (a fraction of the dose
  // models' cost); what they read is noted for the base case only.
  if (cx.is_base) an.saved.clear_lookups();
  ev.results = post_process(an, ev.res_dict, x->product ? &*x->product : nullptr, false);
  // results_read is filled only once, from the base case.
  if (cx.is_base)
    for (const VaryingCell& c : cx.cells)
      st.results_read.push_back(!c.receptor && an.saved.looked_up(c.column));
  return ev;
}

// A receptor cell is read at its age group's row, and a cell of the saved table at row 0. A
// missing column or row gives NaN, which bit-compares equal only to the same NaN.
double cell_value(const Analysis& an, const VaryingCell& c) {
  const Table& t = c.receptor ? an.receptors : an.saved;
  const std::size_t row = c.receptor ? c.age_group : 0;
  return t.has(c.column) && row < t.rows() ? t.number(c.column, row)
                                           : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

Reevaluation::Reevaluation(const Analysis& base, std::vector<VaryingCell> cells)
    : cells_(std::move(cells)), stages_(std::make_unique<Stages>()), base_models_(base.models) {
  const std::string prod_art = base.row().text("Prod_Art");
  stages_->is_product = prod_art == "Product";
  if (!stages_->is_product && prod_art != "Article") {
    // steps stays null on this path, which makes evaluate below bypass the stages.
    base_ = evaluate_doses(base);  // throws, naming the cell
    return;
  }
  stages_->steps = stages_->is_product ? &product_models() : &article_models();
  for (const ModelStep& s : *stages_->steps)
    stages_->needs_air = stages_->needs_air || (s.needs_air && s.on(base.models));
  // One dose stage per step, so stage k matches step k even when some steps are off.
  stages_->dose.resize(stages_->steps->size());

  std::vector<double> values;
  // The base values are read from the base analysis itself, in the order of cells_.
  for (const VaryingCell& c : cells_) values.push_back(cell_value(base, c));
  std::size_t computed = 0, reused = 0;
  StageContext cx{base, values, cells_, true, stages_->versions, computed, reused};
  base_ = staged_evaluation(*stages_, cx);
}

Reevaluation::~Reevaluation() = default;

// True when any base stage, or the base results tables, read cell j. An index past the end of a
// read list counts as unread.
bool Reevaluation::base_read(std::size_t j) const {
  const Stages& st = *stages_;
  bool read = false;
  auto note = [&](const auto& kept) { read = read || (j < kept.read.size() && kept.read[j]); };
  note(st.chronic.base);
  note(st.acute.base);
  note(st.exposure.base);
  for (const Stage<Record>& d : st.dose) note(d.base);
  return read || (j < st.results_read.size() && st.results_read[j]);
}

Evaluation Reevaluation::evaluate(const Analysis& an, std::span<const double> values) {
  // The stages apply only when the model selection equals the base's. Any other selection, or a
  // branch that is neither Product nor Article, is evaluated in full without reuse.
  if (!stages_->steps || !same_models(an.models, base_models_)) return evaluate_doses(an);
  // values must follow the order of the cells given to the constructor.
  StageContext cx{an, values, cells_, false, stages_->versions, computed_, reused_};
  return staged_evaluation(*stages_, cx);
}

}  // namespace duv
