// Worker fan-out: what each worker's end is reported as, and how an
// interrupt brings down workers that will not end on SIGTERM.
#include "system/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_util.hpp"

namespace duv {
namespace {

// No child of this process left, running or unreaped.
bool all_reaped() { return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST(RunWorkers, EachWorkersEndIsReportedOnce) {
  struct Case {
    std::function<int()> task;
    int exit_code;
    int signal;
  };
  const std::vector<Case> cases = {
      {[] { return 0; }, 0, 0},
      {[] { return 3; }, 3, 0},
      {[]() -> int { throw std::runtime_error("escaped"); }, 70, 0},
      {[]() -> int { std::abort(); }, 0, SIGABRT},
      {[]() -> int { ::raise(SIGKILL); return 0; }, 0, SIGKILL},
  };
  for (std::size_t jobs : {std::size_t{0}, std::size_t{2}}) {
    std::map<std::size_t, WorkerExit> seen;
    WorkerOptions opt;
    opt.jobs = jobs;
    const bool completed = run_workers(
        cases.size(), opt, [&](std::size_t i) { return cases[i].task(); },
        [&](const WorkerExit& e) { EXPECT_TRUE(seen.emplace(e.index, e).second) << e.index; });
    EXPECT_TRUE(completed);
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_TRUE(seen[i].started()) << i;
      EXPECT_GT(seen[i].pid, 0) << i;
      EXPECT_EQ(seen[i].signal, cases[i].signal) << i;
      if (cases[i].signal == 0) {
        EXPECT_EQ(seen[i].exit_code, cases[i].exit_code) << i;
      }
      EXPECT_EQ(seen[i].ok(), i == 0) << i;
    }
  }
}

// The pool: each task's end reported as a worker of its own would report
// it, a worker that dies taking only its task with it, and tasks after a
// fault still run, each in a worker that has not been through it.
TEST(RunWorkerPool, EachTasksEndIsReportedAsItsOwnWorkersWould) {
  struct Case {
    std::function<int()> task;
    int exit_code;
    int signal;
    bool fresh_after;  // the next task runs in another worker
  };
  const std::vector<Case> cases = {
      {[] { return 0; }, 0, 0, false},
      {[] { return 3; }, 3, 0, false},
      {[]() -> int { throw std::runtime_error("escaped"); }, 70, 0, true},
      {[] { return 0; }, 0, 0, false},
      {[]() -> int { std::abort(); }, 0, SIGABRT, true},
      {[]() -> int { ::raise(SIGKILL); return 0; }, 0, SIGKILL, true},
      // No memory, caught by the task (as an analysis catches it): the
      // task's code, and the worker is not trusted again.
      {[]() -> int {
         try {
           std::vector<char> huge(std::size_t{1} << 62);
           return 0;
         } catch (const std::bad_alloc&) {
           return 1;
         }
       },
       1, 0, true},
      {[] { return 0; }, 0, 0, false},
      {[]() -> int { std::exit(5); }, 5, 0, true},
      {[] { return 0; }, 0, 0, false},
  };
  WorkerOptions opt;
  opt.jobs = 1;  // one at a time: the order of tasks is the order of workers
  std::vector<WorkerExit> seen;
  const bool completed = run_worker_pool(
      cases.size(), opt, [&](std::size_t i) { return cases[i].task(); },
      [&](const WorkerExit& e) { seen.push_back(e); });
  EXPECT_TRUE(completed);
  ASSERT_EQ(seen.size(), cases.size());
  std::set<long> pids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(seen[i].index, i);
    EXPECT_TRUE(seen[i].started()) << i;
    EXPECT_GT(seen[i].pid, 0) << i;
    EXPECT_EQ(seen[i].signal, cases[i].signal) << i;
    if (cases[i].signal == 0) {
      EXPECT_EQ(seen[i].exit_code, cases[i].exit_code) << i;
    }
    EXPECT_EQ(seen[i].ok(), cases[i].exit_code == 0 && cases[i].signal == 0) << i;
    if (i + 1 < cases.size()) {
      EXPECT_EQ(seen[i + 1].pid != seen[i].pid, cases[i].fresh_after) << i;
    }
    pids.insert(seen[i].pid);
  }
  EXPECT_EQ(pids.size(), 6u);  // the first worker, and one after each of five faults
  EXPECT_TRUE(all_reaped());
}

// With two workers, many tasks share them; a worker is replaced after
// tasks_per_worker tasks; texts come back through shared slots.
TEST(RunWorkerPool, FewWorkersRunManyTasks) {
  constexpr std::size_t kTasks = 40;
  SharedSlots slots(kTasks, 16);
  WorkerOptions opt;
  opt.jobs = 2;
  opt.tasks_per_worker = 8;
  std::map<std::size_t, WorkerExit> seen;
  std::map<long, int> per_worker;
  EXPECT_TRUE(run_worker_pool(
      kTasks, opt,
      [&](std::size_t i) {
        slots.put(i, "task " + std::to_string(i));
        return static_cast<int>(i % 2);
      },
      [&](const WorkerExit& e) {
        EXPECT_TRUE(seen.emplace(e.index, e).second) << e.index;
        ++per_worker[e.pid];
      }));
  ASSERT_EQ(seen.size(), kTasks);
  for (std::size_t i = 0; i < kTasks; ++i) {
    EXPECT_EQ(seen[i].exit_code, static_cast<int>(i % 2));
    EXPECT_EQ(slots.get(i), "task " + std::to_string(i));
  }
  EXPECT_GE(per_worker.size(), kTasks / 8);
  for (const auto& [pid, n] : per_worker) EXPECT_LE(n, 8) << pid;
  EXPECT_TRUE(all_reaped());
}

// An interrupt: the tasks at work end with their workers' signal, idle
// workers end unreported, no further task starts.
TEST(RunWorkerPool, InterruptEndsTheWorkersAtWork) {
  WorkerOptions opt;
  opt.jobs = 2;
  opt.grace = std::chrono::milliseconds(100);
  std::map<std::size_t, WorkerExit> seen;
  const bool completed = run_worker_pool(
      5, opt,
      [&](std::size_t i) -> int {
        if (i == 0) {
          for (;;) ::pause();  // ends by SIGTERM
        }
        if (i == 1) return 0;
        ::kill(::getppid(), SIGINT);
        for (;;) ::pause();
      },
      [&](const WorkerExit& e) { seen.emplace(e.index, e); });
  EXPECT_FALSE(completed);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].signal, SIGTERM);
  EXPECT_TRUE(seen[1].ok());
  EXPECT_EQ(seen[2].signal, SIGTERM);
  EXPECT_TRUE(all_reaped());
}

