// Reports written whole or not at all (see outfile.h).
#include "base/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/error.h"

namespace fs = std::filesystem;

namespace {

// The folder a file of this path lies in ("." for a bare name).
fs::path folder_of(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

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

// Where a report for this path is written: the path itself unless it is a link; the file an
// existing link resolves to (/dev/stdout stays as it is where that cannot be resolved to a path,
// as for a pipe); the file a dangling link points to.
fs::path written_path(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_symlink(p, ec)) return p;
  if (!fs::exists(p, ec)) return follow_links(p);
  const fs::path real = fs::canonical(p, ec);
  return ec ? p : real;
}

// The same file: both exist and are one file, or neither exists yet and both paths lead to one
// name in one folder (links and "." or ".." resolved as far as the path exists).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const bool has_a = fs::exists(a, ea), has_b = fs::exists(b, eb);
  if (has_a && has_b) return fs::equivalent(a, b, ea);
  if (has_a || has_b) return false;
  auto resolved = [](const std::string& p) {
    std::error_code ec;
    const fs::path abs = fs::absolute(written_path(p), ec);
    const fs::path r = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : r;
  };
  return resolved(a) == resolved(b);
}

}  // namespace

void check_mode_files(const std::vector<std::string>& inputs,
                      const std::vector<std::pair<std::string, const char*>>& outputs) {
  const std::pair<ActiveMode*, const char*> modes[] = {{&get_error_mode(), "BASE_ERR_OUT"},
                                                       {&get_trace_mode(), "BASE_TRC_OUT"}};
  for (const auto& [mode, var] : modes) {
    const std::string file = mode->file();
    if (file.empty()) continue;
    for (const std::string& in : inputs) {
      if (in.empty() || !same_file(file, in)) continue;
      mode->drop_file();
      FATAL(var << " " << file << " is the input " << in << "; refusing to overwrite it");
    }
    for (const auto& [out, what] : outputs) {
      if (out.empty() || !same_file(file, out)) continue;
      mode->drop_file();
      FATAL(var << " " << file << " is the " << what << " " << out
                << "; an output of its own is needed");
    }
  }
}

void check_output_path(const std::string& path, const std::vector<std::string>& inputs,
                       const char* what) {
  if (path.empty()) FATAL(what << ": the file name is empty");
  std::error_code ec;
  const fs::path p(path);
  if (fs::is_directory(p, ec)) FATAL(what << " " << path << " is a folder");
  const fs::path dir = folder_of(written_path(p));
  if (!fs::is_directory(dir, ec))
    FATAL(what << " " << path << ": folder " << dir.string() << " does not exist");
  // The report is written into a new file beside its target: a folder that takes no new file
  // would fail only after the work.
  if (!fs::exists(p, ec) || fs::is_regular_file(p, ec)) {
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      const std::string why = std::strerror(errno);
      FATAL(what << " " << path << ": folder " << dir.string() << " takes no new file (" << why
                 << ")");
    }
  }
  if (!fs::exists(p, ec)) return;  // a new file cannot be one of the inputs
  for (const std::string& in : inputs) {
    std::error_code e2;
    if (!in.empty() && fs::equivalent(p, fs::path(in), e2))
      FATAL(what << " " << path << " is the input " << in << "; refusing to overwrite it");
  }
  // The report replaces the file by a rename, which needs no right to write the file itself: an
  // earlier report the user may not write (write-protected to keep it) is refused here, as
  // opening it for writing would have been.
  if (fs::is_regular_file(p, ec) && ::access(path.c_str(), W_OK) != 0) {
    const std::string why = std::strerror(errno);
    FATAL(what << " " << path << " may not be written (" << why << "); it is left as it was");
  }
}

ReplaceFile::ReplaceFile(const std::string& target, const char* what) : what_(what) {
  std::error_code ec;
  // Write beside the file a link points to (also one not written yet), so that the rename keeps
  // the link.
  const fs::path t = written_path(target);
  target_ = t.string();
  // A device or a pipe (/dev/stdout, /dev/null) cannot be replaced: it is written in place.
  if (fs::exists(t, ec) && !fs::is_regular_file(t, ec)) {
    out_.open(target_, std::ios::out | std::ios::trunc);
    if (!out_) FATAL("Cannot open " << what_ << " " << target);
    return;
  }
  // The replacement keeps the permission bits of the file it replaces: a report kept private
  // (mode 600) must not become readable by everyone through the umask's mode.
  struct stat earlier;
  const bool replaces = ::stat(target_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
  const std::string stem = (folder_of(t) / ("." + t.filename().string())).string() + "." +
                           std::to_string(getpid());
  for (int k = 0; k < 1000; ++k) {
    temp_ = stem + (k ? "." + std::to_string(k) : "") + ".tmp";
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (replaces) ::fchmod(fd, earlier.st_mode & 07777);
      ::close(fd);
      out_.open(temp_, std::ios::out | std::ios::trunc);
      if (!out_) {
        std::remove(temp_.c_str());
        break;
      }
      return;
    }
    if (errno != EEXIST) break;
  }
  const std::string why = std::strerror(errno);
  temp_.clear();
  FATAL("Cannot open " << what_ << " " << target << ": cannot create a file in its folder ("
                       << why << ")");
}

ReplaceFile::~ReplaceFile() {
  if (!done_ && !temp_.empty()) {
    out_.close();
    std::remove(temp_.c_str());
  }
}

void ReplaceFile::commit() {
  out_.flush();
  out_.close();
  const bool written = !out_.fail();
  done_ = true;
  if (temp_.empty()) {  // written in place
    if (!written) FATAL("Cannot write " << what_ << " " << target_ << " in full");
    return;
  }
  if (!written) {
    std::remove(temp_.c_str());
    FATAL("Cannot write " << what_ << " " << target_ << " in full; it is left as it was");
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temp_.c_str());
    FATAL("Cannot replace " << what_ << " " << target_ << " (" << why << ")");
  }
}
