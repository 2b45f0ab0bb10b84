// Reports written whole or not at all, and the plan of a run's outputs (see outfile.h).
//
// Sections: paths and descriptor names; the checks of one output; descriptor buffers; the run's
// outputs (targets, shared buffers, signals); ReplaceFile.
#include "base/outfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "base/error.h"
#include "base/tablereader.h"

namespace fs = std::filesystem;

// ---- Paths and descriptor names.

namespace {

// A path or key as messages quote it: about 200 characters, then "...".
std::string q(const std::string& path) { return excerpt(path); }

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

// The path a file not written yet will have: links and "." or ".." resolved as far as the path
// exists, so two spellings of one new file compare equal.
std::string created_path(const std::string& p) {
  std::error_code ec;
  const fs::path abs = fs::absolute(written_path(p), ec);
  const fs::path r = fs::weakly_canonical(abs, ec);
  return (ec ? abs.lexically_normal() : r).string();
}

// The same file: both exist and are one file, or neither exists yet and both paths lead to one
// name in one folder.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const bool has_a = fs::exists(a, ea), has_b = fs::exists(b, eb);
  if (has_a && has_b) return fs::equivalent(a, b, ea);
  if (has_a || has_b) return false;
  return created_path(a) == created_path(b);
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

// The descriptors open when the run under way began, ascending; g_in_run: a run is under way.
std::vector<int> g_open_at_start;
bool g_in_run = false;

// The descriptors open now, ascending: the entries of /proc/self/fd (but the one listing it), or,
// where that folder cannot be read, every number below the descriptor limit that is open.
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

// Why a descriptor cannot take output ("" when it can).
std::string descriptor_fault(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || !descriptor_open_at_start(fd))
    return "descriptor " + std::to_string(fd) + " is not open";
  if ((flags & O_ACCMODE) == O_RDONLY)
    return "descriptor " + std::to_string(fd) + " is open for reading only";
  return "";
}

// Why a name in the descriptor folder is no open descriptor: its last component is none ("01",
// "x"), or it names a descriptor as a folder ("/dev/fd/1/", "/dev/stdout/.").
std::string no_descriptor(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  if (name.empty() || name == ".") return "no open descriptor has that name";
  return "no open descriptor is named " + q(name);
}

