/*
 * Plans a batch run before any worker starts. read_batch reads the tables, and the probabilistic
 * ones only when iterations are asked for, then turns the list of root ids into analyses, keeping
 * each once in its root's place. plan_shard and plan_bases then fill in this shard's units of
 * work, their expected work, and the record bases of the three output kinds. pending_units needs
 * both and picks the units that --resume cannot skip. list_pending, preflight and announce read
 * that result; preflight is where the batch file is written and the memory of the pending
 * iterations is checked.
 */
#include "batch/batch_plan.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>

#include "batch/batch.hpp"
#include "batch/shard_blocks.hpp"
#include "run/outputs.hpp"
#include "report/pages.hpp"
#include "batch/assessment_run.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "system/memory_limit.hpp"
#include "core/number_text.hpp"

namespace duv {
namespace {

// The ids of the list, each once, in order (or every root id with --all),
// and the ids the list gives again.
struct RootIds {
  // Each id once, in the order of its first mention.
  std::vector<std::int64_t> unique;
  // Every later mention of an id, once per repeat, so 5,3,5,5 gives unique 5,3 and repeated 5,5.
  std::vector<std::int64_t> repeated;
};
// With --all, repeated stays empty: all_root_ids already drops duplicates.
RootIds root_ids(const Inputs& inputs, const RunOptions& opt) {
  RootIds out;
  if (opt.all) {
    out.unique = all_root_ids(inputs);
    return out;
  }
  std::set<std::int64_t> seen;
  for (std::int64_t id : opt.ids) (seen.insert(id).second ? out.unique : out.repeated).push_back(id);
  return out;
}

// The analyses of the roots, each in its root's place.
ResolvedIds analyses_of(Inputs& inputs, const std::vector<std::int64_t>& roots) {
  // Two rows with the same Analysis_ID are one analysis (the first row
  // counts); it runs once.
  std::map<std::int64_t, std::vector<AnalysisPair>> of_root;
  // Keyed by a_id across all roots: when two roots expand to the same analysis, only the first
  // pair process_aids yields is kept, under its own root.
  std::set<double> seen;
  for (const AnalysisPair& p : process_aids(inputs, roots))
    if (seen.insert(p.a_id).second) of_root[p.root_a_id].push_back(p);
  // An id of the list without a row is an analysis that fails, in its place.
  ResolvedIds out;
  // Walks the roots in list order, so analyses run in the order the ids were given.
  for (std::int64_t id : roots) {
    const auto it = of_root.find(id);
    if (it != of_root.end()) {
      out.pairs.insert(out.pairs.end(), it->second.begin(), it->second.end());
    } else {
      // An id without rows is paired with itself and recorded in missing; pending_units and
      // list_pending use that set to tell it apart.
      out.pairs.push_back({id, static_cast<double>(id)});
      out.missing.insert(static_cast<double>(id));
    }
  }
  return out;
}

// A row without a usable id belongs to no root: it is skipped, and said so.
void note_rows_without_id(const Inputs& inputs) {
  // A non-finite entry of analysis_ids marks a row whose Analysis_ID cell gave no usable id.
  for (std::size_t r = 0; r < inputs.analysis_ids.size(); ++r) {
    if (std::isfinite(inputs.analysis_ids[r])) continue;
    const RowRef row(inputs.tbl_Saved_Analyses, r);
    const std::string cell = row.text("Analysis_ID");
    std::string line = "duv_runner_multi: note: " + row.where("Analysis_ID") + ": ";
    // A cell read as "nan" is reported like an empty one, not as a bad id.
    if (cell == "nan" || cell.empty()) {
      line += "empty cell";
    } else {
      line += '\'';
      line += visible_text(cell);
      line += "' is not an analysis id (a number from -";
      line += std::to_string(kMaxAnalysisId) + " to " + std::to_string(kMaxAnalysisId) + ")";
    }
    error_line(line + "; the row is skipped");
  }
}

// The Prod_Art cell of each analysis' (first) row, empty where there is none.
std::vector<std::string> prod_arts(const Inputs& inputs, const std::vector<AnalysisPair>& pairs) {
  // emplace keeps an existing entry, so each id maps to its first row.
  std::map<double, std::size_t> first_row;
  for (std::size_t r = 0; r < inputs.analysis_ids.size(); ++r)
    if (std::isfinite(inputs.analysis_ids[r])) first_row.emplace(inputs.analysis_ids[r], r);
  // Without a Prod_Art column every analysis gets an empty string.
  const bool column = inputs.tbl_Saved_Analyses.has("Prod_Art");
  std::vector<std::string> out;
  for (const AnalysisPair& p : pairs) {
    const auto row = first_row.find(p.a_id);
    out.push_back(column && row != first_row.end()
                      ? RowRef(inputs.tbl_Saved_Analyses, row->second).text("Prod_Art")
                      : std::string());
  }
  return out;
}

// The evaluations of an analysis: its iterations, or in the Sobol mode
// N (k + 2) for its k distribution rows (a bad row fails the analysis
// before any block runs).
std::size_t evaluations(const RunOptions& opt, const ProbabilisticInputs& prob, double a_id) {
  // Outside the Sobol mode, or with no distributions table, the count comes from the analysis' own
  // settings with no rows.
  if (!opt.sampling.sobol || !prob.tables.distributions)
    return evaluation_count(analysis_settings(prob, opt.sampling, a_id), 0);
  const Table& dt = *prob.tables.distributions;
  std::size_t rows = 0;
  // Counts the distribution rows of this analysis: with N 1000 and 3 rows the stated formula gives
  // 1000 × 5 = 5000 evaluations.
  for (std::size_t r = 0; r < dt.rows(); ++r)
    if (RowRef(dt, r).maybe_num("Analysis_ID") == a_id) ++rows;
  return evaluation_count(opt.sampling, rows);
}

// Any other Prod_Art value, or none, gives an empty kind.
std::string kind_of(const std::string& prod_art) {
  return prod_art == "Product" ? "product" : prod_art == "Article" ? "article" : "";
}

}  // namespace

// Ids are truncated to integers before deduplication, so 4.2 and 4.7 both give root 4, once; the
// 9.2e18 bound keeps the cast within std::int64_t's range.
std::vector<std::int64_t> all_root_ids(const Inputs& inputs) {
  std::vector<std::int64_t> roots;
  std::set<double> seen;
  for (double id : inputs.analysis_ids)
    if (std::isfinite(id) && std::fabs(id) < 9.2e18 && seen.insert(std::trunc(id)).second)
      roots.push_back(static_cast<std::int64_t>(std::trunc(id)));
  return roots;
}

// Like read_batch's resolution, but prints no notes of repeated ids.
ResolvedIds resolve_ids(Inputs& inputs, const RunOptions& opt) {
  return analyses_of(inputs, root_ids(inputs, opt).unique);
}

// Any duv::Error or std::bad_alloc while reading becomes one console line and no result, so the
// caller never gets a partly read batch.
std::optional<BatchRead> read_batch(const RunOptions& opt) {
  BatchRead read;
  try {
    read.inputs = read_inputs(opt.inputs);
    if (opt.sampling.iterations > 0) {
      std::vector<std::string> notes;
      read.prob = read_probabilistic_inputs(opt.inputs, read.inputs, notes);
      for (const std::string& n : notes) error_line("duv_runner_multi: " + n);
    }
    note_rows_without_id(read.inputs);
    const RootIds roots = root_ids(read.inputs, opt);
    for (std::int64_t id : roots.repeated)
      error_line("duv_runner_multi: note: id " + number_text(id) +
                 " repeated in the list; its analyses run once");
    read.ids = analyses_of(read.inputs, roots.unique);
  } catch (const Error& e) {
    error_line(std::string("duv_runner_multi: ") + e.what());
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    error_line("duv_runner_multi: out of memory before any analysis started");
    return std::nullopt;
  }
  return read;
}

// A whole analysis (block 0) costs its full work; a block costs its share of the evaluations: work
// 1000, 500 evaluations, first 100 and last 200 give 1000 × 100 / 500 = 200. The max guards
// against a zero count.
double ShardPlan::work_of(const BatchUnit& m) const {
  if (m.block == 0) return work[m.analysis];
  return work[m.analysis] * static_cast<double>(m.last - m.first) /
         static_cast<double>(std::max<std::size_t>(1, evals[m.analysis]));
}

ShardPlan plan_shard(const RunOptions& opt, const BatchRead& read) {
  const std::vector<AnalysisPair>& pairs = read.pairs();
  const ProbabilisticInputs& prob = read.prob;
  ShardPlan s;
  s.prod_art = prod_arts(read.inputs, pairs);
  for (const std::string& pa : s.prod_art) s.work.push_back(expected_work(pa));
  s.evals.assign(pairs.size(), 0);
  s.kinds.assign(pairs.size(), BasisKind::Deterministic);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const double a_id = pairs[i].a_id;
    if (!probabilistic(prob, opt.sampling, a_id)) continue;
    // An analysis of the probabilistic mode runs its models once per
    // iteration (or point of the Sobol design) more.
    s.work[i] *= static_cast<double>(evaluations(opt, prob, a_id) + 1);
    // A missing analysis keeps 0 evaluations, so batch_units never gives it blocks, though its
    // work is still scaled.
    if (!read.ids.missing.count(a_id)) s.evals[i] = evaluations(opt, prob, a_id);
    // Settings with outer iterations make the analysis two-dimensional; its kind chooses the
    // record basis pending_units checks.
    s.kinds[i] = analysis_settings(prob, opt.sampling, a_id).outer > 0
                     ? BasisKind::TwoDimensional
                     : BasisKind::Probabilistic;
  }
  // The batch's units of work: its analyses, and with several shards the
  // blocks of the probabilistic analyses that the shards share (merged by
  // --finish).
  s.members = shard_units(batch_units(s.evals, opt.shard.count), opt.shard);
  // Units with a block number above 0 are blocks; the rest are whole analyses.
  for (const BatchUnit& m : s.members) {
    s.blocks += m.block > 0 ? 1 : 0;
    s.shard_work += s.work_of(m);
  }
  // The whole batch's work, over every shard, for announce's comparison.
  for (double w : s.work) s.batch_work += w;
  return s;
}

