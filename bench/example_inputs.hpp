// The bundled example inputs for the benchmarks: their folder, and the
// tables read once.
#pragma once

#include <filesystem>

#include "input/read_inputs.hpp"
#include "system/process.hpp"

namespace duv::bench {

// The program's memory settings, as its main() makes them at start.
inline const bool kProgramMemorySettings = (keep_freed_memory(), true);

inline std::filesystem::path example_inputs() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "Inputs";
}

inline const Inputs& example_tables() {
  static const Inputs in = read_inputs(example_inputs());
  return in;
}

}  // namespace duv::bench
