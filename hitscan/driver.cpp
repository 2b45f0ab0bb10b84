// hitscan's run driver (see driver.h): parses and checks the flags, echoes the settings, seeds
// the generator with 34, reads the PWM list, background list, fingerprints and target sets, then
// scores every factor against every target set and reports.
#include "hitscan/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "hitscan/enrichment.h"
#include "hitscan/io_funcs.h"
#include "hitscan/streams.h"

namespace {
constexpr int kFileField = 200;  // file names: at most 199 characters
constexpr int kWordField = 100;  // gene-id word, region list, correction word, test list
constexpr int kMaxShownLocations = 50;

namespace fs = std::filesystem;

// Whether s is a non-empty run of decimal digits.
bool allDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// ---- Outputs ------------------------------------------------------------------------------------
//
// The run's outputs are the results file (-outFile), the message stream (standard output or the
// -stdout file) and the error stream (standard error or the -stderr file). Before the work each is
// given a target, the file it reaches, with every check that can be made then; two outputs that
// reach one file must both write it in place and then share one stream; each stream is then built
// from its target. Written in place: the standard streams and names of the process's descriptors
// (through a copy of the descriptor, never truncated, so ">>" appends), and files that are not
// regular (devices, pipes). A regular file is replaced (the results: a temporary file renamed over
// it) or truncated (a message file); a file not there yet is created.

// What a name leads to in this process's descriptor folder.
struct FdName {
  bool inFolder = false;  // the name is an entry of the folder (whatever the entry)
  int fd = -1;            // the descriptor it names; -1 where no descriptor has that name
};

// The path is walked as the kernel walks it, a component and a link at a time, and the walk stops
// where it enters this process's descriptor folder (/proc/self/fd/<n>, also the folders of its
// threads, /proc/thread-self/fd/<n> and /proc/self/task/<tid>/fd/<n>): such an entry stands for
// the open descriptor itself, whatever file, pipe or terminal is behind it. So /dev/stdout,
// /dev/fd/1, /proc/self/fd/1 and a link to any of them all name 1. The folder is known by its
// device and inode, not by its spelling: /proc mounted elsewhere too (<bind>/self/fd/1) leads to
// it, and the pid that spells it may be another pid namespace's. The folder spells its entries as
// plain decimal numbers: "01", "x" or a number too large for a descriptor name none; nor does an
// entry taken as a folder ("1/").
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

// Where a file named by path is written: path itself unless it is a link; the file an existing
// link resolves to (kept as it is where that is no path, as /dev/stdout on a pipe); the file a
// dangling link points to, followed link by link (a relative target from the link's folder).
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

// The folder a file is in ("." for a bare name).
fs::path folderOf(const fs::path& written) {
  return written.parent_path().empty() ? fs::path(".") : written.parent_path();
}

// Where a file not written yet will be created: its folder resolved (links, "." and "..", the
// working folder) and its name, so that every spelling of it gives one path. A folder that does
// not resolve (a part of it missing) is resolved as far as it exists and the rest normalised.
// Empty when even that fails.
fs::path createdPath(const fs::path& written) {
  std::error_code ec;
  const fs::path real = fs::canonical(folderOf(written), ec);
  if (!ec) return real / written.filename();
  const fs::path abs = fs::absolute(written, ec);
  if (ec) return {};
  const fs::path weak = fs::weakly_canonical(abs, ec);
  return ec ? fs::path() : weak;
}

// The temporary file of results that replace target is named "<stem>.tmp" (or "<stem>.<k>.tmp"
// where that is taken), the stem being "<folder>/.<name>.<pid>".
std::string tempStem(const fs::path& target) {
  return (folderOf(target) / ("." + target.filename().string())).string() + "." +
         std::to_string(getpid());
}

enum class Fate { kInPlace, kReplaced, kTruncated, kCreated };

// The file an output reaches, decided before the work.
struct Target {
  Fate fate = Fate::kCreated;
  dev_t dev = 0;        // the file, where it exists (or the descriptor's file)
  ino_t ino = 0;
  bool regular = false;  // the file is a regular file (a standard stream's target)
  std::string created;  // kCreated: the folder resolved and the name, one for every spelling
  std::string written;  // the name opened, or replaced (where a link points)
  int fd = -1;          // in place through this descriptor of the process; -1: `written` is opened
  struct stat earlier = {};  // kReplaced: the file the results replace
};

bool sameTarget(const Target& a, const Target& b) {
  if ((a.fate == Fate::kCreated) != (b.fate == Fate::kCreated)) return false;
  if (a.fate == Fate::kCreated) return !a.created.empty() && a.created == b.created;
  return a.dev == b.dev && a.ino == b.ino;
}

// The target of a stream of the caller (standard output or error, a test's stand-in): written in
// place through its descriptor.
Target targetOfStream(FILE* f) {
  Target t;
  t.fate = Fate::kInPlace;
  t.fd = fileno(f);
  struct stat sb;
  if (t.fd >= 0 && fstat(t.fd, &sb) == 0) {
    t.dev = sb.st_dev;
    t.ino = sb.st_ino;
    t.regular = S_ISREG(sb.st_mode);
  }
  return t;
}

// The run's input files, each with its flag and the name its reader gives it.
struct Input {
  const char* path;  // empty where not given
  const char* flag;
  const char* kind;
};

constexpr Input kInputs[] = {{"", "pwmFile", "PWM-set file"},
                             {"", "bgFile", "BG-set file"},
                             {"", "fpFile", "fp file"},
                             {"", "tarFile", "target-sets file"}};

// Whether path names a descriptor that was not open when the run started (one of hitscan's own):
// no name may mean it.
bool namesDescriptorNotOpenAtStart(const char* path) {
  const FdName named = fdNameOf(path);
  return named.inFolder && named.fd >= 0 && !hsOpenAtStart(named.fd);
}

// The first given input that is the file dev/ino, whatever its spelling; null where none is. An
// input named as a descriptor not open at start is no file of the run (it is refused).
const Input* inputAt(const std::vector<Input>& inputs, dev_t dev, ino_t ino) {
  for (const Input& in : inputs) {
    struct stat sb;
    if (in.path[0] != '\0' && !namesDescriptorNotOpenAtStart(in.path) &&
        stat(in.path, &sb) == 0 && sb.st_dev == dev && sb.st_ino == ino) {
      return &in;
    }
  }
  return nullptr;
}

// Decides the target of the output named path (the results where `results`) with every check that
// can be made before the work: a descriptor name must name a descriptor open for writing that was
// open when the run started (never one of hitscan's own, as its copies of the standard streams,
// nor one closed at start); a file
// that is not regular is opened for writing and closed at once (a FIFO only checked for the
// right, as opening it would end its reader's input); a regular file must be one the run may
// write, and the results' folder must take their temporary file and let it be renamed; a file
// not there yet needs a folder that takes it. No output may be an input. False after an
// "ERROR: " line on err.
bool planNamed(const char* path, const char* flag, const char* kind, bool results,
               const std::vector<Input>& inputs, Target* t, FILE* err) {
  const auto refuse = [&](const std::string& why) {
    fprintf(err, "ERROR: Can't write to %s '%s': %s.\n", kind, path, why.c_str());
    return false;
  };
  const auto isInput = [&](const Target& o) {
    const Input* in = inputAt(inputs, o.dev, o.ino);
    if (in != nullptr) {
      fprintf(err,
              "ERROR: Output file '%s' (-%s) is the input file '%s'; refusing to overwrite "
              "it.\n",
              path, flag, in->path);
    }
    return in != nullptr;
  };
  // The results' temporary file beside the target must fit the system's limits of a path and of
  // a name; the folder must exist, be reachable and take a new file.
  const auto checkFolder = [&](const fs::path& w) {
    const fs::path folder = folderOf(w);
    const std::string temp = tempStem(w) + ".tmp";
    if (results && temp.size() >= PATH_MAX) {
      return refuse("path too long (its temporary file's path has " + std::to_string(temp.size()) +
                    " bytes, at most " + std::to_string(PATH_MAX - 1) + ")");
    }
    struct stat fsb;
    if (stat(folder.c_str(), &fsb) != 0) {
      return errno == ENOENT ? refuse("folder '" + folder.string() + "' does not exist")
                             : refuse(strerror(errno));
    }
    if (!S_ISDIR(fsb.st_mode)) return refuse("'" + folder.string() + "' is not a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
      return refuse("folder '" + folder.string() + "' takes no new file");
    }
    if (!results) return true;
    const size_t tempName = fs::path(temp).filename().string().size();
    long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    if (tempName > static_cast<size_t>(nameMax)) {
      return refuse("name too long (its temporary file '.<name>.<pid>.tmp' has a name of " +
                    std::to_string(tempName) + " bytes, at most " + std::to_string(nameMax) + ")");
    }
    // In a sticky folder (as /tmp) only the owner of a file, of the folder, or root may rename
    // over it: the results of another user could be written and then not put in place.
    if (t->fate == Fate::kReplaced && (fsb.st_mode & S_ISVTX) != 0 && geteuid() != 0 &&
        t->earlier.st_uid != geteuid() && fsb.st_uid != geteuid()) {
      return refuse("the file is another user's in sticky folder '" + folder.string() +
                    "' (it could not be replaced)");
    }
    return true;
  };

  const FdName named = fdNameOf(path);
  if (named.inFolder) {
    if (named.fd < 0) return refuse("no open descriptor has that name");
    const std::string fdText = "descriptor " + std::to_string(named.fd);
    const int mode = hsOpenAtStart(named.fd) ? fcntl(named.fd, F_GETFL) : -1;
    struct stat sb;
    if (mode < 0 || fstat(named.fd, &sb) != 0) return refuse(fdText + " is not open");
    if ((mode & O_ACCMODE) == O_RDONLY) return refuse(fdText + " is not open for writing");
    t->fate = Fate::kInPlace;
    t->fd = named.fd;
    t->dev = sb.st_dev;
    t->ino = sb.st_ino;
    t->written = path;
    return !isInput(*t);
  }
  struct stat sb;
  if (stat(path, &sb) != 0) {
    const int why = errno;
    if (why == ELOOP) return refuse("loop of links");
    if (why == ENAMETOOLONG) return refuse("name too long");
    if (why != ENOENT) return refuse(strerror(why));
    const fs::path w = writtenPath(path);
    t->fate = Fate::kCreated;
    t->written = w.string();
    t->created = createdPath(w).string();
    return checkFolder(w);
  }
  t->dev = sb.st_dev;
  t->ino = sb.st_ino;
  if (S_ISDIR(sb.st_mode)) return refuse("it is a folder");
  if (isInput(*t)) return false;
  if (!S_ISREG(sb.st_mode)) {
    t->fate = Fate::kInPlace;
    t->written = path;
    if (S_ISFIFO(sb.st_mode)) return access(path, W_OK) == 0 || refuse(strerror(errno));
    const int fd = ::open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refuse(strerror(errno));
    ::close(fd);
    return true;
  }
  if (!results) {
    // Opened as it will be, without truncating it yet (O_CREAT, so that the refusals of files
    // of other users in sticky folders show).
    t->fate = Fate::kTruncated;
    t->written = path;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return refuse(strerror(errno));
    ::close(fd);
    return true;
  }
  // The results replace the file by a rename, which needs no right to write the file itself:
  // results the user may not write (write-protected to keep them) are refused as opening them for
  // writing would have been.
  if (access(path, W_OK) != 0) {
    fprintf(err, "ERROR: Can't write to output file '%s'.\n", path);
    return false;
  }
  const fs::path w = writtenPath(path);  // a link stays: the file it points to is replaced
  t->fate = Fate::kReplaced;
  t->written = w.string();
  t->earlier = sb;
  return checkFolder(w);
}

// A stream of the run over descriptor fd: line-buffered for errors and terminals, so that each
// line shows when it is written; else fully buffered.
FILE* streamOver(int fd, bool errors, FILE* fallback) {
  return hsOpenStream(fd, errors || isatty(fd) ? _IOLBF : _IOFBF, fallback);
}

// One stream of the run and the file it reaches. Every output that reaches the file writes through
// this one stream, so their lines keep the order in which they were written and none cuts another.
struct Sink {
  Target target;
  FILE* f = nullptr;
  bool own = true;        // a stream of hitscan's own (closed at the end), not the caller's
  std::string name;       // as "Problems writing to <name>" names it; empty: standard error
  bool reported = false;  // its failure was reported
};

// The streams of one run. The first two are standard error and standard output (one stream where
// they reach one file); g_hStdout and g_hStderr point at the message and error streams.
class Sinks {
 public:
  Sinks() = default;
  Sinks(const Sinks&) = delete;
  Sinks& operator=(const Sinks&) = delete;
  ~Sinks() {
    for (Sink& s : m_sinks) {
      if (s.own && s.f != nullptr) fclose(s.f);
    }
  }

