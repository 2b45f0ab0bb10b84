// Names of the process's own descriptor folder, and folders that only look like it.
#include "hitscan/fd_names.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hitscan/test_util.h"

namespace {

namespace fs = std::filesystem;

// A folder that only looks like the process's descriptor folder names no descriptor: "fd" under a
// `self` link on another file system, another process's folder bound beside a `self` link that
// names it, another process's task folder on a proc file system mounted afresh. The process's own
// folder there is found. Root only: the child mounts a proc file system in a mount namespace of
// its own.
TEST(FdNames, FoldersThatOnlyLookLikeTheProcessOwnNameNoDescriptor) {
  if (geteuid() != 0) GTEST_SKIP() << "mount namespaces need root";
  std::string dir = hstest::ProcessFolder::path() + "/fdnames_XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string proc = dir + "/proc";
    fs::create_directory(proc);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", proc.c_str(), "proc", 0, nullptr) != 0) {
      _exit(77);
    }
    int faults = 0;
    // The parent as this proc file system numbers it: the field after the state in self/stat.
    std::ifstream statFile(proc + "/self/stat");
    std::string stat;
    std::getline(statFile, stat);
    std::istringstream afterName(stat.substr(stat.rfind(')') + 1));
    std::string state, parent;
    afterName >> state >> parent;
    const std::string fake = dir + "/fake";
    fs::create_directories(fake + "/" + parent + "/fd");
    std::ofstream(fake + "/" + parent + "/fd/1").put('\n');
    fs::create_directory_symlink(parent, fake + "/self");
    if (hsout::fdNameOf(fake + "/self/fd/1").inFolder) faults |= 1;
    const std::string look = dir + "/look";
    fs::create_directories(look + "/" + parent);
    fs::create_directory_symlink(parent, look + "/self");
    if (mount((proc + "/" + parent).c_str(), (look + "/" + parent).c_str(), nullptr, MS_BIND,
              nullptr) != 0 ||
        hsout::fdNameOf(look + "/self/fd/1").inFolder) {
      faults |= 2;
    }
    if (hsout::fdNameOf(proc + "/" + parent + "/task/" + parent + "/fd/1").inFolder) faults |= 4;
    if (hsout::fdNameOf(proc + "/self/fd/1").fd != 1) faults |= 8;
    _exit(faults);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no proc file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a bit for each name that led where it should not";
}

}  // namespace
