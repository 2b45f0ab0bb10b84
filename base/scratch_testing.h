// Helpers for tests: scratch files, socket files by any path, whether another uid can be had, and
// the test program's own standard output set aside.
//
// Every scratch name lies in a folder of the test process's own, made afresh by mkdtemp in the test
// temporary folder as the process starts, so that test processes side by side never share a file
// whatever their pids (two suites, each the first process of a pid namespace of its own, are both
// pid 1). A death test's child works in its parent's folder: a forked child inherits it; a
// re-executed one (the "threadsafe" style) makes its own folder inside it, found through
// KIT_TEST_SCRATCH, and named after it, so that every folder of one test program's making bears
// the name of the first one: "kit_test_AbCdEf", inside it "kit_test_AbCdEf_GhIjKl", and so on.
// Whatever a child leaves there, ending without exit handlers, goes with the parent's folder. At
// the end of the run the first process empties its folder and fails the run where the folder
// cannot be emptied or a folder of its making lies anywhere else in the temporary folder: a test
// program leaves nothing behind.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace kit_testing {

class ScratchFolder {
 public:
  // The folder of this process.
  static ScratchFolder& get() {
    static ScratchFolder folder;
    return folder;
  }
  // A new folder, inside the one of the process that started this one where that process made
  // one and named after it, else in the test temporary folder. Mode 755: rows run as another user
  // reach their files through it, as they would in the temporary folder itself.
  ScratchFolder() : path_(testing::TempDir() + "kit_test_XXXXXX") {
    if (const char* maker = std::getenv(kVariable)) {  // "<pid> <folder>"
      char* end = nullptr;
      if (std::strtol(maker, &end, 10) == getppid() && *end == ' ') {
        const std::filesystem::path parent(end + 1);
        path_ = (parent / parent.filename()).string() + "_XXXXXX";
        nested_ = true;
      }
    }
    made_ = mkdtemp(path_.data()) != nullptr && chmod(path_.c_str(), 0755) == 0;
    if (made_) setenv(kVariable, (std::to_string(owner_) + " " + path_).c_str(), 1);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    // A forked child inherits the folder: only the process that made it removes it.
    std::error_code ec;
    if (made_ && getpid() == owner_) std::filesystem::remove_all(path_, ec);
  }
  // The folder's path, without a closing '/'. Where no folder could be made, a name that holds
  // none.
  const std::string& path() const { return path_; }
  bool made() const { return made_; }
  // Removes all the folder holds, keeping the folder for the tests still to come (a repeated
  // run). What could not be removed, or nothing.
  std::error_code clear() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
      std::error_code entry_ec;
      std::filesystem::remove_all(entry.path(), entry_ec);
      if (entry_ec && !ec) ec = entry_ec;
    }
    return ec;
  }
  // Whether this process's folder lies in the temporary folder itself, the first of its program.
  bool first() const { return made_ && !nested_ && getpid() == owner_; }

 private:
  static constexpr const char* kVariable = "KIT_TEST_SCRATCH";
  pid_t owner_ = getpid();
  std::string path_;
  bool made_ = false;
  bool nested_ = false;
};

// At the end of the run, the first process empties its folder, and fails the run where that cannot
// be done (a folder a test closed and did not open again) or where a folder named after it, made
// by one of its children, lies in the temporary folder beside it. Only names of its own making are
// looked at: other test programs use the temporary folder at the same time. The empty folder goes
// as the process ends.
class ScratchFolderCheck : public testing::Environment {
 public:
  void TearDown() override {
    ScratchFolder& folder = ScratchFolder::get();
    if (!folder.first()) return;
    const std::error_code ec = folder.clear();
    EXPECT_FALSE(ec) << "the scratch folder " << folder.path() << " cannot be emptied: "
                     << ec.message();
    const std::filesystem::path mine(folder.path());
    const std::string prefix = mine.filename().string() + "_";
    std::error_code list_ec;
    for (const auto& entry : std::filesystem::directory_iterator(mine.parent_path(), list_ec)) {
      const std::string name = entry.path().filename().string();
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      ADD_FAILURE() << "a folder made by a child of this test process lies outside its scratch "
                       "folder: "
                    << entry.path().string();
      std::error_code gone;
      std::filesystem::remove_all(entry.path(), gone);
    }
  }
};