  // Streams of hitscan's own over copies of the caller's two descriptors (after flushing them);
  // a caller's stream without a descriptor is written as it is.
  void openStandard(FILE* out, FILE* err) {
    fflush(out);
    fflush(err);
    m_stdErr = add(targetOfStream(err), "", err, true);
    const Target to = targetOfStream(out);
    if (out == err || sameTarget(to, m_sinks[m_stdErr].target)) {
      m_stdOut = m_stdErr;
      m_sinks[m_stdErr].name = "standard output";
    } else {
      m_stdOut = add(to, "standard output", out, false);
    }
    g_hStdout = m_sinks[m_stdOut].f;
    g_hStderr = m_sinks[m_stdErr].f;
  }
  FILE* standardOutput() const { return m_sinks[m_stdOut].f; }
  FILE* standardError() const { return m_sinks[m_stdErr].f; }
  Target standardTarget(bool error) const { return m_sinks[error ? m_stdErr : m_stdOut].target; }

  // The stream that writes target t: the run's stream already on that file (in place), or a new
  // one; errors mark the error stream (line-buffered), whose failed writes go to `fallback` too.
  // Null after an "ERROR: " line on the error stream.
  FILE* open(const Target& t, const char* kind, const char* path, bool errors, FILE* fallback) {
    if (t.fate == Fate::kInPlace) {
      for (Sink& s : m_sinks) {
        if (s.target.fate != Fate::kInPlace || !sameTarget(s.target, t)) continue;
        if (errors) setvbuf(s.f, nullptr, _IOLBF, BUFSIZ);
        return s.f;
      }
    }
    int fd;
    if (t.fate == Fate::kInPlace && t.fd >= 0) {
      fd = fcntl(t.fd, F_DUPFD_CLOEXEC, 3);
    } else if (t.fate == Fate::kInPlace) {
      fd = ::open(t.written.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } else {
      fd = ::open(t.written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    }
    FILE* f = fd < 0 ? nullptr : streamOver(fd, errors, fallback);
    if (f == nullptr) {
      fprintf(hsErr(), "ERROR: Can't write to %s '%s': %s.\n", kind, path, strerror(errno));
      return nullptr;
    }
    Sink s;
    s.target = t;
    s.f = f;
    s.name = std::string(kind) + " '" + path + "'";
    m_sinks.push_back(s);
    return f;
  }

  // Flushes every stream but `skip` and reports, once, each whose writes failed; true when none
  // did.
  bool check(FILE* skip) {
    bool ok = true;
    for (Sink& s : m_sinks) {
      if (s.f != skip && !finish(&s, false)) ok = false;
    }
    return ok;
  }
  // Reports that the writes of the stream of results failed (once).
  void reportResults(FILE* f, const char* path) {
    for (Sink& s : m_sinks) {
      if (s.f == f && !s.reported) {
        s.reported = true;
        FILE* const to = reportTo(f);
        if (to != nullptr) fprintf(to, "ERROR: Problems writing to output file '%s'.\n", path);
      }
    }
  }

  // Checks and closes every stream, each failure reported on the error stream, or on standard
  // error where the error stream failed: the error stream and standard error come last, so that
  // they are still open for the reports. True when all went well; the handles are cleared.
  bool closeAll() {
    std::vector<size_t> order;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t k = 0; k < m_sinks.size(); ++k) {
        if (k != m_stdErr && (m_sinks[k].f == g_hStderr) == (pass == 1)) order.push_back(k);
      }
    }
    order.push_back(m_stdErr);
    bool ok = true;
    for (const bool close : {false, true}) {
      for (size_t k : order) {
        if (!finish(&m_sinks[k], close)) ok = false;
      }
    }
    m_sinks.clear();
    g_hStdout = nullptr;
    g_hStderr = nullptr;
    return ok;
  }

