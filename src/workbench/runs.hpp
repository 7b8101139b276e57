// Runs started from the workbench: the program itself (the command line's
// batch path, so the outputs are a command-line run's to the byte) started
// as a child process into the outputs folder, one at a time, its progress
// and messages read from its stderr as they come.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace duv {

// What a page asks for, checked and turned into the program's options (no
// shell is involved, but a text that could read as an option is refused
// all the same). Throws RunRefused for a body that is not one.
struct RunRefused {
  std::string message;
};
std::vector<std::string> run_options_of(const nlohmann::json& body);

// The state of the current or last run.
struct RunState {
  enum class Phase { Idle, Running, Done, Failed };
  Phase phase = Phase::Idle;
  std::vector<std::string> options;  // as given to the program (after --inputs, --outputs)
  std::string progress;              // the last "progress:" line, without the prefix
  std::vector<std::string> messages; // every other line it wrote, in order
  int exit_code = -1;                // once ended (-1: by a signal)
  double seconds = 0;                // running so far, or in all
  std::vector<std::string> outputs;  // files of the outputs folder the run wrote
  bool stopped = false;              // stopped from the page
};
std::string_view phase_name(RunState::Phase p);

class RunManager {
 public:
  // `program`: the engine's executable (the server's own, /proc/self/exe).
  RunManager(std::filesystem::path program, std::filesystem::path inputs,
             std::filesystem::path outputs);
  // A run still going is asked to stop (SIGTERM) and waited for.
  ~RunManager();
  RunManager(const RunManager&) = delete;
  RunManager& operator=(const RunManager&) = delete;

  // Starts a run with `options`; the refusal's text when one is under way
  // or the program cannot be started.
  std::optional<std::string> start(const std::vector<std::string>& options);
  RunState state() const;
  // Asks a run under way to stop (SIGTERM: the command line's interrupt,
  // which ends its workers and keeps no partial output); false when none is.
  bool stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace duv
