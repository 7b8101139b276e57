#include "batch/batch_workers.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "run/duv_main.hpp"
#include "run/probabilistic.hpp"
#include "batch/failures.hpp"
#include "batch/progress.hpp"
#include "batch/shard_blocks.hpp"
#include "batch/staging.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "system/process.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

using Clock = std::chrono::steady_clock;

// A block's end that its worker did not tell (it ended well, or left its
// file): the analysis waiting for it reads its files.
constexpr const char* kEndedUntold = "\x01";

// Writes `text` as `file` where the disk allows; false where it does not.
bool write_if_possible(const std::filesystem::path& file, const std::string& text) noexcept {
  try {
    write_file_atomic(file, text);
    return true;
  } catch (const Error&) {
    return false;
  }
}

class Workers {
 public:
  Workers(const RunOptions& opt, const BatchPlan& plan, bool keep_messages, ReportRun* report,
          const MemberEnded& ended);
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The folder of the blocks, where there are any; false (said on stderr)
  // when it cannot be made.
  bool prepare() const;
  WorkersOutcome run();

 private:
  // A unit of work: an analysis to run (an index into the plan's to_run),
  // and before it the blocks of its iterations that other workers run.
  struct Unit {
    std::size_t analysis;
    std::size_t block;  // 0: the analysis itself; k: its block k
  };

  void plan_units();
  int unit_task(std::size_t u);
  int analysis_task(std::size_t i);
  int shard_block_task(std::size_t i);
  int block_task(std::size_t u);
  void unit_ended(const WorkerExit& e);
  void block_ended(const WorkerExit& e, const IterationBlock& b);
  void analysis_ended(const WorkerExit& e);
  void fail(std::size_t i, const std::string& message);
  void show();

  const BatchUnit& unit_of(std::size_t i) const {
    return plan_.shard.members[plan_.pending.to_run[i]];
  }
  const AnalysisPair& pair_of(std::size_t i) const {
    return plan_.read.pairs()[unit_of(i).analysis];
  }
  // An analysis this process runs whole in the probabilistic mode.
  bool runs_iterations(std::size_t i) const {
    return unit_of(i).block == 0 && plan_.shard.evals[unit_of(i).analysis] > 0;
  }
  std::size_t analyses() const { return plan_.pending.to_run.size(); }
  // How many probabilistic analyses split their iterations, over how many
  // workers each, and the slots their blocks' ends take.
  std::size_t probabilistic_count() const;
  std::size_t block_slots() const;

  const RunOptions& opt_;
  const BatchPlan& plan_;
  const Inputs& inputs_;
  ReportRun* report_;
  const MemberEnded& member_ended_;
  // Failure messages come back from the workers, one slot per analysis.
  SharedSlots messages_;
  // The workers are shared out among the probabilistic analyses: blocks
  // only fill the workers that whole analyses would leave idle (with as
  // many analyses as workers, splitting would only repeat fixed costs).
  std::size_t worker_count_;
  std::filesystem::path blocks_dir_;
  // How each block's worker ended, told to the analysis that waits for it
  // through memory shared with the workers (no file needed: the disk may
  // be what failed). A slot is empty while its worker may run. One slot
  // per unit.
  SharedSlots block_ends_;
  std::vector<Unit> units_;
  std::vector<std::vector<IterationBlock>> blocks_of_;  // per analysis
  WorkersOutcome out_;
  // Progress: a live line on a terminal; asked for elsewhere, a plain
  // line per percent.
  bool live_, lines_;
  Clock::time_point run_start_;
  Progress progress_;
  std::size_t last_percent_ = 0;
};

Workers::Workers(const RunOptions& opt, const BatchPlan& plan, bool keep_messages,
                 ReportRun* report, const MemberEnded& ended)
    : opt_(opt),
      plan_(plan),
      inputs_(plan.read.inputs),
      report_(report),
      member_ended_(ended),
      messages_(keep_messages ? plan.pending.to_run.size() : 0, kFailureMessageBytes),
      worker_count_(workers_per_analysis(opt.jobs, probabilistic_count())),
      blocks_dir_(opt.outputs / (".DUV_Blocks_" + std::to_string(::getpid()))),
      block_ends_(block_slots(), kFailureMessageBytes),
      blocks_of_(plan.pending.to_run.size()),
      live_(opt.progress != ProgressMode::Never && stderr_is_terminal()),
      lines_(opt.progress == ProgressMode::Always && !stderr_is_terminal()) {
  out_.rows = plan.pending.rows;
  out_.said_above.assign(out_.rows.size(), false);
  plan_units();
}

std::size_t Workers::probabilistic_count() const {
  std::size_t n = 0;
  for (std::size_t i = 0; i < analyses(); ++i) n += runs_iterations(i) ? 1 : 0;
  return n;
}

std::size_t Workers::block_slots() const {
  std::size_t blocks = 0;
  for (std::size_t i = 0; i < analyses(); ++i)
    if (runs_iterations(i))
      blocks += block_count(plan_.shard.evals[unit_of(i).analysis], worker_count_);
  return blocks > probabilistic_count() ? analyses() + blocks : 0;
}

