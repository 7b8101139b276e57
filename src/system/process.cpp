#include "system/process.hpp"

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

// The child's side of a fork: the stop signals and SIGCHLD back to their
// default actions, death with the parent, then the task, whose code it
// exits with (70 when it throws).
[[noreturn]] void run_child(pid_t parent, const sigset_t& old_mask,
                            const std::function<int(std::size_t)>& task, std::size_t i) {
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int s : kStopSignals) sigaction(s, &sa, nullptr);
  sigaction(SIGCHLD, &sa, nullptr);
  // The worker dies with its parent. A parent that died before this
  // took effect has already left it an orphan: it ends at once.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(70);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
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