// Worker 0 ignores SIGTERM; worker 1 is stopped; worker 2 interrupts the
// parent once both are so. The stopped one is woken and ends on SIGTERM,
// the deaf one gets SIGKILL after the grace period.
// Workers hand texts back through shared slots (cut to the slot at a
// character boundary); each end comes with the worker's time; the tick
// comes while workers run.
TEST(RunWorkers, SlotsTimesAndTicks) {
  SharedSlots slots(3, 8);
  const std::string texts[] = {"short", "\u00e9\u00e9\u00e9\u00e9x", "0123456789"};
  WorkerOptions opt;
  opt.jobs = 3;
  opt.tick_every = std::chrono::milliseconds(20);
  int ticks = 0;
  opt.tick = [&] { ++ticks; };
  std::map<std::size_t, double> seconds;
  run_workers(
      3, opt,
      [&](std::size_t i) {
        slots.put(i, texts[i]);
        if (i == 0) ::usleep(200 * 1000);
        return 0;
      },
      [&](const WorkerExit& e) { seconds[e.index] = e.seconds; });
  EXPECT_EQ(slots.get(0), "short");
  EXPECT_EQ(slots.get(1), "\u00e9\u00e9\u00e9");  // 6 bytes: a fourth would not fit in 7
  EXPECT_EQ(slots.get(2), "0123456");
  EXPECT_GE(seconds.at(0), 0.2);
  EXPECT_LT(seconds.at(1), seconds.at(0));
  EXPECT_GE(ticks, 2);
  EXPECT_LE(ticks, seconds.at(0) / 0.02 + 2);  // every 20 ms while workers run, not more often
}

TEST(RunWorkers, InterruptEndsStoppedAndDeafWorkers) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  WorkerOptions opt;
  opt.grace = std::chrono::milliseconds(100);
  std::map<std::size_t, WorkerExit> seen;
  const auto start = std::chrono::steady_clock::now();
  const bool completed = run_workers(
      3, opt,
      [&](std::size_t i) -> int {
        if (i == 0) {
          ::signal(SIGTERM, SIG_IGN);
          const long me = ::getpid();
          if (::write(ready[1], &me, sizeof me) != sizeof me) return 1;
          for (;;) ::pause();
        }
        if (i == 1) {
          const long me = ::getpid();
          if (::write(ready[1], &me, sizeof me) != sizeof me) return 1;
          for (;;) ::raise(SIGSTOP);  // stays stopped until killed
        }
        ::signal(SIGTERM, SIG_IGN);  // this one ends by itself, right after the interrupt
        long pids[2];
        for (long& p : pids)
          if (::read(ready[0], &p, sizeof p) != sizeof p) return 1;
        // Both have set themselves up; one of them stops itself.
        if (!test::poll_until([&] { return test::process_stopped(pids[0]) ||
                                           test::process_stopped(pids[1]); }))
          return 1;
        ::kill(::getppid(), SIGINT);
        return 0;
      },
      [&](const WorkerExit& e) { seen.emplace(e.index, e); });
  const auto took = std::chrono::steady_clock::now() - start;
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_FALSE(completed);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].signal, SIGKILL);
  EXPECT_EQ(seen[1].signal, SIGTERM);
  EXPECT_EQ(seen[2].exit_code, 0);
  EXPECT_GE(took, opt.grace);
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace duv
