// Reports written whole or not at all (see outfile.h).
#include "base/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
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

// The hidden temporary file a report for t is first written to, without its ".tmp" ending (and
// without the counter added when that name is taken).
std::string temp_stem(const fs::path& t) {
  return (folder_of(t) / ("." + t.filename().string())).string() + "." + std::to_string(getpid());
}

// The longest file name the folder takes.
long name_max(const fs::path& dir) {
  const long n = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  return n > 0 ? n : NAME_MAX;
}

// Why a descriptor cannot take output ("" when it can).
std::string descriptor_fault(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return "descriptor " + std::to_string(fd) + " is not open";
  if ((flags & O_ACCMODE) == O_RDONLY)
    return "descriptor " + std::to_string(fd) + " is open for reading only";
  return "";
}

// Why an error or trace file cannot be opened for writing ("" when it can); the file is neither
// made nor truncated. A new file needs a folder that takes it.
std::string open_fault(const std::string& file) {
  if (file.size() >= PATH_MAX) return std::strerror(ENAMETOOLONG);
  const int d = output_descriptor(file);
  if (d >= 0) return descriptor_fault(d);
  // A named pipe or a device is only asked whether it may be written: opening it reaches the other
  // end (a pipe's reader takes the check's close for the end of the messages).
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return ::access(file.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
  const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return "";
  }
  if (errno != ENOENT) return std::strerror(errno);
  const fs::path dir = folder_of(written_path(file));
  if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return "";
}

// The same open file: both descriptors are open on one file (an input behind the descriptor).
bool descriptor_is_file(int fd, const std::string& file) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && S_ISREG(a.st_mode) && ::stat(file.c_str(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Output through another process-wide stream is written before what follows on a descriptor.
void flush_standard_streams() {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
}

}  // namespace

int output_descriptor(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return -1;
  std::error_code ec;
  // The process as /proc names it (its number there may differ from getpid in a container).
  const fs::path self = fs::read_symlink("/proc/self", ec);
  const std::string own = "/proc/" + (ec ? std::to_string(getpid()) : self.string());
  fs::path p(path);
  // Each name on the chain of links is tried: its folder, resolved, is this process's descriptor
  // folder (/dev/fd, /proc/self/fd, /proc/thread-self/fd), and its name a number as that folder
  // spells it (no leading zero: "01" names no descriptor).
  for (int k = 0; k < 40; ++k) {
    const std::string name = p.filename().string();
    if (!name.empty() && name.size() < 10 && (name.size() == 1 || name[0] != '0') &&
        name.find_first_not_of("0123456789") == std::string::npos) {
      const std::string dir = fs::canonical(folder_of(p), ec).string();
      const bool thread_fds = dir.rfind(own + "/task/", 0) == 0 && dir.ends_with("/fd");
      if (!ec && (dir == own + "/fd" || thread_fds))
        return std::stoi(name);
    }
    if (!fs::is_symlink(p, ec)) break;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : folder_of(p) / to;
  }
  return -1;
}

FdBuf::FdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }

FdBuf::~FdBuf() { close(); }