const RecordBasis& OutputBases::of(BasisKind kind) const {
  switch (kind) {
    case BasisKind::Deterministic: return deterministic;
    case BasisKind::Probabilistic: return probabilistic;
    case BasisKind::TwoDimensional: return two_d;
  }
  // Only reached for a value outside the three kinds; it falls back to the deterministic basis.
  return deterministic;
}

// All three bases are built because one batch can hold analyses of each kind.
OutputBases plan_bases(const RunOptions& opt, const BatchRead& read) {
  OutputBases b;
  b.deterministic = outputs_basis(opt, read.inputs, read.prob, BasisKind::Deterministic);
  b.probabilistic = outputs_basis(opt, read.inputs, read.prob, BasisKind::Probabilistic);
  b.two_d = outputs_basis(opt, read.inputs, read.prob, BasisKind::TwoDimensional);
  b.began = batch_stamp_now();
  // The batch's kind follows the run's own sampling options, not any one analysis'. When the
  // folder already holds an equal fingerprint, its start time is reused so this shard's records
  // match its siblings'; nothing is written here.
  if (opt.shard.count > 1) {
    const BasisKind batch_kind = opt.sampling.iterations == 0 ? BasisKind::Deterministic
                                 : opt.sampling.outer > 0     ? BasisKind::TwoDimensional
                                                              : BasisKind::Probabilistic;
    b.fingerprint = batch_fingerprint(opt.shard.count, read.pairs(), b.of(batch_kind));
    if (const std::optional<BatchStamp> began =
            batch_began_there(opt.outputs, opt.shard, b.fingerprint))
      b.began = *began;
  }
  return b;
}

