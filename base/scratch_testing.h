// Scratch files for tests. A scratch name lies in the test temporary folder and carries the process
// id, so that test processes running side by side never share a file; whatever a test makes under
// such a name, or under a name that begins with it (a file, a folder, "<name>_log"), is removed when
// the process that made the name ends normally. A death test's child ends without exit handlers:
// its few files stay behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace kit_testing {

class ScratchNames {
 public:
  static ScratchNames& get() {
    static ScratchNames names;
    return names;
  }
  // Everything whose path begins with stem goes at exit. With clear, a stem new to this process is
  // cleared now of what an earlier process of the same pid left (a death test's child, which ends
  // without exit handlers; a run as the first process of a pid namespace, whose pid is always 1).
  void add(const std::string& stem, bool clear = false) {
    if (stems_.insert(stem).second && clear) remove_under({stem});
  }
  ~ScratchNames() {
    // A forked child inherits the list: only the process that made the names removes them.
    if (getpid() == owner_) remove_under(stems_);
  }

 private:
  static void remove_under(const std::set<std::string>& stems) {
    namespace fs = std::filesystem;
    std::set<fs::path> folders;
    for (const std::string& s : stems) folders.insert(fs::path(s).parent_path());
    std::error_code ec;
    for (const fs::path& folder : folders) {
      std::vector<fs::path> doomed;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string p = it->path().string();
        for (const std::string& s : stems)
          if (p.compare(0, s.size(), s) == 0) {
            doomed.push_back(it->path());
            break;
          }
      }
      for (const fs::path& p : doomed) fs::remove_all(p, ec);
    }
  }

  ScratchNames() = default;
  pid_t owner_ = getpid();
  std::set<std::string> stems_;
};

// <temp folder><prefix>_<pid>_<name>, removed at the end of this process with everything whose
// name begins with it.
inline std::string scratch_path(const std::string& prefix, const std::string& name) {
  const std::string stem = testing::TempDir() + prefix + "_" + std::to_string(getpid()) + "_";
  ScratchNames::get().add(stem, true);
  return stem + name;
}

// A fresh folder <temp folder><prefix>_XXXXXX, removed with all it holds at the end of this process.
inline std::string scratch_dir(const std::string& prefix) {
  std::string path = testing::TempDir() + prefix + "_XXXXXX";
  if (mkdtemp(path.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << path;
  ScratchNames::get().add(path);
  return path;
}

}  // namespace kit_testing
