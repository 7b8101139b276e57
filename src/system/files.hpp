// Files: whole-file atomic writes, the Outputs folder, the program's folder.
//
// Every file is first written under a temporary name in the folder of its
// target and renamed over the target when complete. Temporaries are only
// ever created new (never an existing path, never through a symbolic link),
// under unpredictable names ".<name>.tmp.<run>.<pid>.<12 letters or digits>",
// so that whoever else can write to the folder can neither redirect nor block
// a write, and the process that started this one can remove those of a worker
// that was killed. <run> is a random token of the run (64 bits, the same in
// the process and the workers it forks): processes of several machines, or
// of several containers with their own process ids, share one folder (NFS,
// a volume), and the same pid in two of them must not name the same
// temporaries.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace duv {

// Create `dir` with any missing parents; a folder that already exists (also
// one created by another process a moment ago, or a link to a folder) is
// fine. Throws duv::Error, saying what stands in the way (a file, or a link
// to a place that does not exist).
void ensure_dir(const std::filesystem::path& dir);

// Write `content` to `file` whole: a temporary file in the same folder, then
// rename over the target (a link at the target is replaced, not followed).
// On any failure the temporary is removed, the target is untouched, and
// duv::Error is thrown naming the file and the reason.
void write_file_atomic(const std::filesystem::path& file, std::string_view content);

// A file written piece by piece as its content comes, committed whole: a
// temporary file in the folder of the target, renamed over it by commit().
// Until then the target is untouched; destroyed without commit() (an error,
// an exception on the way), the temporary is removed. Pieces are gathered
// in a small buffer, so the content is never held whole in memory.
class StreamedFile {
 public:
  explicit StreamedFile(const std::filesystem::path& file);  // throws duv::Error
  ~StreamedFile();
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  // Throw duv::Error naming the file and the reason (a full disk, ...).
  void append(std::string_view piece);
  void commit();

 private:
  void flush();
  std::filesystem::path file_, temp_;
  std::string buffer_;
  int fd_ = -1;
  bool done_ = false;
};

// A fresh private folder (mode 0700, under a temporary name) beside `file`,
// for a writer that must create files by name itself (the workbook library).
// Destroying it removes the folder and everything in it.
class PrivateDir {
 public:
  explicit PrivateDir(const std::filesystem::path& file);  // throws duv::Error
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  // The path of the folder (with a trailing name: of `name` inside it). It
  // goes through this process's handle of the folder where /proc allows, so
  // renaming or replacing the folder's entry cannot redirect it.
  std::string path() const { return base_; }
  std::string path_of(std::string_view name) const;
  // Renames `name` from inside the folder over the target file, or over
  // `target` (a link there is replaced, not followed). Throws duv::Error
  // naming the target.
  void commit(std::string_view name);
  void commit_as(std::string_view name, const std::filesystem::path& target);
  // The regular files in the folder and their sizes, in no order.
  std::vector<std::pair<std::string, std::uintmax_t>> files() const;

 private:
  std::filesystem::path file_;
  std::filesystem::path dir_;
  std::string base_;
  int fd_ = -1;
};

// The system's reason for the failure `err` (an errno value) while writing,
// with what to do where that is clear ("No space left on device; free some
// space and run again").
std::string write_failure_reason(int err);

// Remove temporaries (files and private folders) left in `dir` by the
// process `pid` of this run (a killed worker): only regular files and
// folders that this user owns and whose names carry this run's token and
// that process id.
void remove_temps_of(const std::filesystem::path& dir, long pid) noexcept;

// The run's token as temporary names carry it: 16 hex digits, random, made
// when the program loads (so the workers it forks share it).
const std::string& run_token();

// Throws duv::Error, saying why, when no file can be created in the folder
// `dir` (which must exist): what a run checks before its first worker
// starts.
void check_writable_dir(const std::filesystem::path& dir);

// The last modification time of a regular file (links followed), or nothing
// when there is none or it is not a regular file.
std::optional<std::filesystem::file_time_type> regular_file_time(
    const std::filesystem::path& file) noexcept;

// Folder holding the running executable (from /proc/self/exe).
std::filesystem::path exe_dir();

}  // namespace duv