// A record vouches for the outputs only when it lists every expected file: the outputs under
// kept_name, the probabilistic ones when in that mode, the report page with --report, and the
// cover record.
bool outputs_complete(const RunOptions& opt, const Inputs& inputs, double a_id,
                      bool probabilistic_mode, const RecordBasis& basis) {
  try {
    const OutputsOf of = outputs_of(inputs, a_id);
    std::vector<std::string> names = expected_outputs(of, opt.series);
    if (probabilistic_mode)
      for (std::string& n : probabilistic_outputs(of.file_id, opt.series))
        names.push_back(std::move(n));
    for (std::string& n : names) n = kept_name(n);
    if (opt.report) names.push_back(report_page_name(of.file_id));
    names.push_back(cover_record_name(of.file_id));
    return record_trusted(opt.outputs, of.file_id, basis, names);
  } catch (const Error&) {
    return false;
  }
}

// rows and to_run index the same members vector; a row starts as Skipped when complete, otherwise
// as Failed with the stopped-run note.
Pending pending_units(const RunOptions& opt, const BatchPlan& plan) {
  const std::vector<AnalysisPair>& pairs = plan.read.pairs();
  const std::vector<BatchUnit>& members = plan.shard.members;
  Pending out;
  for (std::size_t k = 0; k < members.size(); ++k) {
    const BatchUnit& m = members[k];
    const double a_id = pairs[m.analysis].a_id;
    const std::size_t evals = plan.shard.evals[m.analysis];
    const RecordBasis& basis = plan.basis_of(m.analysis);
    // A block is done when its analysis' outputs are (merged already), or
    // its own values are there, computed from what this run would use.
    const bool complete =
        opt.resume && !plan.read.ids.missing.count(a_id) &&
        (outputs_complete(opt, plan.read.inputs, a_id, evals > 0, basis) ||
         (m.block > 0 && block_trusted(opt.outputs, id_text(a_id), m,
                                       block_basis(basis, m, evals), plan.bases.began)));
    out.rows.push_back({id_text(a_id), kind_of(plan.shard.prod_art[m.analysis]),
                        complete ? RunStatus::Skipped : RunStatus::Failed, 0,
                        complete ? "" : "not run: the run was stopped first"});
    if (!complete) out.to_run.push_back(k);
  }
  return out;
}

