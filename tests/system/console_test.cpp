// The console is a side channel: a stream nobody reads, or one that is not
// even open, never ends the process or lands in a file.
#include "system/console.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "test_util.hpp"

namespace duv {
namespace {

// In a child process (the test's own streams stay as they are): `setup`
// rearranges the standard streams, then console_init, then lines on both
// streams. Returns the child's wait status.
int lines_in_child(const std::function<void()>& setup, const std::function<void()>& after = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    setup();
    console_init();
    for (int i = 0; i < 3; ++i) {
      print_line("a line on stdout");
      error_line("a line on stderr");
    }
    if (after) after();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(Console, NobodyListeningEndsNothing) {
  struct Case {
    const char* name;
    std::function<void()> setup;
  } cases[] = {
      {"reader of stdout gone", [] {
         int p[2];
         if (::pipe(p) != 0) ::_exit(9);
         ::dup2(p[1], 1);
         ::close(p[0]);
         const int null = ::open("/dev/null", O_WRONLY);  // keep the test's own log clean
         ::dup2(null, 2);
       }},
      {"reader of both gone", [] {
         int p[2];
         if (::pipe(p) != 0) ::_exit(9);
         ::dup2(p[1], 1);
         ::dup2(p[1], 2);
         ::close(p[0]);
       }},
      {"stdout and stderr closed", [] {
         ::close(1);
         ::close(2);
       }},
  };
  for (const Case& c : cases) {
    const int status = lines_in_child(c.setup);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << c.name << ": status " << status;
  }
}

// A stream closed at start must not hand its number to a file opened later.
TEST(Console, ClosedStreamIsNotTakenByAFile) {
  test::TempDir d;
  const std::string file = (d.path() / "data.txt").string();
  const int status = lines_in_child([] { ::close(1); ::close(2); },
                                    [&] {
                                      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT, 0644);
                                      if (fd <= 2) ::_exit(8);
                                      print_line("console");
                                      error_line("console");
                                      ::close(fd);
                                    });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(test::read_file(file), "");
}

}  // namespace
}  // namespace duv
