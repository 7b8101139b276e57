// --finish's first step: each probabilistic analysis whose iterations the
// shards of a batch ran in blocks (batch/shard_blocks.hpp) gets its
// outputs from them (the deterministic outputs, the iterations file, the
// probabilistic workbook, its report page), one worker each; the blocks go
// once merged. An analysis whose blocks are not all there, or not all of
// the current tables and of one run's options, fails saying which and how
// to complete it.
#pragma once

#include <cstddef>

#include "input/read_inputs.hpp"
#include "batch/run_options.hpp"

namespace duv {

struct MergeOutcome {
  std::size_t problems = 0;  // analyses that failed
  bool interrupted = false;  // by SIGINT, SIGTERM or SIGHUP
};

// Merges the blocks in opt.outputs, with opt.jobs workers at once.
MergeOutcome merge_blocks(const RunOptions& opt, Inputs& inputs);

}  // namespace duv