// Prints each pending unit's id, once per pending block of an analysis. Returns 1 when any pending
// id has no row, after naming it on stderr.
int list_pending(const BatchPlan& plan) {
  bool unknown = false;
  for (std::size_t k : plan.pending.to_run) {
    print_line(plan.pending.rows[k].id);
    const double a_id = plan.read.pairs()[plan.shard.members[k].analysis].a_id;
    if (plan.read.ids.missing.count(a_id)) {
      error_line("Analysis " + console_id(plan.read.inputs, a_id) + ": " +
                 std::string(kNoRowText));
      unknown = true;
    }
  }
  return unknown ? 1 : 0;
}

std::optional<BatchStamp> preflight(const RunOptions& opt, const BatchPlan& plan) {
  try {
    // The outputs folder must exist and be writable before join_batch writes its records there.
    ensure_dir(opt.outputs);
    check_writable_dir(opt.outputs);
    if (!opt.manifest.empty()) {
      check_manifest_path(opt.manifest, opt.inputs, opt.outputs);
      // A manifest without a folder part goes into the current directory.
      const std::filesystem::path folder =
          opt.manifest.has_parent_path() ? opt.manifest.parent_path() : ".";
      ensure_dir(folder);
      check_writable_dir(folder);
    }
    // The batch this run's outputs belong to: the sharded batch it is a
    // shard of, or the run itself.
    const BatchStamp began = opt.shard.count > 1
                                 ? join_batch(opt.outputs, opt.shard, plan.bases.fingerprint)
                                 : plan.bases.began;
    // The iterations of the analyses that run at once must fit in memory:
    // found out now, not after hours of swapping.
    if (opt.sampling.iterations > 0) {
      // Only the pending units are counted, since skipped ones will not hold iterations; they are
      // weighed against the jobs running at once and the memory limit.
      std::vector<AnalysisPair> running;
      for (std::size_t k : plan.pending.to_run)
        running.push_back(plan.read.pairs()[plan.shard.members[k].analysis]);
      check_iterations_fit(plan.read.inputs, plan.read.prob, opt.sampling, running, opt.jobs,
                           memory_limit());
    }
    return began;
  } catch (const Error& e) {
    // Any failure here becomes one console line and no start time, so the caller can stop before
    // any worker.
    error_line(std::string("duv_runner_multi: ") + e.what());
    return std::nullopt;
  }
}

// Prints only for a sharded run, for --resume, or both.
void announce(const RunOptions& opt, const BatchPlan& plan) {
  const ShardPlan& s = plan.shard;
  const std::size_t analyses = plan.read.pairs().size();
  if (opt.shard.count > 1) {
    std::string share;
    if (s.members.empty()) {
      share = "no analyses of the " + std::to_string(analyses) + " in the batch; nothing to do";
    } else {
      // Whole analyses are the members that are not blocks: 10 members with 4 blocks print "6 of …
      // analyses and 4 blocks".
      share = std::to_string(s.members.size() - s.blocks) + " of " + std::to_string(analyses) +
              " analyses";
      if (s.blocks)
        share += " and " + std::to_string(s.blocks) + (s.blocks == 1 ? " block" : " blocks") +
                 " of iterations (merged by --finish)";
      share += ", expected work " + std::to_string(std::llround(s.shard_work)) + " of " +
               std::to_string(std::llround(s.batch_work));
    }
    print_line("Shard index " + std::to_string(opt.shard.index) + " of " +
               std::to_string(opt.shard.count) +
               (opt.shard.source.empty() ? "" : " (" + opt.shard.source + ")") + ": " + share);
  }
  if (opt.resume) {
    const std::size_t to_run = plan.pending.to_run.size();
    // Skipped units are all members less the pending ones.
    print_line("Resume: " + std::to_string(s.members.size() - to_run) + " of " +
               std::to_string(s.members.size()) +
               (s.blocks ? " analyses and blocks" : " analyses") + " complete and skipped, " +
               std::to_string(to_run) + " to run");
  }
}

// first is the count of evaluations before the block and last its end, so first 100 and last 200
// of 500 read "101 to 200 of 500". Sobol and two-dimensional runs say evaluations, the others
// iterations.
std::string block_text(const RunOptions& opt, const BatchPlan& plan, const BatchUnit& m) {
  return "block " + std::to_string(m.block) + " of " + std::to_string(m.blocks) + " (" +
         (opt.sampling.sobol || opt.sampling.outer > 0 ? "evaluations " : "iterations ") +
         std::to_string(m.first + 1) + " to " + std::to_string(m.last) + " of " +
         std::to_string(plan.shard.evals[m.analysis]) + ")";
}

}  // namespace duv