// Why an existing file that is not a regular one cannot be written ("" when it can). A named pipe
// is only asked whether it may be written: opening it reaches the other end (a pipe's reader takes
// the check's close for the end of the output). Anything else is opened for writing and closed at
// once, so /dev/tty without a terminal or a socket fails here with its reason.
std::string special_fault(const std::string& file, const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return ::access(file.c_str(), W_OK) == 0 ? "" : std::strerror(errno);
  const int fd = ::open(file.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

// Why an error or trace file cannot be opened for writing ("" when it can); the file is neither
// made nor truncated. An existing file is opened as the mode will open it, O_CREAT included, so a
// refusal of the system's (another user's file in a sticky folder) shows here. A new file needs a
// folder that takes it.
std::string open_fault(const std::string& file) {
  if (file.size() >= PATH_MAX) return std::strerror(ENAMETOOLONG);
  const int d = output_descriptor(file);
  if (d >= 0) return descriptor_fault(d);
  if (in_descriptor_folder(file)) return no_descriptor(file);
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(st.st_mode)) return special_fault(file, st);
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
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

// Where a name leads in the process's descriptor folder: in_folder when some name on its chain of
// links lies in it (/dev/fd, /proc/self/fd, /proc/thread-self/fd, /proc/<pid>/task/<tid>/fd);
// fd the descriptor when that name is a number as the folder spells it (no leading zero: "01"
// names no descriptor), -1 otherwise.
struct FolderName {
  bool in_folder = false;
  int fd = -1;
};

// True when dir (a path free of links) is the process's descriptor folder or one of its
// threads': the same folder, device and inode, as /proc/self/fd or /proc/self/task/<tid>/fd,
// whatever path leads there (/proc mounted or bound elsewhere, another pid namespace's numbers).
bool own_descriptor_folder(const fs::path& dir) {
  struct stat d;
  if (::stat(dir.c_str(), &d) != 0 || !S_ISDIR(d.st_mode)) return false;
  const auto is = [&d](const std::string& p) {
    struct stat s;
    return ::stat(p.c_str(), &s) == 0 && s.st_dev == d.st_dev && s.st_ino == d.st_ino;
  };
  if (is("/proc/self/fd")) return true;
  const fs::path thread = dir.parent_path();
  const std::string tid = thread.filename().string();
  return dir.filename() == "fd" && thread.parent_path().filename() == "task" && !tid.empty() &&
         tid.find_first_not_of("0123456789") == std::string::npos &&
         is("/proc/self/task/" + tid + "/fd");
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
      if (!name.empty() && name.size() < 10 && (name.size() == 1 || name[0] != '0') &&
          name.find_first_not_of("0123456789") == std::string::npos)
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

namespace {

// True when a name the run was given as an input is none: empty, or a descriptor name that leads
// to no descriptor open at the start (the run's own copy of a stream), which the run never opens.
bool no_input(const std::string& in) {
  if (in.empty()) return true;
  const int fd = output_descriptor(in);
  return fd >= 0 && !descriptor_open_at_start(fd);
}

}  // namespace

bool in_descriptor_folder(const std::string& path) {
  return descriptor_folder_name(path).in_folder;
}

// ---- Descriptor buffers.

namespace {

// A write that returns 0 is tried again after the descriptor is found ready, this many times in
// a row at most, then taken as failed.
constexpr int kMaxZeroWrites = 100;

// Waits until fd takes output (or reports an error, which the next write then returns).
bool wait_writable(int fd) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLOUT;
  while (::poll(&p, 1, -1) < 0)
    if (errno != EINTR) return false;
  return true;
}

}  // namespace

FdBuf::FdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }

FdBuf::~FdBuf() { close(); }

bool FdBuf::put(const char* p, std::size_t n) {
  if (discarded_) return true;
  if (held_) {
    kept_.append(p, n);
    return true;
  }
  if (fd_ < 0 || failed_) return false;
  // The descriptor may be a copy of a non-blocking one the parent set up: it is waited for, and
  // its flags, shared with the parent, are left alone.
  int zero_writes = 0;
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      zero_writes = 0;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    const bool would_block = w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if ((would_block || (w == 0 && ++zero_writes <= kMaxZeroWrites)) && wait_writable(fd_))
      continue;
    failed_ = true;
    return false;
  }
  return true;
}

bool FdBuf::drain(bool whole_lines) {
  const char* p = pbase();
  std::size_t n = pptr() - pbase();
  // The last line, unfinished, stays behind when a line end comes before it.
  std::size_t rest = 0;
  if (whole_lines && n > 0)
    if (const void* end = ::memrchr(p, '\n', n))
      rest = n - static_cast<std::size_t>(static_cast<const char*>(end) + 1 - p);
  const bool ok = put(p, n - rest);
  if (ok && rest > 0) std::memmove(buf_, p + n - rest, rest);
  setp(buf_, buf_ + sizeof buf_);
  if (ok) pbump(static_cast<int>(rest));
  return ok;
}

bool FdBuf::release() {
  held_ = false;
  const bool ok = put(kept_.data(), kept_.size());
  std::string().swap(kept_);
  return ok;
}

void FdBuf::discard() {
  discarded_ = true;
  std::string().swap(kept_);
  setp(buf_, buf_ + sizeof buf_);
}

