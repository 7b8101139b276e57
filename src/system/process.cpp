#include "system/process.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <vector>

namespace duv {
namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Stop signals received during run_workers.
volatile sig_atomic_t g_stop = 0;
extern "C" void on_stop_signal(int) { g_stop = g_stop + 1; }
// SIGCHLD is caught, with a handler that does nothing, so that it cuts a
// wait short; were it ignored, the kernel would reap ended workers itself
// and they would never be reported.
extern "C" void on_child_signal(int) {}

// For the time of run_workers: the stop signals and SIGCHLD are caught.
struct SignalGuard {
  struct sigaction old_stop[std::size(kStopSignals)]{}, old_chld{};
  SignalGuard() {
    g_stop = 0;
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop_signal;
    for (std::size_t k = 0; k < std::size(kStopSignals); ++k)
      sigaction(kStopSignals[k], &sa, &old_stop[k]);
    sa.sa_handler = on_child_signal;
    sa.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGCHLD, &sa, &old_chld);
  }
  ~SignalGuard() {
    for (std::size_t k = 0; k < std::size(kStopSignals); ++k)
      sigaction(kStopSignals[k], &old_stop[k], nullptr);
    sigaction(SIGCHLD, &old_chld, nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

sigset_t signal_set(bool with_child) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  if (with_child) sigaddset(&set, SIGCHLD);
  return set;
}

constexpr int kStopped = -1;  // a start abandoned because a stop signal came

// The child's side of a fork, before its work: the stop signals and
// SIGCHLD back to their default actions, death with the parent (a parent
// that died before this took effect has already left it an orphan: it
// ends at once), the signal mask of before the fork.
void become_worker(pid_t parent, const sigset_t& old_mask) {
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
  sigaction(SIGCHLD, &sa, nullptr);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(70);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

// The child's side of a fork for one task, whose code it exits with (70
// when it throws).
[[noreturn]] void run_child(pid_t parent, const sigset_t& old_mask,
                            const std::function<int(std::size_t)>& task, std::size_t i) {
  become_worker(parent, old_mask);
  int code = 70;
  try {
    code = task(i);
  } catch (...) {
    code = 70;
  }
  std::fflush(nullptr);
  ::_exit(code);
}

// The workers of one run_workers call: which run, since when, and the
// waits for them to end.
class Workers {
 public:
  Workers(const WorkerOptions& opt, const std::function<int(std::size_t)>& task,
          const std::function<void(const WorkerExit&)>& on_exit)
      : opt_(opt), task_(task), on_exit_(on_exit) {}

  std::size_t running() const { return running_.size(); }

  // Waits until a worker ends (true), or until g_stop reaches stop_at or
  // `timeout` has passed (false); without a timeout, only while workers run.
  // The signals stay blocked except during the sleep itself (ppoll), so
  // that none slips in between the last check and the sleep.
  bool wait_one(sig_atomic_t stop_at, std::optional<milliseconds> timeout = std::nullopt) {
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &wait_set_, &old_mask);
    const auto deadline = Clock::now() + timeout.value_or(milliseconds(0));
    bool ended = false;
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        reap(pid, status);
        ended = true;
        break;
      }
      if (pid < 0 && errno == ECHILD) {
        running_.clear();  // none left (cannot be while ours run)
        if (!timeout) break;
      }
      if (g_stop >= stop_at) break;
      struct timespec ts{};
      if (timeout) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        ts.tv_sec = static_cast<time_t>(left / 1000000000);
        ts.tv_nsec = static_cast<long>(left % 1000000000);
      }
      ::ppoll(nullptr, 0, timeout ? &ts : nullptr, &old_mask);
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return ended;
  }

