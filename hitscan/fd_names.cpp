// The walk of a path to the process's descriptor folder and the path helpers of hitscan's outputs
// (see fd_names.h).
#include "hitscan/fd_names.h"

#include <sys/stat.h>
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
    std::string at;
    for (const std::string& d : done) at += "/" + d;
    struct stat sb;
    if (done.empty() || stat(at.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return false;
    if ((haveSelf && same(sb, selfFd)) || (haveThread && same(sb, threadFd))) return true;
    if (!haveTasks || done.size() < 3 || done.back() != "fd") return false;
    at.resize(at.size() - done.back().size() - done[done.size() - 2].size() - 2);
    return stat(at.c_str(), &sb) == 0 && same(sb, tasks);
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
    std::string at;
    for (const std::string& d : done) at += "/" + d;
    at += "/" + c;
    struct stat sb;
    if (lstat(at.c_str(), &sb) != 0) return none;
    if (!S_ISLNK(sb.st_mode)) {
      done.push_back(c);
      continue;
    }
    if (++links > 40) return none;  // a loop of links: refused as such by the checks
    std::string to(PATH_MAX + 1, '\0');
    const ssize_t len = readlink(at.c_str(), to.data(), to.size());
    if (len <= 0 || static_cast<size_t>(len) >= to.size()) return none;
    to.resize(static_cast<size_t>(len));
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
