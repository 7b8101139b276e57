// The batch run: read the tables once, expand the ids, one worker process
// per analysis, wait, report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "run/series_files.hpp"

namespace duv {

// A run as the command line asked for it, already checked.
struct RunOptions {
  std::vector<std::int64_t> ids;   // root analysis ids, in command-line order
  std::filesystem::path inputs;    // folder of the five CSV tables
  std::filesystem::path outputs;   // folder for every output file
  std::size_t jobs = 0;            // workers at once; 0 = no limit
  SeriesOptions series;            // which time-series files, plain or compressed
  bool report = false;             // an HTML page per analysis and an index page
};

// Exit status: 0 when every analysis succeeded; 1 when any failed (also one
// whose worker could not be started); 2 for a run-level problem
// (unreadable inputs) before any worker started; 130 when interrupted
// (SIGINT, SIGTERM or SIGHUP).
int duv_runner_multi(const RunOptions& opt);

}  // namespace duv