// Each analysis, and before it the blocks of its iterations that other
// workers run (a probabilistic analysis with several workers). Workers
// start in order, so an analysis that waits for its blocks only waits for
// workers already running.
void Workers::plan_units() {
  for (std::size_t i = 0; i < analyses(); ++i) {
    const AnalysisPair& p = pair_of(i);
    const bool sampled = runs_iterations(i);
    const std::size_t count =
        sampled ? plan_.shard.evals[unit_of(i).analysis] : opt_.sampling.iterations;
    const std::size_t n = sampled ? block_count(count, worker_count_) : 1;
    const auto ranges = block_ranges(count, n);
    // The analysis' own unit comes right after its blocks; its slot is
    // filled once it has failed.
    const std::size_t own = units_.size() + n - 1;
    SharedSlots* ends = &block_ends_;
    for (std::size_t k = 1; k < n; ++k) {
      const std::size_t u = units_.size();
      blocks_of_[i].push_back({ranges[k].first, ranges[k].second,
                               blocks_dir_ / (id_text(p.a_id) + "_" + std::to_string(k)),
                               [ends, u]() -> std::optional<std::string> {
                                 std::string why = ends->get(u);
                                 if (why.empty()) return std::nullopt;
                                 if (why == kEndedUntold) return std::string();
                                 return why;
                               },
                               [ends, own]() { return !ends->get(own).empty(); }});
      units_.push_back({i, k});
    }
    units_.push_back({i, 0});
  }
}

bool Workers::prepare() const {
  if (units_.size() == analyses()) return true;
  try {
    ensure_dir(blocks_dir_);
    return true;
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return false;
  }
}

WorkersOutcome Workers::run() {
  run_start_ = Clock::now();
  progress_.total = analyses();
  for (std::size_t i = 0; i < analyses(); ++i) progress_.work_total += plan_.shard.work_of(unit_of(i));
  WorkerOptions workers;
  workers.jobs = opt_.jobs;
  if (live_) workers.tick = [this] { show(); };
  if (live_ && analyses() > 0) show();
  // Deterministic analyses run in turn in long-lived workers, one per job:
  // a fork per analysis would cost as much as the analysis' own work (the
  // kernel copying and clearing pages, the libraries' symbols bound
  // again). A probabilistic analysis (its own memory budget per worker,
  // blocks of iterations waited for by another worker) keeps a worker of
  // its own, and so does every analysis of --jobs 0, all at once.
  const bool pooled = opt_.jobs > 0 && opt_.sampling.iterations == 0 && units_.size() == analyses();
  out_.completed = (pooled ? run_worker_pool : run_workers)(
      units_.size(), workers, [this](std::size_t u) { return unit_task(u); },
      [this](const WorkerExit& e) { unit_ended(e); });
  if (units_.size() > analyses()) {
    std::error_code ec;
    std::filesystem::remove_all(blocks_dir_, ec);
  }
  if (live_ && analyses() > 0) {
    show();
    status_end();
  }
  return out_;
}

void Workers::fail(std::size_t i, const std::string& message) {
  messages_.put(i, message);
  error_line("Analysis " + console_id(inputs_, pair_of(i).a_id) + ": " + message);
  if (report_) report_->write_failure_page(inputs_, pair_of(i), message);
}

int Workers::unit_task(std::size_t u) {
  const Unit& unit = units_[u];
  return unit.block == 0 ? analysis_task(unit.analysis) : block_task(u);
}

int Workers::analysis_task(std::size_t i) {
  const AnalysisPair& p = pair_of(i);
  const std::string file_id = id_text(p.a_id);
  // Whatever happens now, the outputs there are no longer of a finished
  // run until this one's are in place: a failure is never complete.
  ::unlink((opt_.outputs / record_name(file_id)).c_str());
  if (plan_.read.ids.missing.count(p.a_id)) {
    fail(i, std::string(kNoRowText));
    return 1;
  }
  if (unit_of(i).block > 0) return shard_block_task(i);
  const ReportContext* page = report_ ? &report_->context() : nullptr;
  const std::optional<std::string> failed = make_staged(
      opt_.outputs, file_id, plan_.basis_of(unit_of(i).analysis), plan_.bases.began,
      [&](const std::filesystem::path& stage, ResultTable& cover) {
        if (opt_.sampling.iterations > 0)
          duv_probabilistic(inputs_, plan_.read.prob, stage, p.root_a_id, p.a_id, opt_.series,
                            opt_.sampling, page, &cover, &blocks_of_[i]);
        else
          duv_main(inputs_, stage, p.root_a_id, p.a_id, opt_.series, page, &cover);
      });
  if (!failed) return 0;
  fail(i, *failed);
  return 1;
}

