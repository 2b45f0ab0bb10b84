// The start every test program shares (cmake/test_start.cpp), checked in this one: the standard
// descriptors open and the umask 022 before any initialiser runs, whatever the program was started
// with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// The number the first file opened by an initialiser of this program took.
const int first_file_at_start = [] {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}();

// Started with its standard descriptors closed and umask 077, the program finds them open on
// /dev/null and the umask 022 before its initialisers open a file. Checked in a copy of the
// program started so; it ends with a bit for each fault.
TEST(TestStart, ClosedStandardDescriptorsAreOpenOnDevNullBeforeAnyFile) {
  if (std::getenv("KIT_T_START")) {  // the copy
    int faults = first_file_at_start > 2 ? 0 : 1;
    struct stat null, st;
    if (::stat("/dev/null", &null) != 0) _exit(64);
    for (int fd = 0; fd <= 2; ++fd)
      if (::fstat(fd, &st) != 0 || st.st_rdev != null.st_rdev) faults |= 2 << fd;
    if (::umask(0) != 022) faults |= 16;
    _exit(faults);
  }
  const pid_t copy = fork();
  ASSERT_GE(copy, 0);
  if (copy == 0) {
    setenv("KIT_T_START", "1", 1);
    ::umask(077);
    for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    execl("/proc/self/exe", "test_start_copy",
          "--gtest_filter=TestStart.ClosedStandardDescriptorsAreOpenOnDevNullBeforeAnyFile",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(copy, &status, 0), copy);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bit 0: a file took a standard descriptor's number; "
                                       "bits 1-3: descriptor 0-2 not on /dev/null; bit 4: umask";
}

}  // namespace
