// Worker fan-out: what each worker's end is reported as, and how an
// interrupt brings down workers that will not end on SIGTERM.
#include "system/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "test_util.hpp"

namespace duv {
namespace {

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
