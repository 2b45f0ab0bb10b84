// The test helpers: the scratch folder of a test process, its own whatever its pid, and the ones
// of its death tests' children inside it; socket files at any path.
#include "base/scratch_testing.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Two test processes of one pid, each the first process of a pid namespace of its own (two suites
// side by side in two containers sharing /tmp), make folders of their own: the second, coming and
// going, leaves the first one's file alone. Root only: the copies enter pid namespaces.
TEST(ScratchFolder, ProcessesOfOnePidKeepTheirFilesApart) {
  if (geteuid() != 0) GTEST_SKIP() << "pid namespaces need root";
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // A copy: pid 1 of a new pid namespace, which makes its folder as a test process does at its
  // start and a file in it, tells the folder's path, waits on `wait_on` (where not -1) and ends
  // with 0 if its file is still there as it wrote it; 77 where no pid namespace can be made.
  struct Copy {
    pid_t pid;
    std::string folder;
  };
  const auto copy = [](int wait_on) {
    int told[2];
    if (pipe(told) != 0) return Copy{-1, ""};
    const pid_t maker = fork();
    if (maker == 0) {
      close(told[0]);
      if (unshare(CLONE_NEWPID) != 0) _exit(77);
      const pid_t first = fork();
      if (first > 0) {
        int status = 0;
        waitpid(first, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
      }
      int rc = 0;
      {
        kit_testing::ScratchFolder mine;
        std::ofstream(mine.path() + "/kept") << "mine\n";
        const std::string said = mine.path() + "\n";
        if (getpid() != 1 || write(told[1], said.data(), said.size()) != ssize_t(said.size()))
          _exit(97);
        close(told[1]);
        char c;
        if (wait_on >= 0 && read(wait_on, &c, 1) != 1) _exit(96);
        std::ifstream in(mine.path() + "/kept");
        std::stringstream ss;
        ss << in.rdbuf();
        rc = ss.str() == "mine\n" ? 0 : 1;
      }
      _exit(rc);
    }
    close(told[1]);
    std::string folder;
    for (char c; read(told[0], &c, 1) == 1 && c != '\n';) folder += c;
    close(told[0]);
    return Copy{maker, folder};
  };
  const auto exit_code = [](pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  const Copy first = copy(go[0]);
  const Copy second = copy(-1);
  const int second_rc = exit_code(second.pid);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  const int first_rc = exit_code(first.pid);
  close(go[0]);
  close(go[1]);
  if (first_rc == 77) GTEST_SKIP() << "no pid namespace can be made here";
  EXPECT_EQ(second_rc, 0);
  EXPECT_EQ(first_rc, 0) << "the second copy took the first one's file";
  EXPECT_NE(first.folder, second.folder);
  EXPECT_FALSE(first.folder.empty() || std::filesystem::exists(first.folder));
  EXPECT_FALSE(second.folder.empty() || std::filesystem::exists(second.folder));
}

// A re-executed death test child ("threadsafe" style) makes its folder inside its parent's, named
// after it: what it leaves there, ending without exit handlers, goes with the parent's folder, and
// a folder of the program's making found anywhere else fails the run.
TEST(ScratchFolderDeathTest, AReexecutedChildMakesItsFolderInsideItsParentsNamedAfterIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child re-runs this body: the parent's folder reaches it through the environment.
  if (std::getenv("KIT_T_PARENT_FOLDER") == nullptr)
    setenv("KIT_T_PARENT_FOLDER", kit_testing::ScratchFolder::get().path().c_str(), 1);
  const std::string parent = std::getenv("KIT_T_PARENT_FOLDER");
  EXPECT_EXIT(
      {
        const std::string mine = kit_testing::ScratchFolder::get().path();
        const std::string expected =
            parent + "/" + std::filesystem::path(parent).filename().string() + "_";
        std::fprintf(stderr, "child folder %s\n", mine.c_str());
        const bool inside = mine.size() == expected.size() + 6 &&
                            mine.compare(0, expected.size(), expected) == 0 &&
                            std::filesystem::is_directory(mine);
        _exit(inside ? 0 : 1);
      },
      testing::ExitedWithCode(0), "child folder ");
  unsetenv("KIT_T_PARENT_FOLDER");
}

// A socket file is made at a path longer than a socket address holds (a long temporary folder),
// and the working folder is given back.
TEST(SocketFile, IsMadeAtAPathLongerThanASocketAddressHolds) {
  const std::string sock = kit_testing::scratch_dir(std::string(120, 'l')) + "/sock";
  ASSERT_GT(sock.size(), sizeof(sockaddr_un::sun_path));
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_EQ(kit_testing::make_socket_file(sock), "");
  EXPECT_TRUE(std::filesystem::is_socket(sock));
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_NE(kit_testing::make_socket_file(sock), "") << "a second socket of the same name";
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
