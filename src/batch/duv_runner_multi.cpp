#include "batch/duv_runner_multi.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string.h>

#include "input/assessments.hpp"
#include "input/check.hpp"
#include "input/schema.hpp"
#include "batch/assessment_run.hpp"
#include "batch/batch.hpp"
#include "run/duv_main.hpp"
#include "run/evaluate.hpp"
#include "batch/manifest.hpp"
#include "run/outputs.hpp"
#include "batch/progress.hpp"
#include "run/probabilistic.hpp"
#include "batch/record.hpp"
#include "batch/report_run.hpp"
#include "batch/shard_blocks.hpp"
#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "system/console.hpp"
#include "formats/csv.hpp"
#include "system/files.hpp"
#include "core/number_text.hpp"
#include "system/process.hpp"
#include "formats/sha256.hpp"

#ifndef DUV_VERSION
#define DUV_VERSION "unknown"
#endif

namespace duv {
namespace {

using Clock = std::chrono::steady_clock;

// Room for a failure message handed back by a worker.
constexpr std::size_t kMessageBytes = 2048;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Every root id of tbl_Saved_Analyses, in the order of the rows.
std::vector<std::int64_t> all_root_ids(const Inputs& inputs) {
  std::vector<std::int64_t> roots;
  std::set<double> seen;
  for (double id : inputs.analysis_ids)
    if (std::isfinite(id) && std::fabs(id) < 9.2e18 && seen.insert(std::trunc(id)).second)
      roots.push_back(static_cast<std::int64_t>(std::trunc(id)));
  return roots;
}

// The Prod_Art cell of each analysis' (first) row, empty where unreadable.
std::vector<std::string> prod_arts(const Inputs& inputs, const std::vector<AnalysisPair>& pairs) {
  std::map<double, std::size_t> first_row;
  for (std::size_t r = 0; r < inputs.analysis_ids.size(); ++r)
    if (std::isfinite(inputs.analysis_ids[r])) first_row.emplace(inputs.analysis_ids[r], r);
  std::vector<std::string> out;
  for (const AnalysisPair& p : pairs) {
    std::string cell;
    try {
      cell = RowRef(inputs.tbl_Saved_Analyses, first_row.at(p.a_id)).text("Prod_Art");
    } catch (const std::exception&) {
    }
    out.push_back(std::move(cell));
  }
  return out;
}

// Numbers as a reader lists them: "3", "1 and 2", "1, 2 and 4".
std::string count_list(const std::vector<std::size_t>& ns) {
  std::string out;
  for (std::size_t k = 0; k < ns.size(); ++k)
    out += (k == 0 ? "" : k + 1 == ns.size() ? " and " : ", ") + std::to_string(ns[k]);
  return out;
}

// When a batch began, in UTC to the second ("2026-12-17 15:40:32 UTC");
// "an unknown time" for records that do not say.
std::string stamp_text(BatchStamp b) {
  if (b == 0) return "an unknown time";
  const std::time_t t = static_cast<std::time_t>(b / 1000000000ULL);
  std::tm tm{};
  char buf[32];
  if (!::gmtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0)
    return "an unknown time";
  return buf;
}

std::string kind_of(const std::string& prod_art) {
  return prod_art == "Product" ? "product" : prod_art == "Article" ? "article" : "";
}

const char* series_word(SeriesMode m) {
  switch (m) {
    case SeriesMode::All: return "all";
    case SeriesMode::Brief: return "brief";
    case SeriesMode::None: return "none";
  }
  return "all";
}

std::string digest_or_absent(const Table& t) {
  return t.source_sha256().empty() ? std::string("absent") : t.source_sha256();
}
std::string digest_or_absent(const std::optional<Table>& t) {
  return t ? digest_or_absent(*t) : std::string("absent");
}

// What outputs are computed from, beyond the analysis itself: the options
// that shape them and the digest of every table read. `probabilistic`: the
// sampling settings and the two optional tables count too; `two_d`: the
// outer draws of a two-dimensional run as well.
RecordBasis outputs_basis(const RunOptions& opt, const Inputs& inputs,
                          const ProbabilisticInputs& prob, bool probabilistic,
                          bool two_d = false) {
  RecordBasis b;
  b.emplace_back("version", DUV_VERSION);
  b.emplace_back("series", series_word(opt.series.mode));
  b.emplace_back("compress", opt.series.compress ? "yes" : "no");
  b.emplace_back("report", opt.report ? "yes" : "no");
  if (probabilistic) {
    b.emplace_back("iterations", std::to_string(opt.sampling.iterations));
    b.emplace_back("seed", std::to_string(opt.sampling.seed));
    // The Sobol mode's evaluations are a design, not a sample: never taken
    // for iterations of a sampler.
    b.emplace_back("sampler", opt.sampling.sobol ? std::string("sobol")
                                                 : std::string(sampler_name(opt.sampling.sampler)));
    if (two_d) b.emplace_back("uncertainty_iterations", std::to_string(opt.sampling.outer));
  } else {
    b.emplace_back("iterations", "none");
  }
  const Table* tables[] = {&inputs.tbl_Analysis_Activity, &inputs.tbl_Analysis_Receptors,
                           &inputs.tbl_Default_Product_Models_SVOC, &inputs.tbl_Saved_Analyses,
                           &inputs.tbl_Analysis_Activity_InUse};
  for (std::size_t k = 0; k < std::size(tables); ++k)
    b.emplace_back(std::string(kInputTables[k]) + ".csv", digest_or_absent(*tables[k]));
  if (probabilistic) {
    b.emplace_back(std::string(kDistributionsTable) + ".csv",
                   digest_or_absent(prob.tables.distributions));
    b.emplace_back(std::string(kCorrelationsTable) + ".csv",
                   digest_or_absent(prob.tables.correlations));
  }
  return b;
}

// Stop signals held back while an analysis' outputs go into place: the few
// renames and the record are not cut in two by Ctrl-C.
class HoldStopSignals {
 public:
  HoldStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldStopSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  HoldStopSignals(const HoldStopSignals&) = delete;
  HoldStopSignals& operator=(const HoldStopSignals&) = delete;

