// The report of a run (--report): each worker writes its analysis' page,
// or a page saying why the analysis failed; once the workers are done the
// run writes the index, DUV_Report.html, from the summaries the pages of
// this run carry (a page of an earlier run, with another token, does not
// count) and from how each worker ended.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "input/process_aids.hpp"
#include "input/read_inputs.hpp"
#include "report/pages.hpp"
#include "system/process.hpp"

namespace duv {

// An analysis of the batch as the index lists it: run now by this
// process (its worker's task number), kept from an earlier run (complete
// and current, so a resumed run skipped it), or another shard's.
struct ReportIndexEntry {
  AnalysisPair pair;
  enum class Source { Run, Kept, Elsewhere } source = Source::Run;
  std::size_t task = 0;
};

class ReportRun {
 public:
  // A run of `analyses` analyses writing into `outputs`: its date, the
  // program's version and a token of its own.
  ReportRun(std::filesystem::path outputs, std::size_t analyses);

  const ReportContext& context() const { return ctx_; }

  // Before the workers: the sound assessments of the tables in `inputs`
  // (tbl_Assessments, tbl_Reference_Values), which the analysis pages
  // compare their own doses with. Tables that are absent or cannot be read
  // leave none; their problems are the assessment step's to report.
  void read_assessments(const std::filesystem::path& inputs,
                        const std::vector<double>& analysis_ids) noexcept;

  // In a worker: the page of analysis `p`, which failed with `message`.
  // A page that cannot be written gives one console line; never throws.
  void write_failure_page(const Inputs& inputs, const AnalysisPair& p,
                          std::string_view message) const noexcept;

  // In the run: how the worker of an analysis ended.
  void worker_ended(const WorkerExit& e);

  // In the run, after the workers: the index of the batch. An analysis run
  // now is described by its page when the page is of this run, else by how
  // its worker ended; one kept from an earlier run by its page; another
  // shard's by its page when the page is newer than the input tables
  // (`inputs_time`), else as not run here. `interrupted`: the run was
  // stopped, so analyses without an end were not run. Throws duv::Error
  // when the index cannot be written. `assessments` are listed above the
  // analyses.
  void write_index(const Inputs& inputs, const std::vector<ReportIndexEntry>& entries,
                   bool interrupted,
                   std::optional<std::filesystem::file_time_type> inputs_time,
                   const std::vector<AssessmentIndexRow>& assessments = {}) const;

 private:
  std::filesystem::path outputs_;
  ReportContext ctx_;
  std::vector<WorkerExit> exits_;
  std::vector<bool> ended_;
};

// The start of a file, up to the end of the report summary of a page (at
// most `limit` bytes); "" when the file cannot be read.
std::string read_page_start(const std::filesystem::path& file, std::size_t limit = 1 << 20);

}  // namespace duv
