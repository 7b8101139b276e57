/*
 * Runs the probabilistic mode of an analysis. It reads the uncertainty tables with digests of
 * their bytes, checks up front that the iterations fit in memory, and evaluates sampled inputs
 * through a Reevaluation, which reruns only the stages whose cells changed. Iterations may be
 * split into blocks: another worker writes each block's values as raw doubles, or writes the error
 * to a .failed file. duv_probabilistic runs the first range itself, waits for each block in order,
 * and streams every iteration's line to the iterations file. It then commits that file, writes the
 * workbook and report, and prints the completion lines.
 */
#include "run/probabilistic.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "report/probabilistic_page.hpp"
#include "run/duv_main.hpp"
#include "run/evaluate.hpp"
#include "run/outputs.hpp"
#include "system/process.hpp"
#include "system/console.hpp"
#include "formats/csv.hpp"
#include "system/files.hpp"
#include "core/number_text.hpp"
#include "formats/sha256.hpp"
#include "formats/workbook.hpp"

namespace duv {
namespace {

namespace fs = std::filesystem;

bool present(const fs::path& file) {
  std::error_code ec;
  // A path whose existence cannot be checked counts as present, so the read that follows reports
  // the problem instead of treating the table as absent.
  return fs::exists(file, ec) || ec;  // a path that cannot be checked is read, and says why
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
        // k walks the results in the same nested order as finiteness, so it indexes the matching
        // base flag; a result beyond the base's count counts as not finite before and is skipped.
        const bool was = k < base_finite.size() && base_finite[k];
        if (!was || std::isfinite(vals[g])) continue;
        // Only the first four are named and the rest are counted: six new non-finite results give
        // four names followed by " and 2 more".
        if (++found <= 4)
          out += (out.empty() ? "" : ", ") + here.entries[e].first + " " + path + " " +
                 std::string(kAgeGroups[g]) + " = " + number_text(vals[g]);
      }
  if (found > 4) out += " and " + std::to_string(found - 4) + " more";
  return out;
}

void set_input(Analysis& an, const UncertainParam& q, double v) {
  // Receptor parameters set one age group's value; parameters of any other table are set as a
  // column of the analysis row.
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
  // A table file that is not present is not read at all, and its optional stays empty for
  // check_uncertainty_tables to see.
  if (present(dir / (dist + ".csv"))) out.tables.distributions = read_csv(dir / (dist + ".csv"), dist);
  if (present(dir / (corr + ".csv"))) out.tables.correlations = read_csv(dir / (corr + ".csv"), corr);
  check_uncertainty_tables(out.tables, notes);
  // The digests of the bytes each table was read from (computed as it was
  // read: a table that changed since is not what the run used).
  auto digest = [](const std::optional<Table>& t) {
    // Both an unread table and a table with no digest are listed as "absent", so the hash list
    // always has these two entries.
    return t && !t->source_sha256().empty() ? t->source_sha256() : std::string("absent");
  };
  out.input_hashes.emplace_back(dist + ".csv", digest(out.tables.distributions));
  out.input_hashes.emplace_back(corr + ".csv", digest(out.tables.correlations));
  return out;
}

ProbabilisticInputs read_probabilistic_inputs(const fs::path& dir, const Inputs& inputs,
                                              std::vector<std::string>& notes) {
  ProbabilisticInputs out = read_probabilistic_inputs(dir, notes);
  // The notes name the uncertainty rows that belong to no analysis among the inputs.
  for (std::string& w : rows_of_no_analysis(out.tables, inputs.analysis_ids))
    notes.push_back(std::move(w));
  std::vector<std::pair<std::string, std::string>> hashes;
  for (const Table* t : {&inputs.tbl_Analysis_Activity, &inputs.tbl_Analysis_Receptors,
                         &inputs.tbl_Default_Product_Models_SVOC, &inputs.tbl_Saved_Analyses,
                         &inputs.tbl_Analysis_Activity_InUse})
    hashes.emplace_back(t->name() + ".csv",
                        t->source_sha256().empty() ? std::string("absent") : t->source_sha256());
  // The five analysis tables' digests come first and the two uncertainty tables' digests after
  // them.
  hashes.insert(hashes.end(), out.input_hashes.begin(), out.input_hashes.end());
  out.input_hashes = std::move(hashes);
  return out;
}

bool probabilistic(const ProbabilisticInputs& prob, const SampleSettings& settings, double a_id) {
  // Without at least one iteration requested and uncertainty for this id, the analysis runs
  // deterministically.
  return settings.iterations > 0 && has_uncertainty(prob.tables, a_id);
}

SampleSettings analysis_settings(const ProbabilisticInputs& prob, const SampleSettings& settings,
                                 double a_id) {
  SampleSettings own = settings;
  // An analysis with no uncertain rows in the tables runs without the outer loop, even when the
  // run asks for one.
  if (own.outer > 0 && !has_uncertain_rows(prob.tables, a_id)) own.outer = 0;
  return own;
}

std::vector<std::string> probabilistic_outputs(const std::string& file_id,
                                               const SeriesOptions& series) {
  // The iterations file is always listed; the workbook and its rows file are listed only as the
  // series options ask.
  std::vector<std::string> names = {iterations_file_name(file_id)};
  const std::string workbook = probabilistic_workbook_name(file_id);
  if (series.workbooks) names.push_back(workbook);
  if (series.sheet_rows) names.push_back(sheet_rows_name(workbook));
  return names;
}

double iterations_memory(std::size_t iterations, std::size_t params, std::size_t series) {
  // Per iteration: each followed result (8 bytes); the sampler's arrays of
  // each parameter at their peak (its uniform number, jitter, sort key and
  // two normal scores) and the sampled value kept; the strata's order and
  // ranks, and the sorted and ranked copies the summaries make, one result
  // at a time. A worker's own memory (the models' buffers, the program)
  // comes on top, once.
  constexpr double kWorker = 64.0 * (1 << 20);
  // For 10000 iterations, 5 parameters and 20 followed results: per iteration 8×20 + 48×5 + 64 =
  // 464 bytes, which is 4.64 MB, plus the 64 MiB worker base, about 71.7 MB in all.
  const double per_iteration = 8.0 * static_cast<double>(series) +
                               48.0 * static_cast<double>(params) + 64.0;
  return kWorker + per_iteration * static_cast<double>(iterations);
}

namespace {

std::string gigabytes(double bytes) {
  char buf[32];
  // From 1e9 bytes up the size is shown in GB with one decimal; below that in whole MB rounded up,
  // so 1.2e6 bytes gives "2 MB".
  if (bytes >= 1e9)
    std::snprintf(buf, sizeof buf, "%.1f GB", bytes / 1e9);
  else
    std::snprintf(buf, sizeof buf, "%.0f MB", std::ceil(bytes / 1e6));
  return buf;
}

}  // namespace

void check_iterations_fit(const Inputs& inputs, const ProbabilisticInputs& prob,
                          const SampleSettings& settings, const std::vector<AnalysisPair>& to_run,
                          std::size_t jobs, const MemoryLimit& limit) {
  // There is nothing to check without iterations or without a distributions table.
  if (settings.iterations == 0 || !prob.tables.distributions) return;
  struct Need {
    double bytes, per_iteration;
    std::string id;
    std::size_t params = 0, series = 0;
    std::size_t evaluations = 0;
  };
  std::vector<Need> needs;
  const Table& dt = *prob.tables.distributions;
  std::map<double, std::size_t> rows_of;  // distribution rows per analysis id
  for (std::size_t r = 0; r < dt.rows(); ++r) {
    const std::optional<double> id = RowRef(dt, r).maybe_num("Analysis_ID");
    // Only rows with a finite Analysis_ID are counted, and an id's row count serves as its
    // parameter count below.
    if (id && std::isfinite(*id)) ++rows_of[*id];
  }
  for (const AnalysisPair& p : to_run) {
    const auto found = rows_of.find(p.a_id);
    // Analyses with no distribution rows run deterministically and need no room for iterations.
    if (found == rows_of.end()) continue;
    const std::size_t params = found->second;
    std::size_t series;
    try {
      series = probabilistic_series_bound(resolve_analysis(inputs, p.root_a_id, p.a_id));
    } catch (const Error&) {
      // Such an analysis then takes no room in the estimate.
      continue;  // it fails in its worker, before any iteration
    }
    const SampleSettings own = analysis_settings(prob, settings, p.a_id);
    const double bytes = iterations_memory(evaluation_count(own, params), params, series);
    // per_iteration is what one iteration of this analysis adds, without the 64 MiB worker base.
    needs.push_back({bytes, iterations_memory(1, params, series) - iterations_memory(0, 0, 0),
                     console_id(inputs, p.a_id), params, series, evaluation_count(own, params)});
  }
  if (needs.empty()) return;
  // With workers to spare, an analysis' iterations are split into blocks:
  // each block's worker draws the whole sample and holds its own share of
  // the results, besides the analysis' worker holding them all.
  const std::size_t analyses = needs.size();
  const std::size_t workers = workers_per_analysis(jobs, analyses);
  bool blocks = false;
  for (std::size_t k = 0; k < analyses; ++k) {
    // This is a copy, not a reference, because the push_back below may reallocate needs.
    const Need a = needs[k];
    const std::size_t n = a.evaluations;
    const std::size_t count = block_count(n, workers);
    // Each block holds the whole sample's parameter arrays but only its own share of results:
    // 10000 evaluations in 4 blocks give a share of 2500, so 8 × series × 2500 bytes.
    const double share = std::ceil(static_cast<double>(n) / static_cast<double>(count));
    const double block_bytes =
        iterations_memory(n, a.params, 0) + 8.0 * static_cast<double>(a.series) * share;
    // Blocks start from 1 because the first range runs in the analysis' own worker, which is
    // already counted.
    for (std::size_t b = 1; b < count; ++b) {
      needs.push_back({block_bytes, a.per_iteration, a.id, a.params, a.series, n});
      blocks = true;
    }
  }
  // The largest ones running at once: the worst the run can hold.
  std::sort(needs.begin(), needs.end(),
            [](const Need& a, const Need& b) { return a.bytes > b.bytes; });
  // jobs 0 sets no limit on workers, so every need is taken to run at once.
  const std::size_t at_once = jobs == 0 ? needs.size() : std::min(jobs, needs.size());
  double total = 0, per_iteration = 0;
  for (std::size_t k = 0; k < at_once; ++k) {
    total += needs[k].bytes;
    per_iteration += needs[k].per_iteration;
  }
  const Need& top = needs.front();
  // One process over the per-process limit is reported first, whatever the total.
  const bool one_too_big = top.bytes > limit.per_process;
  if (total <= limit.total && !one_too_big) return;

  const std::string n = std::to_string(settings.iterations);
  std::string msg = "--iterations " + n + ": ";
  if (settings.outer > 0)  // counts below are evaluations, U V of them
    msg = "--iterations " + n + " with --uncertainty-iterations " + std::to_string(settings.outer) +
          " (" + std::to_string(settings.outer * settings.iterations) +
          " evaluations, each counted as an iteration below): ";
  const double base = iterations_memory(0, 0, 0);
  if (one_too_big) {
    // Iterations one process can hold: (per-process limit − worker base) / bytes per iteration,
    // rounded down and never below zero.
    const double fit = std::floor((limit.per_process - base) / top.per_iteration);
    msg += "analysis " + top.id + " would hold about " + gigabytes(top.bytes) +
           " in memory (" + std::to_string(std::llround(top.per_iteration)) +
           " bytes per iteration), more than the " + gigabytes(limit.per_process) +
           " the address-space limit (ulimit -v) allows a process; run at most " +
           std::to_string(static_cast<long long>(std::max(0.0, fit))) + " iterations at a time";
  } else {
    // Each worker running at once keeps its own base, and the per-iteration bytes of all of them
    // share what remains.
    const double fit =
        std::floor((limit.total - base * static_cast<double>(at_once)) / per_iteration);
    msg += "the run would hold about " + gigabytes(total) + " in memory: ";
    const std::string jobs_text = jobs == 0 ? std::string("0, no limit") : std::to_string(jobs);
    if (at_once > 1 && blocks)
      msg += std::to_string(at_once) + " workers at once (--jobs " + jobs_text +
             "), each analysis' own and those of blocks of its iterations, every one drawing "
             "the whole sample, ";
    else if (at_once > 1)
      msg += std::to_string(at_once) + " probabilistic analyses at once (--jobs " + jobs_text +
             "), each holding its own iterations, ";
    msg += "analysis " + top.id + " alone about " + gigabytes(top.bytes) + " (" +
           std::to_string(std::llround(top.per_iteration)) + " bytes per iteration), and " +
           std::string(limit.what) + " " + gigabytes(limit.total) + "; run at most " +
           std::to_string(static_cast<long long>(std::max(0.0, fit))) + " iterations at a time";
    if (at_once > 1) {
      // The same count for the largest analysis running alone.
      const double alone = std::floor((limit.total - base) / top.per_iteration);
      msg += " (" + std::to_string(static_cast<long long>(std::max(0.0, alone))) +
             " with --jobs 1)";
    }
  }
  if (settings.outer > 0)
    msg += ", with fewer evaluations (--iterations V times --uncertainty-iterations U)";
  else
    msg += ", or split the iterations over several runs with different --seed values and "
           "--sampler mc, whose iterations files together are one sample";
  throw Error(msg);
}

// Draws the sample (Saltelli inputs for Sobol indices, otherwise the sampler's), evaluates the
// base case once, then evaluates iterations first to last. The first failing iteration throws,
// naming its sampled values.
ProbabilisticRun run_iterations(const Analysis& an, const UncertaintySpec& spec,
                                const SampleSettings& settings,
                                const IterationDone& on_iteration, std::size_t first,
                                std::size_t last) {
  ProbabilisticRun run;
  run.spec = &spec;
  run.settings = settings;
  run.inputs = settings.sobol ? saltelli_inputs(spec, an.a_id, settings)
                             : sample_inputs(spec, an.a_id, settings);

  // The base case, with a note of the cells its stages read: a sampled
  // parameter outside them changes no result. Each iteration reruns only
  // the stages that read a parameter it changed.
  std::vector<VaryingCell> cells;
  for (const UncertainParam& q : spec.params)
    cells.push_back({q.table == ParamTable::Receptors, q.age_group, q.column});
  Reevaluation reeval(an, std::move(cells));
  const Evaluation& base = reeval.base();
  // A sampled parameter that no stage of the base case read is listed as unread, and its draws are
  // reported as changing no result.
  for (std::size_t j = 0; j < spec.params.size(); ++j)
    if (!reeval.base_read(j)) run.unread.push_back(j);
  const std::vector<std::uint8_t> base_finite = finiteness(base.res_dict);
  run.series = probabilistic_series(an, base.res_dict, base.results);
  for (const ResultSeries& s : run.series) run.deterministic.push_back(series_value(base.results, s));
  const std::size_t p = spec.params.size(), n = evaluation_count(settings, p);
  // A later block keeps its own iterations' values only.
  run.first = first;
  // With first 0 the run keeps room for all n iterations, because the blocks' values are later
  // read into it; a later block keeps only min(last, n) − min(first, n) values, indexed i − first.
  run.values.assign(run.series.size(),
                    std::vector<double>(first == 0 ? n : std::min(last, n) - std::min(first, n)));

  // Every evaluation allocates and frees the same large buffers: kept in the
  // heap rather than mapped and unmapped each time, they cost no page faults
  // (a tenth of a product evaluation).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);

  // One copy of the analysis is reused: each iteration overwrites every sampled cell, so no value
  // from an earlier iteration remains.
  Analysis work = an;
  for (std::size_t i = first; i < std::min(last, n); ++i) {
    // run.inputs holds the sample row by row: the p values of iteration i start at index i × p.
    const double* x = run.inputs.data() + i * p;
    try {
      for (std::size_t j = 0; j < p; ++j) set_input(work, spec.params[j], x[j]);
      const Evaluation ev = reeval.evaluate(work, std::span<const double>(x, p));
      // Results that were already not finite in the base case are accepted; only results that have
      // newly become not finite fail.
      const std::string bad = newly_not_finite(base_finite, ev.res_dict);
      if (!bad.empty()) throw Error("results that are not finite numbers: " + bad);
      for (std::size_t s = 0; s < run.series.size(); ++s) {
        const double v = series_value(ev.results, run.series[s]);
        if (!std::isfinite(v) && std::isfinite(run.deterministic[s]))
          throw Error("the result " + run.series[s].column + " " + run.series[s].row_label +
                      " is " + number_text(v));
        run.values[s][i - first] = v;
      }
    } catch (const Error& e) {
      std::string values;
      for (std::size_t j = 0; j < p; ++j)
        values += (j ? ", " : "") + spec.params[j].label + " = " + number_text(x[j]);
      const std::string which =
          settings.outer > 0
              ? "evaluation " + std::to_string(i + 1) + " of " + std::to_string(n) +
                    " (uncertainty draw " + std::to_string(i / settings.iterations + 1) +
                    ", variability draw " + std::to_string(i % settings.iterations + 1) + ")"
              : (settings.sobol ? "evaluation " : "iteration ") + std::to_string(i + 1) + " of " +
                    std::to_string(n);
      throw Error(which + " failed: " + e.what() + "; its sampled values: " + values +
                  "; the analysis stops, as leaving the iteration out would bias the percentiles");
    }
    // Called after each successful iteration, in index order; the streaming of lines and the
    // abandonment check both rely on that order.
    if (on_iteration) on_iteration(run, i);
  }
  return run;
}

std::size_t workers_per_analysis(std::size_t jobs, std::size_t probabilistic) {
  // jobs (or the number of online CPUs when jobs is 0) is divided evenly among the probabilistic
  // analyses, with at least one worker each: 8 jobs over 3 analyses gives 2.
  return std::max<std::size_t>(1, (jobs == 0 ? online_cpus() : jobs) /
                                      std::max<std::size_t>(1, probabilistic));
}

std::size_t block_count(std::size_t iterations, std::size_t workers) {
  // The count never exceeds the workers, and every block gets at least kMinBlockIterations; with
  // too few iterations there is one block.
  return std::max<std::size_t>(1, std::min(workers, iterations / kMinBlockIterations));
}

std::vector<std::pair<std::size_t, std::size_t>> block_ranges(std::size_t iterations,
                                                              std::size_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  count = std::max<std::size_t>(1, count);
  // Block sizes differ by at most one, the first iterations % count blocks being one larger: 10
  // iterations in 3 blocks gives [0,4), [4,7), [7,10).
  const std::size_t base = iterations / count, extra = iterations % count;
  std::size_t at = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t size = base + (k < extra ? 1 : 0);
    out.emplace_back(at, at + size);
    at += size;
  }
  return out;
}