 private:
  size_t add(const Target& t, const char* name, FILE* caller, bool errors) {
    Sink s;
    s.target = t;
    s.name = name;
    const int fd = t.fd >= 0 ? fcntl(t.fd, F_DUPFD_CLOEXEC, 3) : -1;
    s.f = fd >= 0 ? streamOver(fd, errors, nullptr) : nullptr;
    if (s.f == nullptr) {
      s.f = caller;
      s.own = false;
    }
    m_sinks.push_back(s);
    return m_sinks.size() - 1;
  }
  // Where a failure of s is reported: the error stream, or standard error for the error stream;
  // null where that is s itself or closed.
  FILE* reportTo(FILE* f) const {
    FILE* const to = f == g_hStderr ? m_sinks[m_stdErr].f : g_hStderr;
    for (const Sink& t : m_sinks) {
      if (t.f == to && to != nullptr) return to == f ? nullptr : to;
    }
    return nullptr;
  }
  // Flushes (or closes) s and tells whether every write to it went through, reporting a failure
  // once.
  bool finish(Sink* s, bool close) {
    FILE* const was = s->f;
    if (was == nullptr) return true;
    bool ok;
    if (close) {
      ok = !s->own || fclose(s->f) == 0;
      s->f = nullptr;
    } else {
      ok = fflush(s->f) == 0 && ferror(s->f) == 0;
    }
    FILE* const to = reportTo(was);
    if (!ok && !s->reported && !s->name.empty() && to != nullptr) {
      fprintf(to, "ERROR: Problems writing to %s.\n", s->name.c_str());
    }
    if (!ok) s->reported = true;
    return ok;
  }

  std::vector<Sink> m_sinks;
  size_t m_stdErr = 0, m_stdOut = 0;
};

// The results file where it is replaced or created: rows go to a temporary file beside it
// ("<folder>/.<name>.<pid>.tmp"), which is renamed over it after the last row, so a run that fails
// (a full disk, a bad value, a lost message, a signal) leaves no partial results under the real
// name and the earlier ones as they were.
class TempResults {
 public:
  TempResults() = default;
  TempResults(const TempResults&) = delete;
  TempResults& operator=(const TempResults&) = delete;
  ~TempResults() { discard(); }

  // Creates the temporary file; null after an "ERROR: " line. Results that replace others keep
  // their permission bits (never set-id bits) and, where the process may set them, their owner
  // and group; new results take the umask's bits. The descriptor that created the file is the
  // one written: the earlier bits may not let its owner open it again (0466 of another owner,
  // written by the user through its "other" bits).
  FILE* open(const Target& t, const char* path) {
    m_target = t.written;
    const std::string stem = tempStem(t.written);
    int fd = -1;
    int why = 0;
    for (int k = 0; k < 1000 && fd < 0; ++k) {
      const std::string temp = stem + (k ? "." + std::to_string(k) : "") + ".tmp";
      hsBlockSignals(true);  // a signal finds the file registered once it exists
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      why = errno;
      if (fd >= 0) {
        why = 0;
        m_temp = temp;
        hsAddTemp(temp.c_str());
      }
      hsBlockSignals(false);
      if (fd < 0 && why != EEXIST) break;
    }
    if (fd >= 0 && t.fate == Fate::kReplaced) {
      // A user who may not give the file away may still give it a group of theirs: the group
      // alone is set where the owner cannot be.
      int owner = fchown(fd, t.earlier.st_uid, t.earlier.st_gid) == 0 ? 0 : errno;
      if (owner == EPERM) {
        owner = fchown(fd, static_cast<uid_t>(-1), t.earlier.st_gid) == 0 ? 0 : errno;
      }
      if (owner != 0 && owner != EPERM) {  // not allowed: it keeps the owner and group it got
        why = owner;
      } else if (fchmod(fd, t.earlier.st_mode & 0777) != 0) {
        why = errno;
      }
    }
    if (fd >= 0 && why == 0) m_f = hsOpenStream(fd, _IOFBF, nullptr);
    else if (fd >= 0) ::close(fd);
    if (m_f == nullptr) {
      fprintf(hsErr(), "ERROR: Can't write to output file '%s': %s.\n", path, strerror(why));
      discard();
    }
    return m_f;
  }
  FILE* file() const { return m_f; }
  // Whether a closed file waits to be renamed over the target.
  bool pending() const { return m_f == nullptr && !m_temp.empty(); }

