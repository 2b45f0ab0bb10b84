// Helpers shared by hitscan's tests: capture of the two message streams, scratch files, socket
// files by any path, and whether another uid can be had.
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
#include <vector>

#include "hitscan/streams.h"

namespace hstest {

inline std::string readAll(FILE* f) {
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

inline std::string readFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return "<missing>";
  std::string s = readAll(f);
  fclose(f);
  return s;
}

inline std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Points g_hStdout and g_hStderr at temporary files for the life of the object.
class CapturedStreams {
 public:
  CapturedStreams() : m_out(tmpfile()), m_err(tmpfile()) {
    g_hStdout = m_out;
    g_hStderr = m_err;
  }
  ~CapturedStreams() {
    g_hStdout = nullptr;
    g_hStderr = nullptr;
    fclose(m_out);
    fclose(m_err);
  }
  FILE* out() const { return m_out; }
  FILE* err() const { return m_err; }
  std::string outText() const { return readAll(m_out); }
  std::string errText() const { return readAll(m_err); }

 private:
  FILE* m_out;
  FILE* m_err;
};

// The folder of this test process, made afresh by mkdtemp in the test temporary folder as the
// process starts, so that test processes side by side never share a file whatever their pids (two
// suites, each the first process of a pid namespace of its own, are both pid 1). Mode 755: rows
// run as another user reach their files through it, as they would in the temporary folder itself.
// It goes, with all it holds, when the process that made it ends normally; a death test's forked
// child inherits it and leaves it be. A re-executed child (the "threadsafe" style) makes its own
// inside its parent's, found through HITSCAN_TEST_FOLDER, and named after it
// ("hitscan_test_AbCdEf/hitscan_test_AbCdEf_GhIjKl"), so that whatever it leaves goes with its
// parent's folder, and a folder of the program's making anywhere else can be told by its name.
class ProcessFolder {
 public:
  static const std::string& path() { return get().m_path; }
  static ProcessFolder& get() {
    static ProcessFolder folder;
    return folder;
  }
  ~ProcessFolder() {
    std::error_code ec;
    if (getpid() == m_owner) std::filesystem::remove_all(m_path, ec);
  }
  // Removes all the folder holds, keeping the folder for the tests still to come (a repeated
  // run). What could not be removed, or nothing.
  std::error_code clear() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_path, ec)) {
      std::error_code entryEc;
      std::filesystem::remove_all(entry.path(), entryEc);
      if (entryEc && !ec) ec = entryEc;
    }
    return ec;
  }
  // Whether this process's folder lies in the temporary folder itself, the first of its program.
  bool first() const { return getpid() == m_owner && !m_nested; }

 private:
  static constexpr const char* kVariable = "HITSCAN_TEST_FOLDER";
  // m_path stays the template where no folder could be made: no scratch directory is made in it.
  ProcessFolder() : m_owner(getpid()), m_path(testing::TempDir() + "hitscan_test_XXXXXX") {
    if (const char* maker = getenv(kVariable)) {  // "<pid> <folder>"
      char* end = nullptr;
      if (strtol(maker, &end, 10) == getppid() && *end == ' ') {
        const std::filesystem::path parent(end + 1);
        m_path = (parent / parent.filename()).string() + "_XXXXXX";
        m_nested = true;
      }
    }
    if (mkdtemp(m_path.data()) == nullptr || chmod(m_path.c_str(), 0755) != 0)
      m_owner = 0;
    else
      setenv(kVariable, (std::to_string(m_owner) + " " + m_path).c_str(), 1);
  }
  pid_t m_owner;
  std::string m_path;
  bool m_nested = false;
};

// At the end of the run, the first process empties its folder, and fails the run where that cannot
// be done or where a folder named after it, made by one of its children, lies in the temporary
// folder beside it. Only names of its own making are looked at: other test programs use the
// temporary folder at the same time. The empty folder goes as the process ends.
class ProcessFolderCheck : public testing::Environment {
 public:
  void TearDown() override {
    ProcessFolder& folder = ProcessFolder::get();
    if (!folder.first()) return;
    const std::error_code ec = folder.clear();
    EXPECT_FALSE(ec) << "the process folder " << ProcessFolder::path()
                     << " cannot be emptied: " << ec.message();
    const std::filesystem::path mine(ProcessFolder::path());
    const std::string prefix = mine.filename().string() + "_";
    std::error_code listEc;
    for (const auto& entry : std::filesystem::directory_iterator(mine.parent_path(), listEc)) {
      if (entry.path().filename().string().compare(0, prefix.size(), prefix) != 0) continue;
      ADD_FAILURE() << "a folder made by a child of this test process lies outside its folder: "
                    << entry.path().string();
      std::error_code gone;
      std::filesystem::remove_all(entry.path(), gone);
    }
  }
};

inline testing::Environment* const g_processFolderCheck =
    testing::AddGlobalTestEnvironment(new ProcessFolderCheck);

// Made as the process starts, so that every death test's child finds it made.
inline const std::string& g_processFolderAtStart = ProcessFolder::path();

// A scratch directory in the process's folder, removed with its files at the end of the test.
class ScratchDir {
 public:
  ScratchDir() : m_dir(ProcessFolder::path() + "/dir_XXXXXX") {
    if (mkdtemp(m_dir.data()) == nullptr) ADD_FAILURE() << "no scratch directory " << m_dir;
  }
  ~ScratchDir() {
    for (const std::string& f : m_files) unlink(f.c_str());
    rmdir(m_dir.c_str());
  }
  std::string path(const std::string& name) {
    std::string p = m_dir + "/" + name;
    m_files.push_back(p);
    return p;
  }
  std::string write(const std::string& name, const std::string& text) {
    std::string p = path(name);
    FILE* f = fopen(p.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return p;
  }

 private:
  std::string m_dir;
  std::vector<std::string> m_files;
};

// Makes a UNIX socket file at path, an existing file that no one can open, whatever the length of
// the path: a socket address holds at most 107 bytes of name, which a long temporary folder
// exceeds, so the socket is bound by its last name from inside its folder, and the working folder
// given back. An empty string, or what failed.
inline std::string makeSocketFile(const std::string& path) {
  const std::filesystem::path file(path);
  const std::string name = file.filename().string();
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (name.size() >= sizeof addr.sun_path) return "socket name too long: " + name;
  memcpy(addr.sun_path, name.c_str(), name.size() + 1);
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0) return std::string("open .: ") + strerror(errno);
  std::string failed;
  const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) {
    failed = std::string("socket: ") + strerror(errno);
  } else {
    const std::string folder = file.parent_path().empty() ? "." : file.parent_path().string();
    if (chdir(folder.c_str()) != 0)
      failed = "chdir " + folder + ": " + strerror(errno);
    else if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      failed = "bind " + path + ": " + strerror(errno);
    close(sock);  // the file stays
  }
  if (fchdir(here) != 0 && failed.empty()) failed = std::string("fchdir: ") + strerror(errno);
  close(here);
  return failed;
}

// Whether this process may take another uid: root whose user namespace maps nobody (uid and gid
// 65534) and the group users (100), the ids the rows that need another user take. A user namespace
// that maps one uid only (`unshare -r`) is root to its own files but can become no one else:
// setuid and chown to another id fail there with EINVAL. Found once, by a child that tries.
inline bool anotherUidCanBeHad() {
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

// Why rows that need another user are skipped where root cannot take another uid.
inline constexpr const char* kOneUidOnly =
    "no other uid can be had here: root of a user namespace that maps one uid only";

}  // namespace hstest
