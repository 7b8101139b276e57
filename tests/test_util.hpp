// Helpers shared by the tests: temporary folders and fixture inputs.
#pragma once

#include <filesystem>
#include <string>

namespace duv::test {

// A fresh empty folder under the system temp dir, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

// Folder of the bundled example inputs (examples/Inputs).
std::filesystem::path example_inputs();

}  // namespace duv::test

#include <functional>
#include <map>
#include <vector>

#include "formats/workbook.hpp"

namespace duv::test {

struct RunResult {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs a program with arguments (no shell), capturing stdout and stderr.
RunResult run_program(const std::vector<std::string>& argv,
                      const std::function<void()>& before_exec = {});

// Runs the built duv_runner_multi with the given arguments.
RunResult run_duv(const std::vector<std::string>& args);

// Copies the example inputs into <dir>/Inputs and returns that folder.
std::filesystem::path copy_example_inputs(const std::filesystem::path& dir);

// A workbook as a spreadsheet reader sees it (python3-openpyxl).
struct WorkbookReadBack {
  bool ok = false;  // the reader opened the file
  std::vector<std::string> sheets;
  std::map<std::string, std::string> cells;   // "Sheet!B2" -> "n:<number>" / "s:<text>" / "b:TRUE"
  std::map<std::string, std::string> widths;  // "Sheet!B" -> stored width
};
WorkbookReadBack read_workbook(const std::filesystem::path& file);

// The parts of a workbook's package and their content, as a zip reader sees
// them (empty when it cannot be opened).
std::map<std::string, std::string> workbook_parts(const std::filesystem::path& file);

// How each sheet of a workbook, in order, is set up for the screen and the
// printer, read from its package.
struct SheetLayout {
  bool header_frozen = false;    // a pane frozen below row 1
  bool landscape = false;
  bool one_page_wide = false;    // fit to 1 page wide, any number of pages high
  bool header_repeated = false;  // row 1 printed atop every page
  std::size_t shown_4_digits = 0;  // numeric cells in the 4-significant-digit format
  std::size_t shown_general = 0;   // numeric cells without a format
  bool operator==(const SheetLayout&) const = default;
};
std::vector<SheetLayout> sheet_layouts(const std::filesystem::path& file);

// The sheet of that name among `sheets`, and a column's place in a sheet;
// std::logic_error when there is none.
const WorkbookSheet& sheet(const std::vector<WorkbookSheet>& sheets, const std::string& name);
std::size_t col_of(const WorkbookSheet& s, const std::string& name);

// Lines of a text, without line ends.
std::vector<std::string> lines_of(const std::string& text);

// A program running in the background (no shell), with stdout and stderr
// each on a pipe. Per stream, this side keeps reading it (Capture), closes
// it at once (Closed: the program writes into a pipe nobody reads), or
// closes it after the first line (FirstLine, like `| head -1`).
class Background {
 public:
  enum class Reader { Capture, Closed, FirstLine };
  explicit Background(const std::vector<std::string>& argv, Reader out = Reader::Capture,
                      Reader err = Reader::Capture,
                      const std::function<void()>& before_exec = {});
  ~Background();  // kills the program if it is still there
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  long pid() const { return pid_; }
  // Children of the program (from /proc), waiting up to `timeout` for at
  // least n of them.
  std::vector<long> children(std::size_t n, int timeout_ms = 5000) const;
  // Reads the program's output until every process holding its pipes (the
  // program and whatever it started) has ended, and reaps the program; at
  // most `timeout_ms`. False on timeout (everything is then killed).
  bool finish(int timeout_ms = 10000);

  RunResult result;  // filled by finish()

 private:
  long pid_ = -1;
  int fds_[2] = {-1, -1};
  Reader readers_[2];
  bool reaped_ = false;
  void pump(int timeout_ms);
};

// Whether a process is running (not gone, not a zombie); "stopped" when it
// is stopped by a signal.
bool process_alive(long pid);
bool process_stopped(long pid);
// Polls `pred` every millisecond for up to `timeout_ms`; its last value.
bool poll_until(const std::function<bool()>& pred, int timeout_ms = 5000);

}  // namespace duv::test
