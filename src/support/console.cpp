/*
 * Writes one line and its newline to stdout or stderr. The two are joined into one buffer first,
 * so they go out together.
 */
#include "support/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace duv {
namespace {
void write_all(int fd, std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf += '\n';
  const char* p = buf.data();
  std::size_t left = buf.size();
  // A short write continues where it stopped, and EINTR retries.
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // console gone: nothing sensible left to do
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}
}  // namespace

void print_line(std::string_view line) { write_all(STDOUT_FILENO, line); }
void error_line(std::string_view line) { write_all(STDERR_FILENO, line); }

}  // namespace duv