fs::path block_failure_file(const fs::path& block_file) {
  fs::path f = block_file;
  f += ".failed";
  return f;
}

std::string block_values(const Inputs& inputs, const ProbabilisticInputs& prob,
                         std::int64_t root_a_id, double a_id, const SampleSettings& settings,
                         std::size_t first, std::size_t last,
                         const std::function<bool()>& abandoned) {
  // The block's worker resolves and checks the analysis itself and draws the same whole sample,
  // then keeps only its own range.
  const Analysis an = resolve_analysis(inputs, root_a_id, a_id);
  check_model_inputs(an);
  const UncertaintySpec spec = uncertainty_of(prob.tables, an);
  IterationDone watch;
  if (abandoned)
    watch = [&, done = std::size_t{0}](const ProbabilisticRun&, std::size_t) mutable {
      // abandoned is asked at the block's first iteration and every 64th after it, and the throw
      // stops the block once the analysis has failed elsewhere.
      if (done++ % 64 == 0 && abandoned())
        throw Error("iterations " + std::to_string(first + 1) + " to " + std::to_string(last) +
                    " stopped: the analysis failed");
    };
  const ProbabilisticRun run =
      run_iterations(an, spec, analysis_settings(prob, settings, a_id), watch, first, last);
  std::string bytes;
  bytes.reserve(run.values.size() * (last - first) * sizeof(double));
  // Each series' values for the range follow one another as raw doubles, the layout take_block
  // reads back.
  for (const std::vector<double>& v : run.values)
    bytes.append(reinterpret_cast<const char*>(v.data()), (last - first) * sizeof(double));
  return bytes;
}

