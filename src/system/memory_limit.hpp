// How much memory a run may use: the machine's, or less where a control
// group of the process (a container, a batch job's allocation, a systemd
// unit) or an address-space limit says so.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace duv {

// What a run may use: the machine's physical memory, or less where the
// control group of the run or an address-space limit of each process says
// so; `what` names the limit that counts.
struct MemoryLimit {
  double total = 0;        // bytes for all workers together
  double per_process = 0;  // bytes for one worker (infinity: no limit of its own)
  const char* what = "";   // "this machine has"
};

// The limit of this process, read from the system (/proc/self/cgroup, the
// control group file system at /sys/fs/cgroup, sysconf, getrlimit).
MemoryLimit memory_limit();

// The smallest memory limit of the control groups a process belongs to, in
// bytes; nullopt when none of them has one. `self_cgroup`: the text of its
// /proc/self/cgroup, a line per hierarchy ("0::/path" for the unified
// hierarchy, "N:memory:/path" for the older memory controller); `root`:
// where the control group file system is mounted (/sys/fs/cgroup; the
// unified hierarchy there, or in its "unified" folder beside the older
// ones, the memory controller in its "memory" folder). Every group from the
// process' own up to the mount's root counts, since a limit binds the
// groups below it: a Slurm job step or a systemd service sits in a group
// nested below the one with the limit. memory.max ("max": no limit) for the
// unified hierarchy, memory.limit_in_bytes for the older one, where a value
// from 2^60 bytes on is how it says "no limit". A group whose folder is not
// there (its path seen from another namespace) is skipped; its parents
// still count.
std::optional<double> cgroup_memory_limit(const std::filesystem::path& root,
                                          std::string_view self_cgroup);

}  // namespace duv
