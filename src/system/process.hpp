// Worker processes: fork-based fan-out with a cap on how many run at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace duv {

struct WorkerExit {
  std::size_t index;    // task number
  long pid;             // 0 when the worker never started
  int exit_code;        // valid when signal == 0 and start_error == 0
  int signal;           // signal that ended the worker, or 0
  int start_error = 0;  // errno of the failed start (the task never ran), or 0
  double seconds = 0;   // from the start of the worker to its end (wall clock)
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
  // Called in this process about every tick_every while workers run (and
  // not otherwise), as for a progress display that shows the time.
  std::function<void()> tick;
  std::chrono::milliseconds tick_every{1000};
  // run_worker_pool: how many tasks a worker runs before a fresh one takes
  // its place (whatever one task leaves behind in a worker's heap, a leak
  // or fragments, cannot pile up without bound).
  std::size_t tasks_per_worker = 1000;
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

// As run_workers, but with at most opt.jobs (which must be at least 1)
// long-lived workers, each running tasks in turn: a fork per worker instead
// of one per task, and a worker's heap, its pages already there, reused by
// the next task. Every task's end is reported as its own worker's would be
// by run_workers: pid the worker's, exit_code what task returned (70 when
// it threw), seconds from its start to its end. A task that ends its
// worker (a signal, a crash, an exit of its own) is reported with the
// worker's end, and the next task gets a fresh worker. A worker is not
// reused after a task that threw, or in which an allocation failed (the
// C++ allocator reported no memory: what the heap holds then is not
// trusted), nor after opt.tasks_per_worker tasks.
//
// Starting a worker that fails for want of processes or memory is retried
// as run_workers retries it (the workers at work count as running); when it
// still fails, that task and every task not yet started are reported as
// not started. SIGINT, SIGTERM or SIGHUP stops the pool as they stop
// run_workers; an idle worker ends without a report. Every worker has ended
// when the call returns.
bool run_worker_pool(std::size_t n, const WorkerOptions& opt,
                     const std::function<int(std::size_t)>& task,
                     const std::function<void(const WorkerExit&)>& on_exit);

// Number of online processors (at least 1).
std::size_t online_cpus();

// Keeps freed memory in the process' heap for reuse instead of handing it
// back to the system. An analysis allocates and frees columns of up to
// 172,800 rows many times over; a block handed back returns as fresh pages,
// each a page fault and a page cleared by the kernel. Call once at start.
void keep_freed_memory();

// Short texts that workers hand back to this process: n slots of `bytes`
// each, in memory shared with every worker forked while it exists. Worker i
// writes slot i; this process reads it once the worker has ended.
class SharedSlots {
 public:
  SharedSlots(std::size_t n, std::size_t bytes);  // throws std::bad_alloc
  ~SharedSlots();
  SharedSlots(const SharedSlots&) = delete;
  SharedSlots& operator=(const SharedSlots&) = delete;

  // Stores `text` in slot i, cut to the slot's size (at a character
  // boundary of UTF-8 text).
  void put(std::size_t i, std::string_view text) noexcept;
  std::string get(std::size_t i) const;

 private:
  char* base_ = nullptr;
  std::size_t n_, bytes_;
};

}  // namespace duv
