#include "run/probabilistic.hpp"

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <system_error>

#include "results/report_probabilistic.hpp"
#include "run/duv_main.hpp"
#include "run/evaluate.hpp"
#include "support/console.hpp"
#include "support/csv.hpp"
#include "support/files.hpp"
#include "support/number_text.hpp"
#include "support/sha256.hpp"
#include "support/workbook.hpp"

#ifndef DUV_VERSION
#define DUV_VERSION "unknown"
#endif

namespace duv {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec) || ec;  // a path that cannot be checked is read, and says why
}

std::string file_digest(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("cannot read input file " + file.string());
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) throw Error("cannot read input file " + file.string());
  return sha256_hex(buf.str());
}

// Whether each result of a dose record is a finite number, in record order.
std::vector<std::uint8_t> finiteness(const ResDict& res_dict) {
  std::vector<std::uint8_t> out;
  for (const auto& [key, rec] : res_dict.entries)
    for (const auto& [path, vals] : rec.leaves)
      for (double v : vals) out.push_back(std::isfinite(v) ? 1 : 0);
  return out;
}

// The results that are finite in the base case but not here.
std::string newly_not_finite(const std::vector<std::uint8_t>& base_finite, const ResDict& here) {
  std::string out;
  std::size_t k = 0, found = 0;
  for (std::size_t e = 0; e < here.entries.size(); ++e)
    for (const auto& [path, vals] : here.entries[e].second.leaves)
      for (std::size_t g = 0; g < vals.size(); ++g, ++k) {
        const bool was = k < base_finite.size() && base_finite[k];
        if (!was || std::isfinite(vals[g])) continue;
        if (++found <= 4)
          out += (out.empty() ? "" : ", ") + here.entries[e].first + " " + path + " " +
                 std::string(kAgeGroups[g]) + " = " + number_text(vals[g]);
      }
  if (found > 4) out += " and " + std::to_string(found - 4) + " more";
  return out;
}

void set_input(Analysis& an, const UncertainParam& q, double v) {
  if (q.table == ParamTable::Receptors)
    an.set_receptor_param(q.age_group, q.column, v);
  else
    an.set_param(q.column, v);
}

}  // namespace

ProbabilisticInputs read_probabilistic_inputs(const fs::path& dir,
                                              std::vector<std::string>& notes) {
  ProbabilisticInputs out;
  const std::string dist(kDistributionsTable), corr(kCorrelationsTable);
  if (present(dir / (dist + ".csv"))) out.tables.distributions = read_csv(dir / (dist + ".csv"), dist);
  if (present(dir / (corr + ".csv"))) out.tables.correlations = read_csv(dir / (corr + ".csv"), corr);
  check_uncertainty_tables(out.tables, notes);
  std::vector<std::string> names(std::begin(kInputTables), std::end(kInputTables));
  names.push_back(dist);
  names.push_back(corr);
  for (const std::string& name : names) {
    const fs::path file = dir / (name + ".csv");
    out.input_hashes.emplace_back(name + ".csv", present(file) ? file_digest(file) : "absent");
  }
  return out;
}

bool probabilistic(const ProbabilisticInputs& prob, const SampleSettings& settings, double a_id) {
  return settings.iterations > 0 && has_uncertainty(prob.tables, a_id);
}

std::vector<std::string> probabilistic_outputs(const std::string& file_id) {
  return {iterations_file_name(file_id), probabilistic_workbook_name(file_id)};
}

std::optional<fs::file_time_type> newest_uncertainty_time(const fs::path& dir) {
  std::optional<fs::file_time_type> newest;
  for (std::string_view table : {kDistributionsTable, kCorrelationsTable}) {
    std::error_code ec;
    const fs::file_time_type t = fs::last_write_time(dir / (std::string(table) + ".csv"), ec);
    if (!ec && (!newest || t > *newest)) newest = t;
  }
  return newest;
}

ProbabilisticRun run_iterations(const Analysis& an, const UncertaintySpec& spec,
                                const SampleSettings& settings) {
  ProbabilisticRun run;
  run.spec = &spec;
  run.settings = settings;
  run.inputs = sample_inputs(spec, an.a_id, settings);

  const Evaluation base = evaluate_doses(an);
  const std::vector<std::uint8_t> base_finite = finiteness(base.res_dict);
  run.series = probabilistic_series(an, base.res_dict, base.results);
  for (const ResultSeries& s : run.series) run.deterministic.push_back(series_value(base.results, s));
  const std::size_t n = settings.iterations, p = spec.params.size();
  run.values.assign(run.series.size(), std::vector<double>(n));

  // Every evaluation allocates and frees the same large buffers: kept in the
  // heap rather than mapped and unmapped each time, they cost no page faults
  // (a tenth of a product evaluation).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);

  Analysis work = an;
  for (std::size_t i = 0; i < n; ++i) {
    const double* x = run.inputs.data() + i * p;
    try {
      for (std::size_t j = 0; j < p; ++j) set_input(work, spec.params[j], x[j]);
      const Evaluation ev = evaluate_doses(work);
      const std::string bad = newly_not_finite(base_finite, ev.res_dict);
      if (!bad.empty()) throw Error("results that are not finite numbers: " + bad);
      for (std::size_t s = 0; s < run.series.size(); ++s) {
        const double v = series_value(ev.results, run.series[s]);
        if (!std::isfinite(v) && std::isfinite(run.deterministic[s]))
          throw Error("the result " + run.series[s].column + " " + run.series[s].row_label +
                      " is " + number_text(v));
        run.values[s][i] = v;
      }
    } catch (const Error& e) {
      std::string values;
      for (std::size_t j = 0; j < p; ++j)
        values += (j ? ", " : "") + spec.params[j].label + " = " + number_text(x[j]);
      throw Error("iteration " + std::to_string(i + 1) + " of " + std::to_string(n) +
                  " failed: " + e.what() + "; its sampled values: " + values +
                  "; the analysis stops, as leaving the iteration out would bias the percentiles");
    }
  }
  return run;
}

void duv_probabilistic(const Inputs& inputs, const ProbabilisticInputs& prob,
                       std::int64_t root_a_id, double a_id, const SeriesOptions& series,
                       const SampleSettings& settings, const ReportContext* report,
                       ResultTable* cover) {
  if (!probabilistic(prob, settings, a_id)) {
    duv_main(inputs, root_a_id, a_id, series, report, cover);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const Analysis an = resolve_analysis(inputs, root_a_id, a_id);
  const UncertaintySpec spec = uncertainty_of(prob.tables, an);
  ReportCurves curves;
  const Evaluation ev =
      deterministic_outputs(an, inputs.outputs, series, report ? &curves : nullptr);

  ProbabilisticRun run = run_iterations(an, spec, settings);
  run.version = DUV_VERSION;
  run.input_hashes = prob.input_hashes;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  write_file_atomic(inputs.outputs / iterations_file_name(an.file_id), iterations_csv(run));
  write_workbook(inputs.outputs / probabilistic_workbook_name(an.file_id), probabilistic_sheets(run));
  if (report) {
    const ProbabilisticReport pages = probabilistic_report(run);
    write_report_page(inputs.outputs, an, ev, curves, *report, &pages);
  }
  print_line("Probabilistic Analysis Complete for analysis:  " + an.console_id + " (" +
             std::to_string(settings.iterations) + " iterations, " +
             std::string(sampler_name(settings.sampler)) + ", seed " +
             std::to_string(settings.seed) + ")");
  print_line("Analysis Complete for analysis:  " + an.console_id);
  if (cover) *cover = ev.results.cover;
}

}  // namespace duv