  // Starts task i. A start that fails for want of processes or memory is
  // retried after a growing pause, or as soon as one of our workers ends;
  // while none runs, for opt.start_retry at most. Returns 0, the errno of a
  // start given up, or kStopped.
  int start(std::size_t i) {
    milliseconds pause(10), idle(0);
    for (;;) {
      const int err = fork_worker(i);
      if (err == 0) return 0;
      if (err != EAGAIN && err != ENOMEM) return err;
      if (running_.empty()) {
        if (idle >= opt_.start_retry) return err;
        idle += pause;
      }
      wait_one(1, pause);
      if (g_stop) return kStopped;
      pause = std::min(pause * 2, milliseconds(500));
    }
  }

  // Waits for a worker to end, a stop signal, or the next tick.
  void wait_until_tick() {
    if (!opt_.tick) {
      wait_one(1);
      return;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(next_tick_ - Clock::now());
    if (left > milliseconds(0)) wait_one(1, left + milliseconds(1));
    if (Clock::now() >= next_tick_) {
      next_tick_ = Clock::now() + opt_.tick_every;
      opt_.tick();
    }
  }

  // After a stop signal: ask, wake the stopped ones so that they can
  // comply, then insist: after the grace period, or at once on a further
  // signal. Returns once every worker has been reaped.
  void stop() {
    for (const auto& [pid, worker] : running_) ::kill(pid, SIGTERM);
    for (const auto& [pid, worker] : running_) ::kill(pid, SIGCONT);
    const sig_atomic_t seen = g_stop;
    const auto deadline = Clock::now() + opt_.grace;
    while (!running_.empty() && g_stop == seen && Clock::now() < deadline)
      wait_one(seen + 1, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()) +
                             milliseconds(1));
    for (const auto& [pid, worker] : running_) ::kill(pid, SIGKILL);
    while (!running_.empty()) wait_one(std::numeric_limits<sig_atomic_t>::max());
  }

 private:
  struct Running {
    std::size_t index;
    Clock::time_point started;
  };

  void reap(pid_t pid, int status) {
    auto it = running_.find(pid);
    if (it == running_.end()) return;
    WorkerExit e{it->second.index, static_cast<long>(pid), 0, 0};
    e.seconds = std::chrono::duration<double>(Clock::now() - it->second.started).count();
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    else if (WIFEXITED(status)) e.exit_code = WEXITSTATUS(status);
    running_.erase(it);
    on_exit_(e);
  }

  // One fork. The stop signals are held back across it, so that the child
  // has their default action back before it can receive one, and the parent
  // has recorded the child before it handles one. Returns 0 or the errno.
  int fork_worker(std::size_t i) {
    std::fflush(nullptr);
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &stop_set_, &old_mask);
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) run_child(parent_, old_mask, task_, i);
    const int err = pid < 0 ? errno : 0;
    if (pid > 0) running_.emplace(pid, Running{i, started});
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return err;
  }

  const WorkerOptions& opt_;
  const std::function<int(std::size_t)>& task_;
  const std::function<void(const WorkerExit&)>& on_exit_;
  const sigset_t stop_set_ = signal_set(false), wait_set_ = signal_set(true);
  const pid_t parent_ = ::getpid();
  std::map<pid_t, Running> running_;
  Clock::time_point next_tick_ = Clock::now() + opt_.tick_every;
};

// --- The pool of run_worker_pool ---

// What the run tells a pooled worker: the next task. What the worker tells
// the run: a task's end, and whether the worker ends after it. Each is
// written whole in one write (far below PIPE_BUF, so never split).
struct TaskMessage {
  std::uint64_t index;
};
struct EndMessage {
  std::uint64_t index;
  std::int32_t code;
  std::int32_t last;  // nonzero: the worker ends after this message
};

// Set in a pooled worker when the C++ allocator found no memory during the
// task: the worker is then not trusted with another.
bool g_allocation_failed = false;

void on_no_memory() {
  g_allocation_failed = true;
  throw std::bad_alloc();
}

