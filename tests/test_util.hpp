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
