// The workers of a run: one process per member of the plan that runs (an
// analysis, or a block of iterations the shards share), and where workers
// would be idle, blocks of a probabilistic analysis' iterations in
// workers of their own; then how each ended.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "batch/batch_plan.hpp"
#include "batch/manifest.hpp"
#include "batch/report_run.hpp"
#include "batch/run_options.hpp"

namespace duv {

// What the workers of a run leave.
struct WorkersOutcome {
  bool completed = true;          // not stopped by SIGINT, SIGTERM or SIGHUP
  std::size_t failed = 0;         // members that failed
  std::vector<ManifestRow> rows;  // every member's, with how those that ran ended
  // Per member: failed saying nothing but its exit status, its own line
  // above on the console.
  std::vector<bool> said_above;
};

// Told, in the parent, of each member that ended (its position in the
// plan's members, and its row with how it ended): where results the
// workers left are taken in (the results database).
using MemberEnded = std::function<void(std::size_t member, const ManifestRow& row)>;

// Runs the plan's members to run, with the progress on stderr as
// opt.progress asks. `keep_messages`: the workers' failure messages come
// back for the rows (for the manifest and the assessments). `report`, when
// given: each worker writes its analysis' page (or its failure page), and
// is told how each worker ended. None when the folder for the blocks of
// iterations cannot be made (said on stderr), before any worker starts.
std::optional<WorkersOutcome> run_members(const RunOptions& opt, const BatchPlan& plan,
                                          bool keep_messages, ReportRun* report,
                                          const MemberEnded& ended = {});

}  // namespace duv