bool FdBuf::drain() {
  const char* p = pbase();
  std::size_t n = pptr() - pbase();
  setp(buf_, buf_ + sizeof buf_);
  if (fd_ < 0) return false;
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

FdBuf::int_type FdBuf::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdBuf::sync() { return drain() ? 0 : -1; }

bool FdBuf::close() {
  if (fd_ < 0) return false;
  bool ok = drain();
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  return ok;
}

FdOStream::FdOStream(int fd) : std::ostream(nullptr), buf_(fd) {
  rdbuf(&buf_);
  if (fd < 0) setstate(std::ios::badbit);
}

bool FdOStream::close() {
  flush();
  if (!buf_.close()) setstate(std::ios::badbit);
  return !fail();
}

void check_mode_files(const std::vector<std::string>& inputs,
                      const std::vector<std::pair<std::string, const char*>>& outputs) {
  const std::pair<ActiveMode*, const char*> modes[] = {{&get_error_mode(), "BASE_ERR_OUT"},
                                                       {&get_trace_mode(), "BASE_TRC_OUT"}};
  for (const auto& [mode, var] : modes) {
    const std::string file = mode->file();
    if (file.empty()) continue;
    const bool through_descriptor = output_descriptor(file) >= 0;
    for (const std::string& in : inputs) {
      if (in.empty() || !same_file(file, in)) continue;
      mode->drop_file();
      FATAL(var << " " << file << " is the input " << in << "; refusing to overwrite it");
    }
    for (const auto& [out, what] : outputs) {
      if (out.empty() || !same_file(file, out)) continue;
      // Two streams the shell set up on one file write in place, each after the other.
      if (through_descriptor && output_descriptor(out) >= 0) continue;
      mode->drop_file();
      FATAL(var << " " << file << " is the " << what << " " << out
                << "; an output of its own is needed");
    }
    const std::string fault = open_fault(file);
    if (!fault.empty()) {
      mode->drop_file();
      FATAL(var << " " << file << " cannot be opened for writing (" << fault << ")");
    }
  }
}

void check_output_path(const std::string& path, const std::vector<std::string>& inputs,
                       const char* what) {
  if (path.empty()) FATAL(what << ": the file name is empty");
  if (path.size() >= PATH_MAX)
    FATAL(what << " " << path << ": the name is too long (" << path.size() << " bytes, "
               << std::strerror(ENAMETOOLONG) << ")");
  // A stream the shell set up is written where it stands: it needs only to take output and to be
  // none of the inputs.
  if (const int fd = output_descriptor(path); fd >= 0) {
    const std::string fault = descriptor_fault(fd);
    if (!fault.empty()) FATAL(what << " " << path << ": " << fault);
    for (const std::string& in : inputs)
      if (!in.empty() && descriptor_is_file(fd, in))
        FATAL(what << " " << path << " is the input " << in << "; refusing to overwrite it");
    return;
  }
  std::error_code ec;
  const fs::path p(path);
  if (fs::is_directory(p, ec)) FATAL(what << " " << path << " is a folder");
  // A loop of links leads to no file: following it as far as it goes would replace a link the
  // user did not name.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 &&
      errno == ELOOP)
    FATAL(what << " " << path << " is a loop of links (" << std::strerror(ELOOP) << ")");
  const fs::path written = written_path(p);
  const fs::path dir = folder_of(written);
  const int dir_fault = ::stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (dir_fault != 0 && dir_fault != ENOENT && dir_fault != ENOTDIR)  // a loop, no search right
    FATAL(what << " " << path << ": folder " << dir.string() << " cannot be reached ("
               << std::strerror(dir_fault) << ")");
  if (dir_fault != 0)
    FATAL(what << " " << path << ": folder " << dir.string() << " does not exist");
  // The report and its hidden temporary file ".<name>.<pid>.tmp" must both fit the folder's
  // longest file name, or the run fails once the work is done.
  const long longest = name_max(dir);
  const std::string name = written.filename().string();
  if (static_cast<long>(name.size()) > longest)
    FATAL(what << " " << path << ": the name is too long (" << name.size() << " bytes, more than "
               << longest << "; " << std::strerror(ENAMETOOLONG) << ")");
  if (!fs::exists(written, ec) || fs::is_regular_file(written, ec)) {
    const std::string temp = temp_stem(written) + ".tmp";
    const std::size_t temp_size = fs::path(temp).filename().string().size();
    if (static_cast<long>(temp_size) > longest)
      FATAL(what << " " << path << ": the name is too long for the temporary file written beside "
                 << "it (" << temp_size << " bytes, more than " << longest << ")");
    if (temp.size() >= PATH_MAX)
      FATAL(what << " " << path << ": the path is too long for the temporary file written beside "
                 << "it (" << temp.size() << " bytes, more than " << PATH_MAX - 1 << ")");
  }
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
  // A stream the shell set up is written through its descriptor, neither truncated nor replaced.
  if (const int d = output_descriptor(target); d >= 0) {
    target_ = target;
    flush_standard_streams();
    const int fd = ::fcntl(d, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      FATAL("Cannot open " << what_ << " " << target << " (" << why << ")");
    }
    out_ = std::make_unique<FdOStream>(fd);
    tie_messages();
    return;
  }
  std::error_code ec;
  // Write beside the file a link points to (also one not written yet), so that the rename keeps
  // the link.
  const fs::path t = written_path(target);
  target_ = t.string();
  // A device or a named pipe (/dev/null) cannot be replaced: it is written in place.
  if (fs::exists(t, ec) && !fs::is_regular_file(t, ec)) {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) FATAL("Cannot open " << what_ << " " << target);
    out_ = std::make_unique<FdOStream>(fd);
    tie_messages();
    return;
  }
  // The replacement keeps the permission bits of the file it replaces: a report kept private
  // (mode 600) must not become readable by everyone through the umask's mode. The report is
  // written through the descriptor that created the file, which those bits do not affect.
  struct stat earlier;
  const bool replaces = ::stat(target_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
  const std::string stem = temp_stem(t);
  for (int k = 0; k < 1000; ++k) {
    temp_ = stem + (k ? "." + std::to_string(k) : "") + ".tmp";
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (replaces) ::fchmod(fd, earlier.st_mode & 07777);
      out_ = std::make_unique<FdOStream>(fd);
      return;
    }
    if (errno != EEXIST) break;
  }
  const std::string why = std::strerror(errno);
  temp_.clear();
  FATAL("Cannot open " << what_ << " " << target << ": cannot create a file in its folder ("
                       << why << ")");
}

void ReplaceFile::tie_messages() {
  err_tie_ = std::cerr.tie(out_.get());
  log_tie_ = std::clog.tie(out_.get());
  tied_ = true;
}

void ReplaceFile::untie_messages() {
  if (!tied_) return;
  std::cerr.tie(err_tie_);
  std::clog.tie(log_tie_);
  tied_ = false;
}

ReplaceFile::~ReplaceFile() {
  untie_messages();
  if (!done_ && !temp_.empty()) {
    if (out_) out_->close();
    std::remove(temp_.c_str());
  }
}

void ReplaceFile::commit() {
  untie_messages();
  const bool written = out_->close();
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
