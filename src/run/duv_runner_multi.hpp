// The batch run: read the tables once, expand the ids, one worker process
// per analysis, wait, report.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace duv {

struct RunOptions {
  std::optional<std::string> id_list;  // the command-line argument
  std::vector<std::string> extra_args;  // ignored, with a note
  std::filesystem::path inputs;         // folder of the five CSV tables
  std::filesystem::path outputs;        // folder for every output file
  std::size_t jobs = 0;                 // workers at once; 0 = no limit
};

// Exit status: 0 when every analysis succeeded, 1 when any failed, 2 for a
// run-level problem (bad argument, unreadable inputs) before any worker
// started, 130 when interrupted.
int duv_runner_multi(const RunOptions& opt);

}  // namespace duv