bool write_whole(int fd, const void* data, std::size_t size) {
  for (;;) {
    const ssize_t w = ::write(fd, data, size);
    if (w == static_cast<ssize_t>(size)) return true;
    if (w < 0 && errno == EINTR) continue;
    return false;
  }
}

// False at the end of the stream (or on an error).
bool read_whole(int fd, void* data, std::size_t size) {
  for (;;) {
    const ssize_t r = ::read(fd, data, size);
    if (r == static_cast<ssize_t>(size)) return true;
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
}

// A pooled worker: its first task, then each that the run sends, until the
// run closes its end of the stream or a task leaves the worker untrusted.
[[noreturn]] void run_pooled_child(pid_t parent, const sigset_t& old_mask,
                                   const struct sigaction& old_pipe,
                                   const std::function<int(std::size_t)>& task, std::size_t first,
                                   int tasks_fd, int ends_fd, std::size_t tasks_per_worker) {
  become_worker(parent, old_mask);
  sigaction(SIGPIPE, &old_pipe, nullptr);
  std::set_new_handler(on_no_memory);
  std::size_t i = first, done = 0;
  for (;;) {
    g_allocation_failed = false;
    int code = 70;
    bool last = false;
    try {
      code = task(i);
    } catch (...) {
      code = 70;
      last = true;
    }
    last = last || g_allocation_failed || ++done >= tasks_per_worker;
    std::fflush(nullptr);
    const EndMessage end{i, code, last ? 1 : 0};
    if (!write_whole(ends_fd, &end, sizeof end) || last) ::_exit(0);
    TaskMessage next{};
    if (!read_whole(tasks_fd, &next, sizeof next)) ::_exit(0);
    i = static_cast<std::size_t>(next.index);
  }
}

// The workers of one run_worker_pool call.
class Pool {
 public:
  Pool(const WorkerOptions& opt, const std::function<int(std::size_t)>& task,
       const std::function<void(const WorkerExit&)>& on_exit, const struct sigaction& old_pipe)
      : opt_(opt), task_(task), on_exit_(on_exit), old_pipe_(old_pipe) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    for (Worker& w : workers_) close_fds(w);
  }

  // Workers at work on a task.
  std::size_t busy() const {
    std::size_t k = 0;
    for (const Worker& w : workers_) k += w.busy ? 1 : 0;
    return k;
  }
  bool any() const { return !workers_.empty(); }

  // Waits until a task ends or a worker is reaped (true), or until g_stop
  // reaches stop_at or `timeout` has passed (false); without a timeout,
  // only while workers are there. The signals stay blocked except during
  // the sleep itself (ppoll).
  bool wait_one(sig_atomic_t stop_at, std::optional<milliseconds> timeout = std::nullopt) {
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &wait_set_, &old_mask);
    const auto deadline = Clock::now() + timeout.value_or(milliseconds(0));
    bool ended = false;
    std::vector<struct pollfd> fds;
    for (;;) {
      if (reap_one() || read_ends()) {
        ended = true;
        break;
      }
      if (workers_.empty() && !timeout) break;
      if (g_stop >= stop_at) break;
      struct timespec ts{};
      if (timeout) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        ts.tv_sec = static_cast<time_t>(left / 1000000000);
        ts.tv_nsec = static_cast<long>(left % 1000000000);
      }
      fds.clear();
      for (const Worker& w : workers_)
        if (w.ends_fd >= 0) fds.push_back({w.ends_fd, POLLIN, 0});
      ::ppoll(fds.data(), fds.size(), timeout ? &ts : nullptr, &old_mask);
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return ended;
  }

  // Starts task i: in an idle worker, or else in a new one. A new worker
  // that cannot be started for want of processes or memory is retried as
  // run_workers retries (Workers::start). Returns 0, the errno of a start
  // given up, or kStopped.
  int start(std::size_t i) {
    while (Worker* w = idle()) {
      const TaskMessage m{i};
      if (write_whole(w->tasks_fd, &m, sizeof m)) {
        w->busy = true;
        w->index = i;
        w->started = Clock::now();
        return 0;
      }
      // Gone meanwhile: it is reaped as it ends, without a task.
      retire(*w);
    }
    milliseconds pause(10), idle_time(0);
    for (;;) {
      const int err = fork_worker(i);
      if (err == 0) return 0;
      if (err != EAGAIN && err != ENOMEM) return err;
      if (busy() == 0) {
        if (idle_time >= opt_.start_retry) return err;
        idle_time += pause;
      }
      wait_one(1, pause);
      if (g_stop) return kStopped;
      pause = std::min(pause * 2, milliseconds(500));
    }
  }

  // Waits for a task to end, a stop signal, or the next tick.
  void wait_until_tick() {
    if (!opt_.tick) {
      wait_one(1);
      return;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(next_tick_ - Clock::now());
    if (left > milliseconds(0)) wait_one(1, left + milliseconds(1));
    if (Clock::now() >= next_tick_) {
      next_tick_ = Clock::now() + opt_.tick_every;
      opt_.tick();
    }
  }

  // No more tasks: the idle workers read the end of their stream and end.
  // Returns once every worker has been reaped, or at a stop signal.
  void finish() {
    for (Worker& w : workers_)
      if (!w.busy) retire(w);
    while (any() && !g_stop) wait_one(1);
  }

  // After a stop signal, as Workers::stop: ask every worker, wake the
  // stopped ones, then insist.
  void stop() {
    for (const Worker& w : workers_) ::kill(w.pid, SIGTERM);
    for (const Worker& w : workers_) ::kill(w.pid, SIGCONT);
    const sig_atomic_t seen = g_stop;
    const auto deadline = Clock::now() + opt_.grace;
    while (any() && g_stop == seen && Clock::now() < deadline)
      wait_one(seen + 1, std::chrono::duration_cast<milliseconds>(deadline - Clock::now()) +
                             milliseconds(1));
    for (const Worker& w : workers_) ::kill(w.pid, SIGKILL);
    while (any()) wait_one(std::numeric_limits<sig_atomic_t>::max());
  }

 private:
  struct Worker {
    pid_t pid = 0;
    int tasks_fd = -1, ends_fd = -1;  // this process' ends of the two streams; -1 once closed
    bool busy = false;      // at work on task `index` since `started`
    std::size_t index = 0;
    Clock::time_point started;
    bool last = false;  // gets no further task
  };

  Worker* idle() {
    for (Worker& w : workers_)
      if (!w.busy && !w.last) return &w;
    return nullptr;
  }

  // No further task for w: it reads the end of its stream and ends.
  static void retire(Worker& w) {
    w.last = true;
    if (w.tasks_fd >= 0) ::close(w.tasks_fd);
    w.tasks_fd = -1;
  }

  static void close_fds(Worker& w) {
    for (int* fd : {&w.tasks_fd, &w.ends_fd})
      if (*fd >= 0) ::close(*fd);
    w.tasks_fd = w.ends_fd = -1;
  }

  void task_ended(Worker& w, WorkerExit e) {
    w.busy = false;
    e.index = w.index;
    e.pid = static_cast<long>(w.pid);
    e.seconds = std::chrono::duration<double>(Clock::now() - w.started).count();
    on_exit_(e);
  }

  // Reads what w has written, if anything: false once nothing more can come.
  bool read_end(Worker& w) {
    if (w.ends_fd < 0) return false;
    EndMessage m{};
    const ssize_t r = ::read(w.ends_fd, &m, sizeof m);
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (r != static_cast<ssize_t>(sizeof m)) {
      // Its end of the stream closed: it is ending, and is reaped then.
      ::close(w.ends_fd);
      w.ends_fd = -1;
      return false;
    }
    if (m.last) retire(w);
    if (!w.busy || m.index != w.index) return false;  // not what it was given: ignored
    task_ended(w, WorkerExit{0, 0, m.code, 0});
    return true;
  }

  // The tasks that ended since the last look; true when there were any.
  bool read_ends() {
    std::vector<struct pollfd> fds;
    std::vector<std::size_t> of;
    for (std::size_t k = 0; k < workers_.size(); ++k)
      if (workers_[k].ends_fd >= 0) {
        fds.push_back({workers_[k].ends_fd, POLLIN, 0});
        of.push_back(k);
      }
    if (fds.empty() || ::poll(fds.data(), fds.size(), 0) <= 0) return false;
    bool any_ended = false;
    for (std::size_t j = 0; j < fds.size(); ++j)
      if (fds[j].revents) any_ended = read_end(workers_[of[j]]) || any_ended;
    return any_ended;
  }

  // A worker that has ended: what it said before, then its task's end
  // when it ended during one. True when one was reaped.
  bool reap_one() {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return false;
    const auto it = std::find_if(workers_.begin(), workers_.end(),
                                 [&](const Worker& w) { return w.pid == pid; });
    if (it == workers_.end()) return true;
    Worker& w = *it;
    read_end(w);
    if (w.busy) {
      WorkerExit e{0, 0, 0, 0};
      if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
      else if (WIFEXITED(status)) e.exit_code = WEXITSTATUS(status);
      task_ended(w, e);
    }
    close_fds(w);
    workers_.erase(it);
    return true;
  }

  // A new worker whose first task is i, with the stop signals held back
  // across the fork as in Workers::fork_worker. Returns 0 or the errno.
  int fork_worker(std::size_t i) {
    int tasks[2], ends[2];
    if (::pipe2(tasks, O_CLOEXEC) != 0) return errno;
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      const int err = errno;
      ::close(tasks[0]);
      ::close(tasks[1]);
      return err;
    }
    // This process never waits on a worker's stream: a worker that is not
    // reading yet must not hold it up, nor one that has died.
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::fflush(nullptr);
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &stop_set_, &old_mask);
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only its own streams: another worker's, held open here, would keep
      // that one from seeing the end of its stream.
      for (Worker& w : workers_) close_fds(w);
      ::close(tasks[1]);
      ::close(ends[0]);
      run_pooled_child(parent_, old_mask, old_pipe_, task_, i, tasks[0], ends[1],
                       std::max<std::size_t>(opt_.tasks_per_worker, 1));
    }
    const int err = pid < 0 ? errno : 0;
    ::close(tasks[0]);
    ::close(ends[1]);
    if (pid > 0) {
      Worker w;
      w.pid = pid;
      w.tasks_fd = tasks[1];
      w.ends_fd = ends[0];
      w.busy = true;
      w.index = i;
      w.started = started;
      workers_.push_back(w);
    } else {
      ::close(tasks[1]);
      ::close(ends[0]);
    }
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    return err;
  }

  const WorkerOptions& opt_;
  const std::function<int(std::size_t)>& task_;
  const std::function<void(const WorkerExit&)>& on_exit_;
  const struct sigaction& old_pipe_;
  const sigset_t stop_set_ = signal_set(false), wait_set_ = signal_set(true);
  const pid_t parent_ = ::getpid();
  std::vector<Worker> workers_;
  Clock::time_point next_tick_ = Clock::now() + opt_.tick_every;
};

}  // namespace

