/*
 * Works out which share of a batch this process runs and what it holds. resolve_shard takes the
 * shard from --shard-index and --shard-count or, with --shard-from-env, from a Slurm array task or
 * a Kubernetes indexed Job, throwing duv::Error for any mix that leaves it unclear. batch_units
 * turns each analysis' evaluation count into units, splitting probabilistic analyses into blocks
 * when there are several shards, and shard_units deals the units out with shard_members' striding,
 * so shards that build the units from the same evaluations and count take separate shares.
 */
#include "batch/shards.hpp"

#include <charconv>

#include "run/probabilistic.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

constexpr std::string_view kFlagsHint = "pass --shard-index and --shard-count";

// A variable's value as a whole number (digits only), or nothing when unset.
std::optional<std::size_t> env_number(const EnvLookup& env, std::string_view name) {
  // A null lookup counts as an empty environment. A set variable must be all digits: "3" gives 3,
  // while "", "-1", " 3", "3a" and a value too large for size_t throw.
  if (!env) return std::nullopt;
  const std::optional<std::string> text = env(name);
  if (!text) return std::nullopt;
  const std::string& t = *text;
  std::size_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || t.front() < '0' || t.front() > '9' || r.ec != std::errc() ||
      r.ptr != t.data() + t.size())
    throw Error(std::string(name) + "='" + t + "' is not a whole number; " +
                std::string(kFlagsHint));
  return v;
}

// `because` names the variable that makes this one necessary, so the error says which of them is
// set.
std::size_t required(const EnvLookup& env, std::string_view name, std::string_view because) {
  const std::optional<std::size_t> v = env_number(env, name);
  if (!v)
    throw Error(std::string(because) + " is set but " + std::string(name) + " is not; " +
                std::string(kFlagsHint));
  return *v;
}

std::string text_of(std::size_t v) { return std::to_string(v); }

// A Slurm array task's place among the array's indices.
Shard slurm_place(const EnvLookup& env, std::size_t id) {
  // Once the task id is set, all four array variables must be; the place is the id's offset from
  // the smallest index, counted in steps.
  const char* because = "SLURM_ARRAY_TASK_ID";
  const std::size_t count = required(env, "SLURM_ARRAY_TASK_COUNT", because);
  const std::size_t min = required(env, "SLURM_ARRAY_TASK_MIN", because);
  const std::size_t max = required(env, "SLURM_ARRAY_TASK_MAX", because);
  const std::size_t step = required(env, "SLURM_ARRAY_TASK_STEP", because);
  // Refusing a count or step of 0 keeps count - 1 and the divisions below from wrapping or
  // dividing by zero.
  if (count == 0 || step == 0 || min > max || id < min || id > max)
    throw Error("the Slurm array variables do not fit together (task " + text_of(id) + ", " +
                text_of(count) + " tasks from " + text_of(min) + " to " + text_of(max) +
                ", step " + text_of(step) + "); " + std::string(kFlagsHint));
  // Evenly spaced from the smallest index: then the place follows. A list
  // (--array=0,5,9) gives the count but not the indices between.
  if ((max - min) / step != count - 1 || (max - min) % step != 0 || (id - min) % step != 0)
    throw Error("the indices of this Slurm array are not evenly spaced (" + text_of(count) +
                " tasks from " + text_of(min) + " to " + text_of(max) +
                "), so the place of task " + text_of(id) +
                " among them is unknown; submit the array as a range, such as --array=0-" +
                text_of(count - 1) + ", or give each task's shard as its index with "
                "--shard-count N (then every task id is below N)");
  // Indices 0, 2, 4, 6 (min 0, max 6, step 2, count 4): (6 - 0) / 2 = 3 = count - 1, and task 4
  // becomes shard (4 - 0) / 2 = 2 of 4.
  return Shard{(id - min) / step, count,
               "Slurm array task " + text_of(id) + ", " + text_of(count) + " tasks"};
}

}  // namespace