FdBuf::int_type FdBuf::overflow(int_type c) {
  if (!drain(true)) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdBuf::sync() { return drain(false) ? 0 : -1; }

bool FdBuf::close() {
  if (fd_ < 0) return false;
  bool ok = release();
  ok = drain(false) && ok;
  if (::close(fd_) != 0) ok = false;
  if (!ok) failed_ = true;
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

// ---- The checks of one output.

void check_output_path(const std::string& path, const std::vector<std::string>& inputs,
                       const char* what) {
  if (path.empty()) FATAL(what << ": the file name is empty");
  if (path.size() >= PATH_MAX)
    FATAL(what << " " << q(path) << ": the name is too long (" << path.size() << " bytes, "
               << std::strerror(ENAMETOOLONG) << ")");
  // A stream the shell set up is written where it stands: it needs only to take output and to be
  // none of the inputs.
  if (const int fd = output_descriptor(path); fd >= 0) {
    const std::string fault = descriptor_fault(fd);
    if (!fault.empty()) FATAL(what << " " << q(path) << ": " << fault);
    for (const std::string& in : inputs)
      if (!no_input(in) && descriptor_is_file(fd, in))
        FATAL(what << " " << q(path) << " is the input " << q(in) << "; refusing to overwrite it");
    return;
  }
  // The descriptor folder holds descriptors only: any other name there ("01", "x") is none.
  if (in_descriptor_folder(path)) FATAL(what << " " << q(path) << ": " << no_descriptor(path));
  std::error_code ec;
  const fs::path p(path);
  if (fs::is_directory(p, ec)) FATAL(what << " " << q(path) << " is a folder");
  // A loop of links leads to no file: following it as far as it goes would replace a link the
  // user did not name.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0 &&
      errno == ELOOP)
    FATAL(what << " " << q(path) << " is a loop of links (" << std::strerror(ELOOP) << ")");
  // A device, a pipe or a socket is written in place: it must take output now, not after the work.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const std::string fault = special_fault(path, st);
    if (!fault.empty())
      FATAL(what << " " << q(path) << " cannot be opened for writing (" << fault << ")");
  }
  const fs::path written = written_path(p);
  const fs::path dir = folder_of(written);
  const int dir_fault = ::stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (dir_fault != 0 && dir_fault != ENOENT && dir_fault != ENOTDIR)  // a loop, no search right
    FATAL(what << " " << q(path) << ": folder " << q(dir.string()) << " cannot be reached ("
               << std::strerror(dir_fault) << ")");
  if (dir_fault == ENOTDIR)  // a file where the path needs a folder (report.txt/x)
    FATAL(what << " " << q(path) << ": " << std::strerror(ENOTDIR));
  if (dir_fault != 0)
    FATAL(what << " " << q(path) << ": folder " << q(dir.string()) << " does not exist");
  const struct stat dir_st = st;
  // The report and its hidden temporary file ".<name>.<pid>.tmp" must both fit the folder's
  // longest file name, or the run fails once the work is done.
  const long longest = name_max(dir);
  const std::string name = written.filename().string();
  if (static_cast<long>(name.size()) > longest)
    FATAL(what << " " << q(path) << ": the name is too long (" << name.size()
               << " bytes, more than " << longest << "; " << std::strerror(ENAMETOOLONG) << ")");
  if (!fs::exists(written, ec) || fs::is_regular_file(written, ec)) {
    const std::string temp = temp_stem(written) + ".tmp";
    const std::size_t temp_size = fs::path(temp).filename().string().size();
    if (static_cast<long>(temp_size) > longest)
      FATAL(what << " " << q(path) << ": the name is too long for the temporary file written "
                 << "beside it (" << temp_size << " bytes, more than " << longest << ")");
    if (temp.size() >= PATH_MAX)
      FATAL(what << " " << q(path) << ": the path is too long for the temporary file written "
                 << "beside it (" << temp.size() << " bytes, more than " << PATH_MAX - 1 << ")");
  }
  // The report is written into a new file beside its target: a folder that takes no new file
  // would fail only after the work.
  if (!fs::exists(p, ec) || fs::is_regular_file(p, ec)) {
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      const std::string why = std::strerror(errno);
      FATAL(what << " " << q(path) << ": folder " << q(dir.string()) << " takes no new file ("
                 << why << ")");
    }
  }
  if (!fs::exists(p, ec)) return;  // a new file cannot be one of the inputs
  for (const std::string& in : inputs) {
    std::error_code e2;
    if (!no_input(in) && fs::equivalent(p, fs::path(in), e2))
      FATAL(what << " " << q(path) << " is the input " << q(in) << "; refusing to overwrite it");
  }
  // The report replaces the file by a rename, which needs no right to write the file itself: an
  // earlier report the user may not write (write-protected to keep it) is refused here, as
  // opening it for writing would have been.
  if (fs::is_regular_file(p, ec) && ::access(path.c_str(), W_OK) != 0) {
    const std::string why = std::strerror(errno);
    FATAL(what << " " << q(path) << " may not be written (" << why << "); it is left as it was");
  }
  // In a sticky folder (/tmp) only the owner of a file, of the folder, or root may replace it:
  // the rename would fail once the work is done.
  struct stat file_st;
  const uid_t me = ::geteuid();
  if ((dir_st.st_mode & S_ISVTX) && me != 0 && dir_st.st_uid != me &&
      ::stat(written.c_str(), &file_st) == 0 && S_ISREG(file_st.st_mode) && file_st.st_uid != me)
    FATAL(what << " " << q(path) << " belongs to another user in the sticky folder "
               << q(dir.string()) << ": it cannot be replaced (" << std::strerror(EPERM)
               << "); it is left as it was");
}

