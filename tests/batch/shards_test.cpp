// Shards: the split of a batch, and where a process finds its shard (flags,
// or when asked a Slurm array's environment or a Kubernetes indexed Job's).
#include "batch/shards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "run/probabilistic.hpp"
#include "core/error.hpp"

namespace duv {
namespace {

// Over the union of shards 0 .. N-1, every analysis runs exactly once, each
// shard in list order, and the numbers of analyses of any two shards differ
// by at most one. The split reads nothing but the list's length and the
// count: two tasks that see different tables or flags still split alike.
TEST(Shards, EveryAnalysisOnceFromTheListAlone) {
  // Includes 0 analyses and a count of n + 3, which is always more shards than analyses, so some
  // shards must come out empty.
  for (std::size_t n : {0, 1, 3, 24, 1000}) {
    for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              n + 3}) {
      const std::string what = std::to_string(n) + " analyses, " + std::to_string(count) + " shards";
      std::vector<int> runs(n, 0);
      std::vector<std::size_t> sizes;
      for (std::size_t s = 0; s < count; ++s) {
        const std::vector<std::size_t> m = shard_members(n, Shard{s, count, ""});
        EXPECT_TRUE(std::is_sorted(m.begin(), m.end())) << what;
        for (std::size_t i : m) {
          ASSERT_LT(i, n) << what;
          ++runs[i];
        }
        sizes.push_back(m.size());
      }
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i], 1) << what << ", analysis " << i;
      const auto [lo, hi] = std::minmax_element(sizes.begin(), sizes.end());
      // For 1000 analyses over 7 shards this means six shards of 143 and one of 142.
      EXPECT_LE(*hi - *lo, 1u) << what;
    }
  }
  // Every count-th analysis from the shard's index.
  EXPECT_EQ(shard_members(7, Shard{1, 3, ""}), (std::vector<std::size_t>{1, 4}));
  // Product weighs 10, while Article and an empty type both weigh 1.
  EXPECT_EQ(expected_work("Product"), 10);
  EXPECT_EQ(expected_work("Article"), 1);
  EXPECT_EQ(expected_work(""), 1);
}

// Blocks: a probabilistic analysis is split over the shards only when
// there are fewer probabilistic analyses than shards, into blocks of at
// least kMinBlockIterations that tile its evaluations in order; the blocks
// of one analysis land on different shards, and every unit runs once.
TEST(Shards, BlocksOfProbabilisticAnalyses) {
  struct Case {
    std::vector<std::size_t> evaluations;  // 0: deterministic
    std::size_t shards;
    std::vector<std::size_t> blocks;       // per analysis
  };
  // Two analyses of 1000 over 4 shards share the shards out as 2 blocks each. 250 over 4 shards
  // stops at 2 blocks of 125, since 3 blocks would be about 83 each, and 99 cannot be split at
  // all.
  const Case cases[] = {
      {{10000}, 1, {1}},                  // one shard: never split
      {{10000}, 4, {4}},                  // one analysis over every shard
      {{0, 10000, 0, 0}, 4, {1, 4, 1, 1}},
      {{1000, 1000}, 4, {2, 2}},          // the shards shared out
      {{1000, 1000, 1000, 1000}, 4, {1, 1, 1, 1}},
      {{250}, 4, {2}},                    // no block under 100 iterations
      {{99}, 8, {1}},
      {{0, 0}, 3, {1, 1}},
  };
  for (const Case& c : cases) {
    // An unsplit analysis is one unit. A split one gives units with a nonzero block, each covering
    // the evaluations from first up to, but not including, last.
    const std::vector<BatchUnit> units = batch_units(c.evaluations, c.shards);
    std::string what = std::to_string(c.shards) + " shards:";
    for (std::size_t e : c.evaluations) what += " " + std::to_string(e);
    std::vector<std::size_t> blocks(c.evaluations.size(), 0), covered(c.evaluations.size(), 0);
    for (const BatchUnit& u : units) {
      ++blocks[u.analysis];
      // block is 0 exactly when the analysis is not split.
      EXPECT_EQ(u.block == 0, u.blocks == 1) << what;
      if (u.block > 0) {
        // Each block must start where the one before ended, starting from 0.
        EXPECT_EQ(u.first, covered[u.analysis]) << what << ": blocks in order, no gap";
        EXPECT_GE(u.last - u.first, kMinBlockIterations) << what;
        covered[u.analysis] = u.last;
      }
    }
    EXPECT_EQ(blocks, c.blocks) << what;
    // A split analysis' last block must end at its evaluation count, so the blocks cover every
    // evaluation with none left over.
    for (std::size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i] > 1) {
        EXPECT_EQ(covered[i], c.evaluations[i]) << what;
      }
    // Every unit on exactly one shard; one analysis' blocks on different ones.
    std::vector<int> runs(units.size(), 0);
    for (std::size_t s = 0; s < c.shards; ++s) {
      std::map<std::size_t, int> of_analysis;
      for (const BatchUnit& u : shard_units(units, Shard{s, c.shards, ""})) {
        // Each unit is matched back to its place in the full list by equality, so runs counts how
        // many shards took each unit.
        const auto at = std::find(units.begin(), units.end(), u);
        ASSERT_NE(at, units.end());
        ++runs[static_cast<std::size_t>(at - units.begin())];
        if (u.block > 0) {
          // One shard may hold at most one block of any split analysis.
          EXPECT_EQ(++of_analysis[u.analysis], 1) << what << ", shard " << s;
        }
      }
    }
    for (int r : runs) EXPECT_EQ(r, 1) << what;
  }
  // Without a split, the units are the analyses, shared out as shard_members does.
  const std::vector<BatchUnit> plain = batch_units({0, 0, 0, 0, 0, 0, 0}, 3);
  std::vector<std::size_t> of_shard;
  for (const BatchUnit& u : shard_units(plain, Shard{1, 3, ""})) of_shard.push_back(u.analysis);
  EXPECT_EQ(of_shard, shard_members(7, Shard{1, 3, ""}));
}

