// Worker processes: fork-based fan-out with a cap on how many run at once.
#pragma once

#include <cstddef>
#include <functional>

namespace duv {

struct WorkerExit {
  std::size_t index;  // task number
  long pid;
  int exit_code;  // valid when signal == 0
  int signal;     // signal that ended the worker, or 0
  bool ok() const { return signal == 0 && exit_code == 0; }
};

// Runs task(i) for i = 0 .. n-1, each in a child process of its own (a copy
// of this process made by fork), starting them in order with at most `jobs`
// running at once (0: no limit). The child ends with the code task returns.
// on_exit is called in this process once per ended worker, as they end.
// SIGINT or SIGTERM received here stops the fan-out: no further worker
// starts, the running ones get SIGTERM and are waited for (and reported),
// and the function returns false. Otherwise returns true.
bool run_workers(std::size_t n, std::size_t jobs, const std::function<int(std::size_t)>& task,
                 const std::function<void(const WorkerExit&)>& on_exit);

// Number of online processors (at least 1).
std::size_t online_cpus();

}  // namespace duv