// ---- The run's outputs.
//
// Signals: the temporary files of the run's reports are kept in a fixed table that a handler may
// read; SIGPIPE, SIGINT, SIGTERM and SIGHUP unlink them, restore the default action and raise the
// signal again, so the process still ends by it.

namespace {

constexpr int kTempSlots = 16;
char g_temp_paths[kTempSlots][PATH_MAX];
volatile sig_atomic_t g_temp_used[kTempSlots];

constexpr int kCleanSignals[] = {SIGPIPE, SIGINT, SIGTERM, SIGHUP};
constexpr int kNumCleanSignals = sizeof kCleanSignals / sizeof kCleanSignals[0];
struct sigaction g_saved_actions[kNumCleanSignals];
bool g_handled[kNumCleanSignals];

extern "C" void remove_temps_and_die(int sig) {
  for (int i = 0; i < kTempSlots; ++i)
    if (g_temp_used[i]) ::unlink(g_temp_paths[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);  // delivered once the handler returns, with the default action
}

// Blocks the cleaning signals while a temporary file is made and entered in the table.
class BlockSignals {
 public:
  BlockSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Enters a temporary file in the table; -1 when it is full (the file is then not removed by a
// signal).
int enter_temp(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kTempSlots; ++i) {
    if (g_temp_used[i]) continue;
    std::memcpy(g_temp_paths[i], path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_temp_used[i] = 1;
    return i;
  }
  return -1;
}

void leave_temp(int slot) {
  if (slot >= 0) g_temp_used[slot] = 0;
}

}  // namespace

// Where an output is written: a file (device and inode) written in place or replaced or
// truncated, or a path not written yet; desc names it in a message ("the report file r.txt").
struct RunOutputs::Target {
  bool in_place = false;
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string created;
  std::string desc;
};

struct RunOutputs::Buffer {
  dev_t dev;
  ino_t ino;
  std::unique_ptr<FdBuf> buf;
};

RunOutputs* RunOutputs::active_ = nullptr;

RunOutputs::RunOutputs() {
  if (active_) FATAL("a run's outputs are planned twice");
  // Before anything is opened: the descriptors a name may mean.
  g_open_at_start = open_descriptors();
  g_in_run = true;
  // Before any file is opened: a closed standard descriptor would be taken by the next file
  // opened, which the stream's writes would then reach.
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lower descriptors are open: the lowest free number is fd.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
      FATAL("cannot open descriptor " << fd << " on /dev/null");
    opened_null_[fd] = true;
  }
  active_ = this;
  flush_standard_streams();
  saved_bufs_[0] = std::cout.rdbuf();
  saved_bufs_[1] = std::cerr.rdbuf();
  saved_bufs_[2] = std::clog.rdbuf();
  // A stream that failed before the run is tried afresh; its state is given back at the end.
  saved_states_[0] = std::cout.rdstate();
  saved_states_[1] = std::cerr.rdstate();
  saved_states_[2] = std::clog.rdstate();
  for (std::ostream* s : {&std::cout, &std::cerr, &std::clog}) s->clear();
  Target out, err;
  out.in_place = err.in_place = out.exists = err.exists = true;
  out.desc = "the file standard output goes to";
  err.desc = "the file standard error goes to";
  struct stat st;
  if (::fstat(1, &st) == 0) out.dev = st.st_dev, out.ino = st.st_ino;
  if (::fstat(2, &st) == 0) err.dev = st.st_dev, err.ino = st.st_ino;
  targets_ = {out, err};
  out_buf_ = buffer_for(::fcntl(1, F_DUPFD_CLOEXEC, 0));
  err_buf_ = buffer_for(::fcntl(2, F_DUPFD_CLOEXEC, 0));
  std::cout.rdbuf(out_buf_);
  std::cerr.rdbuf(err_buf_);
  std::clog.rdbuf(err_buf_);
  for (int i = 0; i < kNumCleanSignals; ++i) {
    struct sigaction now;
    g_handled[i] = false;
    if (::sigaction(kCleanSignals[i], nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = remove_temps_and_die;
    sigemptyset(&act.sa_mask);
    g_handled[i] = ::sigaction(kCleanSignals[i], &act, &g_saved_actions[i]) == 0;
  }
}

RunOutputs::~RunOutputs() {
  get_error_mode().leave_run();
  get_trace_mode().leave_run();
  if (holding_) {
    holding_ = false;
    out_buf_->release();
    err_buf_->release();
  }
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::cout.rdbuf(saved_bufs_[0]);
  std::cerr.rdbuf(saved_bufs_[1]);
  std::clog.rdbuf(saved_bufs_[2]);
  std::cout.clear(saved_states_[0]);
  std::cerr.clear(saved_states_[1]);
  std::clog.clear(saved_states_[2]);
  buffers_.clear();
  for (int i = 0; i < kNumCleanSignals; ++i)
    if (g_handled[i]) ::sigaction(kCleanSignals[i], &g_saved_actions[i], nullptr);
  for (int fd = 0; fd < 3; ++fd)
    if (opened_null_[fd]) ::close(fd);
  g_open_at_start.clear();
  g_in_run = false;
  active_ = nullptr;
}

FdBuf* RunOutputs::buffer_for(int fd) {
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    for (Buffer& b : buffers_)
      if (b.dev == st.st_dev && b.ino == st.st_ino) {
        ::close(fd);
        return b.buf.get();
      }
  } else {
    st.st_dev = 0;
    st.st_ino = 0;
  }
  buffers_.push_back({st.st_dev, st.st_ino, std::make_unique<FdBuf>(fd)});
  return buffers_.back().buf.get();
}

std::streambuf* RunOutputs::shared_buffer(int fd) {
  return active_ ? active_->buffer_for(fd) : nullptr;
}

const RunOutputs::Target* RunOutputs::meets(const Target& t) const {
  for (const Target& o : targets_) {
    const bool same = t.exists ? o.exists && o.dev == t.dev && o.ino == t.ino
                               : !o.exists && o.created == t.created;
    // Both written in place: they share the file's buffer.
    if (same && !(t.in_place && o.in_place)) return &o;
  }
  return nullptr;
}

RunOutputs::Target RunOutputs::target_of(const std::string& name) {
  Target t;
  struct stat st;
  const int d = output_descriptor(name);
  if ((d >= 0 && ::fstat(d, &st) == 0) || (d < 0 && ::stat(name.c_str(), &st) == 0)) {
    t.exists = true;
    t.in_place = d >= 0 || !S_ISREG(st.st_mode);
    t.dev = st.st_dev;
    t.ino = st.st_ino;
  } else {
    t.created = created_path(name);
  }
  return t;
}

void RunOutputs::add_report(const std::string& path, const std::vector<std::string>& inputs,
                            const char* what) {
  check_output_path(path, inputs, what);
  Target t = target_of(path);
  if (const Target* o = meets(t))
    FATAL(what << " " << q(path) << " is " << o->desc << "; an output of its own is needed");
  t.desc = std::string("the ") + what + " " + q(path);
  targets_.push_back(t);
}

void RunOutputs::add_mode_files(const std::vector<std::string>& inputs) {
  const std::pair<ActiveMode*, const char*> modes[] = {{&get_error_mode(), "BASE_ERR_OUT"},
                                                       {&get_trace_mode(), "BASE_TRC_OUT"}};
  for (const auto& [mode, var] : modes) {
    const std::string file = mode->file();
    if (file.empty()) continue;
    for (const std::string& in : inputs) {
      if (no_input(in) || !same_file(file, in)) continue;
      mode->drop_file();
      FATAL(var << " " << q(file) << " is the input " << q(in) << "; refusing to overwrite it");
    }
    const std::string fault = open_fault(file);
    if (!fault.empty()) {
      mode->drop_file();
      FATAL(var << " " << q(file) << " cannot be opened for writing (" << fault << ")");
    }
    Target t = target_of(file);
    if (const Target* o = meets(t)) {
      mode->drop_file();
      FATAL(var << " " << q(file) << " is " << o->desc << "; an output of its own is needed");
    }
    t.desc = std::string("the file ") + var + " names, " + q(file);
    targets_.push_back(t);
  }
}

void RunOutputs::hold_messages(std::function<std::vector<std::string>()> inputs) {
  flush_standard_streams();
  known_inputs_ = std::move(inputs);
  holding_ = true;
  out_buf_->hold();
  err_buf_->hold();
}

void RunOutputs::release_messages(const std::vector<std::string>& inputs) {
  holding_ = false;
  known_inputs_ = nullptr;
  flush_standard_streams();
  // Standard error first: where it is an input, not even the refusal is written there.
  const std::pair<int, const char*> streams[] = {{2, "standard error"}, {1, "standard output"}};
  for (const auto& [fd, name] : streams) {
    for (const std::string& in : inputs) {
      if (no_input(in) || !descriptor_is_file(fd, in)) continue;
      (fd == 2 ? err_buf_ : out_buf_)->discard();
      out_buf_->release();
      err_buf_->release();
      FATAL(name << " goes to the input " << q(in) << "; refusing to write to it");
    }
  }
  out_buf_->release();
  err_buf_->release();
}

void RunOutputs::before_fatal() {
  if (!active_ || !active_->holding_) return;
  const auto inputs = std::move(active_->known_inputs_);
  active_->holding_ = false;  // a fatal error raised from here writes at once
  active_->release_messages(inputs ? inputs() : std::vector<std::string>{});
}

bool RunOutputs::messages_ok() {
  bool ok = true;
  for (std::ostream* s : {&std::cout, &std::cerr, &std::clog}) {
    s->flush();
    ok = ok && !s->bad();
  }
  if (active_) ok = ok && active_->out_buf_->ok() && active_->err_buf_->ok();
  return get_error_mode().stream_ok() && get_trace_mode().stream_ok() && ok;
}

// ---- ReplaceFile.

ReplaceFile::ReplaceFile(const std::string& target, const char* what) : what_(what) {
  // An output written in place goes through the run's buffer on its file, shared with every other
  // output there (standard error under 2>&1), or through a buffer of its own outside a run.
  auto write_in_place = [this](int fd) {
    const int check = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (std::streambuf* shared = RunOutputs::shared_buffer(fd)) {
      out_ = std::make_unique<std::ostream>(shared);
      close_check_ = check;
    } else {
      if (check >= 0) ::close(check);
      flush_standard_streams();
      auto own = std::make_unique<FdOStream>(fd);
      own_ = own.get();
      out_ = std::move(own);
    }
  };
  // A stream the shell set up is written through its descriptor, neither truncated nor replaced.
  if (const int d = output_descriptor(target); d >= 0) {
    target_ = target;
    if (!descriptor_open_at_start(d))
      FATAL("Cannot open " << what_ << " " << q(target) << " (descriptor " << d
                           << " is not open)");
    const int fd = ::fcntl(d, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      FATAL("Cannot open " << what_ << " " << q(target) << " (" << why << ")");
    }
    write_in_place(fd);
    return;
  }
  std::error_code ec;
  // Write beside the file a link points to (also one not written yet), so that the rename keeps
  // the link.
  const fs::path t = written_path(target);
  target_ = t.string();
  // A device or a named pipe (/dev/null) cannot be replaced: it is written in place.
  if (fs::exists(t, ec) && !fs::is_regular_file(t, ec)) {
    const int fd =
        ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      const std::string why = std::strerror(errno);
      FATAL("Cannot open " << what_ << " " << q(target) << " (" << why << ")");
    }
    write_in_place(fd);
    return;
  }
  // The replacement keeps the permission bits of the file it replaces (never its set-id bits): a
  // report kept private (mode 600) must not become readable by everyone through the umask's mode.
  // Root also keeps its owner and group, so that the owner can still read it; a user its group. The report is
  // written through the descriptor that created the file, which those bits do not affect.
  struct stat earlier;
  const bool replaces = ::stat(target_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
  const std::string stem = temp_stem(t);
  for (int k = 0; k < 1000; ++k) {
    temp_ = stem + (k ? "." + std::to_string(k) : "") + ".tmp";
    int fd;
    {
      BlockSignals block;  // made and entered in the signals' table at once
      fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) slot_ = enter_temp(temp_);
    }
    if (fd >= 0) {
      if (replaces) {
        // Root keeps the owner and group; a user keeps the group where a member of it (a report
        // shared with a project's group).
        if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0 &&
            ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) != 0) {
          // Not allowed, or a file system without owners (a FAT stick): it keeps the ones it got.
        }
        ::fchmod(fd, earlier.st_mode & 0777);
      }
      auto own = std::make_unique<FdOStream>(fd);
      own_ = own.get();
      out_ = std::move(own);
      return;
    }
    if (errno != EEXIST) break;
  }
  const std::string why = std::strerror(errno);
  temp_.clear();
  FATAL("Cannot open " << what_ << " " << q(target) << ": cannot create a file in its folder ("
                       << why << ")");
}

