/*
 * Writes files whole by way of hidden temporaries in the target's folder. write_file_atomic and
 * other writers get a name from temp_path_for and fill that file. commit_temp then renames it over
 * the target, or remove_temp drops it. remove_temps_of clears what a killed process left behind.
 */
#include "support/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "support/table.hpp"

namespace duv {
namespace fs = std::filesystem;

void ensure_dir(const fs::path& dir) {
  std::error_code ec;
  // The error is ignored when the folder exists anyway, as when another process created it first.
  fs::create_directories(dir, ec);
  if (ec && !fs::is_directory(dir))
    throw Error("cannot create folder " + dir.string() + ": " + ec.message());
}

fs::path temp_path_for(const fs::path& file) {
  // The counter keeps names distinct across calls and threads within one process; the pid keeps
  // processes apart.
  static std::atomic<unsigned> counter{0};
  std::string name(1, '.');
  name += file.filename().string();
  name += ".tmp.";
  name += std::to_string(::getpid());
  name += '.';
  name += std::to_string(counter++);
  return file.parent_path() / name;
}

void remove_temp(const fs::path& temp) noexcept { ::unlink(temp.c_str()); }

void commit_temp(const fs::path& temp, const fs::path& file) {
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    // errno is saved before remove_temp's unlink can change it.
    int err = errno;
    remove_temp(temp);
    throw Error("cannot write " + file.string() + ": " + std::strerror(err));
  }
}

void write_file_atomic(const fs::path& file, std::string_view content) {
  fs::path temp = temp_path_for(file);
  // O_EXCL refuses an existing file of the same name instead of writing into it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw Error("cannot write " + file.string() + ": " + std::strerror(errno));
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      remove_temp(temp);
      throw Error("cannot write " + file.string() + ": " + std::strerror(err));
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
  // A failing close also counts as a failed write.
  if (::close(fd) != 0) {
    int err = errno;
    remove_temp(temp);
    throw Error("cannot write " + file.string() + ": " + std::strerror(err));
  }
  commit_temp(temp, file);
}

void remove_temps_of(const fs::path& dir, long pid) noexcept {
  std::error_code ec;
  // The trailing dot keeps pid 42 from matching ".x.tmp.420.1". An error reading the folder just
  // stops the scan.
  const std::string mark = ".tmp." + std::to_string(pid) + ".";
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    if (n.size() > 1 && n[0] == '.' && n.find(mark) != std::string::npos)
      ::unlink(it->path().c_str());
  }
}

fs::path exe_dir() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("cannot locate the program's folder: " + ec.message());
  return p.parent_path();
}

}  // namespace duv
