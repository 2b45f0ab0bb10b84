// The helpers of hitscan's tests: the process folder, its death tests' children's folders inside
// it, and socket files at any path.
#include "hitscan/test_util.h"

#include <gtest/gtest.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A re-executed death test child ("threadsafe" style) makes its folder inside its parent's, named
// after it: what it leaves there, ending without exit handlers, goes with the parent's folder, and
// a folder of the program's making found anywhere else fails the run.
TEST(ProcessFolderDeathTest, AReexecutedChildMakesItsFolderInsideItsParentsNamedAfterIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child re-runs this body: the parent's folder reaches it through the environment.
  if (getenv("HITSCAN_T_PARENT_FOLDER") == nullptr)
    setenv("HITSCAN_T_PARENT_FOLDER", hstest::ProcessFolder::path().c_str(), 1);
  const std::string parent = getenv("HITSCAN_T_PARENT_FOLDER");
  EXPECT_EXIT(
      {
        const std::string mine = hstest::ProcessFolder::path();
        const std::string expected = parent + "/" + fs::path(parent).filename().string() + "_";
        fprintf(stderr, "child folder %s\n", mine.c_str());
        const bool inside = mine.size() == expected.size() + 6 &&
                            mine.compare(0, expected.size(), expected) == 0 &&
                            fs::is_directory(mine);
        _exit(inside ? 0 : 1);
      },
      testing::ExitedWithCode(0), "child folder ");
  unsetenv("HITSCAN_T_PARENT_FOLDER");
}

// A socket file is made at a path longer than a socket address holds (a long temporary folder),
// and the working folder is given back.
TEST(SocketFile, IsMadeAtAPathLongerThanASocketAddressHolds) {
  hstest::ScratchDir dir;
  const std::string folder = dir.path(std::string(120, 'l'));
  fs::create_directory(folder);
  const std::string sock = dir.path(std::string(120, 'l') + "/sock");
  ASSERT_GT(sock.size(), sizeof(sockaddr_un::sun_path));
  const fs::path before = fs::current_path();
  EXPECT_EQ(hstest::makeSocketFile(sock), "");
  EXPECT_TRUE(fs::is_socket(sock));
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_NE(hstest::makeSocketFile(sock), "") << "a second socket of the same name";
  EXPECT_EQ(fs::current_path(), before);
  fs::remove_all(folder);
}

}  // namespace
