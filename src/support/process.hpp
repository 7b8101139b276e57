// Worker processes: fork-based fan-out with a cap on how many run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace duv {

struct WorkerExit {
  std::size_t index;    // task number
  long pid;             // 0 when the worker never started
  int exit_code;        // valid when signal == 0 and start_error == 0
  int signal;           // signal that ended the worker, or 0
  int start_error = 0;  // errno of the failed start (the task never ran), or 0
  bool started() const { return start_error == 0; }
  bool ok() const { return started() && signal == 0 && exit_code == 0; }
};

struct WorkerOptions {
  std::size_t jobs = 0;  // workers running at once; 0: no limit
  // After an interrupt, how long the workers have to end on SIGTERM before
  // they get SIGKILL.
  std::chrono::milliseconds grace{2000};
  // How long to go on retrying a start that fails for want of processes or
  // memory (EAGAIN, ENOMEM) while no worker of ours runs; while some run,
  // retries go on until they have ended.
  std::chrono::milliseconds start_retry{600};
};

// Runs task(i) for i = 0 .. n-1, each in a child process of its own (a copy
// of this process made by fork), starting them in order with at most
// opt.jobs running at once. The child ends with the code task returns, and
// dies with this process (it gets SIGKILL when this process ends first).
// on_exit is called in this process once per task, as its worker ends, or
// as soon as it is known that its worker cannot be started.
//
// A start that fails for want of processes or memory is retried with a
// growing pause (and whenever a running worker ends). When it still fails,
// that task and every task not yet started are reported as not started
// (start_error), the running ones are waited for, and the call returns true.
//
// SIGINT, SIGTERM or SIGHUP received here stops the fan-out: no further
// worker starts; the running ones get SIGTERM, then SIGCONT (a stopped
// worker must run to end), and SIGKILL if they are still there after
// opt.grace (at once on a second signal). They are waited for and reported,
// and the function returns false. Otherwise returns true.
bool run_workers(std::size_t n, const WorkerOptions& opt,
                 const std::function<int(std::size_t)>& task,
                 const std::function<void(const WorkerExit&)>& on_exit);

// Number of online processors (at least 1).
std::size_t online_cpus();

}  // namespace duv