Shard resolve_shard(std::optional<std::size_t> index_flag, std::optional<std::size_t> count_flag,
                    bool from_env, const EnvLookup& env) {
  if (count_flag && *count_flag == 0)
    throw Error("--shard-count takes the number of shards, 1 or more, not 0");
  // Flags and --shard-from-env exclude each other; with flags the index must be below the count,
  // shards numbered from 0.
  if (index_flag && from_env)
    throw Error("give the shard with --shard-index or take it from the scheduler with "
                "--shard-from-env, not both");
  if (index_flag) {
    if (!count_flag)
      throw Error("--shard-index needs --shard-count, the number of shards of the batch");
    if (*index_flag >= *count_flag)
      throw Error("--shard-index " + text_of(*index_flag) + " is not below --shard-count " +
                  text_of(*count_flag) + " (shards are numbered from 0)");
    return Shard{*index_flag, *count_flag, "--shard-index"};
  }
  // Without --shard-from-env a lone --shard-count is an error, and no flags at all give the
  // default Shard.
  if (!from_env) {
    if (count_flag)
      throw Error("--shard-count needs --shard-index, or --shard-from-env to take the index "
                  "from a scheduler's task (SLURM_ARRAY_TASK_ID of a Slurm array, "
                  "JOB_COMPLETION_INDEX of a Kubernetes indexed Job)");
    return Shard{};
  }

  // Both variables are read before choosing, so a malformed value of either throws even when the
  // other one would decide.
  const std::optional<std::size_t> slurm_id = env_number(env, "SLURM_ARRAY_TASK_ID");
  const std::optional<std::size_t> k8s_index = env_number(env, "JOB_COMPLETION_INDEX");
  if (slurm_id && k8s_index)
    throw Error("both SLURM_ARRAY_TASK_ID and JOB_COMPLETION_INDEX are set, so the shard is "
                "unclear; " + std::string(kFlagsHint));

  if (!slurm_id && !k8s_index)
    throw Error("--shard-from-env: no scheduler's task index in the environment "
                "(SLURM_ARRAY_TASK_ID of a Slurm array, JOB_COMPLETION_INDEX of a Kubernetes "
                "indexed Job); " + std::string(kFlagsHint));
  // Here the task's index is the shard itself, whatever Slurm's array layout, so arrays with gaps
  // work while every id stays below the count.
  if (count_flag) {
    const std::size_t index = slurm_id ? *slurm_id : *k8s_index;
    const char* name = slurm_id ? "SLURM_ARRAY_TASK_ID" : "JOB_COMPLETION_INDEX";
    if (index >= *count_flag)
      throw Error(std::string(name) + "=" + text_of(index) + " is not below --shard-count " +
                  text_of(*count_flag) + "; with --shard-count the task's index is its shard");
    return Shard{index, *count_flag, std::string(name) + " " + text_of(index)};
  }

  if (slurm_id) return slurm_place(env, *slurm_id);
  // Reached only with JOB_COMPLETION_INDEX set, since a Slurm task has returned and neither being
  // set has thrown; the index alone does not give the count.
  const std::optional<std::size_t> count = env_number(env, kShardCountVariable);
  if (k8s_index) {
    if (!count)
      throw Error("JOB_COMPLETION_INDEX is set but the number of shards is not: give it with "
                  "--shard-count N or the variable " + std::string(kShardCountVariable) +
                  " (the Job's completions)");
    if (*count == 0)
      throw Error(std::string(kShardCountVariable) + " must be 1 or more, not 0");
    if (*k8s_index >= *count)
      throw Error("JOB_COMPLETION_INDEX=" + text_of(*k8s_index) + " is not below " +
                  std::string(kShardCountVariable) + "=" + text_of(*count));
    return Shard{*k8s_index, *count,
                 "Kubernetes completion index " + text_of(*k8s_index) + ", " + text_of(*count) +
                     " completions"};
  }
  return Shard{};
}

// Exact, case-sensitive match: "Product" weighs 10, any other text, "" and "product" included,
// weighs 1.
double expected_work(std::string_view prod_art) { return prod_art == "Product" ? 10.0 : 1.0; }

std::vector<std::size_t> shard_members(std::size_t analyses, const Shard& shard) {
  std::vector<std::size_t> members;
  // A count of 0 is taken as 1. Shard 1 of 3 over 10 analyses gets 1, 4, 7; an index at or past
  // the number of analyses gets none.
  const std::size_t count = shard.count == 0 ? 1 : shard.count;
  for (std::size_t i = shard.index; i < analyses; i += count) members.push_back(i);
  return members;
}

std::vector<BatchUnit> batch_units(const std::vector<std::size_t>& evaluations,
                                   std::size_t shards) {
  std::size_t probabilistic = 0;
  for (std::size_t e : evaluations) probabilistic += e > 0 ? 1 : 0;
  // With several shards, workers_per_analysis spreads them over the probabilistic analyses and
  // block_count sets each one's block count from that; with one shard or none, per is 1.
  const std::size_t per = shards > 1 ? workers_per_analysis(shards, probabilistic) : 1;
  std::vector<BatchUnit> units;
  for (std::size_t i = 0; i < evaluations.size(); ++i) {
    const std::size_t n = evaluations[i] > 0 ? block_count(evaluations[i], per) : 1;
    // A deterministic analysis (0 evaluations) or an unsplit one is a single unit, block 0 of 1
    // over all its evaluations; split blocks count from 1, as their files and records do.
    if (n == 1) {
      units.push_back({i, 0, 1, 0, evaluations[i]});
      continue;
    }
    const auto ranges = block_ranges(evaluations[i], n);
    // Units stay in analysis order with each analysis' blocks together, so striding hands
    // neighbouring blocks to different shards: A, B1, B2, C over 2 shards gives shard 0 A and B2,
    // shard 1 B1 and C.
    for (std::size_t k = 0; k < n; ++k)
      units.push_back({i, k + 1, n, ranges[k].first, ranges[k].second});
  }
  return units;
}

std::vector<BatchUnit> shard_units(const std::vector<BatchUnit>& units, const Shard& shard) {
  std::vector<BatchUnit> out;
  for (std::size_t m : shard_members(units.size(), shard)) out.push_back(units[m]);
  return out;
}

}  // namespace duv
