// duv_runner_multi: runs a batch of exposure analyses, one worker process
// per analysis.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.hpp"
#include "batch/duv_runner_multi.hpp"
#include "system/console.hpp"
#include "system/files.hpp"
#include "system/process.hpp"
#include "workbench/server.hpp"

// Only the run options reach the batch runner or the workbench; help, version and errors end here.
int main(int argc, char** argv) {
  duv::keep_freed_memory();
  duv::console_init();
  // Unset variables give none, which keeps them apart from ones set to empty text; a set value is
  // copied into a string.
  const auto env = [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
  const duv::CommandLine cl = duv::parse_command_line(
      argc, argv, duv::ProgramFacts{duv::exe_dir, duv::online_cpus(), env});
  // Flushed before any error lines are written, so help or version text comes first.
  if (!cl.out.empty()) {
    std::fputs(cl.out.c_str(), stdout);
    std::fflush(stdout);
  }
  for (const std::string& line : cl.errors) duv::error_line(line);
  // With no run, the status from parsing is returned: 2 for an error.
  if (!cl.run) return cl.exit_code;
  // The workbench gets only the inputs, outputs, port and address.
  if (cl.run->serve)
    return duv::serve_workbench(
        {cl.run->inputs, cl.run->outputs, cl.run->port, cl.run->serve_address});
  return duv::duv_runner_multi(*cl.run);
}
