// Test shim, preloaded into the program (LD_PRELOAD): fork() follows the
// plan in DUV_TEST_FORK_PLAN, one letter per call, the last one repeated:
// 'o' forks, 'e' fails with EAGAIN (the process limit reached). Without a
// plan every call forks.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" pid_t fork(void) {
  static unsigned calls = 0;
  using Fork = pid_t (*)(void);
  static const Fork real = reinterpret_cast<Fork>(dlsym(RTLD_NEXT, "fork"));
  const char* plan = getenv("DUV_TEST_FORK_PLAN");
  const size_t n = plan ? strlen(plan) : 0;
  const char step = n == 0 ? 'o' : plan[calls < n ? calls : n - 1];
  ++calls;
  if (step == 'e') {
    errno = EAGAIN;
    return -1;
  }
  return real();
}