// The environment of a Slurm array task as sbatch sets it.
std::map<std::string, std::string> slurm(const char* id, const char* count, const char* min,
                                         const char* max, const char* step) {
  // SLURM_JOB_ID and SLURM_ARRAY_JOB_ID are fixed values. The five array variables come from the
  // arguments in the order id, count, min, max, step.
  return {{"SLURM_JOB_ID", "4242"},          {"SLURM_ARRAY_JOB_ID", "4240"},
          {"SLURM_ARRAY_TASK_ID", id},       {"SLURM_ARRAY_TASK_COUNT", count},
          {"SLURM_ARRAY_TASK_MIN", min},     {"SLURM_ARRAY_TASK_MAX", max},
          {"SLURM_ARRAY_TASK_STEP", step}};
}

TEST(Shards, FromFlagsAndEnvironment) {
  using Env = std::map<std::string, std::string>;
  using Opt = std::optional<std::size_t>;
  const Opt none;
  // Each case gives an environment and the flags, then either the expected Shard or a piece of the
  // error text, which is matched as a substring of the message.
  struct Case {
    const char* what;
    Env env;
    bool from_env;         // --shard-from-env
    Opt index, count;
    Shard expect;          // when `error` is empty
    const char* error;
  } cases[] = {
      {"nothing: the whole batch", {}, false, none, none, {0, 1, ""}, ""},
      {"an array task's variables without --shard-from-env: the whole batch",
       slurm("1", "3", "0", "2", "1"), false, none, none, {0, 1, ""}, ""},
      {"a Kubernetes pod's variables without --shard-from-env: the whole batch",
       {{"JOB_COMPLETION_INDEX", "2"}, {"DUV_SHARD_COUNT", "4"}}, false, none, none, {0, 1, ""},
       ""},
      {"--shard-count with a task index but without --shard-from-env",
       slurm("1", "3", "0", "2", "1"), false, none, 3, {}, "--shard-count needs --shard-index"},
      {"--shard-from-env outside an array job", {{"SLURM_JOB_ID", "77"}, {"SLURM_NTASKS", "1"}},
       true, none, none, {}, "--shard-from-env: no scheduler's task index in the environment"},
      {"--shard-from-env with --shard-index", slurm("1", "3", "0", "2", "1"), true, 1, 3, {},
       "not both"},
      {"flags", {}, false, 2, 5, {2, 5, ""}, ""},
      {"Slurm --array=0-2, task 1", slurm("1", "3", "0", "2", "1"), true, none, none, {1, 3, ""}, ""},
      {"Slurm --array=0-2, task 2", slurm("2", "3", "0", "2", "1"), true, none, none, {2, 3, ""}, ""},
      {"Slurm --array=1-7:3, task 1", slurm("1", "3", "1", "7", "3"), true, none, none, {0, 3, ""}, ""},
      {"Slurm --array=1-7:3, task 7", slurm("7", "3", "1", "7", "3"), true, none, none, {2, 3, ""}, ""},
      {"Slurm --array=10-13%1, task 12", slurm("12", "4", "10", "13", "1"), true, none, none,
       {2, 4, ""}, ""},
      {"Slurm --array=3 (single task)", slurm("3", "1", "3", "3", "1"), true, none, none, {0, 1, ""},
       ""},
      {"Slurm --array=0,5,9 (a list)", slurm("5", "3", "0", "9", "1"), true, none, none, {},
       "not evenly spaced (3 tasks from 0 to 9), so the place of task 5 among them is unknown; "
       "submit the array as a range, such as --array=0-2, or give"},
      {"Slurm list 1,2,4", slurm("4", "3", "1", "4", "1"), true, none, none, {}, "--array=0-2"},
      {"Slurm task off the step", slurm("2", "3", "1", "7", "3"), true, none, none, {},
       "not evenly spaced"},
      {"Slurm task outside min and max", slurm("9", "3", "0", "2", "1"), true, none, none, {},
       "do not fit together (task 9, 3 tasks from 0 to 2, step 1)"},
      {"Slurm count 0", slurm("0", "0", "0", "0", "1"), true, none, none, {}, "do not fit together"},
      {"Slurm count not a number", slurm("1", "three", "0", "2", "1"), true, none, none, {},
       "SLURM_ARRAY_TASK_COUNT='three' is not a whole number"},
      {"Slurm id negative", slurm("-1", "3", "0", "2", "1"), true, none, none, {},
       "SLURM_ARRAY_TASK_ID='-1' is not a whole number"},
      {"Slurm id empty", slurm("", "3", "0", "2", "1"), true, none, none, {},
       "SLURM_ARRAY_TASK_ID='' is not a whole number"},
      {"Slurm step with blank", slurm("1", "3", "0", "2", "1 "), true, none, none, {},
       "SLURM_ARRAY_TASK_STEP='1 ' is not a whole number"},
      {"Slurm without a count", {{"SLURM_ARRAY_TASK_ID", "1"}}, true, none, none, {},
       "SLURM_ARRAY_TASK_ID is set but SLURM_ARRAY_TASK_COUNT is not; pass --shard-index and "
       "--shard-count"},
      {"Slurm task resubmitted alone with --shard-count", slurm("1", "1", "1", "1", "1"), true,
       none, 3, {1, 3, ""}, ""},
      {"Slurm task id not below --shard-count", slurm("5", "3", "0", "9", "1"), true, none, 3, {},
       "SLURM_ARRAY_TASK_ID=5 is not below --shard-count 3"},
      {"Kubernetes with the count variable",
       {{"JOB_COMPLETION_INDEX", "2"}, {"DUV_SHARD_COUNT", "4"}}, true, none, none, {2, 4, ""}, ""},
      {"Kubernetes with --shard-count", {{"JOB_COMPLETION_INDEX", "0"}}, true, none, 4, {0, 4, ""}, ""},
      {"Kubernetes --shard-count wins over the variable",
       {{"JOB_COMPLETION_INDEX", "3"}, {"DUV_SHARD_COUNT", "2"}}, true, none, 4, {3, 4, ""}, ""},
      {"Kubernetes without a count", {{"JOB_COMPLETION_INDEX", "2"}}, true, none, none, {},
       "JOB_COMPLETION_INDEX is set but the number of shards is not: give it with --shard-count "
       "N or the variable DUV_SHARD_COUNT"},
      {"Kubernetes index not below the count",
       {{"JOB_COMPLETION_INDEX", "4"}, {"DUV_SHARD_COUNT", "4"}}, true, none, none, {},
       "JOB_COMPLETION_INDEX=4 is not below DUV_SHARD_COUNT=4"},
      {"Kubernetes count 0", {{"JOB_COMPLETION_INDEX", "0"}, {"DUV_SHARD_COUNT", "0"}}, true,
       none, none, {}, "DUV_SHARD_COUNT must be 1 or more"},
      {"Kubernetes index malformed", {{"JOB_COMPLETION_INDEX", "0x1"}, {"DUV_SHARD_COUNT", "4"}},
       true, none, none, {}, "JOB_COMPLETION_INDEX='0x1' is not a whole number"},
      {"count variable without an index", {{"DUV_SHARD_COUNT", "4"}}, true, none, none, {},
       "no scheduler's task index"},
      {"both schedulers", [] {
         // A full array task environment plus a completion index, so the variables of both
         // schedulers are present.
         Env e = slurm("1", "3", "0", "2", "1");
         e["JOB_COMPLETION_INDEX"] = "1";
         return e;
       }(), true, none, none, {}, "both SLURM_ARRAY_TASK_ID and JOB_COMPLETION_INDEX are set"},
      {"flags ignore a broken environment", slurm("x", "3", "0", "9", "1"), false, 1, 2,
       {1, 2, ""},
       ""},
      {"--shard-index without --shard-count", {}, false, 1, none, {},
       "--shard-index needs --shard-count"},
      {"--shard-index not below --shard-count", {}, false, 3, 3, {},
       "--shard-index 3 is not below --shard-count 3 (shards are numbered from 0)"},
      {"--shard-count 0", {}, false, none, 0, {},
       "--shard-count takes the number of shards, 1 or more"},
      {"--shard-count without any index", {}, false, none, 3, {},
       "--shard-count needs --shard-index, or --shard-from-env"},
  };
  for (const Case& c : cases) {
    // Looks names up in the case's map. A name the case does not set reads as unset, not as empty,
    // which the empty SLURM_ARRAY_TASK_ID case relies on.
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // A non-empty error string marks a case that must throw an Error.
    if (*c.error) {
      try {
        resolve_shard(c.index, c.count, c.from_env, env);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
            << c.what << ": " << e.what();
      }
    } else {
      Shard s;
      // ASSERT_NO_THROW ends the whole test at the first case that throws unexpectedly.
      ASSERT_NO_THROW(s = resolve_shard(c.index, c.count, c.from_env, env)) << c.what;
      // On a mismatch the message prints the index and count that were resolved.
      EXPECT_EQ(s, c.expect) << c.what << ": " << s.index << " of " << s.count;
    }
  }
}

}  // namespace
}  // namespace duv
