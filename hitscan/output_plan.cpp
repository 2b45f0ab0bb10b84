// hitscan's output plan (see output_plan.h): the target of each named output and its checks, the
// run's streams, the results' temporary file, and the opening and the end of a run's outputs.
#include "hitscan/output_plan.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "hitscan/fd_names.h"
#include "hitscan/streams.h"

namespace hsout {

namespace fs = std::filesystem;

namespace {

// Whether two targets are one file: the same folder and name where both are created, else the
// same device and inode.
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

constexpr Input kInputs[] = {{"", "pwmFile", "PWM-set file"},
                             {"", "bgFile", "BG-set file"},
                             {"", "fpFile", "fp file"},
                             {"", "tarFile", "target-sets file"}};

// Why an input named as a descriptor cannot be read ("" where it can, or where the name is no
// descriptor's): the descriptor was not open when the run started (one of hitscan's own, or one
// closed at start), so no name may mean it; or it is open for writing only, where reading its
// file anew would read back the run's own output (-fpFile /dev/stdout | cat: a pipe waited on for
// ever). Such an input is no file of the run: openOutputs refuses it for this reason.
std::string unreadableDescriptor(const char* path) {
  const FdName named = fdNameOf(path);
  if (!named.inFolder || named.fd < 0) return "";
  const std::string d = "descriptor " + std::to_string(named.fd);
  if (!hsOpenAtStart(named.fd)) return d + " is not open";
  if ((fcntl(named.fd, F_GETFL) & O_ACCMODE) == O_WRONLY) return d + " is not open for reading";
  return "";
}

// The first given input that is the file dev/ino, whatever its spelling; null where none is. An
// input named as a descriptor that cannot be read is no file of the run (it is refused).
const Input* inputAt(const std::vector<Input>& inputs, dev_t dev, ino_t ino) {
  for (const Input& in : inputs) {
    struct stat sb;
    if (in.path[0] != '\0' && unreadableDescriptor(in.path).empty() &&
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

}  // namespace

// ---- Sinks --------------------------------------------------------------------------------------

Sinks::~Sinks() {
  for (Sink& s : m_sinks) {
    if (s.own && s.f != nullptr) fclose(s.f);
  }
}

void Sinks::openStandard(FILE* out, FILE* err) {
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

FILE* Sinks::open(const Target& t, const char* kind, const char* path, bool errors,
                  FILE* fallback) {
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

bool Sinks::check(FILE* skip) {
  bool ok = true;
  for (Sink& s : m_sinks) {
    if (s.f != skip && !finish(&s, false)) ok = false;
  }
  return ok;
}

void Sinks::reportResults(FILE* f, const char* path) {
  for (Sink& s : m_sinks) {
    if (s.f == f && !s.reported) {
      s.reported = true;
      FILE* const to = reportTo(f);
      if (to != nullptr) fprintf(to, "ERROR: Problems writing to output file '%s'.\n", path);
    }
  }
}

bool Sinks::closeAll() {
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

size_t Sinks::add(const Target& t, const char* name, FILE* caller, bool errors) {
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

FILE* Sinks::reportTo(FILE* f) const {
  FILE* const to = f == g_hStderr ? m_sinks[m_stdErr].f : g_hStderr;
  for (const Sink& t : m_sinks) {
    if (t.f == to && to != nullptr) return to == f ? nullptr : to;
  }
  return nullptr;
}

bool Sinks::finish(Sink* s, bool close) {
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

// ---- TempResults --------------------------------------------------------------------------------

FILE* TempResults::open(const Target& t, const char* path) {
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

bool TempResults::close() {
  const bool ok = fflush(m_f) == 0 && ferror(m_f) == 0;
  const bool closed = fclose(m_f) == 0;
  m_f = nullptr;
  return ok && closed;
}

bool TempResults::rename() {
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
  hsDropTemp(m_temp.c_str());
  m_temp.clear();
  return true;
}

void TempResults::discard() {
  if (m_f != nullptr) fclose(m_f);
  m_f = nullptr;
  if (m_temp.empty()) return;
  unlink(m_temp.c_str());
  hsDropTemp(m_temp.c_str());
  m_temp.clear();
}

// ---- Opening and ending a run's outputs ---------------------------------------------------------

std::vector<Input> inputsOf(const char* pwmFile, const char* bgFile, const char* fpFile,
                            const char* tarFile) {
  std::vector<Input> inputs(std::begin(kInputs), std::end(kInputs));
  const char* const paths[] = {pwmFile, bgFile, fpFile, tarFile};
  for (size_t k = 0; k < inputs.size(); ++k) inputs[k].path = paths[k];
  return inputs;
}

std::vector<Input> inputsNamedIn(int count, char** args) {
  std::vector<Input> inputs(std::begin(kInputs), std::end(kInputs));
  for (Input& in : inputs) {
    for (int a = 0; a + 1 < count; ++a) {
      if (args[a][0] == '-' && strcmp(args[a] + 1, in.flag) == 0) in.path = args[a + 1];
    }
  }
  return inputs;
}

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

bool openOutputs(const std::vector<Input>& inputs, const NamedOutputs& names, RunOutputs* run) {
  FILE* const err = hsErr();
  // An input named as a descriptor that cannot be read is refused for that reason, before any
  // -stderr file is opened: it reaches standard error (-fpFile /dev/stderr 2> e.txt).
  for (const Input& in : inputs) {
    if (in.path[0] == '\0') continue;
    const std::string why = unreadableDescriptor(in.path);
    if (why.empty()) continue;
    fprintf(err, "ERROR: Can't read %s '%s': %s.\n", in.kind, in.path, why.c_str());
    return false;
  }
  struct Output {
    const char* flag;  // null for a standard stream
    const char* path;  // as given; a standard stream's name
    const char* kind;  // as the messages name it
    Target t;
  };
  std::vector<Output> outputs;
  if (names.outFile != nullptr) outputs.push_back({"outFile", names.outFile, "output file", {}});
  if (names.stdoutFile != nullptr) {
    outputs.push_back({"stdout", names.stdoutFile, "stdout file", {}});
  }
  if (names.stderrFile != nullptr) {
    outputs.push_back({"stderr", names.stderrFile, "stderr file", {}});
  }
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

}  // namespace hsout
