// The batch run: read the tables once, expand the ids, one worker process
// per analysis, wait, report.
#pragma once

#include "batch/run_options.hpp"

namespace duv {

// Exit status: 0 when every analysis succeeded (or was skipped); 1 when any
// failed (also one whose worker could not be started) or the manifest
// could not be written; 2 for a run-level problem (unreadable inputs)
// before any worker started; 130 when interrupted (SIGINT, SIGTERM or
// SIGHUP).
int duv_runner_multi(const RunOptions& opt);

}  // namespace duv
