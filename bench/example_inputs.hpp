// The bundled example inputs for the benchmarks: their folder, and the
// tables read once.
#pragma once

#include <filesystem>

#include "input/read_inputs.hpp"

namespace duv::bench {

inline std::filesystem::path example_inputs() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "Inputs";
}

inline const Inputs& example_tables() {
  static const Inputs in = read_inputs(example_inputs());
  return in;
}

}  // namespace duv::bench
