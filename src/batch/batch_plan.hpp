// A run's plan, made before its first worker starts: the tables read and
// the analyses its ids resolve to, this process' share of the batch (whole
// analyses, and blocks of the iterations of those the shards share), what
// each analysis' outputs are computed from, and what is left to run.
// Each step takes what the steps before it made and returns its own part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "run/probabilistic.hpp"
#include "batch/manifest.hpp"
#include "batch/outputs_basis.hpp"
#include "batch/record.hpp"
#include "batch/run_options.hpp"
#include "batch/shards.hpp"

namespace duv {

// Every root id of tbl_Saved_Analyses, in the order of the rows.
std::vector<std::int64_t> all_root_ids(const Inputs& inputs);

// The analyses that a run's ids (or --all) resolve to.
struct ResolvedIds {
  // Each id's analyses in its place, each analysis once (of two rows with
  // one Analysis_ID the first counts); an id without a row as itself.
  std::vector<AnalysisPair> pairs;
  std::set<double> missing;            // the ids without a row (each fails)
  std::vector<std::int64_t> repeated;  // ids the list gives again, once per repetition
};
// What the console, the manifest and the report say of an id of the list
// without a row.
inline constexpr std::string_view kNoRowText = "no row in tbl_Saved_Analyses";

// A repeated id would run the same analyses twice at once, writing the
// same files: each id counts once. Adds the root_a_id column to the table
// (input/process_aids.hpp).
ResolvedIds resolve_ids(Inputs& inputs, const RunOptions& opt);

// What a run reads first.
struct BatchRead {
  Inputs inputs;
  ProbabilisticInputs prob;  // read when the run takes iterations
  ResolvedIds ids;
  const std::vector<AnalysisPair>& pairs() const { return ids.pairs; }
};
// Reads the tables and resolves the ids, with a note on stderr for each
// row without a usable id and each id repeated. Says why on stderr and
// returns none when the tables cannot be used (the run's exit status 2).
std::optional<BatchRead> read_batch(const RunOptions& opt);

// This process' share of the batch, by analysis of the batch and by unit.
struct ShardPlan {
  std::vector<std::string> prod_art;  // each analysis' Prod_Art cell ("" where unreadable)
  std::vector<double> work;           // each analysis' expected work
  std::vector<std::size_t> evals;     // each analysis' evaluations when probabilistic, else 0
  std::vector<BasisKind> kinds;       // what each analysis' outputs are computed from
  std::vector<BatchUnit> members;     // this shard's units of the batch, in order
  std::size_t blocks = 0;             // how many members are blocks of iterations
  double shard_work = 0, batch_work = 0;
  // A unit's share of its analysis' work.
  double work_of(const BatchUnit& m) const;
};
ShardPlan plan_shard(const RunOptions& opt, const BatchRead& read);

// What the outputs are computed from, and the batch they belong to.
struct OutputBases {
  RecordBasis deterministic, probabilistic, two_d;
  RecordBasis fingerprint;  // a sharded batch's (batch/batch.hpp); empty for a run of its own
  // When the batch began: now for a run of its own or a new batch, else
  // when the sharded batch there began (a shard resumed, or run again,
  // joins it: its blocks must be of that batch).
  BatchStamp began = 0;
  const RecordBasis& of(BasisKind kind) const;
};
OutputBases plan_bases(const RunOptions& opt, const BatchRead& read);

// The members a run starts workers for, and the manifest's row of every
// member: one skipped by --resume, the others failed until they end
// (should the run be stopped first).
struct Pending {
  std::vector<std::size_t> to_run;  // positions in ShardPlan::members
  std::vector<ManifestRow> rows;    // one per member
};

struct BatchPlan {
  BatchRead read;
  ShardPlan shard;
  OutputBases bases;
  Pending pending;
  const RecordBasis& basis_of(std::size_t analysis) const {
    return bases.of(shard.kinds[analysis]);
  }
};

// Which members to run: with --resume, those whose outputs (or a block's
// values) are not complete and of what this run would compute them from.
Pending pending_units(const RunOptions& opt, const BatchPlan& plan);

// --list: the ids of the members to run on stdout, one a line (an id
// without a row said on stderr too). Returns the exit status.
int list_pending(const BatchPlan& plan);

// What is checked before the first worker: the outputs folder can be
// written, the manifest may be written where asked, the shards of a batch
// agree (joining the batch), and the iterations of the analyses that run
// at once fit in memory. Says why on stderr and returns none when not
// (exit status 2); else when the batch began.
std::optional<BatchStamp> preflight(const RunOptions& opt, const BatchPlan& plan);

// The lines on stdout before the workers: the shard's share of the batch,
// and what --resume skips.
void announce(const RunOptions& opt, const BatchPlan& plan);

// Whether the outputs of an analysis in opt.outputs are complete and
// computed from `basis`: every file the options make it write, the cover
// values an assessment reads among them.
bool outputs_complete(const RunOptions& opt, const Inputs& inputs, double a_id,
                      bool probabilistic_mode, const RecordBasis& basis);

// What a block's manifest row and messages call it: "block 2 of 4
// (iterations 251 to 500 of 1000)".
std::string block_text(const RunOptions& opt, const BatchPlan& plan, const BatchUnit& m);

}  // namespace duv
