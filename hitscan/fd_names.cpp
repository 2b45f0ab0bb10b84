// The walk of a path to the process's descriptor folder and the path helpers of hitscan's outputs
// (see fd_names.h).
#include "hitscan/fd_names.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace hsout {

namespace fs = std::filesystem;

namespace {

// Whether s is a non-empty run of decimal digits.
bool allDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// The path /parts[0]/.../parts[n-1] ("" for none).
std::string joined(const std::vector<std::string>& parts, size_t n) {
  std::string at;
  for (size_t k = 0; k < n; ++k) at += "/" + parts[k];
  return at;
}

// What the link at path holds; empty where it is no link or holds more than a path.
std::string linkAt(const std::string& path) {
  std::string to(PATH_MAX + 1, '\0');
  const ssize_t len = readlink(path.c_str(), to.data(), to.size());
  if (len <= 0 || static_cast<size_t>(len) >= to.size()) return {};
  to.resize(static_cast<size_t>(len));
  return to;
}

// Whether the folder /done[0]/.../done[n-1], free of links, is the descriptor folder of this
// process or of one of its threads on a proc file system mounted anywhere, one mounted afresh
// included (its own device and inodes): a folder "fd" of that file system in the folder of the
// process its root's "self" names (<root>/<N>/fd), in a task folder of it (<root>/<N>/task/<T>/fd),
// or in the folder of the thread its root's "thread-self" names (<root>/<T>/fd where thread-self
// is "<N>/task/<T>"). The root is the folder on the same device whose "self" is such a link: only
// a proc file system's root has one.
bool isOwnFolderOnProc(const std::vector<std::string>& done) {
  const size_t n = done.size();
  if (n < 2 || done[n - 1] != "fd") return false;
  struct statfs fsb;
  struct stat folder;
  const std::string at = joined(done, n);
  if (statfs(at.c_str(), &fsb) != 0 || fsb.f_type != PROC_SUPER_MAGIC ||
      stat(at.c_str(), &folder) != 0) {
    return false;
  }
  // The process as the proc file system at /done[0]/.../done[k-1] sees it; empty where that
  // folder is not its root.
  const auto selfUnder = [&](size_t k) {
    const std::string root = joined(done, k);
    struct stat sb;
    if (stat((root + "/").c_str(), &sb) != 0 || sb.st_dev != folder.st_dev) return std::string();
    return linkAt(root + "/self");
  };
  const std::string& id = done[n - 2];
  const std::string self = selfUnder(n - 2);
  if (!self.empty() && (id == self || linkAt(joined(done, n - 2) + "/thread-self") ==
                                          self + "/task/" + id)) {
    return true;
  }
  return n >= 4 && done[n - 3] == "task" && selfUnder(n - 4) == done[n - 4];
}

}  // namespace

FdName fdNameOf(const std::string& path) {
  FdName none;
  if (path.empty()) return none;
  std::string start = path;
  if (start[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return none;
    start = std::string(cwd) + "/" + start;
    free(cwd);
  }
  // Components still to walk, the next one last; `folder`: a "/" follows it ("1/", "1/."), so the
  // kernel takes it only as a folder.
  struct Part {
    std::string name;
    bool folder;
  };
  std::vector<Part> rest;
  const auto pushFront = [&rest](const std::string& p, bool folderAfter) {
    std::vector<Part> parts;
    for (size_t at = 0; at <= p.size();) {
      size_t end = p.find('/', at);
      if (end == std::string::npos) end = p.size();
      if (end > at && p.compare(at, end - at, ".") != 0) {
        parts.push_back({p.substr(at, end - at), end < p.size()});
      }
      at = end + 1;
    }
    if (!parts.empty()) parts.back().folder = parts.back().folder || folderAfter;
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  pushFront(start, false);
  // The descriptor folders, as the process's own links to them lead.
  struct stat selfFd, threadFd, tasks;
  const bool haveSelf = stat("/proc/self/fd", &selfFd) == 0;
  const bool haveThread = stat("/proc/thread-self/fd", &threadFd) == 0;
  const bool haveTasks = stat("/proc/self/task", &tasks) == 0;
  const auto same = [](const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  // Whether the folder /done[0]/.../done[n-1] is one of them: a thread's folder is "fd" in a
  // folder of the process's task folder.
  const auto isFdFolder = [&](const std::vector<std::string>& done) {
    const std::string at = joined(done, done.size());
    struct stat sb;
    if (done.empty() || stat(at.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return false;
    if ((haveSelf && same(sb, selfFd)) || (haveThread && same(sb, threadFd))) return true;
    if (haveTasks && done.size() >= 3 && done.back() == "fd" &&
        stat(joined(done, done.size() - 2).c_str(), &sb) == 0 && same(sb, tasks)) {
      return true;
    }
    return isOwnFolderOnProc(done);
  };
  std::vector<std::string> done;  // the folder reached so far, free of links
  for (int links = 0; !rest.empty();) {
    const std::string c = rest.back().name;
    const bool asFolder = rest.back().folder;
    rest.pop_back();
    if (c == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    if (rest.empty() && isFdFolder(done)) {
      FdName named;
      named.inFolder = true;
      if (!asFolder && allDigits(c) && (c.size() == 1 || c[0] != '0') && c.size() <= 9) {
        named.fd = std::stoi(c);
      }
      return named;
    }
    const std::string at = joined(done, done.size()) + "/" + c;
    struct stat sb;
    if (lstat(at.c_str(), &sb) != 0) return none;
    if (!S_ISLNK(sb.st_mode)) {
      done.push_back(c);
      continue;
    }
    if (++links > 40) return none;  // a loop of links: refused as such by the checks
    const std::string to = linkAt(at);
    if (to.empty()) return none;
    if (to[0] == '/') done.clear();
    pushFront(to, asFolder);
  }
  return none;
}

fs::path writtenPath(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  if (fs::exists(path, ec)) {
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real;
  }
  fs::path p = path;
  for (int k = 0; k < 40 && fs::is_symlink(p, ec); ++k) {
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

fs::path folderOf(const fs::path& written) {
  return written.parent_path().empty() ? fs::path(".") : written.parent_path();
}

fs::path createdPath(const fs::path& written) {
  std::error_code ec;
  const fs::path real = fs::canonical(folderOf(written), ec);
  if (!ec) return real / written.filename();
  const fs::path abs = fs::absolute(written, ec);
  if (ec) return {};
  const fs::path weak = fs::weakly_canonical(abs, ec);
  return ec ? fs::path() : weak;
}

std::string tempStem(const fs::path& target) {
  return (folderOf(target) / ("." + target.filename().string())).string() + "." +
         std::to_string(getpid());
}

}  // namespace hsout
