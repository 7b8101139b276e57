// The command line: raw arguments in, checked run options out.
//
// Every flag is defined once, in one table (command_line.cpp): its names,
// its value's name, its help text, and how its text is checked and stored.
// Parsing keeps each flag's text as typed (RawArgs); validation turns that
// into the RunOptions the batch runner takes, ids parsed, defaults filled.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/duv_runner_multi.hpp"
#include "batch/shards.hpp"

namespace duv {

// The facts of the running program that the defaults come from.
struct ProgramFacts {
  std::function<std::filesystem::path()> folder;  // the program's folder; throws duv::Error
  std::size_t cpus = 1;                           // online processors
  EnvLookup env;  // the environment (a scheduler's task index); empty: none is read
};

// The command line as typed: the positional arguments and, per flag of the
// table, its text when given.
struct RawArgs {
  std::vector<std::string> positional;
  std::vector<std::optional<std::string>> flags;  // one per flag, in table order
};

// Checked run options from the raw arguments. Notes about what is ignored
// are appended to `notes`. Throws duv::Error saying what is wrong.
RunOptions validate(const RawArgs& raw, const ProgramFacts& facts,
                    std::vector<std::string>& notes);

// What to do after reading the command line: run the batch with `run`, or
// end at once with `exit_code` (help, version, or an error).
struct CommandLine {
  std::optional<RunOptions> run;
  int exit_code = 0;
  std::string out;                  // for stdout (help, version)
  std::vector<std::string> errors;  // lines for stderr (errors, notes)
};

// Reads the command line. Help, version and errors (status 2) end the
// program; otherwise `run` holds the checked options.
CommandLine parse_command_line(int argc, const char* const* argv, const ProgramFacts& facts);

}  // namespace duv
