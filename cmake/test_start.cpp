// The state every test program starts from, whatever its caller left; linked into each of them.
// A standard descriptor found closed (`<&-`, `>&-`, as some schedulers start a job) is opened on
// /dev/null before any initialiser or test opens a file, which would otherwise take its number: a
// fixture read as standard input, a death test's pipe written as standard output (its parent,
// holding that write end itself, would wait on the pipe for ever). The umask is 022, so that rows
// run as another user can read the fixtures the test made (`umask 077` would make them 0600).
// Tests of a run's own handling of closed descriptors or of the umask set them up themselves, in
// a child.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Runs from .preinit_array, before the initialisers of the program and of its libraries, maybe
// before the sanitizer's own start: not instrumented, plain system calls only.
__attribute__((no_sanitize("address", "undefined"))) void normalise_start(int, char**, char**) {
  // In ascending order every lower number is open, so the number open takes is fd's.
  for (int fd = 0; fd <= 2; ++fd)
    if (::syscall(SYS_fcntl, fd, F_GETFD) == -1)
      ::syscall(SYS_openat, AT_FDCWD, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  ::syscall(SYS_umask, 022);
}

__attribute__((section(".preinit_array"), used)) void (*start_entry)(int, char**, char**) =
    normalise_start;

}  // namespace