void ReplaceFile::drop_temp() {
  std::remove(temp_.c_str());
  leave_temp(slot_);
  slot_ = -1;
}

ReplaceFile::~ReplaceFile() {
  if (!done_ && !temp_.empty()) {
    if (own_) own_->close();
    drop_temp();
  }
  if (!done_ && !own_ && out_) out_->flush();  // a shared buffer outlives this stream
  if (close_check_ >= 0) ::close(close_check_);
}

bool ReplaceFile::commit() {
  done_ = true;
  out_->flush();
  bool written = own_ ? own_->close() : !out_->fail();
  if (close_check_ >= 0) {
    if (::close(close_check_) != 0) written = false;
    close_check_ = -1;
  }
  if (temp_.empty()) {  // written in place
    if (!written) FATAL("Cannot write " << what_ << " " << q(target_) << " in full");
    return true;
  }
  if (!written) {
    drop_temp();
    FATAL("Cannot write " << what_ << " " << q(target_) << " in full; it is left as it was");
  }
  // A run whose messages were lost ends non-zero: it leaves the earlier report as it was.
  if (!RunOutputs::messages_ok()) {
    drop_temp();
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    drop_temp();
    FATAL("Cannot replace " << what_ << " " << q(target_) << " (" << why << ")");
  }
  leave_temp(slot_);
  slot_ = -1;
  return true;
}