void run_iteration_block(const Inputs& inputs, const ProbabilisticInputs& prob,
                         std::int64_t root_a_id, double a_id, const SampleSettings& settings,
                         const IterationBlock& block) {
  try {
    write_file_atomic(block.file, block_values(inputs, prob, root_a_id, a_id, settings,
                                               block.first, block.last, block.abandoned));
  } catch (const Error& e) {
    // The error text is left in the .failed file before rethrowing, so the waiting worker reports
    // this error instead of waiting.
    write_file_atomic(block_failure_file(block.file), e.what());
    throw;
  }
}

namespace {

// Waits for a block run by another worker and puts its values in `run`.
void take_block(ProbabilisticRun& run, const IterationBlock& block) {
  const fs::path failed = block_failure_file(block.file);
  for (;;) {
    std::error_code ec;
    // The failure file is checked before the values file, so a recorded error wins.
    if (fs::exists(failed, ec)) {
      std::ifstream in(failed, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      throw Error(text.str());
    }
    if (fs::exists(block.file, ec)) break;
    // Without an ended callback this polls every 10 ms until one of the two files appears.
    if (block.ended) {
      if (const std::optional<std::string> why = block.ended()) {
        // Its worker has ended: the files it left are all there is.
        if (fs::exists(block.file, ec)) break;
        // continue goes back to the top of the loop, which reads and throws the recorded error.
        if (fs::exists(failed, ec)) continue;
        throw Error(!why->empty() ? *why
                                  : "the worker of iterations " + std::to_string(block.first + 1) +
                                        " to " + std::to_string(block.last) +
                                        " ended without leaving its results");
      }
    }
    ::usleep(10000);
  }
  std::ifstream in(block.file, std::ios::binary);
  const std::size_t count = block.last - block.first;
  // The values go straight into each series' full-length vector at block.first, series after
  // series, in the order block_values wrote them.
  for (std::vector<double>& v : run.values)
    if (!in.read(reinterpret_cast<char*>(v.data() + block.first),
                 static_cast<std::streamsize>(count * sizeof(double))))
      throw Error("iterations " + std::to_string(block.first + 1) + " to " +
                  std::to_string(block.last) + ": the block's file " + block.file.string() +
                  " is cut short");
}

}  // namespace

void duv_probabilistic(const Inputs& inputs, const ProbabilisticInputs& prob,
                       const std::filesystem::path& outputs, std::int64_t root_a_id,
                       double a_id, const SeriesOptions& series,
                       const SampleSettings& run_settings, const ReportContext* report,
                       ResultTable* cover, const std::vector<IterationBlock>* blocks) {
  const SampleSettings settings = analysis_settings(prob, run_settings, a_id);
  // Without iterations or uncertainty for this id, the deterministic run writes all the outputs
  // instead.
  if (!probabilistic(prob, settings, a_id)) {
    duv_main(inputs, outputs, root_a_id, a_id, series, report, cover);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  const Analysis an = resolve_analysis(inputs, root_a_id, a_id);
  check_model_inputs(an, true);  // every problem of the tables found before computing
  const UncertaintySpec spec = uncertainty_of(prob.tables, an);
  if (settings.sobol) check_sobol_independence(spec);  // before any output is written
  ReportCurves curves;
  // The deterministic outputs come first; ev then supplies the report page and the cover table.
  const Evaluation ev =
      deterministic_outputs(an, outputs, series, report ? &curves : nullptr);

  // The iterations file is written as the iterations finish, never held
  // whole in memory; it replaces an older one only once complete.
  StreamedFile iterations_file(outputs / iterations_file_name(an.file_id));
  std::string line;
  const auto stream = [&](const ProbabilisticRun& r, std::size_t i) {
    // Index 0 is the run's first iteration, whether it ran here or came from a block, so the
    // warnings and the header appear once.
    if (i == 0) {
      // Said once the first iteration is done, not after a long run.
      for (std::size_t j : r.unread)
        error_line("Analysis " + an.console_id + ": warning: " +
                   std::string(kDistributionsTable) + " line " +
                   std::to_string(spec.params[j].line) + ": " + spec.params[j].label +
                   " is sampled, but no model of this analysis reads it; its draws change no "
                   "result");
      if (const std::string w = uncertainty_range_warning(settings.outer); !w.empty())
        error_line("Analysis " + an.console_id + ": warning: " + w);
      iterations_file.append(iterations_csv_header(r));
    }
    line.clear();
    append_iteration_line(line, r, i);
    iterations_file.append(line);
  };
  ProbabilisticRun run;
  if (blocks && !blocks->empty()) {
    // The first iterations here, the others from their blocks in order,
    // each streamed to the file as it comes in: the lines of the unsplit run.
    run = run_iterations(an, spec, settings, stream, 0, blocks->front().first);
    for (const IterationBlock& b : *blocks) {
      take_block(run, b);
      // Each block's lines are streamed only after the block arrives, which keeps the lines in the
      // unsplit run's order.
      for (std::size_t i = b.first; i < b.last; ++i) stream(run, i);
    }
  } else {
    run = run_iterations(an, spec, settings, stream);
  }
  run.version = DUV_VERSION;
  run.input_hashes = prob.input_hashes;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Any older iterations file is replaced only here, after every iteration has succeeded.
  iterations_file.commit();
  write_analysis_workbook(outputs, probabilistic_workbook_name(an.file_id),
                          probabilistic_sheets(run), WorkbookLayout::filed, series);
  if (report) {
    // With Sobol indices the pages are built from the run's base rows, and each sensitivity
    // ranking gets every parameter's first-order and total index.
    ProbabilisticReport pages = probabilistic_report(settings.sobol ? base_rows(run) : run);
    if (settings.sobol)
      for (SensitivityRanking& r : pages.sensitivity) {
        const SobolIndices ix = sobol_of_series(run, r.series);
        for (std::size_t j = 0; j < spec.params.size(); ++j)
          r.sobol.emplace_back(spec.params[j].label, ix.inputs[j].first, ix.inputs[j].total);
      }
    write_report_page(outputs, an, ev, curves, *report, &pages);
  }
  print_line("Probabilistic Analysis Complete for analysis:  " + an.console_id + " (" +
             (settings.sobol ? "Sobol indices, " + std::to_string(run.inputs.size() / std::max<std::size_t>(1, spec.params.size())) +
                                   " evaluations of " + std::to_string(settings.iterations) + " base rows"
                             : (settings.outer > 0 ? std::to_string(settings.outer) +
                                                         " uncertainty draws x "
                                                   : std::string()) +
                                   std::to_string(settings.iterations) + " iterations, " +
                                   std::string(sampler_name(settings.sampler))) +
             ", seed " +
             std::to_string(settings.seed) + ")");
  print_line("Analysis Complete for analysis:  " + an.console_id);
  // The cover table reaches the caller only after all the outputs have been written.
  if (cover) *cover = ev.results.cover;
}

}  // namespace duv
