// How a worker's end and an exception are worded, where each message
// words them.
#include "batch/failures.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "core/error.hpp"

namespace duv {
namespace {

// A WorkerExit is shown three ways: one that never started (EAGAIN in its last field), one killed
// by SIGKILL, and one that exited with status 3. Each is worded under four WorkerWords.
TEST(Failures, HowAWorkerEndedInEachPlacesWords) {
  const WorkerExit never{0, 0, 0, 0, EAGAIN};
  const WorkerExit killed{0, 12, 0, SIGKILL};
  const WorkerExit status{0, 12, 3, 0};
  // Default words: "worker" as the subject, a "not run: " prefix when the worker could not start,
  // and "; its results are incomplete" after a signal.
  const WorkerWords analysis;  // the console, the manifest and the report's index
  const WorkerWords block{.worker = "the worker of iterations 16 to 30"};
  // With not_run and incomplete false, the start failure loses its "not run: " prefix and a signal
  // loses its note about incomplete results.
  const WorkerWords merge{.worker = "the worker", .not_run = false, .incomplete = false};
  const WorkerWords page{.worker = "the analysis"};
  // The cases hold references to the locals above, which outlive the loop.
  const struct {
    const WorkerExit& e;
    const WorkerWords& words;
    const char* text;
  } cases[] = {
      {never, analysis, "not run: cannot start a worker process: Resource temporarily unavailable"},
      {killed, analysis, "worker ended by signal 9 (Killed); its results are incomplete"},
      {status, analysis, "worker ended with status 3"},
      {never, block, "not run: cannot start a worker process: Resource temporarily unavailable"},
      {killed, block,
       "the worker of iterations 16 to 30 ended by signal 9 (Killed); its results are incomplete"},
      {status, block, "the worker of iterations 16 to 30 ended with status 3"},
      {never, merge, "cannot start a worker process: Resource temporarily unavailable"},
      {killed, merge, "the worker ended by signal 9 (Killed)"},
      {status, merge, "the worker ended with status 3"},
      {status, page, "the analysis ended with status 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(worker_end_text(c.e, c.words), c.text);
}

// An Error's message passes unchanged, std::bad_alloc becomes "out of memory", and another
// standard exception is prefixed "internal error: ".
TEST(Failures, WhatAnExceptionSays) {
  EXPECT_EQ(failure_text(Error("tbl_X line 2: bad")), "tbl_X line 2: bad");
  EXPECT_EQ(failure_text(std::bad_alloc()), "out of memory");
  EXPECT_EQ(failure_text(std::out_of_range("vector")), "internal error: vector");
}

}  // namespace
}  // namespace duv
