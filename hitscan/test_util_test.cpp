// The helpers of hitscan's tests: socket files at any path.
#include "hitscan/test_util.h"

#include <gtest/gtest.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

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
