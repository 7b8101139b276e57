// Shards: the split of a batch by expected work, and where a process finds
// its shard (flags, a Slurm array's environment, a Kubernetes indexed Job's).
#include "run/shards.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "support/error.hpp"

namespace duv {
namespace {

// A product analysis weighs ten times an article analysis, so a shard that gets the products at
// one end of the list can carry most of the work.
constexpr double P = 10, A = 1;  // expected work of a product and an article analysis

// A batch as bench/make_batch.py writes it: every third analysis an article.
std::vector<double> generated_batch(std::size_t n) {
  // Counting from 1, each multiple of 3 is an article: n = 24 gives 16 products and 8 articles,
  // 168 in all.
  std::vector<double> w;
  for (std::size_t i = 1; i <= n; ++i) w.push_back(i % 3 == 0 ? A : P);
  return w;
}

// Over the union of shards 0 .. N-1, every analysis runs exactly once, each
// shard in list order; the work of any two shards differs by at most the
// largest single analysis' (so no shard carries more than its even share
// plus one product analysis).
TEST(Shards, EveryAnalysisOnceAndWorkBalanced) {
  // The name opens every failure message, so a failing batch can be told apart from the others.
  struct Batch {
    const char* name;
    std::vector<double> work;
  } batches[] = {
      {"generated 24", generated_batch(24)},
      {"generated 1000", generated_batch(1000)},
      {"products first, then articles",
       [] {
         // 12 products and then 48 articles, 168 in all: the heavy work sits at the front of the
         // list.
         std::vector<double> w(12, P);
         w.resize(60, A);
         return w;
       }()},
      {"articles first, then products",
       [] {
         // The same weights in reverse: 48 articles and then 12 products, so the heavy work sits
         // at the back.
         std::vector<double> w(48, A);
         w.resize(60, P);
         return w;
       }()},
      {"one product among articles", [] {
         // A single product at index 17 among 29 articles: the largest analysis (10) is a quarter
         // of the total (39).
         std::vector<double> w(30, A);
         w[17] = P;
         return w;
       }()},
      {"three analyses", {P, A, P}},
      {"one analysis", {A}},
      {"none", {}},
  };
  for (const Batch& b : batches) {
    const std::size_t n = b.work.size();
    // For the empty batch the largest is taken as 0 rather than dereferencing max_element's end
    // iterator, so every balance bound below becomes 0.
    const double largest = n ? *std::max_element(b.work.begin(), b.work.end()) : 0;
    const double total = std::accumulate(b.work.begin(), b.work.end(), 0.0);
    // The counts 1, 2, 3 and 7 leave uneven remainders; n + 3 always gives more shards than
    // analyses, including 3 shards for the empty batch.
    for (std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              n + 3}) {
      const std::string what = std::string(b.name) + ", " + std::to_string(count) + " shards";
      // runs counts how often each analysis is listed across all shards; load sums the work each
      // shard receives.
      std::vector<int> runs(n, 0);
      std::vector<double> load(count, 0);
      for (std::size_t s = 0; s < count; ++s) {
        // Each shard is asked for separately, as a separate process would ask for its own, so the
        // union is only whole if every call splits the same way.
        const std::vector<std::size_t> m = shard_members(b.work, Shard{s, count, ""});
        EXPECT_TRUE(std::is_sorted(m.begin(), m.end())) << what;
        for (std::size_t i : m) {
          // ASSERT ends this case at once, so an index out of range never reaches runs[i].
          ASSERT_LT(i, n) << what;
          ++runs[i];
          load[s] += b.work[i];
        }
      }
      // Exactly 1 for every index rules out both a gap and a duplicate across shards.
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i], 1) << what << ", analysis " << i;
      const auto [lo, hi] = std::minmax_element(load.begin(), load.end());
      EXPECT_LE(*hi - *lo, largest) << what;
      // For example, generated 24 over 7 shards has total 168, so no shard may exceed 168 / 7 + 10
      // = 34.
      EXPECT_LE(*hi, total / static_cast<double>(count) + largest) << what;
      // Every weight here is above zero, so counting the shards with positive load counts the
      // shards that got an analysis.
      if (count >= n) {  // more shards than analyses: one each, the rest empty
        EXPECT_EQ(std::count_if(load.begin(), load.end(), [](double l) { return l > 0; }),
                  static_cast<std::ptrdiff_t>(n))
            << what;
      }
    }
  }
}

