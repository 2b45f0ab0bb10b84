// The leak check of the sanitizer build, as the test programs start it. The check finds its
// process in /proc by pid and stops every thread through it; where /proc is another pid
// namespace's view (a suite run as `unshare -p -f sh -c ...`, whose pids /proc spells otherwise)
// it would look at another process and end a test that exits normally with a fatal error of its
// own. There it is off; everywhere else it runs as the sanitizer's defaults have it.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Called while the sanitizer starts, before its shadow memory and interceptors exist: not
// instrumented, plain system calls only.
extern "C" __attribute__((no_sanitize("address", "undefined"))) const char*
__lsan_default_options() {
  char self[32] = {};
  const long n = ::syscall(SYS_readlinkat, AT_FDCWD, "/proc/self", self, sizeof self - 1);
  if (n <= 0) return "";
  long pid = 0;
  for (long i = 0; i < n; ++i) {
    if (self[i] < '0' || self[i] > '9') return "";
    pid = pid * 10 + (self[i] - '0');
  }
  return pid == ::syscall(SYS_getpid) ? "" : "detect_leaks=0";
}
