#include "batch/staging.hpp"

#include <signal.h>

#include <algorithm>
#include <vector>

#include "batch/assessment_run.hpp"
#include "batch/failures.hpp"
#include "run/outputs.hpp"
#include "system/files.hpp"

namespace duv {
namespace {

// Stop signals held back while an analysis' outputs go into place: the few
// renames and the record are not cut in two by Ctrl-C.
class HoldStopSignals {
 public:
  HoldStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldStopSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  HoldStopSignals(const HoldStopSignals&) = delete;
  HoldStopSignals& operator=(const HoldStopSignals&) = delete;

 private:
  sigset_t old_;
};

// Moves an analysis' files from its private folder into `outputs`, in
// their order (the results workbook last), then writes its cover values and
// its record, which vouches for every one of them by its SHA-256 (read in
// the private folder, before anything is in place).
void commit_outputs(PrivateDir& stage, const std::filesystem::path& outputs,
                    const std::string& file_id, const RecordBasis& basis, BatchStamp batch,
                    const ResultTable& cover) {
  std::vector<RecordedFile> files;
  for (const auto& f : stage.files()) {
    files.push_back(recorded_file(stage.path(), f.first));
    // The sheets' rows are for the results database, not for a reader of
    // the results folder: they go with the records.
    if (is_sheet_rows_name(f.first)) files.back().name = kept_name(f.first);
  }
  std::sort(files.begin(), files.end(), [&](const RecordedFile& a, const RecordedFile& b) {
    const int ra = commit_rank(a.name, file_id), rb = commit_rank(b.name, file_id);
    return ra != rb ? ra < rb : a.name < b.name;
  });
  const std::string cover_values = cover_text(cover);
  ensure_dir(outputs / kRecordsFolder);
  const HoldStopSignals hold;
  for (const RecordedFile& f : files)
    stage.commit_as(std::filesystem::path(f.name).filename().string(), outputs / f.name);
  // The cover values go before the record, which vouches for them.
  write_file_atomic(outputs / cover_record_name(file_id), cover_values);
  files.push_back(recorded_text(cover_record_name(file_id), cover_values));
  write_file_atomic(outputs / record_name(file_id), record_text(basis, batch, files));
}

// `text` with the private folder's path replaced by the outputs folder's.
std::string unstaged(std::string text, const std::string& stage,
                     const std::filesystem::path& outputs) {
  if (stage.empty()) return text;
  const std::string from = stage + "/", to = (outputs / "").string();
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

std::optional<std::string> make_staged(const std::filesystem::path& outputs,
                                       const std::string& file_id, const RecordBasis& basis,
                                       BatchStamp batch, const StagedWork& make) {
  std::string stage_path;
  try {
    PrivateDir stage(outputs / ("DUV_Analysis_ID_" + file_id));
    stage_path = stage.path();
    ResultTable cover;
    make(stage.path(), cover);
    commit_outputs(stage, outputs, file_id, basis, batch, cover);
    return std::nullopt;
  } catch (const std::exception& e) {
    return unstaged(failure_text(e), stage_path, outputs);
  }
}

}  // namespace duv
