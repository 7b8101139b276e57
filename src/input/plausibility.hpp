// Warnings about values that are allowed but unlikely: a number outside its
// column's typical range (a slip of unit or scale, input/schema.hpp), and
// cells that contradict each other (an emission while the user is away, a
// room larger than its building). None stops an analysis: real products do
// fall outside; the warnings say what the value does to the dose so that
// the person who entered it can judge. Pure: an analysis in, lines out.
#pragma once

#include <string>
#include <vector>

#include "input/analysis.hpp"
#include "input/read_inputs.hpp"

namespace duv {

// The warnings of analysis `an` (resolved from `inputs`, with or without
// problems), each "tbl_X line N, column C: ...". The values are read from
// the tables as written, so a cell that resolution refused (a weight
// fraction of 5) still gets its likely slip named. Only columns that a
// model of the analysis reads are judged.
std::vector<std::string> plausibility_warnings(const Inputs& inputs, const Analysis& an);

}  // namespace duv
