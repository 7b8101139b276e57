#include "system/console.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace duv {
namespace {

// Per process: set once a stream's reader is gone (inherited by a fork).
bool g_gone[3] = {false, false, false};

// Set while a status line shows on the terminal (inherited by a fork).
bool g_status = false;
constexpr std::string_view kClearLine = "\r\033[K";

bool is_terminal(int fd) {
  static const bool tty[3] = {::isatty(0) == 1, ::isatty(1) == 1, ::isatty(2) == 1};
  return tty[fd];
}

void write_all(int fd, std::string_view line, bool line_end = true) {
  if (g_gone[fd]) return;
  std::string buf;
  buf.reserve(line.size() + kClearLine.size() + 1);
  if (g_status && is_terminal(fd)) buf.append(kClearLine);
  buf.append(line);
  if (line_end) buf += '\n';
  const char* p = buf.data();
  std::size_t left = buf.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {  // a non-blocking pipe that is full
        struct pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, -1) >= 0 || errno == EINTR) continue;
      }
      // Nobody listens (closed pipe, hung-up terminal): stop writing there.
      if (errno == EPIPE || errno == EIO || errno == EBADF) g_gone[fd] = true;
      return;  // any other failure loses this line only
    }
    p += w;
    left -= static_cast<std::size_t>(w);
  }
}

}  // namespace

void console_init() {
  struct sigaction sa{};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
  // Beyond a file-size limit (ulimit -f) a write fails with EFBIG, which the
  // writers report, instead of killing the process.
  sigaction(SIGXFSZ, &sa, nullptr);
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null >= 0 && null != fd) {  // open takes the lowest free number: fd itself
        ::dup2(null, fd);
        ::close(null);
      }
    }
}

void print_line(std::string_view line) { write_all(STDOUT_FILENO, line); }
void error_line(std::string_view line) { write_all(STDERR_FILENO, line); }

bool stderr_is_terminal() { return is_terminal(STDERR_FILENO); }

void status_line(std::string_view text) {
  if (!is_terminal(STDERR_FILENO)) return;
  g_status = true;
  write_all(STDERR_FILENO, text, false);
}

void status_end() {
  if (!g_status) return;
  g_status = false;
  write_all(STDERR_FILENO, "", true);
}

}  // namespace duv