// Where a contiguous split of the list would leave shards idle (the
// products all at one end), the split by work does not.
TEST(Shards, SplitFollowsTheWorkNotThePositions) {
  // A contiguous cut at index 50 would give 10·10 + 40 = 140 against 50; the split by work must
  // give 95 and 95.
  std::vector<double> w(10, P);
  w.resize(100, A);  // 10 products, then 90 articles: 190 in all
  std::vector<double> load(2, 0);
  // of[i] is the shard of analysis i, which the loop below uses as an index into load.
  const std::vector<std::size_t> of = assign_shards(w, 2);
  for (std::size_t i = 0; i < w.size(); ++i) load[of[i]] += w[i];
  EXPECT_EQ(load[0], 95);
  EXPECT_EQ(load[1], 95);
  // Expected work is chosen by analysis kind, and an empty kind falls back to the article weight.
  EXPECT_EQ(expected_work("Product"), P);
  EXPECT_EQ(expected_work("Article"), A);
  EXPECT_EQ(expected_work(""), A);
}

// The environment of a Slurm array task as sbatch sets it.
std::map<std::string, std::string> slurm(const char* id, const char* count, const char* min,
                                         const char* max, const char* step) {
  // Only the array task variables vary between cases; the two job ids stay fixed.
  return {{"SLURM_JOB_ID", "4242"},          {"SLURM_ARRAY_JOB_ID", "4240"},
          {"SLURM_ARRAY_TASK_ID", id},       {"SLURM_ARRAY_TASK_COUNT", count},
          {"SLURM_ARRAY_TASK_MIN", min},     {"SLURM_ARRAY_TASK_MAX", max},
          {"SLURM_ARRAY_TASK_STEP", step}};
}