inline testing::Environment* const scratch_folder_check =
    testing::AddGlobalTestEnvironment(new ScratchFolderCheck);

// Made as the process starts, so that every death test's child finds it made.
inline ScratchFolder& scratch_folder_at_start = ScratchFolder::get();

// The folder of this process's scratch names, with a closing '/'.
inline std::string scratch_folder() {
  const ScratchFolder& folder = ScratchFolder::get();
  if (!folder.made()) ADD_FAILURE() << "no scratch folder could be made: " << folder.path();
  return folder.path() + "/";
}

// <scratch folder><prefix>_<name>: a file or a folder of the test's, gone with the scratch folder.
inline std::string scratch_path(const std::string& prefix, const std::string& name) {
  return scratch_folder() + prefix + "_" + name;
}

// A fresh folder <scratch folder><prefix>_XXXXXX, gone with the scratch folder.
inline std::string scratch_dir(const std::string& prefix) {
  std::string path = scratch_folder() + prefix + "_XXXXXX";
  if (mkdtemp(path.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << path;
  return path;
}

// Makes a UNIX socket file at path, an existing file that no one can open, whatever the length of
// the path: a socket address holds at most 107 bytes of name, which a long temporary folder
// (TMPDIR of a CI runner or a home folder) exceeds, so the socket is bound by its last name from
// inside its folder, and the working folder given back. An empty string, or what failed.
inline std::string make_socket_file(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string name = file.filename().string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (name.size() >= sizeof addr.sun_path) return "socket name too long: " + name;
  std::memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return std::string("open .: ") + std::strerror(errno);
  std::string failed;
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    failed = std::string("socket: ") + std::strerror(errno);
  } else {
    const std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
    if (::chdir(folder.c_str()) != 0)
      failed = "chdir " + folder + ": " + std::strerror(errno);
    else if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      failed = "bind " + path + ": " + std::strerror(errno);
    ::close(sock);  // the file stays
  }
  if (::fchdir(here) != 0 && failed.empty()) failed = std::string("fchdir: ") + std::strerror(errno);
  ::close(here);
  return failed;
}

// Whether this process may take another uid: root whose user namespace maps nobody (uid and gid
// 65534) and the group users (100), the ids the rows that need another user take. A user namespace
// that maps one uid only (`unshare -r`, the way a plain user without subordinate ids becomes pid 1
// of a pid namespace) is root to its own files but can become no one else: setuid and chown to
// another id fail there with EINVAL. Found once, by a child that tries.
inline bool another_uid_can_be_had() {
  static const bool can = [] {
    if (geteuid() != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
      const gid_t users = 100;
      _exit(setgroups(1, &users) == 0 && setgid(65534) == 0 && setuid(65534) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }();
  return can;
}

// The file the test program's standard output went to as the program started.
inline const struct stat own_output_at_start = [] {
  struct stat st {};
  if (::fstat(1, &st) != 0) st.st_ino = 0;
  return st;
}();

// Standard output on /dev/null for the span of the object, where it is still the test program's
// own: a run a test judges then meets only the streams the test set up, wherever the program's
// output goes (`base_test > run.log`, a file named like a fixture's table). A standard output a
// test opened on a file of its own is left as it is.
class OwnOutputAside {
 public:
  OwnOutputAside() {
    struct stat now;
    if (::fstat(1, &now) != 0 || now.st_dev != own_output_at_start.st_dev ||
        now.st_ino != own_output_at_start.st_ino)
      return;
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved_ = null < 0 ? -1 : ::fcntl(1, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || ::dup2(null, 1) < 0) ADD_FAILURE() << "standard output cannot be set aside";
    if (null >= 0) ::close(null);
  }
  ~OwnOutputAside() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  OwnOutputAside(const OwnOutputAside&) = delete;
  OwnOutputAside& operator=(const OwnOutputAside&) = delete;

 private:
  int saved_ = -1;
};

// Why rows that need another user are skipped where root cannot take another uid.
inline constexpr const char* kOneUidOnly =
    "no other uid can be had here: root of a user namespace that maps one uid only";

}  // namespace kit_testing
