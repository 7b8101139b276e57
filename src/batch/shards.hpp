// Shards: one batch split over several processes or machines, each running
// its share of the expanded analysis list into one shared Outputs folder.
//
// The split is a pure function of the expanded analysis list and the number
// of shards, so every node computes the same one from the same command line
// and list. Which shard a process runs comes from the command line, or,
// when asked, from the scheduler's environment (a Slurm job array, a
// Kubernetes indexed Job).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace duv {

struct Shard {
  std::size_t index = 0;  // 0 .. count-1
  std::size_t count = 1;
  std::string source;     // where it came from, for the console ("" for none)
  bool operator==(const Shard& o) const { return index == o.index && count == o.count; }
};

// The variable that gives the number of shards to a Kubernetes indexed Job
// (Kubernetes passes the index only).
inline constexpr std::string_view kShardCountVariable = "DUV_SHARD_COUNT";

// An environment variable's value, or nothing when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The shard of this process:
//  - --shard-index I with --shard-count N: shard I of N.
//  - Neither: one shard, the whole batch. The environment is not read: a
//    scheduler's variables (a job array's task id) say nothing about the
//    batch unless asked to with --shard-from-env.
//  - --shard-from-env (`from_env`): from the scheduler's environment.
//    With --shard-count N, the index is the scheduler's own task number
//    (SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX), which must be below N;
//    so a single task of an array can be submitted again as itself.
//    Otherwise a Slurm array task runs its place among the array's indices,
//    of SLURM_ARRAY_TASK_COUNT (the indices must be evenly spaced from the
//    smallest: a range, with or without a step), and a Kubernetes indexed
//    Job's pod JOB_COMPLETION_INDEX of DUV_SHARD_COUNT.
// Throws duv::Error saying what is wrong and what to pass instead.
Shard resolve_shard(std::optional<std::size_t> index_flag, std::optional<std::size_t> count_flag,
                    bool from_env, const EnvLookup& env);

// Expected work of an analysis from the Prod_Art cell of its row: a product
// analysis (zone model at a half-minute step) costs about ten times an
// article analysis. Anything else fails at once and costs as an article.
// For the progress line and the shard's console line only: the split
// itself never reads the tables.
double expected_work(std::string_view prod_art);

// The positions (in list order) of the analyses of `shard` among
// `analyses` of the batch: every count-th from the shard's index. The
// split depends on the batch's list and the count alone, never on the
// tables' contents or the options, which could differ between the tasks of
// an array: every analysis belongs to exactly one shard, and any two
// shards' numbers of analyses differ by at most one.
std::vector<std::size_t> shard_members(std::size_t analyses, const Shard& shard);

// A unit of a sharded batch: a whole analysis, or one block of the
// iterations of a probabilistic analysis split over several shards.
struct BatchUnit {
  std::size_t analysis = 0;         // position in the batch's list
  std::size_t block = 0;            // 0: the whole analysis; k: its block k of `blocks`
  std::size_t blocks = 1;           // how many blocks the analysis is split into
  std::size_t first = 0, last = 0;  // a block's evaluations first + 1 to last
  bool operator==(const BatchUnit&) const = default;
};

// The units of a batch of `shards` shards. `evaluations[i]`: the
// iterations (or points of a design) of analysis i, 0 for an analysis
// that runs deterministically. The shards are shared out among the
// probabilistic analyses as workers are within a process (run/
// probabilistic.hpp: workers_per_analysis, block_count): an analysis gets
// blocks of its own only when there are fewer probabilistic analyses than
// shards, never blocks under kMinBlockIterations. A split analysis' blocks
// come in its place in the list, in order. Without a split (one shard, or
// as many probabilistic analyses as shards), one unit per analysis.
std::vector<BatchUnit> batch_units(const std::vector<std::size_t>& evaluations,
                                   std::size_t shards);

// The units of `shard`: every count-th of `units` from the shard's index,
// as shard_members shares out analyses (the same split when no analysis
// is split). The blocks of one split analysis, consecutive in the list,
// go to as many different shards. Every shard computes the same units
// from the same list, tables and options, which the batch's fingerprint
// (batch/batch.hpp) makes every shard agree on.
std::vector<BatchUnit> shard_units(const std::vector<BatchUnit>& units, const Shard& shard);

}  // namespace duv