// resolve_shard is checked against flags, a Slurm array environment, a Kubernetes indexed Job
// environment, and their conflicts.
TEST(Shards, FromFlagsAndEnvironment) {
  using Env = std::map<std::string, std::string>;
  using Opt = std::optional<std::size_t>;
  // none stands for a flag that was not given.
  const Opt none;
  // In the Slurm cases the expected index is (task id − min) / step: --array=1-7:3 with task 7
  // gives (7 − 1) / 3 = 2 of 3, and 10-13 with task 12 gives 2 of 4. The list 0,5,9 has count 3
  // where 0 to 9 at step 1 would hold 10 tasks, so an error is expected.
  struct Case {
    const char* what;
    Env env;
    Opt index, count;
    Shard expect;          // when `error` is empty
    // The expected text is matched as a substring, so a case can name just the part that matters.
    const char* error;
  } cases[] = {
      {"nothing: the whole batch", {}, none, none, {0, 1, ""}, ""},
      {"not an array job", {{"SLURM_JOB_ID", "77"}, {"SLURM_NTASKS", "1"}}, none, none,
       {0, 1, ""}, ""},
      {"flags", {}, 2, 5, {2, 5, ""}, ""},
      {"Slurm --array=0-2, task 1", slurm("1", "3", "0", "2", "1"), none, none, {1, 3, ""}, ""},
      {"Slurm --array=0-2, task 2", slurm("2", "3", "0", "2", "1"), none, none, {2, 3, ""}, ""},
      {"Slurm --array=1-7:3, task 1", slurm("1", "3", "1", "7", "3"), none, none, {0, 3, ""}, ""},
      {"Slurm --array=1-7:3, task 7", slurm("7", "3", "1", "7", "3"), none, none, {2, 3, ""}, ""},
      {"Slurm --array=10-13%1, task 12", slurm("12", "4", "10", "13", "1"), none, none,
       {2, 4, ""}, ""},
      {"Slurm --array=3 (single task)", slurm("3", "1", "3", "3", "1"), none, none, {0, 1, ""},
       ""},
      {"Slurm --array=0,5,9 (a list)", slurm("5", "3", "0", "9", "1"), none, none, {},
       "not evenly spaced (3 tasks from 0 to 9), so the place of task 5 among them is unknown; "
       "submit the array as a range, such as --array=0-2, or give"},
      {"Slurm list 1,2,4", slurm("4", "3", "1", "4", "1"), none, none, {}, "--array=0-2"},
      {"Slurm task off the step", slurm("2", "3", "1", "7", "3"), none, none, {},
       "not evenly spaced"},
      {"Slurm task outside min and max", slurm("9", "3", "0", "2", "1"), none, none, {},
       "do not fit together (task 9, 3 tasks from 0 to 2, step 1)"},
      {"Slurm count 0", slurm("0", "0", "0", "0", "1"), none, none, {}, "do not fit together"},
      {"Slurm count not a number", slurm("1", "three", "0", "2", "1"), none, none, {},
       "SLURM_ARRAY_TASK_COUNT='three' is not a whole number"},
      {"Slurm id negative", slurm("-1", "3", "0", "2", "1"), none, none, {},
       "SLURM_ARRAY_TASK_ID='-1' is not a whole number"},
      {"Slurm id empty", slurm("", "3", "0", "2", "1"), none, none, {},
       "SLURM_ARRAY_TASK_ID='' is not a whole number"},
      {"Slurm step with blank", slurm("1", "3", "0", "2", "1 "), none, none, {},
       "SLURM_ARRAY_TASK_STEP='1 ' is not a whole number"},
      {"Slurm without a count", {{"SLURM_ARRAY_TASK_ID", "1"}}, none, none, {},
       "SLURM_ARRAY_TASK_ID is set but SLURM_ARRAY_TASK_COUNT is not; pass --shard-index and "
       "--shard-count"},
      {"Slurm task resubmitted alone with --shard-count", slurm("1", "1", "1", "1", "1"), none, 3,
       {1, 3, ""}, ""},
      {"Slurm task id not below --shard-count", slurm("5", "3", "0", "9", "1"), none, 3, {},
       "SLURM_ARRAY_TASK_ID=5 is not below --shard-count 3"},
      {"Kubernetes with the count variable",
       {{"JOB_COMPLETION_INDEX", "2"}, {"DUV_SHARD_COUNT", "4"}}, none, none, {2, 4, ""}, ""},
      {"Kubernetes with --shard-count", {{"JOB_COMPLETION_INDEX", "0"}}, none, 4, {0, 4, ""}, ""},
      {"Kubernetes --shard-count wins over the variable",
       {{"JOB_COMPLETION_INDEX", "3"}, {"DUV_SHARD_COUNT", "2"}}, none, 4, {3, 4, ""}, ""},
      {"Kubernetes without a count", {{"JOB_COMPLETION_INDEX", "2"}}, none, none, {},
       "JOB_COMPLETION_INDEX is set but the number of shards is not: give it with --shard-count "
       "N or the variable DUV_SHARD_COUNT"},
      {"Kubernetes index not below the count",
       {{"JOB_COMPLETION_INDEX", "4"}, {"DUV_SHARD_COUNT", "4"}}, none, none, {},
       "JOB_COMPLETION_INDEX=4 is not below DUV_SHARD_COUNT=4"},
      {"Kubernetes count 0", {{"JOB_COMPLETION_INDEX", "0"}, {"DUV_SHARD_COUNT", "0"}}, none,
       none, {}, "DUV_SHARD_COUNT must be 1 or more"},
      {"Kubernetes index malformed", {{"JOB_COMPLETION_INDEX", "0x1"}, {"DUV_SHARD_COUNT", "4"}},
       none, none, {}, "JOB_COMPLETION_INDEX='0x1' is not a whole number"},
      {"count variable without an index", {{"DUV_SHARD_COUNT", "4"}}, none, none, {},
       "DUV_SHARD_COUNT=4 is set, but no shard index"},
      {"both schedulers", [] {
         // A Slurm task id and a Kubernetes index are set together, and an error is expected
         // rather than either one being chosen.
         Env e = slurm("1", "3", "0", "2", "1");
         e["JOB_COMPLETION_INDEX"] = "1";
         return e;
       }(), none, none, {}, "both SLURM_ARRAY_TASK_ID and JOB_COMPLETION_INDEX are set"},
      {"flags win over a broken environment", slurm("x", "3", "0", "9", "1"), 1, 2, {1, 2, ""},
       ""},
      {"--shard-index without --shard-count", {}, 1, none, {},
       "--shard-index needs --shard-count"},
      {"--shard-index not below --shard-count", {}, 3, 3, {},
       "--shard-index 3 is not below --shard-count 3 (shards are numbered from 0)"},
      {"--shard-count 0", {}, none, 0, {}, "--shard-count takes the number of shards, 1 or more"},
      {"--shard-count without any index", {}, none, 3, {},
       "--shard-count needs --shard-index, or a scheduler's task index"},
  };
  for (const Case& c : cases) {
    // A name missing from the map gives nullopt, which is kept apart from a variable set to an
    // empty value (the "Slurm id empty" case).
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // A non-empty error text marks a case that must throw.
    if (*c.error) {
      try {
        // If resolve_shard returns, ADD_FAILURE records the missing error; only Error is caught,
        // so any other exception also fails the test.
        resolve_shard(c.index, c.count, env);
        ADD_FAILURE() << c.what << ": no error";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
            << c.what << ": " << e.what();
      }
    } else {
      // s is declared first because it is assigned inside ASSERT_NO_THROW and compared after it.
      Shard s;
      ASSERT_NO_THROW(s = resolve_shard(c.index, c.count, env)) << c.what;
      EXPECT_EQ(s, c.expect) << c.what << ": " << s.index << " of " << s.count;
    }
  }
}

}  // namespace
}  // namespace duv
