/*
 * Runs a batch of analyses as worker processes and records how each one ended. The tables are read
 * once. The requested root ids are expanded into distinct analysis pairs, weighed by expected work
 * and split into shards. On resume, analyses whose outputs are newer than the inputs are skipped.
 * Each remaining analysis runs in a worker through run_workers; a worker's failure text comes back
 * through shared message slots, and on_exit turns each exit into a manifest row and a progress
 * step. Afterwards the report index, the timing line and the manifest are written, and the exit
 * status is chosen from interruption, failures and write errors.
 */
#include "run/duv_runner_multi.hpp"

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string.h>

#include "run/duv_main.hpp"
#include "run/manifest.hpp"
#include "run/outputs.hpp"
#include "run/progress.hpp"
#include "run/probabilistic.hpp"
#include "run/report_run.hpp"
#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "support/console.hpp"
#include "support/files.hpp"
#include "support/number_text.hpp"
#include "support/process.hpp"

namespace duv {
namespace {

using Clock = std::chrono::steady_clock;

// Room for a failure message handed back by a worker.
constexpr std::size_t kMessageBytes = 2048;

// Wall time since t in seconds, taken from the steady clock so that changes to the system clock do
// not skew it.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Every root id of tbl_Saved_Analyses, in the order of the rows.
std::vector<std::int64_t> all_root_ids(const Inputs& inputs) {
  // Truncation folds ids onto their roots: 3.1 and 3.7 both give root 3, which is kept once, at
  // the position of the first row.
  std::vector<std::int64_t> roots;
  std::set<double> seen;
  // Non-finite ids are left out. The bound keeps the truncated value inside the range of
  // std::int64_t (about 9.22e18), so the cast is defined.
  for (double id : inputs.analysis_ids)
    if (std::isfinite(id) && std::fabs(id) < 9.2e18 && seen.insert(std::trunc(id)).second)
      roots.push_back(static_cast<std::int64_t>(std::trunc(id)));
  return roots;
}

// The Prod_Art cell of each analysis' (first) row, empty where unreadable.
std::vector<std::string> prod_arts(const Inputs& inputs, const std::vector<AnalysisPair>& pairs) {
  // Maps each finite id to its first row: emplace does not replace an existing key, so a later row
  // with the same id is ignored.
  std::map<double, std::size_t> first_row;
  for (std::size_t r = 0; r < inputs.analysis_ids.size(); ++r)
    if (std::isfinite(inputs.analysis_ids[r])) first_row.emplace(inputs.analysis_ids[r], r);
  std::vector<std::string> out;
  for (const AnalysisPair& p : pairs) {
    std::string cell;
    // An id without a finite row (map::at throws) or an unreadable cell leaves the cell empty
    // instead of stopping the batch.
    try {
      cell = RowRef(inputs.tbl_Saved_Analyses, first_row.at(p.a_id)).text("Prod_Art");
    } catch (const std::exception&) {
    }
    out.push_back(std::move(cell));
  }
  return out;
}

// The manifest kind of an analysis. Any Prod_Art other than the two known words gives an empty
// kind.
std::string kind_of(const std::string& prod_art) {
  return prod_art == "Product" ? "product" : prod_art == "Article" ? "article" : "";
}

}  // namespace

int duv_runner_multi(const RunOptions& opt) {
  const auto start = Clock::now();
  Inputs inputs;
  ProbabilisticInputs prob;
  std::vector<AnalysisPair> pairs;
  // Everything in this block concerns the whole batch, so any Error or memory exhaustion stops the
  // run with status 2 before any worker exists.
  try {
    inputs = read_inputs(opt.inputs);
    inputs.outputs = opt.outputs;
    // The uncertainty tables are read only when iterations are asked for. Their notes are printed
    // but do not stop the run.
    if (opt.sampling.iterations > 0) {
      std::vector<std::string> notes;
      prob = read_probabilistic_inputs(opt.inputs, inputs.analysis_ids, notes);
      for (const std::string& n : notes) error_line("duv_runner_multi: " + n);
    }
    // A row without a usable id belongs to no root: it is skipped, and said so.
    for (std::size_t r = 0; r < inputs.analysis_ids.size(); ++r)
      if (!std::isfinite(inputs.analysis_ids[r])) {
        const RowRef row(inputs.tbl_Saved_Analyses, r);
        const std::string cell = row.text("Analysis_ID");
        std::string line = "duv_runner_multi: note: " + row.where("Analysis_ID") + ": ";
        // An empty cell and the text nan both mean no number; any other text is quoted along with
        // the accepted range.
        if (cell == "nan" || cell.empty()) {
          line += "empty cell";
        } else {
          line += "'" + visible_text(cell) + "' is not an analysis id (a number from -";
          line += std::to_string(kMaxAnalysisId) + " to " + std::to_string(kMaxAnalysisId) + ")";
        }
        error_line(line + "; the row is skipped");
      }
    // A repeated id would run the same analyses twice at once, writing the
    // same files: each id runs once.
    std::vector<std::int64_t> unique;
    // With the all option the ids are every root in the table; otherwise they are the listed ids
    // in command-line order, each kept once.
    if (opt.all) {
      unique = all_root_ids(inputs);
    } else {
      std::set<std::int64_t> seen;
      for (std::int64_t id : opt.ids) {
        if (seen.insert(id).second) unique.push_back(id);
        else
          error_line("duv_runner_multi: note: id " + number_text(id) +
                     " repeated in the list; its analyses run once");
      }
    }
    pairs = process_aids(inputs, unique);
    // Two rows with the same Analysis_ID are one analysis (the first row
    // counts); it runs once.
    std::vector<AnalysisPair> distinct;
    // Duplicates are dropped by a_id after expansion, because two roots can name the same
    // analysis; the first pair kept wins.
    std::set<double> seen_ids;
    for (const AnalysisPair& p : pairs)
      if (seen_ids.insert(p.a_id).second) distinct.push_back(p);
    pairs = std::move(distinct);
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    error_line("duv_runner_multi: out of memory before any analysis started");
    return 2;
  }

  // This process' share of the batch.
  const std::vector<std::string> prod_art = prod_arts(inputs, pairs);
  // Expected work per pair, in pair order, used to balance the shards and to drive the progress
  // line.
  std::vector<double> work;
  for (const std::string& pa : prod_art) work.push_back(expected_work(pa));
  // An analysis of the probabilistic mode runs its models once per iteration more.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (probabilistic(prob, opt.sampling, pairs[i].a_id))
      work[i] *= static_cast<double>(opt.sampling.iterations + 1);
  // members holds the positions in pairs of this shard's analyses. The shard and batch sums are
  // only printed.
  const std::vector<std::size_t> members = shard_members(work, opt.shard);
  double shard_work = 0, batch_work = 0;
  for (std::size_t m : members) shard_work += work[m];
  for (double w : work) batch_work += w;

  // One manifest row per analysis of the shard; those not yet ended count
  // as failed, should the run be stopped.
  std::vector<ManifestRow> rows;
  // Rows start as failed with a stopped-run message, so a manifest written after an interruption
  // still accounts for every member.
  for (std::size_t m : members)
    rows.push_back({id_text(pairs[m].a_id), kind_of(prod_art[m]), RunStatus::Failed, 0,
                    "not run: the run was stopped first"});

  // Those whose outputs are complete and current are skipped on resume.
  std::vector<std::size_t> to_run;  // positions in `members`
  if (opt.resume) {
    // The reference time is the newest input file, raised to the newest uncertainty file when
    // iterations are on. Outputs must be newer than it to count as current.
    auto inputs_time = newest_input_time(opt.inputs);
    if (opt.sampling.iterations > 0 && inputs_time)
      if (const auto t = newest_uncertainty_time(opt.inputs); t && *t > *inputs_time) inputs_time = t;
    for (std::size_t k = 0; k < members.size(); ++k) {
      bool complete = false;
      // Any Error while listing the expected outputs counts as incomplete, so the analysis runs
      // again and reports the problem itself.
      try {
        const double a_id = pairs[members[k]].a_id;
        const OutputsOf of = outputs_of(inputs, a_id);
        std::vector<std::string> names = expected_outputs(of, opt.series);
        if (probabilistic(prob, opt.sampling, a_id))
          for (std::string& n : probabilistic_outputs(of.file_id)) names.push_back(std::move(n));
        if (opt.report) names.push_back(report_page_name(of.file_id));
        complete = inputs_time && outputs_complete(opt.outputs, names, *inputs_time);
      } catch (const Error&) {
      }
      if (complete) {
        rows[k].status = RunStatus::Skipped;
        rows[k].message.clear();
      } else {
        to_run.push_back(k);
      }
    }
  } else {
    for (std::size_t k = 0; k < members.size(); ++k) to_run.push_back(k);
  }

  // Listing prints the ids that would run after shard and resume selection, and runs nothing.
  if (opt.list) {
    for (std::size_t k : to_run) print_line(rows[k].id);
    return 0;
  }
  // The iterations of the analyses that run at once must fit in memory:
  // found out now, not after hours of swapping.
  if (opt.sampling.iterations > 0) {
    std::vector<AnalysisPair> running;
    for (std::size_t k : to_run) running.push_back(pairs[members[k]]);
    // Checked only against the analyses that will actually run, with opt.jobs workers at once and
    // the machine's memory limit.
    try {
      check_iterations_fit(inputs, prob, opt.sampling, running, opt.jobs, memory_limit());
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: ") + e.what());
      return 2;
    }
  }
  if (opt.shard.count > 1)
    print_line("Shard index " + std::to_string(opt.shard.index) + " of " +
               std::to_string(opt.shard.count) +
               (opt.shard.source.empty() ? "" : " (" + opt.shard.source + ")") + ": " +
               (members.empty() ? "no analyses of the " + std::to_string(pairs.size()) +
                                      " in the batch; nothing to do"
                                : std::to_string(members.size()) + " of " +
                                      std::to_string(pairs.size()) + " analyses, expected work " +
                                      std::to_string(std::llround(shard_work)) + " of " +
                                      std::to_string(std::llround(batch_work))));
  if (opt.resume)
    print_line("Resume: " + std::to_string(members.size() - to_run.size()) + " of " +
               std::to_string(members.size()) + " analyses complete and skipped, " +
               std::to_string(to_run.size()) + " to run");

  // A task index i counts within to_run; these lambdas map it through to_run and members to its
  // pair and its manifest row.
  auto pair_of = [&](std::size_t i) -> const AnalysisPair& { return pairs[members[to_run[i]]]; };
  auto row_of = [&](std::size_t i) -> ManifestRow& { return rows[to_run[i]]; };

  // One fixed-size slot per task, shared with the workers so that a worker's failure message
  // survives its exit. Without a manifest, no slots are made.
  SharedSlots messages(opt.manifest.empty() ? 0 : to_run.size(), kMessageBytes);
  std::size_t failed = 0;
  std::optional<ReportRun> report;
  if (opt.report) report.emplace(inputs.outputs, to_run.size());
  // Runs inside the worker: it stores the message for the parent, prints it and, with a report,
  // writes the analysis' failure page.
  auto fail = [&](std::size_t i, const std::string& message) {
    messages.put(i, message);
    error_line("Analysis " + console_id(inputs, pair_of(i).a_id) + ": " + message);
    if (report) report->write_failure_page(inputs, pair_of(i), message);
  };
  // The body of a worker. It returns 0 on success and 1 after any caught exception; the iteration
  // count chooses between the probabilistic and the deterministic run.
  auto task = [&](std::size_t i) -> int {
    const AnalysisPair& p = pair_of(i);
    const ReportContext* page = report ? &report->context() : nullptr;
    try {
      if (opt.sampling.iterations > 0)
        duv_probabilistic(inputs, prob, p.root_a_id, p.a_id, opt.series, opt.sampling, page);
      else
        duv_main(inputs, p.root_a_id, p.a_id, opt.series, page);
      return 0;
    } catch (const Error& e) {
      fail(i, e.what());
    } catch (const std::bad_alloc&) {
      fail(i, "out of memory");
    } catch (const std::exception& e) {
      fail(i, std::string("internal error: ") + e.what());
    }
    return 1;
  };

  // Progress: a live line on a terminal; asked for elsewhere, a plain line
  // per percent.
  const bool live = opt.progress != ProgressMode::Never && stderr_is_terminal();
  // Plain lines are written only when Always is asked for and stderr is not a terminal; with
  // Never, neither form is shown.
  const bool lines = opt.progress == ProgressMode::Always && !stderr_is_terminal();
  const auto run_start = Clock::now();
  Progress progress;
  progress.total = to_run.size();
  for (std::size_t i = 0; i < to_run.size(); ++i) progress.work_total += work[members[to_run[i]]];
  std::size_t last_percent = 0;
  auto show = [&] {
    progress.elapsed = seconds_since(run_start);
    if (live) {
      status_line(progress_text(progress));
    } else if (lines) {
      // A plain line appears only when the whole percent changes: with 7 of 8 ended, 700 / 8 gives
      // 87. An empty run counts as 100.
      const std::size_t percent = progress.total ? progress.ended * 100 / progress.total : 100;
      if (percent != last_percent) error_line("progress: " + progress_text(progress));
      last_percent = percent;
    }
  };

  // Called in the parent for each ended worker, by task index. It fills the manifest row, counts
  // failures and advances the progress.
  auto on_exit = [&](const WorkerExit& e) {
    if (report) report->worker_ended(e);
    ManifestRow& row = row_of(e.index);
    row.seconds = e.seconds;
    const std::string id = console_id(inputs, pair_of(e.index).a_id);
    if (e.ok()) {
      row.status = RunStatus::Done;
      row.message.clear();
    } else {
      ++failed;
      ++progress.failed;
      // There are three kinds of failure. The worker never started (its errno text is shown). It
      // was killed by a signal (its temporary files are removed). Or it exited non-zero, and its
      // message comes from its slot, or else from its exit status.
      if (!e.started()) {
        row.message =
            std::string("not run: cannot start a worker process: ") + std::strerror(e.start_error);
        error_line("Analysis " + id + ": " + row.message);
      } else if (e.signal != 0) {
        remove_temps_of(inputs.outputs, e.pid);
        row.message = "worker ended by signal " + std::to_string(e.signal) + " (" +
                      ::strsignal(e.signal) + "); its results are incomplete";
        error_line("Analysis " + id + ": " + row.message);
      } else {
        row.message = messages.get(e.index);
        if (row.message.empty())
          row.message = "worker ended with status " + std::to_string(e.exit_code);
      }
    }
    ++progress.ended;
    progress.work_ended += work[members[to_run[e.index]]];
    show();
  };
  WorkerOptions workers;
  workers.jobs = opt.jobs;
  // On a terminal the status line is also redrawn on each tick, so the elapsed time moves between
  // exits.
  if (live) workers.tick = show;
  if (live && !to_run.empty()) show();
  // False when the run was interrupted; workers that had not ended then keep their stopped-run
  // rows.
  const bool completed = run_workers(to_run.size(), workers, task, on_exit);
  if (live && !to_run.empty()) {
    show();
    status_end();
  }

  bool index_failed = false;
  if (report) {
    // Every analysis of the batch: this process' own, run now or kept from
    // an earlier run (resume), and those of the other shards.
    std::vector<ReportIndexEntry> entries;
    // position maps a pair to its place in members (-1 for other shards), and task_of maps a
    // member to its task (-1 when skipped on resume). Together they give each index entry its
    // source: Run, Kept or Elsewhere.
    std::vector<int> position(pairs.size(), -1);  // in `members`
    for (std::size_t k = 0; k < members.size(); ++k) position[members[k]] = static_cast<int>(k);
    std::vector<int> task_of(members.size(), -1);
    for (std::size_t i = 0; i < to_run.size(); ++i) task_of[to_run[i]] = static_cast<int>(i);
    for (std::size_t n = 0; n < pairs.size(); ++n) {
      ReportIndexEntry e{pairs[n], ReportIndexEntry::Source::Elsewhere, 0};
      if (position[n] >= 0) {
        const int t = task_of[static_cast<std::size_t>(position[n])];
        e.source = t >= 0 ? ReportIndexEntry::Source::Run : ReportIndexEntry::Source::Kept;
        e.task = t >= 0 ? static_cast<std::size_t>(t) : 0;
      }
      entries.push_back(e);
    }
    try {
      // After an interruption the index is marked incomplete; it also receives the newest input
      // time.
      report->write_index(inputs, entries, !completed, newest_input_time(opt.inputs));
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: report index not written: ") + e.what());
      index_failed = true;
    }
  }
  const double elapsed = seconds_since(start);
  print_line("Time to run analysis in seconds =  " + number_text(round_decimal(elapsed, 3)));
  bool manifest_failed = false;
  if (!opt.manifest.empty()) {
    try {
      if (opt.manifest.has_parent_path()) ensure_dir(opt.manifest.parent_path());
      write_file_atomic(opt.manifest, manifest_text(rows));
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: the manifest: ") + e.what());
      manifest_failed = true;
    }
  }
  // Status order: interruption (130) comes before failures (1), which come before manifest or
  // index write errors (1). The timing line and the manifest are written in every case.
  if (!completed) {
    error_line("duv_runner_multi: interrupted; analyses not finished have no results");
    return 130;
  }
  if (failed) {
    error_line("duv_runner_multi: " + std::to_string(failed) + " of " +
               std::to_string(to_run.size()) + " analyses failed");
    return 1;
  }
  return manifest_failed || index_failed ? 1 : 0;
}

}  // namespace duv
