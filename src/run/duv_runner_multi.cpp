#include "run/duv_runner_multi.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string.h>

#include "run/duv_main.hpp"
#include "run/report_run.hpp"
#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/number_text.hpp"
#include "support/process.hpp"

namespace duv {

int duv_runner_multi(const RunOptions& opt) {
  const auto start = std::chrono::steady_clock::now();
  Inputs inputs;
  std::vector<AnalysisPair> pairs;
  try {
    inputs = read_inputs(opt.inputs);
    inputs.outputs = opt.outputs;
    // A row without a usable id belongs to no root: it is skipped, and said so.
    for (std::size_t r = 0; r < inputs.analysis_ids.size(); ++r)
      if (!std::isfinite(inputs.analysis_ids[r])) {
        const RowRef row(inputs.tbl_Saved_Analyses, r);
        const std::string cell = row.text("Analysis_ID");
        error_line("duv_runner_multi: note: " + row.where("Analysis_ID") + ": " +
                   (cell == "nan" || cell.empty()
                        ? std::string("empty cell")
                        : "'" + visible_text(cell) + "' is not an analysis id (a number from -" +
                              std::to_string(kMaxAnalysisId) + " to " +
                              std::to_string(kMaxAnalysisId) + ")") +
                   "; the row is skipped");
      }
    // A repeated id would run the same analyses twice at once, writing the
    // same files: each id runs once.
    std::vector<std::int64_t> unique;
    std::set<std::int64_t> seen;
    for (std::int64_t id : opt.ids) {
      if (seen.insert(id).second) unique.push_back(id);
      else
        error_line("duv_runner_multi: note: id " + number_text(id) +
                   " repeated in the list; its analyses run once");
    }
    pairs = process_aids(inputs, unique);
    // Two rows with the same Analysis_ID are one analysis (the first row
    // counts); it runs once.
    std::vector<AnalysisPair> distinct;
    for (const AnalysisPair& p : pairs) {
      bool dup = false;
      for (const AnalysisPair& q : distinct) dup = dup || q.a_id == p.a_id;
      if (!dup) distinct.push_back(p);
    }
    pairs = std::move(distinct);
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    error_line("duv_runner_multi: out of memory before any analysis started");
    return 2;
  }

  std::size_t failed = 0;
  std::optional<ReportRun> report;
  if (opt.report) report.emplace(inputs.outputs, pairs.size());
  auto task = [&](std::size_t i) -> int {
    const AnalysisPair& p = pairs[i];
    std::string why;
    try {
      duv_main(inputs, p.root_a_id, p.a_id, opt.series, report ? &report->context() : nullptr);
      return 0;
    } catch (const Error& e) {
      why = e.what();
    } catch (const std::bad_alloc&) {
      why = "out of memory";
    } catch (const std::exception& e) {
      why = std::string("internal error: ") + e.what();
    }
    error_line("Analysis " + console_id(inputs, p.a_id) + ": " + why);
    if (report) report->write_failure_page(inputs, p, why);
    return 1;
  };
  auto on_exit = [&](const WorkerExit& e) {
    if (report) report->worker_ended(e);
    if (e.ok()) return;
    ++failed;
    if (!e.started()) {
      error_line("Analysis " + console_id(inputs, pairs[e.index].a_id) +
                 ": not run: cannot start a worker process: " + std::strerror(e.start_error));
    } else if (e.signal != 0) {
      remove_temps_of(inputs.outputs, e.pid);
      error_line("Analysis " + console_id(inputs, pairs[e.index].a_id) +
                 ": worker ended by signal " + std::to_string(e.signal) + " (" +
                 ::strsignal(e.signal) + "); its results are incomplete");
    }
  };
  WorkerOptions workers;
  workers.jobs = opt.jobs;
  const bool completed = run_workers(pairs.size(), workers, task, on_exit);

  bool index_failed = false;
  if (report) {
    try {
      report->write_index(inputs, pairs, !completed);
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: report index not written: ") + e.what());
      index_failed = true;
    }
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  print_line("Time to run analysis in seconds =  " + number_text(round_decimal(elapsed, 3)));
  if (!completed) {
    error_line("duv_runner_multi: interrupted; analyses not finished have no results");
    return 130;
  }
  if (failed) {
    error_line("duv_runner_multi: " + std::to_string(failed) + " of " +
               std::to_string(pairs.size()) + " analyses failed");
    return 1;
  }
  return index_failed ? 1 : 0;
}

}  // namespace duv
