// The memory limit of the process' own control group, read from a fake
// control group file system: the smallest limit from its group up to the
// mount's root, in the unified hierarchy and in the older memory one.
#include "system/memory_limit.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_util.hpp"

namespace duv {
namespace {
namespace fs = std::filesystem;

// Each case builds a fake control group tree under a root folder and gives the text the process'
// own /proc/self/cgroup would hold; `limit` is the expected number of bytes, or nullopt when no
// limit should be found.
struct Case {
  const char* what;
  // Paths are relative to the fake root; the test creates any parent folders a path needs.
  std::vector<std::pair<std::string, std::string>> files;  // path under the root, content
  std::string self_cgroup;                                 // /proc/self/cgroup
  std::optional<double> limit;
};

// Written at every level of the "older: no limit anywhere" case, which expects nullopt, so this
// value must read as no limit rather than as a number of bytes.
constexpr const char* kV1None = "9223372036854771712\n";  // the older hierarchy's "no limit"

// Worked example, "the smallest on the way up": the process sits in /a/b/c, whose limits up the
// path are 8e8, 5e8 and 1e9, so the expected result is their minimum, 5e8. In "both hierarchies",
// 2.5e8 beats 4e8.
const Case kCases[] = {
    {"unified: the process' own group", {{"cgroup.controllers", "memory"}, {"job/memory.max", "200000000\n"}},
     "0::/job\n", 2e8},
    {"unified: a Slurm step below the job's limit",
     {{"cgroup.controllers", "memory"},
      {"system.slice/memory.max", "max\n"},
      {"system.slice/slurmstepd.scope/memory.max", "max\n"},
      {"system.slice/slurmstepd.scope/job_7/memory.max", "209715200\n"},
      {"system.slice/slurmstepd.scope/job_7/step_0/memory.max", "max\n"},
      {"system.slice/slurmstepd.scope/job_7/step_0/user/task_0/memory.max", "max\n"}},
     "0::/system.slice/slurmstepd.scope/job_7/step_0/user/task_0\n", 209715200},
    {"unified: the smallest on the way up",
     {{"cgroup.controllers", "memory"},
      {"a/memory.max", "1000000000"},
      {"a/b/memory.max", "500000000"},
      {"a/b/c/memory.max", "800000000"}},
     "0::/a/b/c\n", 5e8},
    {"unified: no limit anywhere",
     {{"cgroup.controllers", "memory"}, {"a/memory.max", "max\n"}, {"a/b/memory.max", "max\n"}},
     "0::/a/b\n", std::nullopt},
    {"unified: the root group (a container's own namespace)",
     {{"cgroup.controllers", "memory"}}, "0::/\n", std::nullopt},
    {"unified beside the older hierarchies",
     {{"unified/cgroup.controllers", ""}, {"unified/user.slice/memory.max", "300000000"}},
     "1:name=systemd:/user.slice\n0::/user.slice\n", 3e8},
    {"older: a job below its limit, huge values mean none",
     {{"memory/memory.limit_in_bytes", kV1None},
      {"memory/slurm/memory.limit_in_bytes", kV1None},
      {"memory/slurm/uid_0/job_3/memory.limit_in_bytes", "262144000\n"},
      {"memory/slurm/uid_0/job_3/step_0/memory.limit_in_bytes", kV1None}},
     "12:pids:/slurm\n5:memory:/slurm/uid_0/job_3/step_0\n3:cpu,cpuacct:/slurm\n", 262144000},
    {"older: no limit anywhere",
     {{"memory/memory.limit_in_bytes", kV1None}, {"memory/a/memory.limit_in_bytes", kV1None}},
     "5:memory:/a\n", std::nullopt},
    {"older: a container's group, named as the host sees it",
     {{"memory/memory.limit_in_bytes", "314572800\n"}}, "9:memory:/docker/0123abcd\n", 314572800},
    {"both hierarchies: the smaller limit",
     {{"cgroup.controllers", "memory"},
      {"a/memory.max", "400000000"},
      {"memory/a/memory.limit_in_bytes", "250000000"}},
     "0::/a\n7:memory:/a\n", 2.5e8},
    {"a path that climbs out of the namespace is not followed",
     {{"cgroup.controllers", "memory"}, {"a/memory.max", "100000000"}}, "0::/../a\n",
     std::nullopt},
    {"lines of other controllers, and lines that are no lines, are passed over",
     {{"cgroup.controllers", "memory"}, {"cpu/a/memory.max", "1000"}, {"a/memory.max", "not a number"}},
     "4:cpu:/a\ngarbage\n\n0::/a\n", std::nullopt},
    {"no control group file system", {}, "0::/a\n5:memory:/a\n", std::nullopt},
};

TEST(MemoryLimit, SmallestLimitUpTheProcessGroupsPath) {
  for (const Case& c : kCases) {
    // Names the case in every failure message raised inside this loop iteration.
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const fs::path root = dir.path() / "cgroup";
    fs::create_directories(root);
    // The root folder exists even for an empty file list, so the last case sees a root with
    // nothing in it.
    for (const auto& [path, content] : c.files) {
      fs::create_directories((root / path).parent_path());
      test::write_file(root / path, content);
    }
    // A limit beside the root, where a path climbing out would find it.
    fs::create_directories(dir.path() / "a");
    // A one-byte limit just outside the root: "0::/../a" would reach it by climbing out, and that
    // case expects nullopt, so reading 1 here shows the path was followed.
    test::write_file(dir.path() / "a" / "memory.max", "1\n");
    // The cgroup text is passed in, so the real /proc of the test process is never read.
    const std::optional<double> got = cgroup_memory_limit(root, c.self_cgroup);
    EXPECT_EQ(got.has_value(), c.limit.has_value());
    // Values are compared only when both sides have one; a result present on one side only is
    // already caught by the has_value check above.
    if (got && c.limit) {
      EXPECT_EQ(*got, *c.limit);
    }
  }
}

}  // namespace
}  // namespace duv