// A block of iterations shared with other shards: its values only, into
// DUV_Blocks, for --finish to merge.
int Workers::shard_block_task(std::size_t i) {
  const AnalysisPair& p = pair_of(i);
  const BatchUnit& m = unit_of(i);
  try {
    run_shard_block(inputs_, plan_.read.prob, p.root_a_id, p.a_id, opt_.sampling, m,
                    block_basis(plan_.basis_of(m.analysis), m, plan_.shard.evals[m.analysis]),
                    plan_.bases.began, opt_.outputs);
    return 0;
  } catch (const std::exception& e) {
    fail(i, block_text(opt_, plan_, m) + ": " + failure_text(e));
    return 1;
  }
}

// A block of an analysis' iterations that this run splits over workers.
int Workers::block_task(std::size_t u) {
  const Unit& unit = units_[u];
  const AnalysisPair& p = pair_of(unit.analysis);
  const IterationBlock& b = blocks_of_[unit.analysis][unit.block - 1];
  try {
    run_iteration_block(inputs_, plan_.read.prob, p.root_a_id, p.a_id, opt_.sampling, b);
    return 0;
  } catch (const std::exception& e) {
    const std::string why = failure_text(e);
    block_ends_.put(u, why);
    // A duv::Error is in the block's failure file already, where it could
    // be written; the analysis hears of any failure through block_ends_.
    if (!dynamic_cast<const Error*>(&e)) write_if_possible(block_failure_file(b.file), why);
    return 1;
  }
}

void Workers::unit_ended(const WorkerExit& e) {
  const Unit& unit = units_[e.index];
  if (unit.block > 0) return block_ended(e, blocks_of_[unit.analysis][unit.block - 1]);
  if (!e.ok() && !blocks_of_[unit.analysis].empty()) block_ends_.put(e.index, "failed");
  WorkerExit of_analysis = e;
  of_analysis.index = unit.analysis;
  analysis_ended(of_analysis);
}

// A block whose worker ended without a word: its analysis fails saying so.
void Workers::block_ended(const WorkerExit& e, const IterationBlock& b) {
  std::error_code ec;
  if (e.ok() || std::filesystem::exists(b.file, ec) ||
      std::filesystem::exists(block_failure_file(b.file), ec) ||
      !block_ends_.get(e.index).empty()) {
    if (block_ends_.get(e.index).empty()) block_ends_.put(e.index, kEndedUntold);
    return;
  }
  const std::string worker = "the worker of iterations " + std::to_string(b.first + 1) + " to " +
                             std::to_string(b.last);
  const std::string why = worker_end_text(e, {.worker = worker});
  block_ends_.put(e.index, why);
  // The analysis' worker is told through block_ends_ where the disk
  // refuses the file.
  write_if_possible(block_failure_file(b.file), why);
}

// The one place where this process learns that an analysis has ended and
// how, once per analysis, whether its worker ran it alone or in turn with
// others.
void Workers::analysis_ended(const WorkerExit& e) {
  if (report_) report_->worker_ended(e);
  const std::size_t k = plan_.pending.to_run[e.index];
  ManifestRow& row = out_.rows[k];
  row.seconds = e.seconds;
  const BatchUnit& m = unit_of(e.index);
  if (e.ok()) {
    row.status = RunStatus::Done;
    row.message.clear();
    if (m.block > 0) row.message = block_text(opt_, plan_, m) + "; --finish merges the blocks";
  } else {
    ++out_.failed;
    ++progress_.failed;
    if (e.started() && e.signal == 0) {
      // The worker said why on the console, and here where it could.
      row.message = messages_.get(e.index);
      out_.said_above[k] = row.message.empty();
      if (row.message.empty()) row.message = worker_end_text(e);
    } else {
      // Ended by a signal (or never started): what it left half written goes.
      if (e.started())
        for (const std::filesystem::path& dir :
             {opt_.outputs, opt_.outputs / kRecordsFolder, opt_.outputs / kBlocksFolder,
              opt_.outputs / kBlocksFolder / kRecordsFolder})
          remove_temps_of(dir, e.pid);
      row.message = worker_end_text(e);
      error_line("Analysis " + console_id(inputs_, pair_of(e.index).a_id) + ": " + row.message);
    }
  }
  if (member_ended_) member_ended_(k, row);
  ++progress_.ended;
  progress_.work_ended += plan_.shard.work_of(m);
  show();
}

void Workers::show() {
  progress_.elapsed = std::chrono::duration<double>(Clock::now() - run_start_).count();
  if (live_) {
    status_line(progress_text(progress_));
  } else if (lines_) {
    const std::size_t percent = progress_.total ? progress_.ended * 100 / progress_.total : 100;
    if (percent != last_percent_) error_line("progress: " + progress_text(progress_));
    last_percent_ = percent;
  }
}

}  // namespace

std::optional<WorkersOutcome> run_members(const RunOptions& opt, const BatchPlan& plan,
                                          bool keep_messages, ReportRun* report,
                                          const MemberEnded& ended) {
  Workers workers(opt, plan, keep_messages, report, ended);
  if (!workers.prepare()) return std::nullopt;
  return workers.run();
}

}  // namespace duv
