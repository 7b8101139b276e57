/*
 * Runs task(i) for each index in a forked child, keeping at most cap children alive at once, and
 * reaps them with waitpid so on_exit is called in the parent as each one ends. SignalGuard points
 * SIGINT and SIGTERM at a handler that only sets g_stop, and only for the length of the call. Once
 * g_stop is set, no further child is forked, every running child gets SIGTERM, and all of them are
 * waited for before the call returns false. Each child resets both signals to their default
 * action, then ends through _exit with the code its task returned.
 */
#include "support/process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace duv {
namespace {

// Written only by the signal handler and reset when a SignalGuard is built, so a stop from one
// call does not carry over into the next.
volatile sig_atomic_t g_stop = 0;
extern "C" void on_stop_signal(int) { g_stop = 1; }

// Scoped: the previous actions are put back on destruction, including when run_workers throws.
struct SignalGuard {
  struct sigaction old_int{}, old_term{};
  SignalGuard() {
    g_stop = 0;
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: waitpid returns EINTR
    sigaction(SIGINT, &sa, &old_int);
    sigaction(SIGTERM, &sa, &old_term);
  }
  ~SignalGuard() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
  }
};

}  // namespace

std::size_t online_cpus() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

bool run_workers(std::size_t n, std::size_t jobs, const std::function<int(std::size_t)>& task,
                 const std::function<void(const WorkerExit&)>& on_exit) {
  SignalGuard guard;
  std::map<pid_t, std::size_t> running;
  std::size_t next = 0;
  // With jobs 0 every task may run at once: n = 8 forks all eight before the first wait.
  const std::size_t cap = jobs == 0 ? n : jobs;

  // Pids that this call did not fork are ignored. A status that is neither a signal nor a normal
  // exit is reported with exit_code 0 and signal 0.
  auto reap = [&](pid_t pid, int status) {
    auto it = running.find(pid);
    if (it == running.end()) return;
    WorkerExit e{it->second, static_cast<long>(pid), 0, 0};
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    else if (WIFEXITED(status)) e.exit_code = WEXITSTATUS(status);
    running.erase(it);
    on_exit(e);
  };
  // Waits for any worker to end and reports it; false when none is left to
  // wait for. An interrupted wait returns true (the caller looks at g_stop).
  auto wait_one = [&]() {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, 0);
    // EINTR means a signal came in, so the loop goes back and checks g_stop. Any other failure,
    // such as no child left, ends the waiting.
    if (pid < 0) return errno == EINTR;
    reap(pid, status);
    return true;
  };

  while (!g_stop && (next < n || !running.empty())) {
    while (!g_stop && next < n && running.size() < cap) {
      // Flushes stdio buffers before fork, so that text still buffered is not written a second
      // time by the child.
      std::fflush(nullptr);
      pid_t pid = ::fork();
      if (pid < 0) {
        // With no child running there is nothing to wait for before a retry, so a failed fork is
        // an error.
        if (running.empty())
          throw std::runtime_error(std::string("cannot start a worker process: ") +
                                   std::strerror(errno));
        break;  // out of processes for now: wait for one to end, then retry
      }
      if (pid == 0) {
        // Default action in the child, so the parent's SIGTERM ends it instead of only setting the
        // child's copy of g_stop.
        struct sigaction sa{};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        // Exit code 70 is used when the task throws.
        int code = 70;
        try {
          code = task(next);
        } catch (...) {
          code = 70;
        }
        // _exit skips stdio flushing, so the child flushes its own output first.
        std::fflush(nullptr);
        ::_exit(code);
      }
      running.emplace(pid, next);
      ++next;
    }
    // Returns false only when waitpid fails with something other than EINTR.
    if (!running.empty() && !wait_one()) break;
  }

  if (g_stop) {
    // A second signal during these waits only interrupts waitpid, which then goes on waiting.
    for (const auto& [pid, idx] : running) ::kill(pid, SIGTERM);
    while (!running.empty() && wait_one()) {
    }
    return false;
  }
  return true;
}

}  // namespace duv