std::size_t online_cpus() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

bool run_workers(std::size_t n, const WorkerOptions& opt,
                 const std::function<int(std::size_t)>& task,
                 const std::function<void(const WorkerExit&)>& on_exit) {
  SignalGuard guard;
  Workers workers(opt, task, on_exit);
  const std::size_t cap = opt.jobs == 0 ? n : opt.jobs;

  std::size_t next = 0;
  int start_error = 0;
  while (!g_stop && !start_error && (next < n || workers.running() != 0)) {
    while (!g_stop && next < n && workers.running() < cap) {
      const int err = workers.start(next);
      if (err == kStopped) break;
      if (err != 0) {
        start_error = err;
        break;
      }
      ++next;
    }
    if (!start_error && workers.running() != 0) workers.wait_until_tick();
  }
  if (start_error) {
    for (; next < n; ++next) on_exit(WorkerExit{next, 0, 0, 0, start_error});
    while (!g_stop && workers.running() != 0) workers.wait_until_tick();
  }

  if (g_stop) {
    workers.stop();
    return false;
  }
  return true;
}

bool run_worker_pool(std::size_t n, const WorkerOptions& opt,
                     const std::function<int(std::size_t)>& task,
                     const std::function<void(const WorkerExit&)>& on_exit) {
  SignalGuard guard;
  // A write to a worker that has just died fails here (EPIPE) instead of
  // ending this process; the workers get back what was set before.
  struct sigaction ignore{}, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &old_pipe);
  bool completed = true;
  {
    Pool pool(opt, task, on_exit, old_pipe);
    const std::size_t cap = std::max<std::size_t>(opt.jobs, 1);
    std::size_t next = 0;
    int start_error = 0;
    while (!g_stop && !start_error && (next < n || pool.busy() != 0)) {
      while (!g_stop && next < n && pool.busy() < cap) {
        const int err = pool.start(next);
        if (err == kStopped) break;
        if (err != 0) {
          start_error = err;
          break;
        }
        ++next;
      }
      if (!start_error && pool.busy() != 0) pool.wait_until_tick();
    }
    if (start_error) {
      for (; next < n; ++next) on_exit(WorkerExit{next, 0, 0, 0, start_error});
      while (!g_stop && pool.busy() != 0) pool.wait_until_tick();
    }
    if (!g_stop) pool.finish();
    if (g_stop) {
      pool.stop();
      completed = false;
    }
  }
  sigaction(SIGPIPE, &old_pipe, nullptr);
  return completed;
}