  // Flushes and closes the file; false when a write or the close failed.
  bool close() {
    const bool ok = fflush(m_f) == 0 && ferror(m_f) == 0;
    const bool closed = fclose(m_f) == 0;
    m_f = nullptr;
    return ok && closed;
  }
  // Renames the closed file over the target.
  bool rename() {
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
    hsDropTemp(m_temp.c_str());
    m_temp.clear();
    return true;
  }
  // Closes and removes the file of a run that failed.
  void discard() {
    if (m_f != nullptr) fclose(m_f);
    m_f = nullptr;
    if (m_temp.empty()) return;
    unlink(m_temp.c_str());
    hsDropTemp(m_temp.c_str());
    m_temp.clear();
  }

 private:
  FILE* m_f = nullptr;
  std::string m_target;
  std::string m_temp;  // empty when none is left
};

}  // namespace

void printUsage(const char* prog) {
  FILE* o = hsOut();
  fprintf(o, "Usage: %s [-<flag> [<value>]] ...\n", prog);
  static const char* const kLines[] = {
      " flags:",
      "   -pwmFile <filename>   : file with a set of PWMs to check (def: all PWMs in 'fpFile')",
      "   -bgFile <filename>    : file with BG set of promoters (def: all promoters in 'fpFile')",
      " * -tarFile <filename>   : file with target-set(s) of promoters",
      " * -fpFile <filename>    : file with fingerprints",
      "   -outFile <filename>   : output file with main results (Tamblor format)",
      "   -geneId <id-type>     : type of gene id's to use: ensid, llid, orgDBsym, or externalId "
      "(def: ensid)",
      "   -hitsFrom <pos> -hitsTo <pos> : consider only hits in the range hitsFrom...hitsTo "
      "(relative to TSS)",
      "   -hitsRegions <list>   : comma-separated list of regions of hits to consider",
      "                           Possible regions: upstream, exon1, intron1, exon2, intron2, cds",
      "                           Each region name should be preceeded by a '+' (use the region) "
      "or '-' (ignore the region)",
      "   -maxHits <maxHits>    : max. number of hits to take into account per promoter (def: 9)",
      "   -fix <none|bonf>      : method for correcting scores to compensate for multiple testing "
      "(def: none)",
      "   -pval <p-value>       : p-value threshold (after multiple-tests fix); enrichments with "
      "lower p-values will be printed",
      "   -tests <list>         : comma-separated list of tests to run (hg,emp,all; def: all)",
      "   -hgMaxHits <maxHits>  : max. number of hits to take into account in HG score (1-3, def: "
      "3); must be <= 'maxHits'",
      "   -empMaxSets <maxSets> : max. random subsets to check in empirical score (def: 100000)",
      "   -tamblor             : flag that indicates we're running in Tamblor mode",
      "   -stdout <filename>    : file for output messages (def: STDOUT)",
      "   -stderr <filename>    : file for error messages (def: STDERR)",
      "   -help (or -h)         : print usage",
      "",
  };
  for (const char* line : kLines) fprintf(o, "%s\n", line);
  fprintf(o, "Parameters marked by '*' are mandatory.\n");
  fprintf(o, "Example: %s -fpFile fp.txt -tarFile tar.E2F.txt\n", prog);
  fprintf(o, "\n");
}

void fixPValue(eScoreFixMethod method, double* p, int factor) {
  if (method == SCORE_FIX_BONFERRONI && factor > 0) {
    *p *= factor;
    if (*p > 1) *p = 1;
  }
}

