// How things fail, in the words the console, the manifest and the report
// give them: how a worker process ended, and what an exception says.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "system/process.hpp"

namespace duv {

// Room for a failure message that a worker hands back (system/process.hpp:
// SharedSlots).
inline constexpr std::size_t kFailureMessageBytes = 2048;

// How a message words a worker's end.
struct WorkerWords {
  std::string_view worker = "worker";  // the worker, as the sentence names it
  bool not_run = true;                 // one that never started: "not run: " before
  bool incomplete = true;              // one ended by a signal: "; its results are incomplete" after
};

// How a worker that did not end well ended: "not run: cannot start a
// worker process: <reason>", "worker ended by signal 9 (Killed); its
// results are incomplete" or "worker ended with status 1", in `words`.
std::string worker_end_text(const WorkerExit& e, const WorkerWords& words = {});

// What a failure says of an exception: a duv::Error its own text,
// std::bad_alloc "out of memory", any other "internal error: <what>".
std::string failure_text(const std::exception& e);

}  // namespace duv