SharedSlots::SharedSlots(std::size_t n, std::size_t bytes) : n_(n), bytes_(bytes) {
  if (n_ == 0 || bytes_ < 2) return;
  void* p = ::mmap(nullptr, n_ * bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<char*>(p);  // zero-filled: every slot starts empty
}

SharedSlots::~SharedSlots() {
  if (base_) ::munmap(base_, n_ * bytes_);
}

void SharedSlots::put(std::size_t i, std::string_view text) noexcept {
  if (!base_ || i >= n_) return;
  std::size_t len = std::min(text.size(), bytes_ - 1);
  // Not in the middle of a UTF-8 sequence.
  if (len < text.size())
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
  char* slot = base_ + i * bytes_;
  std::memcpy(slot, text.data(), len);
  slot[len] = '\0';
}

std::string SharedSlots::get(std::size_t i) const {
  if (!base_ || i >= n_) return {};
  const char* slot = base_ + i * bytes_;
  return std::string(slot, ::strnlen(slot, bytes_));
}

void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest glibc takes
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // Grow the heap by 128 MB at once (address space only: pages arrive when
  // touched) and ask for transparent huge pages there, as glibc's
  // glibc.malloc.hugetlb=1 would: a column of 172,800 rows then fills a few
  // 2 MB pages instead of 340 small ones, each a fault. Workers inherit it.
  constexpr std::size_t kGrow = std::size_t{128} << 20, kHuge = std::size_t{2} << 20;
  mallopt(M_TOP_PAD, static_cast<int>(kGrow));
  void* block = std::malloc(std::size_t{1} << 20);
  if (!block) {
    // Under a data limit below the pad: every later growth would ask for
    // 128 MB more and fail too.
    mallopt(M_TOP_PAD, 128 << 10);
    return;
  }
  const auto first = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHuge - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  std::free(block);
  mallopt(M_TOP_PAD, 128 << 10);  // glibc's default again
}

}  // namespace duv