namespace {

// The header and rows of the results to res (when not null), and the pairs below pval on the
// message stream.
bool writeEnrichments(const NamedIdsSet* tfIds, const NamedIdsSet* promIds,
                      const TargetSets* sets, const Fingerprints* fps, double pval,
                      eScoreFixMethod fix, FILE* res, const EnrichHgParams* hg,
                      const EnrichEmpParams* emp) {
  if (res != nullptr) {
    fprintf(res,
            "<target-set> <PWM> <p-value> <target-set-stats: hits,coverage,size> "
            "<BG-set-stats: hits,coverage,size>\n");
  }

  EnrichmentHyperGeometric hgTest;
  EnrichmentEmpirical empTest;
  if (hg->m_run) {
    if (!hgTest.setMaxHits(hg->m_maxHits)) {
      fprintf(hsErr(), "ERROR: Problems setting max-hits for hyper-geometric score.\n");
      return false;
    }
    hgTest.init(tfIds, promIds, sets, fps);
  }
  if (emp->m_run) {
    if (emp->m_rand == nullptr) return false;
    empTest.setMaxSets(emp->m_maxSets);
    empTest.setRandState(emp->m_rand);
    empTest.init(tfIds, promIds, sets, fps);
  }

  const int correction = tfIds->size() * sets->getNSets();
  FILE* out = hsOut();
  for (int i = 0; i < tfIds->size(); ++i) {
    const char* tfName = tfIds->getName(i);
    fprintf(out, "=> TF #%d: %s\n", i, tfName);
    for (int j = 0; j < sets->getNSets(); ++j) {
      double hgP = 1.0, empP = 1.0;
      if (hg->m_run) {
        EnrichmentStats st;
        if (!hgTest.calcEnrichment(j, i, &hgP, &st)) {
          fprintf(hsErr(),
                  "ERROR: Problems computing hyper-geometric enrichment score for target-set %d "
                  "and TF %s.\n",
                  j, tfName);
          return false;
        }
        fixPValue(fix, &hgP, correction);
        if (res != nullptr) {
          fprintf(res, "%d\t%-20s\t%.2e\t%d,%d,%d\t%d,%d,%d", sets->getSetId(j), tfName, hgP,
                  st.tarHits, st.tarCoverage, st.tarSize, st.bgHits, st.bgCoverage, st.bgSize);
          if (hgP < pval) {
            fprintf(res, "\t");
            const int* members = sets->getSet(j);
            for (int q = 0; q < sets->getSetSize(j); ++q) {
              const int prom = members[q];
              if (fps->getHits(prom, i) <= 0) continue;
              fprintf(res, "%s(", promIds->getName(prom));
              const int* locs = fps->getHitsLocations(prom, i);
              int nLocs = fps->getNHitsLocations(prom, i);
              if (nLocs > kMaxShownLocations) nLocs = kMaxShownLocations;
              for (int l = 0; l < nLocs; ++l) fprintf(res, "%s%d", l == 0 ? "" : ",", locs[l]);
              fprintf(res, ") ");
            }
          }
          fprintf(res, "\n");
        }
      }
      if (emp->m_run) {
        if (!empTest.calcEnrichment(j, i, &empP, nullptr)) {
          fprintf(hsErr(),
                  "ERROR: Problems computing empirical enrichment score for target-set %d and TF "
                  "%s.\n",
                  j, tfName);
          return false;
        }
        fixPValue(fix, &empP, correction);
      }
      if (hgP < pval || empP < pval) {
        fprintf(out, "   TF %s , Target-set %d:", tfName, sets->getSetId(j));
        if (hg->m_run) fprintf(out, " HG = %.2e ;", hgP);
        if (emp->m_run) fprintf(out, " Emp = %.2e ;", empP);
        fprintf(out, "\n");
      }
    }
  }
  return true;
}

// The run's settings, as the flag table fills them.
struct Settings {
  char pwmFile[kFileField] = "";
  char bgFile[kFileField] = "";
  char fpFile[kFileField] = "";
  char tarFile[kFileField] = "";
  char outFile[kFileField] = "";
  char stdoutFile[kFileField] = "";
  char stderrFile[kFileField] = "";
  char geneId[kWordField] = "";
  char regions[kWordField] = "";
  char fix[kWordField] = "";
  char tests[kWordField] = "";
  int hitsFrom = -999999;
  int hitsTo = 999999;
  int maxHits = 9;
  int hgMaxHits = 3;
  int empMaxSets = 100000;
  double pval = 0.05;
  bool hitsFromGiven = false;
  bool hitsToGiven = false;
  bool tamblor = false;
  bool stdoutGiven = false;
  bool stderrGiven = false;
  bool help = false;
  bool h = false;
};

// The run's streams and its results.
struct RunOutputs {
  Sinks sinks;
  TempResults temp;
  FILE* results = nullptr;  // the results' stream (the temporary file or a stream in place)
};

std::vector<Input> inputsOf(const Settings& st) {
  std::vector<Input> inputs(std::begin(kInputs), std::end(kInputs));
  const char* const paths[] = {st.pwmFile, st.bgFile, st.fpFile, st.tarFile};
  for (size_t k = 0; k < inputs.size(); ++k) inputs[k].path = paths[k];
  return inputs;
}

// The inputs that the arguments name (the last value of each input flag), where the flags as a
// whole were refused.
std::vector<Input> inputsNamedIn(int count, char** args) {
  std::vector<Input> inputs(std::begin(kInputs), std::end(kInputs));
  for (Input& in : inputs) {
    for (int a = 0; a + 1 < count; ++a) {
      if (args[a][0] == '-' && strcmp(args[a] + 1, in.flag) == 0) in.path = args[a + 1];
    }
  }
  return inputs;
}

// Whether neither standard stream is a regular file that is one of the run's inputs (as ">>
// targets.txt" makes it): the stream would write into the file being read. Standard error on an
// input gets nothing, its refusal included (the exit code tells); standard output on an input is
// refused on standard error. A device, terminal or pipe is never an input file.
bool streamsReachNoInput(const std::vector<Input>& inputs, const Sinks& sinks) {
  for (const bool error : {true, false}) {
    const Target t = sinks.standardTarget(error);
    if (!t.regular) continue;
    const Input* in = inputAt(inputs, t.dev, t.ino);
    if (in == nullptr) continue;
    if (!error) {
      fprintf(sinks.standardError(),
              "ERROR: Standard output is the input file '%s' (-%s); refusing to write to it.\n",
              in->path, in->flag);
    }
    return false;
  }
  return true;
}

// Plans the outputs (the results, -stdout and -stderr files, standard output and standard error)
// before any file is opened or read, refuses two that reach one file unless both write it in
// place (comparing the files themselves, whatever the spelling, and what descriptors lead to),
// then builds the message and error streams and the results' stream. An input named as a
// descriptor must be one open at start. Refusals go to standard error.
bool openOutputs(const Settings& st, RunOutputs* run) {
  FILE* const err = hsErr();
  const std::vector<Input> inputs = inputsOf(st);
  for (const Input& in : inputs) {
    if (in.path[0] == '\0' || !namesDescriptorNotOpenAtStart(in.path)) continue;
    fprintf(err, "ERROR: Can't read %s '%s': descriptor %d is not open.\n", in.kind, in.path,
            fdNameOf(in.path).fd);
    return false;
  }
  struct Output {
    const char* flag;  // null for a standard stream
    const char* path;  // as given; a standard stream's name
    const char* kind;  // as the messages name it
    Target t;
  };
  std::vector<Output> outputs;
  if (st.outFile[0] != '\0') outputs.push_back({"outFile", st.outFile, "output file", {}});
  if (st.stdoutGiven) outputs.push_back({"stdout", st.stdoutFile, "stdout file", {}});
  if (st.stderrGiven) outputs.push_back({"stderr", st.stderrFile, "stderr file", {}});
  // The standard streams stay outputs under -stdout and -stderr (a usage text is written to
  // standard output, the errors an error file does not take to standard error), so a -stdout or
  // -stderr file, or results, may not truncate or replace the file the shell's ">> log" or "2>>
  // log" appends to.
  outputs.push_back({nullptr, "standard output", "", run->sinks.standardTarget(false)});
  outputs.push_back({nullptr, "standard error", "", run->sinks.standardTarget(true)});
  for (size_t j = 0; j < outputs.size(); ++j) {
    Output& o = outputs[j];
    if (o.flag != nullptr) {
      if (o.path[0] == '\0') {
        fprintf(err, "ERROR: Can't write to %s '': no name given.\n", o.kind);
        return false;
      }
      if (!planNamed(o.path, o.flag, o.kind, strcmp(o.flag, "outFile") == 0, inputs, &o.t,
                     err)) {
        return false;
      }
    }
    // Both in place: one stream. Else the results, renamed over the file, would unlink every
    // message written to it; a message file would write over the lines of the other output.
    for (size_t i = 0; i < j; ++i) {
      const Output& a = outputs[i];
      if (!sameTarget(a.t, o.t) || (a.t.fate == Fate::kInPlace && o.t.fate == Fate::kInPlace)) {
        continue;
      }
      if (a.flag != nullptr && o.flag != nullptr) {
        fprintf(err, "ERROR: Output file '%s' (-%s) is also the output file (-%s).\n", o.path,
                o.flag, a.flag);
      } else {
        const Output& named = a.flag != nullptr ? a : o;
        fprintf(err, "ERROR: Output file '%s' (-%s) is also the %s.\n", named.path, named.flag,
                (a.flag != nullptr ? o : a).path);
      }
      return false;
    }
  }
  for (const Output& o : outputs) {
    if (o.flag == nullptr) continue;
    Sinks& sinks = run->sinks;
    if (strcmp(o.flag, "stdout") == 0) {
      g_hStdout = sinks.open(o.t, o.kind, o.path, false, nullptr);
      if (g_hStdout == nullptr) return false;
    } else if (strcmp(o.flag, "stderr") == 0) {
      // The errors that the file does not take go to standard error too.
      FILE* f = sinks.open(o.t, o.kind, o.path, true, sinks.standardError());
      if (f == nullptr) return false;
      g_hStderr = f;
    } else if (o.t.fate == Fate::kInPlace) {
      run->results = sinks.open(o.t, o.kind, o.path, false, nullptr);
      if (run->results == nullptr) return false;
    } else {
      run->results = run->temp.open(o.t, o.path);
      if (run->results == nullptr) return false;
    }
  }
  return true;
}

// Ends the writing of the results once every row is written: written in place, their stream is
// flushed and checked; written to a temporary file, it is closed, to be put in place by
// commitResults.
bool finishResults(const char* path, RunOutputs* run) {
  FILE* const res = run->results;
  if (res == nullptr) return true;
  run->results = nullptr;
  const bool temp = res == run->temp.file();
  if (temp ? run->temp.close() : fflush(res) == 0 && ferror(res) == 0) return true;
  if (temp) {
    fprintf(hsErr(), "ERROR: Problems writing to output file '%s'.\n", path);
  } else {
    run->sinks.reportResults(res, path);
  }
  return false;
}

// Renames the closed temporary file of results over the target, once every message of the run,
// the last one included, went through: a message stream that failed fails the run and leaves the
// earlier results as they were.
bool commitResults(const char* path, RunOutputs* run) {
  if (!run->temp.pending()) return true;
  if (!run->sinks.check(nullptr)) {
    fprintf(hsErr(), "ERROR: Output file '%s' left as it was: messages of the run were lost.\n",
            path);
    return false;
  }
  if (run->temp.rename()) return true;
  fprintf(hsErr(), "ERROR: Problems writing to output file '%s'.\n", path);
  return false;
}

// The run under way (hitscanMain), whose outputs were opened before the work.
RunOutputs* g_run = nullptr;

}  // namespace

