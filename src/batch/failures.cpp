/*
 * Turns how a worker process ended, or an exception, into the message text. The parts of the
 * sentence that vary come from WorkerWords.
 */
#include "batch/failures.hpp"

#include <string.h>

#include <cstring>
#include <new>

#include "core/error.hpp"

namespace duv {

std::string worker_end_text(const WorkerExit& e, const WorkerWords& words) {
  // A worker that never started is described by strerror of its start error. The "not run: "
  // prefix is optional.
  if (!e.started())
    return std::string(words.not_run ? "not run: " : "") +
           "cannot start a worker process: " + std::strerror(e.start_error);
  const std::string worker(words.worker);
  // A signal takes precedence over the exit code.
  if (e.signal != 0)
    return worker + " ended by signal " + std::to_string(e.signal) + " (" +
           ::strsignal(e.signal) + ")" + (words.incomplete ? "; its results are incomplete" : "");
  return worker + " ended with status " + std::to_string(e.exit_code);
}

std::string failure_text(const std::exception& e) {
  // Checked in order: duv::Error, then bad_alloc, then anything else.
  if (dynamic_cast<const Error*>(&e)) return e.what();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "out of memory";
  return std::string("internal error: ") + e.what();
}

}  // namespace duv
