// Shards: one batch split over several processes or machines, each running
// its share of the expanded analysis list into one shared Outputs folder.
//
// The split is a pure function of the analyses' expected work in list
// order, so every node computes the same one from the same command line and
// tables. Which shard a process runs comes from the command line or from the
// scheduler's environment (a Slurm job array, a Kubernetes indexed Job).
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

// The shard of this process. In order:
//  - --shard-index I with --shard-count N: shard I of N; the environment is
//    not read.
//  - --shard-count N alone: the index is the scheduler's own task number
//    (SLURM_ARRAY_TASK_ID or JOB_COMPLETION_INDEX), which must be below N;
//    so a single task of an array can be submitted again as itself.
//  - A Slurm array task: its place among the array's indices, of
//    SLURM_ARRAY_TASK_COUNT. The indices must be evenly spaced from the
//    smallest (a range, with or without a step); a list such as 0,5,9
//    cannot be placed from the environment.
//  - A Kubernetes indexed Job: JOB_COMPLETION_INDEX of DUV_SHARD_COUNT.
//  - Otherwise one shard: the whole batch.
// Throws duv::Error saying what is wrong and what to pass instead.
Shard resolve_shard(std::optional<std::size_t> index_flag, std::optional<std::size_t> count_flag,
                    const EnvLookup& env);

// Expected work of an analysis from the Prod_Art cell of its row: a product
// analysis (zone model at a half-minute step) costs about ten times an
// article analysis. Anything else fails at once and costs as an article.
double expected_work(std::string_view prod_art);

// The shard (0 .. count-1) of each analysis, given their expected work in
// list order. Heaviest first (ties in list order), each analysis goes to the
// shard with the least work so far (ties to the lowest index). Every
// analysis has exactly one shard, and the work of any two shards differs by
// at most the largest single analysis' work.
std::vector<std::size_t> assign_shards(const std::vector<double>& work, std::size_t count);

// The positions (in list order) of the analyses of `shard`.
std::vector<std::size_t> shard_members(const std::vector<double>& work, const Shard& shard);

}  // namespace duv