 private:
  sigset_t old_;
};

// Moves an analysis' files from its private folder into `outputs`, in
// their order (the results workbook last), then writes its cover values and
// its record, which vouches for every one of them by its SHA-256 (read in
// the private folder, before anything is in place).
void commit_outputs(PrivateDir& stage, const std::filesystem::path& outputs,
                    const std::string& file_id, const RecordBasis& basis, BatchStamp batch,
                    const ResultTable& cover) {
  std::vector<RecordedFile> files;
  for (const auto& f : stage.files()) files.push_back(recorded_file(stage.path(), f.first));
  std::sort(files.begin(), files.end(), [&](const RecordedFile& a, const RecordedFile& b) {
    const int ra = commit_rank(a.name, file_id), rb = commit_rank(b.name, file_id);
    return ra != rb ? ra < rb : a.name < b.name;
  });
  const std::string cover_values = cover_text(cover);
  ensure_dir(outputs / kRecordsFolder);
  const HoldStopSignals hold;
  for (const RecordedFile& f : files) stage.commit_as(f.name, outputs / f.name);
  // The cover values go before the record, which vouches for them.
  write_file_atomic(outputs / cover_record_name(file_id), cover_values);
  files.push_back(recorded_text(cover_record_name(file_id), cover_values));
  write_file_atomic(outputs / record_name(file_id), record_text(basis, batch, files));
}

// `text` with the private folder's path replaced by the outputs folder's,
// so that a message names the file where the user will look for it.
std::string unstaged(std::string text, const std::string& stage,
                     const std::filesystem::path& outputs) {
  if (stage.empty()) return text;
  const std::string from = stage + "/", to = (outputs / "").string();
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What a member's record must hold for its results to count in an
// assessment: the program's version and the input tables' digests (the
// output options do not change the doses).
RecordBasis assessment_basis(const RecordBasis& deterministic) {
  RecordBasis out;
  for (const auto& line : deterministic) {
    bool table = false;
    for (std::string_view t : kInputTables) table = table || line.first == std::string(t) + ".csv";
    if (line.first == "version" || table) out.push_back(line);
  }
  return out;
}

// What a member that ran with iterations must hold besides: the
// distributions and correlations tables' digests as the files are now
// (read here even when this run takes no iterations).
RecordBasis distribution_digests(const std::filesystem::path& inputs) {
  RecordBasis out;
  for (std::string_view table : {kDistributionsTable, kCorrelationsTable}) {
    const std::string name = std::string(table) + ".csv";
    std::string digest = "absent";
    std::error_code ec;
    if (std::filesystem::exists(inputs / name, ec) || ec) {
      try {
        digest = read_csv(inputs / name, std::string(table)).source_sha256();
      } catch (const Error&) {
        digest = "unreadable";
      }
    }
    out.emplace_back(name, digest);
  }
  return out;
}

bool has_assessments(const std::filesystem::path& inputs) {
  std::error_code ec;
  return std::filesystem::exists(inputs / (std::string(kAssessmentsTable) + ".csv"), ec) || ec;
}

// Which analyses have distribution rows now, for the assessments (a member
// without any counts as fixed in their iterations); the table is read here
// when the run itself did not need it. A table that cannot be read leaves
// every member counted as sampled.
std::function<bool(double)> sampled_analyses(const RunOptions& opt, const ProbabilisticInputs& prob) {
  if (opt.sampling.iterations > 0)
    return [&prob](double a_id) { return has_uncertainty(prob.tables, a_id); };
  auto tables = std::make_shared<UncertaintyTables>();
  try {
    std::vector<std::string> notes;
    *tables = read_probabilistic_inputs(opt.inputs, notes).tables;
  } catch (const Error&) {
    return [](double) { return true; };
  }
  return [tables](double a_id) { return has_uncertainty(*tables, a_id); };
}

// Whether the outputs of an analysis in opt.outputs are complete and
// computed from `basis`: every file the options make it write, the cover
// values an assessment reads among them.
bool outputs_complete(const RunOptions& opt, const Inputs& inputs, double a_id,
                      bool probabilistic_mode, const RecordBasis& basis) {
  try {
    const OutputsOf of = outputs_of(inputs, a_id);
    std::vector<std::string> names = expected_outputs(of, opt.series);
    if (probabilistic_mode)
      for (std::string& n : probabilistic_outputs(of.file_id)) names.push_back(std::move(n));
    if (opt.report) names.push_back(report_page_name(of.file_id));
    names.push_back(cover_record_name(of.file_id));
    return record_trusted(opt.outputs, of.file_id, basis, names);
  } catch (const Error&) {
    return false;
  }
}

// The options of the run that wrote a record (outputs_basis), on top of
// `opt`; none when the record is of another version of the program or
// cannot be read back.
std::optional<RunOptions> options_of_basis(const RunOptions& opt, const RecordBasis& basis) {
  RunOptions r = opt;
  std::map<std::string, std::string> v(basis.begin(), basis.end());
  if (v["version"] != DUV_VERSION) return std::nullopt;
  bool known = false;
  for (SeriesMode m : {SeriesMode::All, SeriesMode::Brief, SeriesMode::None})
    if (v["series"] == series_word(m)) {
      r.series.mode = m;
      known = true;
    }
  if (!known || (v["compress"] != "yes" && v["compress"] != "no") ||
      (v["report"] != "yes" && v["report"] != "no"))
    return std::nullopt;
  r.series.compress = v["compress"] == "yes";
  r.report = v["report"] == "yes";
  try {
    std::size_t used = 0;
    const unsigned long long n = std::stoull(v["iterations"], &used);
    if (used != v["iterations"].size() || n == 0) return std::nullopt;
    r.sampling.iterations = static_cast<std::size_t>(n);
    const unsigned long long seed = std::stoull(v["seed"], &used);
    if (used != v["seed"].size()) return std::nullopt;
    r.sampling.seed = seed;
    r.sampling.outer = 0;  // a two-dimensional run's records name its outer draws
    if (v.count("uncertainty_iterations")) {
      const std::string& u = v["uncertainty_iterations"];
      const unsigned long long outer = std::stoull(u, &used);
      if (used != u.size() || outer == 0) return std::nullopt;
      r.sampling.outer = static_cast<std::size_t>(outer);
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  r.sampling.sobol = v["sampler"] == "sobol";
  if (r.sampling.sobol) {
    r.sampling.sampler = SamplerKind::MonteCarlo;  // as the command line sets it for the design
  } else {
    const SamplerKind* k = sampler_named(v["sampler"]);
    if (!k) return std::nullopt;
    r.sampling.sampler = *k;
  }
  return r;
}

// --finish's first step: each probabilistic analysis whose iterations
// shards ran in blocks gets its outputs from them (the deterministic
// outputs, the iterations file, the probabilistic workbook, its report
// page), one worker each; the blocks go once merged. An analysis whose
// blocks are not all there, or not all of the current tables and of one
// run's options, fails saying which and how to complete it.
struct MergeOutcome {
  std::size_t problems = 0;  // analyses that failed
  bool interrupted = false;  // by SIGINT, SIGTERM or SIGHUP
};
MergeOutcome merge_blocks(const RunOptions& opt, Inputs& inputs) {
  const std::vector<SplitAnalysis> splits = split_analyses(opt.outputs);
  if (splits.empty()) return {};
  ProbabilisticInputs prob;
  try {
    std::vector<std::string> notes;
    prob = read_probabilistic_inputs(opt.inputs, inputs, notes);
  } catch (const Error& e) {
    error_line("duv_runner_multi: the blocks of iterations in " +
               (opt.outputs / kBlocksFolder).string() + " are not merged: " + e.what());
    return {splits.size(), false};
  }
  std::map<std::string, AnalysisPair> by_file_id;
  for (const AnalysisPair& p : process_aids(inputs, all_root_ids(inputs)))
    by_file_id.emplace(id_text(p.a_id), p);

  struct Merge {
    AnalysisPair pair;
    RunOptions run;
    RecordBasis basis;
    BatchStamp batch = 0;  // the batch the blocks are of, which the merged outputs are of too
    std::size_t evaluations = 0;
    std::vector<BatchUnit> units;
  };
  // One split of an analysis: ready to merge, already merged, or what is
  // wrong with it.
  struct Examined {
    std::optional<Merge> merge;
    bool merged = false;
    std::string problem;
  };
  const std::string where = (opt.outputs / kBlocksFolder).string();
  // A split's newest block record: the batch the split belongs to.
  auto newest_of = [](const SplitAnalysis& s) {
    BatchStamp b = 0;
    for (const auto& k : s.batches)
      if (k) b = std::max(b, *k);
    return b;
  };
  auto examine = [&](const SplitAnalysis& s, BatchStamp batch) {
    Examined x;
    const auto it = by_file_id.find(s.file_id);
    if (it == by_file_id.end()) {
      x.problem = "blocks of its iterations are in " + where +
                  ", but tbl_Saved_Analyses has no such analysis now; they are not merged";
      return x;
    }
    // A block of the batch gives the run's options.
    const RecordBasis* recorded = nullptr;
    for (std::size_t k = 0; k < s.recorded.size(); ++k)
      if (s.recorded[k] && s.batches[k] == batch && !recorded) recorded = &*s.recorded[k];
    std::optional<RunOptions> run;
    if (recorded) run = options_of_basis(opt, *recorded);
    const std::size_t n = recorded ? block_evaluations(*recorded) : 0;
    if (!run || n == 0) {
      x.problem = "the blocks of its iterations in " + where +
                  " were written by another version of the program, or their records cannot be "
                  "read; run the batch's shards again";
      return x;
    }
    const bool two_d = analysis_settings(prob, run->sampling, it->second.a_id).outer > 0;
    Merge m{it->second, *run, outputs_basis(*run, inputs, prob, true, two_d), batch, n, {}};
    const auto ranges = block_ranges(n, s.blocks);
    // The blocks that cannot be merged, by what is wrong with them.
    std::map<RecordFault, std::vector<std::size_t>> faults;
    for (std::size_t k = 0; k < s.blocks; ++k) {
      const BatchUnit u{0, k + 1, s.blocks, ranges[k].first, ranges[k].second};
      m.units.push_back(u);
      const RecordFault f =
          check_block(opt.outputs, s.file_id, u, block_basis(m.basis, u, n), batch).fault;
      if (f != RecordFault::None)
        faults[f == RecordFault::NoRecord ? RecordFault::Missing : f].push_back(k + 1);
    }
    // Merged by an earlier --finish that stopped before removing them.
    x.merged = recorded_batch(opt.outputs, s.file_id) == batch &&
               outputs_complete(*run, inputs, m.pair.a_id, true, m.basis);
    if (faults.empty()) {
      x.merge = std::move(m);
      return x;
    }
    std::string what;
    for (const auto& [fault, blocks] : faults) {
      const char* state = fault == RecordFault::Missing      ? "missing from " :
                          fault == RecordFault::Changed      ? "changed since they were written (damaged or replaced) in " :
                          fault == RecordFault::OtherBatch   ? "of an earlier batch in " :
                                                               "computed from other tables or options than the current ones in ";
      std::string state_text = state;
      if (blocks.size() == 1) {
        // "changed since they were written" reads "it was" for one block.
        const std::size_t they = state_text.find("they were");
        if (they != std::string::npos) state_text.replace(they, 9, "it was");
      }
      what += (what.empty() ? "" : "; ") + std::string(blocks.size() == 1 ? "block " : "blocks ") +
              count_list(blocks) + (blocks.size() == 1 ? " is " : " are ") + state_text + where;
    }
    x.problem = "its iterations were split into " + std::to_string(s.blocks) + " blocks, and " +
                what +
                "; run the shards of the batch again with --resume (only what is missing or "
                "damaged runs), then --finish";
    return x;
  };
  std::vector<Merge> merges;
  std::size_t problems = 0;
  // An analysis' splits together (a batch run again with another number of
  // shards leaves the blocks of both): only the newest batch's blocks are
  // merged, and never over outputs of a batch newer than they are; older
  // blocks go, with a note.
  for (std::size_t a = 0; a < splits.size();) {
    std::size_t b = a;
    while (b < splits.size() && splits[b].file_id == splits[a].file_id) ++b;
    const std::string& file_id = splits[a].file_id;
    const std::string who = "Analysis " + file_id + ": ";
    std::size_t newest = a;
    for (std::size_t k = a; k < b; ++k)
      if (newest_of(splits[k]) > newest_of(splits[newest])) newest = k;
    const BatchStamp batch = newest_of(splits[newest]);
    const std::optional<BatchStamp> outputs_batch = recorded_batch(opt.outputs, file_id);
    if (outputs_batch && *outputs_batch > batch) {
      for (std::size_t k = a; k < b; ++k) remove_blocks(opt.outputs, file_id, splits[k].blocks);
      error_line(who + "note: the blocks of its iterations in " + where + " (of a batch begun " +
                 stamp_text(batch) + ") are older than its outputs there (of " +
                 stamp_text(*outputs_batch) + "); they were removed, not merged");
      a = b;
      continue;
    }
    for (std::size_t k = a; k < b; ++k)
      if (k != newest) {
        remove_blocks(opt.outputs, file_id, splits[k].blocks);
        error_line(who + "note: the blocks of its iterations split into " +
                   std::to_string(splits[k].blocks) + " by an earlier batch (begun " +
                   stamp_text(newest_of(splits[k])) + ") were removed; those of the newest (" +
                   std::to_string(splits[newest].blocks) + " blocks, begun " +
                   stamp_text(batch) + ") count");
      }
    Examined x = examine(splits[newest], batch);
    if (x.merged) {
      remove_blocks(opt.outputs, file_id, splits[newest].blocks);
    } else if (x.merge) {
      merges.push_back(std::move(*x.merge));
    } else {
      error_line(who + x.problem);
      ++problems;
    }
    a = b;
  }

  std::optional<ReportRun> pages;
  for (const Merge& m : merges)
    if (m.run.report && !pages) pages.emplace(opt.outputs, merges.size());
  SharedSlots messages(merges.size(), kMessageBytes);
  auto task = [&](std::size_t i) -> int {
    const Merge& m = merges[i];
    const std::string file_id = id_text(m.pair.a_id);
    ::unlink((opt.outputs / record_name(file_id)).c_str());
    std::string stage_path, why;
    try {
      PrivateDir stage(opt.outputs / ("DUV_Analysis_ID_" + file_id));
      stage_path = stage.path();
      std::vector<IterationBlock> blocks;
      for (const BatchUnit& u : m.units) blocks.push_back(merged_block(opt.outputs, file_id, u));
      ResultTable cover;
      duv_probabilistic(inputs, prob, stage.path(), m.pair.root_a_id, m.pair.a_id, m.run.series,
                        m.run.sampling, m.run.report ? &pages->context() : nullptr, &cover,
                        &blocks);
      commit_outputs(stage, opt.outputs, file_id, m.basis, m.batch, cover);
      remove_blocks(opt.outputs, file_id, m.units.size());
      return 0;
    } catch (const Error& e) {
      why = unstaged(e.what(), stage_path, opt.outputs);
    } catch (const std::bad_alloc&) {
      why = "out of memory";
    } catch (const std::exception& e) {
      why = unstaged(std::string("internal error: ") + e.what(), stage_path, opt.outputs);
    }
    why = "merging the blocks of its iterations: " + why;
    messages.put(i, why);
    error_line("Analysis " + console_id(inputs, m.pair.a_id) + ": " + why);
    return 1;
  };
  auto exit = [&](const WorkerExit& e) {
    if (e.ok() || !messages.get(e.index).empty()) {
      if (!e.ok()) ++problems;
      return;
    }
    ++problems;
    remove_temps_of(opt.outputs, e.pid);
    remove_temps_of(opt.outputs / kRecordsFolder, e.pid);
    error_line("Analysis " + console_id(inputs, merges[e.index].pair.a_id) +
               ": merging the blocks of its iterations: " +
               (!e.started() ? std::string("cannot start a worker process: ") +
                                   std::strerror(e.start_error)
                : e.signal != 0 ? "the worker ended by signal " + std::to_string(e.signal) +
                                      " (" + ::strsignal(e.signal) + ")"
                                : "the worker ended with status " + std::to_string(e.exit_code)));
  };
  WorkerOptions workers;
  workers.jobs = opt.jobs;
  if (!run_workers(merges.size(), workers, task, exit)) {
    error_line("duv_runner_multi: interrupted; analyses not merged have no results");
    return {problems, true};
  }
  return {problems, false};
}

// The text cells of the tables that a workbook or page would not hold as
// they are (mended, and said so), before the first worker: the five input
// tables, the uncertainty tables when given, the assessments' tables.
void warn_text_flaws(const Inputs& inputs, const UncertaintyTables* uncertainty,
                     const std::filesystem::path& dir) {
  std::vector<std::string> lines;
  for (const Table* t : {&inputs.tbl_Analysis_Activity, &inputs.tbl_Analysis_Receptors,
                         &inputs.tbl_Default_Product_Models_SVOC, &inputs.tbl_Saved_Analyses,
                         &inputs.tbl_Analysis_Activity_InUse})
    for (std::string& l : text_flaw_lines(*t)) lines.push_back(std::move(l));
  if (uncertainty)
    for (const std::optional<Table>* t : {&uncertainty->distributions, &uncertainty->correlations})
      if (*t)
        for (std::string& l : text_flaw_lines(**t)) lines.push_back(std::move(l));
  for (std::string& l : assessment_text_flaws(dir)) lines.push_back(std::move(l));
  for (const std::string& l : lines) error_line("duv_runner_multi: warning: " + l);
}

// --finish: the steps that need every shard's results, from the outputs
// folder: the merge of the probabilistic analyses split over shards, the
// assessments, and the report's index of every analysis with a page there.
int finish(const RunOptions& opt) {
  const auto start = Clock::now();
  Inputs inputs;
  ProbabilisticInputs prob;
  try {
    // Nothing is written into the outputs folder but what the steps write:
    // with neither assessments nor a report, the folder is left as it is.
    inputs = read_inputs(opt.inputs);
        // The folder the shards wrote into: it holds their records (or blocks).
    // Any other is a mistake, into which nothing is written.
    std::error_code ec;
    if (!std::filesystem::is_directory(opt.outputs, ec))
      throw Error("the outputs folder " + opt.outputs.string() +
                  " does not exist; --finish works on the folder the shards wrote into "
                  "(give it with --outputs)");
    if (!std::filesystem::is_directory(opt.outputs / kRecordsFolder, ec) &&
        !std::filesystem::is_directory(opt.outputs / kBlocksFolder, ec))
      throw Error("the outputs folder " + opt.outputs.string() +
                  " holds no results of a run of this program (no " + kRecordsFolder +
                  "); --finish works on the folder the shards wrote into (give it with "
                  "--outputs)");
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return 2;
  }
  warn_text_flaws(inputs, nullptr, opt.inputs);
  const MergeOutcome merged = merge_blocks(opt, inputs);
  if (merged.interrupted) {
    // As a run stopped: the steps after the merge are not taken.
    print_line("Time to run analysis in seconds =  " +
               number_text(round_decimal(seconds_since(start), 3)));
    return 130;
  }
  const std::size_t merge_problems = merged.problems;
  std::optional<ReportRun> report;
  if (opt.report) report.emplace(opt.outputs, 0);
  AssessmentRunOptions a;
  a.inputs = opt.inputs;
  a.outputs = opt.outputs;
  a.current = assessment_basis(outputs_basis(opt, inputs, prob, false));
  a.current_probabilistic = distribution_digests(opt.inputs);
  a.sampled = sampled_analyses(opt, prob);
  a.finish = true;
  std::vector<AssessmentIndexRow> listed;
  if (report) {
    a.report = true;
    a.report_context = report->context();
    a.listed = &listed;
  }
  const std::size_t problems = run_assessments(inputs, a);
  bool index_failed = false;
  if (report) {
    std::vector<ReportIndexEntry> entries;
    std::set<double> seen;
    for (const AnalysisPair& p : process_aids(inputs, all_root_ids(inputs))) {
      std::error_code ec;
      if (!seen.insert(p.a_id).second ||
          !std::filesystem::exists(opt.outputs / report_page_name(id_text(p.a_id)), ec))
        continue;
      entries.push_back({p, ReportIndexEntry::Source::Elsewhere, 0});
    }
    try {
      report->write_index(inputs, entries, false, newest_input_time(opt.inputs), listed);
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: report index not written: ") + e.what());
      index_failed = true;
    }
  }
  print_line("Time to run analysis in seconds =  " +
             number_text(round_decimal(seconds_since(start), 3)));
  return problems || merge_problems || index_failed ? 1 : 0;
}

// --check: every table read and every analysis of the list resolved, its
// problems listed, nothing run and no file written.
int check(const RunOptions& opt) {
  Inputs inputs;
  UncertaintyTables uncertainty;
  AssessmentTables assessments;
  std::vector<AnalysisPair> pairs;
  try {
    inputs = read_inputs(opt.inputs);
    std::vector<std::string> notes;
    uncertainty = read_probabilistic_inputs(opt.inputs, notes).tables;
    for (const std::string& n : notes) print_line(n);
    const std::string members(kAssessmentsTable), refs(kReferenceValuesTable);
    for (auto [name, table] : {std::pair{&members, &assessments.assessments},
                               std::pair{&refs, &assessments.reference_values}}) {
      const std::filesystem::path file = opt.inputs / (*name + ".csv");
      std::error_code ec;
      if (std::filesystem::exists(file, ec) || ec) *table = read_csv(file, *name);
      // A table without one of its columns forms no assessment at all.
      if (*table) require_columns(**table);
    }
    std::vector<std::int64_t> roots;
    if (opt.all) {
      roots = all_root_ids(inputs);
    } else {
      std::set<std::int64_t> seen;
      for (std::int64_t id : opt.ids)
        if (seen.insert(id).second) roots.push_back(id);
    }
    const std::vector<AnalysisPair> found = process_aids(inputs, roots);
    // Each root's analyses in its place; a root without a row is checked
    // as its own id, which then has no row.
    for (std::int64_t id : roots) {
      bool any = false;
      for (const AnalysisPair& p : found)
        if (p.root_a_id == id) {
          pairs.push_back(p);
          any = true;
        }
      if (!any) pairs.push_back({id, static_cast<double>(id)});
    }
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    error_line("duv_runner_multi: out of memory reading the tables");
    return 2;
  }
  // The models' own checks of their inputs, as the run makes them before
  // computing.
  const CheckFindings f = check_analyses(inputs, pairs, uncertainty, assessments,
                                         [](const Analysis& an) { check_model_inputs(an); });
  std::size_t failing = 0, problems = 0, warnings = f.warnings.size();
  for (const CheckedAnalysis& a : f.analyses) {
    for (const std::string& p : a.problems) print_line("Analysis " + a.console_id + ": " + p);
    for (const std::string& w : a.warnings)
      print_line("Analysis " + a.console_id + ": warning: " + w);
    failing += a.problems.empty() ? 0 : 1;
    problems += a.problems.size();
    warnings += a.warnings.size();
  }
  for (const std::string& p : f.problems) print_line(p);
  for (const std::string& w : f.warnings) print_line("warning: " + w);
  auto count = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  std::string summary = "check: " + count(f.analyses.size(), "analysis", "analyses") + ", " +
                        std::to_string(failing) + " with problems";
  if (problems) summary += " (" + count(problems, "problem", "problems") + ")";
  if (!f.problems.empty())
    summary += ", " + count(f.problems.size(), "problem", "problems") + " of the assessments";
  summary += ", " + count(warnings, "warning", "warnings");
  print_line(summary);
  return problems || !f.problems.empty() ? 1 : 0;
}

}  // namespace

int duv_runner_multi(const RunOptions& opt) {
  if (opt.finish) return finish(opt);
  if (opt.check) return check(opt);
  const auto start = Clock::now();
  Inputs inputs;
  ProbabilisticInputs prob;
  std::vector<AnalysisPair> pairs;
  std::set<double> missing;  // ids of the list with no row in tbl_Saved_Analyses
  try {
    inputs = read_inputs(opt.inputs);
        if (opt.sampling.iterations > 0) {
      std::vector<std::string> notes;
      prob = read_probabilistic_inputs(opt.inputs, inputs, notes);
      for (const std::string& n : notes) error_line("duv_runner_multi: " + n);
    }
    // A row without a usable id belongs to no root: it is skipped, and said so.
    for (std::size_t r = 0; r < inputs.analysis_ids.size(); ++r)
      if (!std::isfinite(inputs.analysis_ids[r])) {
        const RowRef row(inputs.tbl_Saved_Analyses, r);
        const std::string cell = row.text("Analysis_ID");
        std::string line = "duv_runner_multi: note: " + row.where("Analysis_ID") + ": ";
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
    std::map<std::int64_t, std::vector<AnalysisPair>> of_root;
    std::set<double> seen_ids;
    for (const AnalysisPair& p : pairs)
      if (seen_ids.insert(p.a_id).second) of_root[p.root_a_id].push_back(p);
    // An id of the list without a row is an analysis that fails, in its place.
    pairs.clear();
    for (std::int64_t id : unique) {
      const auto it = of_root.find(id);
      if (it != of_root.end()) {
        pairs.insert(pairs.end(), it->second.begin(), it->second.end());
      } else {
        pairs.push_back({id, static_cast<double>(id)});
        missing.insert(static_cast<double>(id));
      }
    }
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    error_line("duv_runner_multi: out of memory before any analysis started");
    return 2;
  }

  warn_text_flaws(inputs, opt.sampling.iterations > 0 ? &prob.tables : nullptr, opt.inputs);

  // The evaluations of an analysis: its iterations, or in the Sobol mode
  // N (k + 2) for its k distribution rows (a bad row fails the analysis
  // before any block runs).
  const auto evaluations = [&](double a_id) {
    if (!opt.sampling.sobol || !prob.tables.distributions)
      return evaluation_count(analysis_settings(prob, opt.sampling, a_id), 0);
    const Table& dt = *prob.tables.distributions;
    std::size_t rows = 0;
    for (std::size_t r = 0; r < dt.rows(); ++r) {
      try {
        if (RowRef(dt, r).num("Analysis_ID") == a_id) ++rows;
      } catch (const Error&) {
      }
    }
    return evaluation_count(opt.sampling, rows);
  };
  // This process' share of the batch.
  const std::vector<std::string> prod_art = prod_arts(inputs, pairs);
  std::vector<double> work;
  for (const std::string& pa : prod_art) work.push_back(expected_work(pa));
  // An analysis of the probabilistic mode runs its models once per
  // iteration (or point of the Sobol design) more.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (probabilistic(prob, opt.sampling, pairs[i].a_id))
      work[i] *= static_cast<double>(evaluations(pairs[i].a_id) + 1);
  // The batch's units of work: its analyses, and with several shards the
  // blocks of the probabilistic analyses that the shards share (merged by
  // --finish).
  std::vector<std::size_t> evals(pairs.size(), 0);
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (!missing.count(pairs[i].a_id) && probabilistic(prob, opt.sampling, pairs[i].a_id))
      evals[i] = evaluations(pairs[i].a_id);
  const std::vector<BatchUnit> batch = batch_units(evals, opt.shard.count);
  const std::vector<BatchUnit> members = shard_units(batch, opt.shard);
  std::size_t shard_blocks = 0;
  for (const BatchUnit& m : members) shard_blocks += m.block > 0 ? 1 : 0;
  // A block's share of its analysis' work.
  auto work_of = [&](const BatchUnit& m) {
    if (m.block == 0) return work[m.analysis];
    return work[m.analysis] * static_cast<double>(m.last - m.first) /
           static_cast<double>(std::max<std::size_t>(1, evals[m.analysis]));
  };
  double shard_work = 0, batch_work = 0;
  for (const BatchUnit& m : members) shard_work += work_of(m);
  for (double w : work) batch_work += w;

  // What each analysis' outputs are computed from.
  const RecordBasis deterministic_basis = outputs_basis(opt, inputs, prob, false);
  const RecordBasis probabilistic_basis = outputs_basis(opt, inputs, prob, true);
  const RecordBasis two_d_basis = outputs_basis(opt, inputs, prob, true, true);
  auto basis_of = [&](double a_id) -> const RecordBasis& {
    if (!probabilistic(prob, opt.sampling, a_id)) return deterministic_basis;
    return analysis_settings(prob, opt.sampling, a_id).outer > 0 ? two_d_basis
                                                                 : probabilistic_basis;
  };

  // One manifest row per analysis of the shard; those not yet ended count
  // as failed, should the run be stopped.
  std::vector<ManifestRow> rows;
  for (const BatchUnit& m : members)
    rows.push_back({id_text(pairs[m.analysis].a_id), kind_of(prod_art[m.analysis]),
                    RunStatus::Failed, 0, "not run: the run was stopped first"});
  // What a block's row and messages say of it.
  auto block_text = [&](const BatchUnit& m) {
    return "block " + std::to_string(m.block) + " of " + std::to_string(m.blocks) + " (" +
           (opt.sampling.sobol || opt.sampling.outer > 0 ? "evaluations " : "iterations ") +
           std::to_string(m.first + 1) +
           " to " + std::to_string(m.last) + " of " + std::to_string(evals[m.analysis]) + ")";
  };

  // A sharded batch's fingerprint, and when the batch began: now for a run
  // of its own or a new batch, else when the batch there began (a shard
  // resumed, or run again, joins it: its blocks must be of that batch).
  RecordBasis fingerprint;
  BatchStamp batch_began = batch_stamp_now();
  if (opt.shard.count > 1) {
    std::string ids;
    for (const AnalysisPair& p : pairs) ids += id_text(p.a_id) + ",";
    fingerprint.emplace_back("shards", std::to_string(opt.shard.count));
    fingerprint.emplace_back("analyses",
                             std::to_string(pairs.size()) + " " + sha256_hex(ids));
    for (auto& line : outputs_basis(opt, inputs, prob, opt.sampling.iterations > 0,
                                    opt.sampling.outer > 0))
      fingerprint.push_back(std::move(line));
    if (const std::optional<BatchStamp> began = batch_began_there(opt.outputs, opt.shard, fingerprint))
      batch_began = *began;
  }

  // Those whose outputs are complete and current are skipped on resume.
  std::vector<std::size_t> to_run;  // positions in `members`
  for (std::size_t k = 0; k < members.size(); ++k) {
    bool complete = false;
    const BatchUnit& m = members[k];
    const double a_id = pairs[m.analysis].a_id;
    // A block is done when its analysis' outputs are (merged already), or
    // its own values are there, computed from what this run would use.
    if (opt.resume && !missing.count(a_id))
      complete = outputs_complete(opt, inputs, a_id, evals[m.analysis] > 0, basis_of(a_id)) ||
                 (m.block > 0 &&
                  block_trusted(opt.outputs, id_text(a_id), m,
                                block_basis(basis_of(a_id), m, evals[m.analysis]), batch_began));
    if (complete) {
      rows[k].status = RunStatus::Skipped;
      rows[k].message.clear();
    } else {
      to_run.push_back(k);
    }
  }

  const std::string kNoRow = "no row in tbl_Saved_Analyses";
  if (opt.list) {
    bool unknown = false;
    for (std::size_t k : to_run) {
      print_line(rows[k].id);
      if (missing.count(pairs[members[k].analysis].a_id)) {
        error_line("Analysis " + console_id(inputs, pairs[members[k].analysis].a_id) + ": " +
                   kNoRow);
        unknown = true;
      }
    }
    return unknown ? 1 : 0;
  }

  // What can be checked before the first worker: the outputs folder can be
  // written, the manifest may be written where asked, and the shards of a
  // batch agree.
  try {
    ensure_dir(opt.outputs);
    check_writable_dir(opt.outputs);
    if (!opt.manifest.empty()) {
      check_manifest_path(opt.manifest, opt.inputs, opt.outputs);
      const std::filesystem::path folder =
          opt.manifest.has_parent_path() ? opt.manifest.parent_path() : ".";
      ensure_dir(folder);
      check_writable_dir(folder);
    }
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return 2;
  }
  // The batch this run's outputs belong to: the sharded batch it is a shard
  // of, or the run itself.
  if (opt.shard.count > 1) {
    try {
      batch_began = join_batch(opt.outputs, opt.shard, fingerprint);
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: ") + e.what());
      return 2;
    }
  }
  // The iterations of the analyses that run at once must fit in memory:
  // found out now, not after hours of swapping.
  if (opt.sampling.iterations > 0) {
    std::vector<AnalysisPair> running;
    for (std::size_t k : to_run) running.push_back(pairs[members[k].analysis]);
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
                                : std::to_string(members.size() - shard_blocks) + " of " +
                                      std::to_string(pairs.size()) + " analyses" +
                                      (shard_blocks ? " and " + std::to_string(shard_blocks) +
                                                          (shard_blocks == 1 ? " block" : " blocks") +
                                                          " of iterations (merged by --finish)"
                                                    : std::string()) +
                                      ", expected work " +
                                      std::to_string(std::llround(shard_work)) + " of " +
                                      std::to_string(std::llround(batch_work))));
  if (opt.resume)
    print_line("Resume: " + std::to_string(members.size() - to_run.size()) + " of " +
               std::to_string(members.size()) +
               (shard_blocks ? " analyses and blocks" : " analyses") + " complete and skipped, " +
               std::to_string(to_run.size()) + " to run");

  auto unit_of = [&](std::size_t i) -> const BatchUnit& { return members[to_run[i]]; };
  auto pair_of = [&](std::size_t i) -> const AnalysisPair& { return pairs[unit_of(i).analysis]; };
  // An analysis this process runs whole in the probabilistic mode.
  auto runs_iterations = [&](std::size_t i) {
    return unit_of(i).block == 0 && evals[unit_of(i).analysis] > 0;
  };
  auto row_of = [&](std::size_t i) -> ManifestRow& { return rows[to_run[i]]; };

  // Failure messages come back from the workers for the manifest and the
  // assessments.
  const bool assessments = has_assessments(opt.inputs);
  SharedSlots messages(opt.manifest.empty() && !assessments ? 0 : to_run.size(), kMessageBytes);
  std::size_t failed = 0;
  std::optional<ReportRun> report;
  if (opt.report) report.emplace(opt.outputs, to_run.size());
  if (report && assessments) report->read_assessments(opt.inputs, inputs.analysis_ids);
  auto fail = [&](std::size_t i, const std::string& message) {
    messages.put(i, message);
    error_line("Analysis " + console_id(inputs, pair_of(i).a_id) + ": " + message);
    if (report) report->write_failure_page(inputs, pair_of(i), message);
  };
  // Units of work: each analysis, and before it the blocks of its
  // iterations that other workers run (a probabilistic analysis with
  // several workers). Workers start in order, so an analysis that waits
  // for its blocks only waits for workers already running.
  struct Unit {
    std::size_t analysis;  // index into to_run
    std::size_t block;     // 0: the analysis itself; k: its block k
  };
  std::vector<Unit> units;
  std::vector<std::vector<IterationBlock>> blocks_of(to_run.size());
  // The workers are shared out among the probabilistic analyses: blocks
  // only fill the workers that whole analyses would leave idle (with as
  // many analyses as workers, splitting would only repeat fixed costs).
  std::size_t probabilistic_count = 0;
  for (std::size_t i = 0; i < to_run.size(); ++i)
    if (runs_iterations(i)) ++probabilistic_count;
  const std::size_t worker_count = workers_per_analysis(opt.jobs, probabilistic_count);
  const std::filesystem::path blocks_dir =
      opt.outputs / (".DUV_Blocks_" + std::to_string(::getpid()));
  // How each block's worker ended, told to the analysis that waits for
  // it through memory shared with the workers (no file needed: the disk
  // may be what failed). A slot is empty while its worker may run.
  static constexpr const char* kEndedUntold = "\x01";
  std::size_t block_units = 0;
  for (std::size_t i = 0; i < to_run.size(); ++i)
    if (runs_iterations(i)) block_units += block_count(evals[unit_of(i).analysis], worker_count);
  SharedSlots block_ends(block_units > probabilistic_count ? to_run.size() + block_units : 0,
                         kMessageBytes);
  for (std::size_t i = 0; i < to_run.size(); ++i) {
    const AnalysisPair& p = pair_of(i);
    const bool sampled = runs_iterations(i);
    const std::size_t count = sampled ? evals[unit_of(i).analysis] : opt.sampling.iterations;
    const std::size_t n = sampled ? block_count(count, worker_count) : 1;
    const auto ranges = block_ranges(count, n);
    // The analysis' own unit comes right after its blocks; its slot is
    // filled once it has failed.
    const std::size_t own = units.size() + n - 1;
    for (std::size_t k = 1; k < n; ++k) {
      const std::size_t u = units.size();
      blocks_of[i].push_back({ranges[k].first, ranges[k].second,
                              blocks_dir / (id_text(p.a_id) + "_" + std::to_string(k)),
                              [&block_ends, u]() -> std::optional<std::string> {
                                std::string why = block_ends.get(u);
                                if (why.empty()) return std::nullopt;
                                if (why == kEndedUntold) return std::string();
                                return why;
                              },
                              [&block_ends, own]() { return !block_ends.get(own).empty(); }});
      units.push_back({i, k});
    }
    units.push_back({i, 0});
  }
  if (units.size() > to_run.size()) {
    try {
      ensure_dir(blocks_dir);
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: ") + e.what());
      return 2;
    }
  }
  // A block whose worker ended without a word: its analysis fails saying so.
  auto block_ended = [&](const WorkerExit& e, const IterationBlock& b) {
    std::error_code ec;
    if (e.ok() || std::filesystem::exists(b.file, ec) ||
        std::filesystem::exists(block_failure_file(b.file), ec) ||
        !block_ends.get(e.index).empty()) {
      if (block_ends.get(e.index).empty()) block_ends.put(e.index, kEndedUntold);
      return;
    }
    std::string why;
    if (!e.started())
      why = std::string("not run: cannot start a worker process: ") + std::strerror(e.start_error);
    else if (e.signal != 0)
      why = "the worker of iterations " + std::to_string(b.first + 1) + " to " +
            std::to_string(b.last) + " ended by signal " + std::to_string(e.signal) + " (" +
            ::strsignal(e.signal) + "); its results are incomplete";
    else
      why = "the worker of iterations " + std::to_string(b.first + 1) + " to " +
            std::to_string(b.last) + " ended with status " + std::to_string(e.exit_code);
    block_ends.put(e.index, why);
    try {
      write_file_atomic(block_failure_file(b.file), why);
    } catch (const Error&) {
      // the analysis' worker is told through block_ends
    }
  };

  auto task = [&](std::size_t i) -> int {
    const AnalysisPair& p = pair_of(i);
    const ReportContext* page = report ? &report->context() : nullptr;
    const std::string file_id = id_text(p.a_id);
    // Whatever happens now, the outputs there are no longer of a finished
    // run until this one's are in place: a failure is never complete.
    ::unlink((opt.outputs / record_name(file_id)).c_str());
    if (missing.count(p.a_id)) {
      fail(i, kNoRow);
      return 1;
    }
    const BatchUnit& m = unit_of(i);
    if (m.block > 0) {
      // A block of iterations shared with other shards: its values only,
      // into DUV_Blocks, for --finish to merge.
      std::string why;
      try {
        run_shard_block(inputs, prob, p.root_a_id, p.a_id, opt.sampling, m,
                        block_basis(basis_of(p.a_id), m, evals[m.analysis]), batch_began,
                        opt.outputs);
        return 0;
      } catch (const Error& e) {
        why = e.what();
      } catch (const std::bad_alloc&) {
        why = "out of memory";
      } catch (const std::exception& e) {
        why = std::string("internal error: ") + e.what();
      }
      fail(i, block_text(m) + ": " + why);
      return 1;
    }
    // The files are made in a private folder and moved into place together
    // once the analysis succeeded: a stopped or failed analysis adds
    // nothing to the outputs folder.
    std::string stage_path;
    try {
      PrivateDir stage(opt.outputs / ("DUV_Analysis_ID_" + file_id));
      ResultTable cover;
      stage_path = stage.path();
      if (opt.sampling.iterations > 0)
        duv_probabilistic(inputs, prob, stage.path(), p.root_a_id, p.a_id, opt.series,
                          opt.sampling, page, &cover, &blocks_of[i]);
      else
        duv_main(inputs, stage.path(), p.root_a_id, p.a_id, opt.series, page, &cover);
      commit_outputs(stage, opt.outputs, file_id, basis_of(p.a_id), batch_began, cover);
      return 0;
    } catch (const Error& e) {
      fail(i, unstaged(e.what(), stage_path, opt.outputs));
    } catch (const std::bad_alloc&) {
      fail(i, "out of memory");
    } catch (const std::exception& e) {
      fail(i, unstaged(std::string("internal error: ") + e.what(), stage_path, opt.outputs));
    }
    return 1;
  };

  // Progress: a live line on a terminal; asked for elsewhere, a plain line
  // per percent.
  const bool live = opt.progress != ProgressMode::Never && stderr_is_terminal();
  const bool lines = opt.progress == ProgressMode::Always && !stderr_is_terminal();
  const auto run_start = Clock::now();
  Progress progress;
  progress.total = to_run.size();
  for (std::size_t i = 0; i < to_run.size(); ++i) progress.work_total += work_of(unit_of(i));
  std::size_t last_percent = 0;
  auto show = [&] {
    progress.elapsed = seconds_since(run_start);
    if (live) {
      status_line(progress_text(progress));
    } else if (lines) {
      const std::size_t percent = progress.total ? progress.ended * 100 / progress.total : 100;
      if (percent != last_percent) error_line("progress: " + progress_text(progress));
      last_percent = percent;
    }
  };

  auto on_exit = [&](const WorkerExit& e) {
    if (report) report->worker_ended(e);
    ManifestRow& row = row_of(e.index);
    row.seconds = e.seconds;
    const std::string id = console_id(inputs, pair_of(e.index).a_id);
    if (e.ok()) {
      row.status = RunStatus::Done;
      row.message.clear();
      if (unit_of(e.index).block > 0)
        row.message = block_text(unit_of(e.index)) + "; --finish merges the blocks";
    } else {
      ++failed;
      ++progress.failed;
      if (!e.started()) {
        row.message =
            std::string("not run: cannot start a worker process: ") + std::strerror(e.start_error);
        error_line("Analysis " + id + ": " + row.message);
      } else if (e.signal != 0) {
        remove_temps_of(opt.outputs, e.pid);
        remove_temps_of(opt.outputs / kRecordsFolder, e.pid);
        remove_temps_of(opt.outputs / kBlocksFolder, e.pid);
        remove_temps_of(opt.outputs / kBlocksFolder / kRecordsFolder, e.pid);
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
    progress.work_ended += work_of(unit_of(e.index));
    show();
  };
  auto unit_task = [&](std::size_t u) -> int {
    const Unit& unit = units[u];
    if (unit.block == 0) return task(unit.analysis);
    const AnalysisPair& p = pair_of(unit.analysis);
    const IterationBlock& b = blocks_of[unit.analysis][unit.block - 1];
    std::string why;
    try {
      run_iteration_block(inputs, prob, p.root_a_id, p.a_id, opt.sampling, b);
      return 0;
    } catch (const Error& e) {
      block_ends.put(u, e.what());  // and in its failure file, where it could be written
      return 1;
    } catch (const std::bad_alloc&) {
      why = "out of memory";
    } catch (const std::exception& e) {
      why = std::string("internal error: ") + e.what();
    }
    block_ends.put(u, why);
    try {
      write_file_atomic(block_failure_file(b.file), why);
    } catch (const Error&) {
    }
    return 1;
  };
  auto unit_exit = [&](const WorkerExit& e) {
    const Unit& unit = units[e.index];
    if (unit.block > 0) return block_ended(e, blocks_of[unit.analysis][unit.block - 1]);
    if (!e.ok() && !blocks_of[unit.analysis].empty()) block_ends.put(e.index, "failed");
    WorkerExit of_analysis = e;
    of_analysis.index = unit.analysis;
    on_exit(of_analysis);
  };
  WorkerOptions workers;
  workers.jobs = opt.jobs;
  if (live) workers.tick = show;
  if (live && !to_run.empty()) show();
  const bool completed = run_workers(units.size(), workers, unit_task, unit_exit);
  if (units.size() > to_run.size()) {
    std::error_code ec;
    std::filesystem::remove_all(blocks_dir, ec);
  }
  if (live && !to_run.empty()) {
    show();
    status_end();
  }

  std::vector<AssessmentIndexRow> listed_assessments;
  // Assessments whose members are complete now (or failed in this run).
  std::size_t assessment_problems = 0;
  if (completed && assessments) {
    AssessmentRunOptions a;
    a.inputs = opt.inputs;
    a.outputs = opt.outputs;
    a.current = assessment_basis(deterministic_basis);
    a.current_probabilistic = distribution_digests(opt.inputs);
    a.sampled = sampled_analyses(opt, prob);
    if (report) {
      a.report = true;
      a.report_context = report->context();
      a.listed = &listed_assessments;
    }
    for (const AnalysisPair& p : pairs) a.batch.insert(p.a_id);
    for (std::size_t k = 0; k < members.size(); ++k)
      if (rows[k].status == RunStatus::Failed)
        a.failed.emplace(pairs[members[k].analysis].a_id,
                         rows[k].message.starts_with("worker ended with status")
                             ? std::string("see its line above")
                             : rows[k].message);
    assessment_problems = run_assessments(inputs, a);
  }
  bool index_failed = false;
  if (report) {
    // Every analysis of the batch: this process' own, run now or kept from
    // an earlier run (resume), and those of the other shards.
    std::vector<ReportIndexEntry> entries;
    std::vector<int> position(pairs.size(), -1);  // in `members`
    // A split analysis' page comes from --finish: it counts as another's.
    for (std::size_t k = 0; k < members.size(); ++k)
      if (members[k].block == 0) position[members[k].analysis] = static_cast<int>(k);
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
      report->write_index(inputs, entries, !completed, newest_input_time(opt.inputs),
                          listed_assessments);
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: report index not written: ") + e.what());
      index_failed = true;
    }
  }
  bool batch_mark_failed = false;
  if (completed && opt.shard.count > 1) {
    try {
      mark_shard_done(opt.outputs, opt.shard, fingerprint, batch_began);
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: the shard's end not recorded: ") + e.what());
      batch_mark_failed = true;
    }
  }
  const double elapsed = seconds_since(start);
  print_line("Time to run analysis in seconds =  " + number_text(round_decimal(elapsed, 3)));
  bool manifest_failed = false;
  if (!opt.manifest.empty()) {
    try {
      if (opt.manifest.has_parent_path()) ensure_dir(opt.manifest.parent_path());
      check_manifest_path(opt.manifest, opt.inputs, opt.outputs);
      write_file_atomic(opt.manifest, manifest_text(rows));
    } catch (const Error& e) {
      error_line(std::string("duv_runner_multi: the manifest: ") + e.what());
      manifest_failed = true;
    }
  }
  if (!completed) {
    error_line("duv_runner_multi: interrupted; analyses not finished have no results");
    return 130;
  }
  if (failed) {
    error_line("duv_runner_multi: " + std::to_string(failed) + " of " +
               std::to_string(to_run.size()) + " analyses failed");
    return 1;
  }
  return manifest_failed || index_failed || batch_mark_failed || assessment_problems ? 1 : 0;
}

}  // namespace duv