bool findEnrichments(const NamedIdsSet* tfIds, const NamedIdsSet* promIds, const TargetSets* sets,
                     const Fingerprints* fps, double pval, eScoreFixMethod fix,
                     const char* outFile, const EnrichHgParams* hg, const EnrichEmpParams* emp) {
  if (hg == nullptr || emp == nullptr) return false;
  const bool named = outFile != nullptr && outFile[0] != '\0';
  if (g_run != nullptr || !named) {
    // Within a run, the results are put in place after its last message (runChecked).
    FILE* const res = named ? g_run->results : nullptr;
    return writeEnrichments(tfIds, promIds, sets, fps, pval, fix, res, hg, emp) &&
           (!named || finishResults(outFile, g_run));
  }
  // Called alone: the results are planned, checked and opened as a run would, over the current
  // message and error streams, which are given back as they were.
  FILE* const wasOut = g_hStdout;
  FILE* const wasErr = g_hStderr;
  Settings st;
  if (strlen(outFile) >= sizeof st.outFile) {
    fprintf(hsErr(), "ERROR: Can't write to output file '%s': name too long.\n", outFile);
    return false;
  }
  strcpy(st.outFile, outFile);
  bool ok;
  {
    RunOutputs run;
    hsRecordStartDescriptors();
    run.sinks.openStandard(hsOut(), hsErr());
    g_run = &run;
    ok = openOutputs(st, &run) &&
         findEnrichments(tfIds, promIds, sets, fps, pval, fix, outFile, hg, emp) &&
         commitResults(outFile, &run);
    g_run = nullptr;
    run.temp.discard();
    if (!run.sinks.closeAll()) ok = false;
  }
  g_hStdout = wasOut;
  g_hStderr = wasErr;
  return ok;
}

