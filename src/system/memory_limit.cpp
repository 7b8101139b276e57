#include "system/memory_limit.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace duv {
namespace {

namespace fs = std::filesystem;

// From here on the older hierarchy's limit is its way of saying "none"
// (9223372036854771712 on 64-bit systems): no machine has that much.
constexpr double kNoLimit = 1152921504606846976.0;  // 2^60

// The first word of a control file, or "" when it cannot be read.
std::string first_word(const fs::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

// A limit file's value in bytes; nullopt for "max", a value meaning no
// limit, or a file that is not there or not a number.
std::optional<double> limit_in(const fs::path& file) {
  const std::string w = first_word(file);
  unsigned long long v = 0;
  const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
  if (w.empty() || r.ec != std::errc() || r.ptr != w.data() + w.size()) return std::nullopt;
  const double bytes = static_cast<double>(v);
  if (bytes >= kNoLimit) return std::nullopt;
  return bytes;
}

// The folders of a group from its own up to the mount's root (`mount`),
// for its path as /proc/self/cgroup names it. A path that climbs above the
// root ("/../x": the group is outside this namespace's view) leaves the
// root alone.
std::vector<fs::path> up_from(const fs::path& mount, std::string_view path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      parts.clear();
      break;
    }
    if (!part.empty() && part != ".") parts.emplace_back(part);
    at = end + 1;
  }
  std::vector<fs::path> out;
  fs::path p = mount;
  std::vector<fs::path> down{p};
  for (const std::string& part : parts) down.push_back(p /= part);
  for (auto it = down.rbegin(); it != down.rend(); ++it) out.push_back(*it);
  return out;
}

// Whether the comma-separated controller list names `controller`.
bool names(std::string_view list, std::string_view controller) {
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t end = std::min(list.find(',', at), list.size());
    if (list.substr(at, end - at) == controller) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::optional<double> cgroup_memory_limit(const fs::path& root, std::string_view self_cgroup) {
  std::optional<double> least;
  auto take = [&](const std::optional<double>& v) {
    if (v && (!least || *v < *least)) least = v;
  };
  std::error_code ec;
  std::istringstream lines{std::string(self_cgroup)};
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-ID:controller-list:cgroup-path (the path may hold ':').
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string_view id = std::string_view(line).substr(0, a);
    const std::string_view controllers = std::string_view(line).substr(a + 1, b - a - 1);
    const std::string_view path = std::string_view(line).substr(b + 1);
    std::vector<fs::path> mounts;
    const char* file = nullptr;
    if (id == "0" && controllers.empty()) {
      // The unified hierarchy: at the root, or beside the older ones.
      for (const fs::path& m : {root, root / "unified"})
        if (fs::exists(m / "cgroup.controllers", ec)) {
          mounts.push_back(m);
          break;
        }
      file = "memory.max";
    } else if (names(controllers, "memory")) {
      mounts.push_back(root / "memory");
      if (controllers != "memory") mounts.push_back(root / std::string(controllers));
      file = "memory.limit_in_bytes";
    }
    for (const fs::path& m : mounts)
      for (const fs::path& dir : up_from(m, path)) take(limit_in(dir / file));
  }
  return least;
}

MemoryLimit memory_limit() {
  MemoryLimit m;
  m.total = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) *
            static_cast<double>(::sysconf(_SC_PAGE_SIZE));
  m.what = "this machine has";
  m.per_process = std::numeric_limits<double>::infinity();
  // A control group's limit (a container, a batch job's allocation, the
  // group of the job step this process runs in).
  std::ifstream in("/proc/self/cgroup");
  std::ostringstream self;
  self << in.rdbuf();
  if (const std::optional<double> v = cgroup_memory_limit("/sys/fs/cgroup", self.str());
      v && *v > 0 && *v < m.total) {
    m.total = *v;
    m.what = "the run's control group allows";
  }
  struct rlimit as{};
  if (::getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
    m.per_process = static_cast<double>(as.rlim_cur);
  return m;
}

}  // namespace duv
