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
  std::map<std::string, std::string> cells;   // "Sheet!B2" -> "n:<number>" / "s:<text>"
  std::map<std::string, std::string> widths;  // "Sheet!B" -> stored width
};
WorkbookReadBack read_workbook(const std::filesystem::path& file);

// Lines of a text, without line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace duv::test