namespace {

// Everything a run owns; destroyed (cleared) on every exit path.
struct RunTables {
  PwmSet pwms;
  BgSet bg;
  NamedIdsSet tfIds;
  NamedIdsSet promIds;
  TargetSets sets{2000, 40000};
  Fingerprints fps;
  GeneLocationInfo loc;
};

int runChecked(int argc, char** argv, RunOutputs* run) {
  if (argc <= 0) {
    fprintf(hsErr(), "ERROR: No command-line parameters.\n");
    return 1;
  }
  const char* prog = argv[0];
  Settings st;
  const FlagEntry table[] = {
      {"-pwmFile", "%S", st.pwmFile, kFileField, "", nullptr},
      {"-bgFile", "%S", st.bgFile, kFileField, "", nullptr},
      {"-fpFile", "%S", st.fpFile, kFileField, "", nullptr},
      {"-tarFile", "%S", st.tarFile, kFileField, "", nullptr},
      {"-outFile", "%S", st.outFile, kFileField, "", nullptr},
      {"-geneId", "%s", st.geneId, kWordField, "ensid", nullptr},
      {"-hitsFrom", "%d", &st.hitsFrom, 0, "-999999", &st.hitsFromGiven},
      {"-hitsTo", "%d", &st.hitsTo, 0, "999999", &st.hitsToGiven},
      {"-hitsRegions", "%s", st.regions, kWordField, "+all", nullptr},
      {"-maxHits", "%d", &st.maxHits, 0, "9", nullptr},
      {"-fix", "%s", st.fix, kWordField, "none", nullptr},
      {"-pval", "%lf", &st.pval, 0, "0.05", nullptr},
      {"-tests", "%s", st.tests, kWordField, "all", nullptr},
      {"-hgMaxHits", "%d", &st.hgMaxHits, 0, "3", nullptr},
      {"-empMaxSets", "%d", &st.empMaxSets, 0, "100000", nullptr},
      {"-tamblor", nullptr, nullptr, 0, nullptr, &st.tamblor},
      {"-stdout", "%S", st.stdoutFile, kFileField, "", &st.stdoutGiven},
      {"-stderr", "%S", st.stderrFile, kFileField, "", &st.stderrGiven},
      {"-help", nullptr, nullptr, 0, nullptr, &st.help},
      {"-h", nullptr, nullptr, 0, nullptr, &st.h},
      {nullptr, nullptr, nullptr, 0, nullptr, nullptr},
  };
  // The flags' errors are held until the standard streams are known to reach no input.
  FILE* const errors = hsErr();
  char* held = nullptr;
  size_t heldSize = 0;
  FILE* const hold = open_memstream(&held, &heldSize);
  if (hold != nullptr) g_hStderr = hold;
  const bool flagsOk = getFlags(argc - 1, argv + 1, table);
  if (hold != nullptr) {
    g_hStderr = errors;
    fclose(hold);
  }
  const bool streamsOk = streamsReachNoInput(
      flagsOk ? inputsOf(st) : inputsNamedIn(argc - 1, argv + 1), run->sinks);
  if (streamsOk && heldSize > 0) fwrite(held, 1, heldSize, errors);
  free(held);
  if (!streamsOk) return 1;
  if (!flagsOk) {
    fprintf(hsErr(), "ERROR: Problems analyzing command-line parameters.\n");
    printUsage(prog);
    return 1;
  }
  if (!openOutputs(st, run)) return 1;
  FILE* const out = hsOut();
  if (st.help || st.h || st.fpFile[0] == '\0' || st.tarFile[0] == '\0') {
    printUsage(prog);
    return 1;
  }

  eGeneIdType idType;
  if (strcmp(st.geneId, "ensid") == 0) {
    idType = GENE_ID_ENSID;
  } else if (strcmp(st.geneId, "llid") == 0) {
    idType = GENE_ID_LLID;
  } else if (strcmp(st.geneId, "orgDBsym") == 0) {
    idType = GENE_ID_ORGDBSYM;
  } else if (strcmp(st.geneId, "externalId") == 0) {
    idType = GENE_ID_EXTERNAL;
  } else {
    fprintf(hsErr(), "ERROR: Illegal 'geneId' parameter.\n");
    printUsage(prog);
    return 1;
  }

  if (st.tamblor) {
    strcpy(st.tests, "hg");
    st.hgMaxHits = 2;
  }
  if (st.hitsFromGiven != st.hitsToGiven) {
    fprintf(hsErr(), "ERROR: You may not specify only one of 'hitsFrom' and 'hitsTo'.\n");
    printUsage(prog);
    return 1;
  }
  if (st.hitsFrom > st.hitsTo) {
    fprintf(hsErr(), "ERROR: 'hitsFrom' (%d) cannot be larger than 'hitsTo' (%d).\n", st.hitsFrom,
            st.hitsTo);
    return 1;
  }
  if (st.maxHits < 0) {
    fprintf(hsErr(), "ERROR: 'maxHits' (%d) cannot be negative.\n", st.maxHits);
    return 1;
  }
  if (!std::isfinite(st.pval) || st.pval < 0) {
    fprintf(hsErr(), "ERROR: 'pval' (%g) must be a finite number not below 0.\n", st.pval);
    return 1;
  }
  if (st.empMaxSets < 0) {
    fprintf(hsErr(), "ERROR: 'empMaxSets' (%d) cannot be negative.\n", st.empMaxSets);
    return 1;
  }
  if (st.hgMaxHits < 1 || st.hgMaxHits > 3) {
    fprintf(hsErr(),
            "ERROR: Max. number of hits for hyper-geometric score must be 1-3 ('hgMaxHits' is "
            "%d).\n",
            st.hgMaxHits);
    return 1;
  }
  if (st.hgMaxHits > st.maxHits) {
    fprintf(hsErr(), "ERROR: 'hgMaxHits' (%d) cannot be larger than 'maxHits' (%d).\n",
            st.hgMaxHits, st.maxHits);
    return 1;
  }

  RunTables tb;
  if (strspn(st.regions, ",") == strlen(st.regions)) {
    fprintf(hsErr(), "ERROR: No region given in 'hitsRegions' ('%s').\n", st.regions);
    return 1;
  }
  {
    std::string regionsCopy(st.regions);
    if (!tb.loc.set(st.hitsFrom, st.hitsTo, regionsCopy.data())) {
      fprintf(hsErr(), "ERROR: Problems setting location information.\n");
      return 1;
    }
  }

  eScoreFixMethod fix;
  if (strcmp(st.fix, "none") == 0) {
    fix = SCORE_FIX_NONE;
  } else if (strcmp(st.fix, "bonferroni") == 0 || strcmp(st.fix, "bonf") == 0) {
    fix = SCORE_FIX_BONFERRONI;
  } else {
    fprintf(hsErr(), "ERROR: Bad 'fix' value ('%s').\n", st.fix);
    printUsage(prog);
    return 1;
  }

  EnrichHgParams hg;
  EnrichEmpParams emp;
  {
    std::string testsCopy(st.tests);
    char* save = nullptr;
    for (char* piece = strtok_r(testsCopy.data(), ",", &save); piece != nullptr;
         piece = strtok_r(nullptr, ",", &save)) {
      if (strcmp(piece, "all") == 0) {
        hg.m_run = true;
        emp.m_run = true;
      } else if (strcmp(piece, "hg") == 0) {
        hg.m_run = true;
      } else if (strcmp(piece, "emp") == 0) {
        emp.m_run = true;
      } else {
        fprintf(hsErr(), "ERROR: Unknown test '%s'.\n", piece);
        return 1;
      }
    }
  }
  if (!hg.m_run && !emp.m_run) {
    fprintf(hsErr(), "ERROR: No test given in 'tests' ('%s').\n", st.tests);
    return 1;
  }
  hg.m_maxHits = st.hgMaxHits;
  emp.m_maxSets = st.empMaxSets;
  if (emp.m_run && st.empMaxSets < EnrichmentEmpirical::kMinSets) {
    fprintf(hsErr(), "WARNING: 'empMaxSets' (%d) is below %d: up to %d random subsets are drawn.\n",
            st.empMaxSets, EnrichmentEmpirical::kMinSets, EnrichmentEmpirical::kMinSets);
  }

  // The only seeding: every random subset of the run comes from this generator.
  RandState rng;
  seedRand(&rng, 34);
  emp.m_rand = &rng;

  // Settings echo.
  fprintf(out, "%s (version %s)\n", prog, "2.7");
  fprintf(out, "=========================================\n");
  fprintf(out, "PWMs file ............................... %s\n",
          st.pwmFile[0] ? st.pwmFile : "[none]");
  fprintf(out, "BG file ................................. %s\n", st.bgFile[0] ? st.bgFile : "[none]");
  fprintf(out, "Fingerprints file ....................... %s\n", st.fpFile);
  fprintf(out, "Target-sets file ........................ %s\n", st.tarFile);
  fprintf(out, "Output file ............................. %s\n",
          st.outFile[0] ? st.outFile : "[none]");
  fprintf(out, "Gene-id type ............................ %s\n", st.geneId);
  if (st.hitsFromGiven) {
    fprintf(out, "Consider hits in the range .............. %d...%d (relative to TSS)\n",
            st.hitsFrom, st.hitsTo);
  }
  if (st.regions[0] != '\0') fprintf(out, "Consider hits in regions ................ %s\n", st.regions);
  fprintf(out, "Max. number of hits per promoter ........ %d\n", st.maxHits);
  fprintf(out, "Enrichment tests ........................ %s%s\n", hg.m_run ? "hg " : "",
          emp.m_run ? "emp " : "");
  fprintf(out, "Max. number of hits in HG score ......... %d\n", st.hgMaxHits);
  fprintf(out, "Max. random subsets in empirical score .. %d\n", st.empMaxSets);
  fprintf(out, "Scores multiple-tests fix method ........ %s\n",
          fix == SCORE_FIX_NONE ? "none" : fix == SCORE_FIX_BONFERRONI ? "bonferroni" : "???");
  fprintf(out, "Printing results with p-value below ..... %.7lf\n", st.pval);
  fprintf(out, "Tamblor mode ........................... %s\n", st.tamblor ? "On" : "Off");
  if (st.stdoutGiven) fprintf(out, "Stdout redirected to file ............... %s\n", st.stdoutFile);
  if (st.stderrGiven) fprintf(out, "Stderr redirected to file ............... %s\n", st.stderrFile);
  fprintf(out, "\n");

  // Inputs, in a fixed order.
  const PwmSet* pwms = nullptr;
  if (st.pwmFile[0] != '\0') {
    if (!readPwmSet(st.pwmFile, &tb.pwms)) {
      fprintf(hsErr(), "ERROR: Problems reading PWM set from file '%s'.\n", st.pwmFile);
      return 1;
    }
    if (tb.pwms.hash.count() == 0) {
      fprintf(hsErr(), "ERROR: Given PWM set in file '%s' is empty?!\n", st.pwmFile);
      return 1;
    }
    fprintf(out, "Read %d PWMs from '%s'.\n", tb.pwms.hash.count(), st.pwmFile);
    pwms = &tb.pwms;
  } else {
    fprintf(out, "PWMs file not supplied. All PWMs in fp's file will be used.\n");
  }
  const BgSet* bg = nullptr;
  if (st.bgFile[0] != '\0') {
    if (!readBgSet(st.bgFile, &tb.bg)) {
      fprintf(hsErr(), "ERROR: Problems reading BG set from file '%s'.\n", st.bgFile);
      return 1;
    }
    if (tb.bg.hash.count() == 0) {
      fprintf(hsErr(), "ERROR: Given BG set in file '%s' is empty?!\n", st.bgFile);
      return 1;
    }
    fprintf(out, "Read %d BG promoters from '%s'.\n", tb.bg.hash.count(), st.bgFile);
    bg = &tb.bg;
  } else {
    fprintf(out, "BG file not supplied. BG set will be determined from fp's file.\n");
  }

  if (!readFingerprints(st.fpFile, pwms, bg, idType, &tb.tfIds, &tb.promIds, &tb.fps, tb.loc,
                        st.maxHits)) {
    fprintf(hsErr(), "ERROR: Problems reading fingerprints from file '%s'.\n", st.fpFile);
    return 1;
  }
  if (tb.promIds.size() != tb.fps.getNProms()) {
    fprintf(hsErr(), "ERROR: Promoter id set and fingerprints disagree (%d vs %d promoters).\n",
            tb.promIds.size(), tb.fps.getNProms());
    return 1;
  }
  // A run that would test nothing stops here, naming the input that left nothing.
  if (tb.tfIds.size() == 0) {
    fprintf(hsErr(), "ERROR: None of the PWMs in file '%s' is in fp file '%s'.\n", st.pwmFile,
            st.fpFile);
    return 1;
  }
  if (tb.fps.getNProms() == 0) {
    if (bg != nullptr) {
      fprintf(hsErr(),
              "ERROR: None of the BG promoters in file '%s' is in fp file '%s' (gene-id type "
              "%s).\n",
              st.bgFile, st.fpFile, st.geneId);
    } else {
      fprintf(hsErr(), "ERROR: No promoter of fp file '%s' has a usable %s id.\n", st.fpFile,
              st.geneId);
    }
    return 1;
  }
  fprintf(out, "Read fingerprints of %d promoters and %d TFs from file '%s'.\n", tb.fps.getNProms(),
          tb.tfIds.size(), st.fpFile);
  fprintf(out, "Effective BG set is of size %d.\n", tb.fps.getNProms());
  fprintf(out, "Considering up to %d hits per promoter.\n", st.maxHits);

  if (!readTargetSets(st.tarFile, &tb.promIds, &tb.sets)) {
    fprintf(hsErr(), "ERROR: Problems reading target sets from file '%s'.\n", st.tarFile);
    return 1;
  }
  if (tb.sets.getNSets() == 0) {
    fprintf(hsErr(), "ERROR: No promoter of target-sets file '%s' is in the BG set.\n", st.tarFile);
    return 1;
  }
  fprintf(out, "Read %d target-sets from file '%s'.\n", tb.sets.getNSets(), st.tarFile);
  for (int j = 0; j < tb.sets.getNSets(); ++j) {
    fprintf(out, "  Target-set %d has %d promoters.\n", tb.sets.getSetId(j), tb.sets.getSetSize(j));
  }
  fprintf(out, "\n");

  if (!findEnrichments(&tb.tfIds, &tb.promIds, &tb.sets, &tb.fps, st.pval, fix, st.outFile, &hg,
                       &emp)) {
    fprintf(hsErr(), "ERROR: Problems finding enriched TFs in target-sets.\n");
    return 1;
  }
  fprintf(out, "\nDone.\n");
  if (!commitResults(st.outFile, run)) {
    fprintf(hsErr(), "ERROR: Problems finding enriched TFs in target-sets.\n");
    return 1;
  }
  return 0;
}

}  // namespace

int hitscanMain(int argc, char** argv, FILE* out, FILE* err) {
  RunOutputs run;
  hsRecordStartDescriptors();  // before the copies of the standard streams
  run.sinks.openStandard(out, err);
  g_run = &run;
  int rc = runChecked(argc, argv, &run);
  g_run = nullptr;
  run.temp.discard();  // the results of a run that failed
  // Every stream is checked at the end of the run: a write that failed (a full disk, /dev/full)
  // makes the run fail, reported on the error stream still open.
  if (!run.sinks.closeAll()) rc = 1;
  return rc;
}
