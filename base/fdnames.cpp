// Paths and descriptor names of the output plan (base/outfile.h): where a name is written, which
// descriptor a name in the process's descriptor folder means, and the record of the descriptors
// open when the run began.
#include "base/outfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "base/outfile_internal.h"
#include "base/tablereader.h"

namespace outfile_internal {

std::string q(const std::string& path) { return excerpt(path); }

fs::path folder_of(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

namespace {

// The file a path names once every link on its last component is followed, whether that file
// exists yet or not (a link to a report not written yet): a relative link target is taken from
// the link's folder. A loop of links is left as it is after 40 steps.
fs::path follow_links(fs::path p) {
  std::error_code ec;
  for (int k = 0; k < 40 && fs::is_symlink(p, ec); ++k) {
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

}  // namespace

fs::path written_path(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_symlink(p, ec)) return p;
  if (!fs::exists(p, ec)) return follow_links(p);
  const fs::path real = fs::canonical(p, ec);
  return ec ? p : real;
}

std::string created_path(const std::string& p) {
  std::error_code ec;
  const fs::path abs = fs::absolute(written_path(p), ec);
  const fs::path r = fs::weakly_canonical(abs, ec);
  return (ec ? abs.lexically_normal() : r).string();
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const bool has_a = fs::exists(a, ea), has_b = fs::exists(b, eb);
  if (has_a && has_b) return fs::equivalent(a, b, ea);
  if (has_a || has_b) return false;
  return created_path(a) == created_path(b);
}

std::string temp_stem(const fs::path& t) {
  return (folder_of(t) / ("." + t.filename().string())).string() + "." + std::to_string(getpid());
}

long name_max(const fs::path& dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

std::vector<int> g_open_at_start;
bool g_in_run = false;

std::vector<int> open_descriptors() {
  std::vector<int> fds;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    const int listing = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
      char* end = nullptr;
      const long fd = std::strtol(e->d_name, &end, 10);
      if (end != e->d_name && *end == '\0' && fd >= 0 && fd <= INT_MAX && fd != listing)
        fds.push_back(static_cast<int>(fd));
    }
    ::closedir(d);
    if (!fds.empty()) {
      std::sort(fds.begin(), fds.end());
      return fds;
    }
  }
  rlimit lim{};
  const rlim_t top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                         ? std::min<rlim_t>(lim.rlim_cur, 1 << 16)
                         : 1 << 16;
  for (int fd = 0; fd < static_cast<int>(top); ++fd)
    if (::fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
  return fds;
}

bool descriptor_is_file(int fd, const std::string& file) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && S_ISREG(a.st_mode) && ::stat(file.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void flush_standard_streams() {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
}

}  // namespace outfile_internal

using namespace outfile_internal;

namespace {

// Where a name leads in the process's descriptor folder: in_folder when some name on its chain of
// links lies in it (/dev/fd, /proc/self/fd, /proc/thread-self/fd, /proc/<pid>/task/<tid>/fd);
// fd the descriptor when that name is a number as the folder spells it (no leading zero: "01"
// names no descriptor), -1 otherwise.
struct FolderName {
  bool in_folder = false;
  int fd = -1;
};

// The target of a link as read (`self` in a proc file system reads "<pid>"); "" when it is none.
std::string link_text(const fs::path& p) {
  std::error_code ec;
  const fs::path to = fs::read_symlink(p, ec);
  return ec ? std::string() : to.string();
}

bool all_digits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// True when dir (a path free of links) is the process's descriptor folder or one of its
// threads'. First by device and inode, as /proc/self/fd or /proc/self/task/<tid>/fd, whatever
// path leads there (/proc bound elsewhere). Then on any proc file system (one mounted afresh
// elsewhere, or another pid namespace's view, whose inodes are its own): "fd" in the entry of
// this process or of one of its threads as that file system numbers them, the entry its own
// `self` link names (<root>/<pid>/fd), a task of it (<root>/<pid>/task/<tid>/fd) or one of those
// tasks by its own number (<root>/<tid>/fd).
bool own_descriptor_folder(const fs::path& dir) {
  struct stat d;
  if (::stat(dir.c_str(), &d) != 0 || !S_ISDIR(d.st_mode)) return false;
  const auto is = [&d](const std::string& p) {
    struct stat s;
    return ::stat(p.c_str(), &s) == 0 && s.st_dev == d.st_dev && s.st_ino == d.st_ino;
  };
  if (is("/proc/self/fd")) return true;
  const fs::path entry = dir.parent_path();
  const std::string id = entry.filename().string();
  if (dir.filename() != "fd" || !all_digits(id)) return false;
  if (entry.parent_path().filename() == "task" && is("/proc/self/task/" + id + "/fd")) return true;
  struct statfs sf;
  if (::statfs(dir.c_str(), &sf) != 0 || sf.f_type != PROC_SUPER_MAGIC) return false;
  // What root's `self` names, where root is the top of this proc file system ("" elsewhere).
  const auto self_of = [&d](const fs::path& root) {
    struct stat s;
    if (::lstat((root / "self").c_str(), &s) != 0 || !S_ISLNK(s.st_mode) || s.st_dev != d.st_dev)
      return std::string();
    return link_text(root / "self");
  };
  std::error_code ec;
  const fs::path tasks = entry.parent_path();
  if (tasks.filename() == "task") {  // <root>/<pid>/task/<tid>/fd
    const fs::path process = tasks.parent_path();
    const std::string self = self_of(process.parent_path());
    if (!self.empty() && self == process.filename().string()) return true;
  }
  const std::string self = self_of(tasks);  // <root>/<pid>/fd or <root>/<tid>/fd
  return !self.empty() && (self == id || fs::is_directory(tasks / self / "task" / id, ec));
}

FolderName descriptor_folder_name(const std::string& path) {
  FolderName out;
  if (path.empty() || path.size() >= PATH_MAX) return out;
  // A name that makes a folder of a descriptor ("/dev/fd/1/", "/dev/stdout/.") names none.
  std::string bare = path;
  for (;;) {
    if (bare.size() > 1 && bare.back() == '/')
      bare.pop_back();
    else if (bare.size() > 2 && bare.ends_with("/."))
      bare.resize(bare.size() - 2);
    else
      break;
  }
  if (bare != path) {
    out.in_folder = descriptor_folder_name(bare).in_folder;
    return out;
  }
  std::error_code ec;
  fs::path p(path);
  for (int k = 0; k < 40; ++k) {
    const fs::path dir = fs::canonical(folder_of(p), ec);
    if (!ec && own_descriptor_folder(dir)) {
      out.in_folder = true;
      const std::string name = p.filename().string();
      if (name.size() < 10 && (name.size() == 1 || name[0] != '0') && all_digits(name))
        out.fd = std::stoi(name);
      return out;
    }
    if (!fs::is_symlink(p, ec)) break;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : folder_of(p) / to;
  }
  return out;
}

}  // namespace

int output_descriptor(const std::string& path) { return descriptor_folder_name(path).fd; }

bool descriptor_open_at_start(int fd) {
  return !g_in_run || std::binary_search(g_open_at_start.begin(), g_open_at_start.end(), fd);
}

std::string outfile_internal::descriptor_fault(int fd, bool reading) {
  const int flags = ::fcntl(fd, F_GETFL);
  const std::string named = "descriptor " + std::to_string(fd);
  if (flags == -1 || !descriptor_open_at_start(fd)) return named + " is not open";
  if (reading && (flags & O_ACCMODE) == O_WRONLY) return named + " is not open for reading";
  if (!reading && (flags & O_ACCMODE) == O_RDONLY) return named + " is open for reading only";
  return "";
}

std::string input_descriptor_fault(int fd) { return descriptor_fault(fd, true); }

bool outfile_internal::no_input(const std::string& in) {
  if (in.empty()) return true;
  const int fd = output_descriptor(in);
  return fd >= 0 && !input_descriptor_fault(fd).empty();
}

bool in_descriptor_folder(const std::string& path) {
  return descriptor_folder_name(path).in_folder;
}

