// hitscan's run driver (see driver.h): parses and checks the flags, echoes the settings, seeds
// the generator with 34, reads the PWM list, background list, fingerprints and target sets, then
// scores every factor against every target set and reports.
#include "hitscan/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The descriptor of this process that path leads to, or -1 when it leads to none. The path is
// walked as the kernel walks it, a component and a link at a time, and the walk stops where it
// enters this process's descriptor folder (/proc/<pid>/fd/<n>, also /proc/<pid>/task/<tid>/fd/<n>):
// such an entry stands for the open descriptor itself, whatever file, pipe or terminal is behind
// it. So /dev/stdout, /dev/fd/1, /proc/self/fd/1 and a link to any of them all give 1. A number
// too large for a descriptor gives INT_MAX (never open).
int descriptorOf(const std::string& path) {
  if (path.empty()) return -1;
  std::string start = path;
  if (start[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return -1;
    start = std::string(cwd) + "/" + start;
    free(cwd);
  }
  std::vector<std::string> rest;  // components still to walk, the next one last
  const auto pushFront = [&rest](const std::string& p) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= p.size();) {
      size_t end = p.find('/', at);
      if (end == std::string::npos) end = p.size();
      if (end > at && p.compare(at, end - at, ".") != 0) parts.push_back(p.substr(at, end - at));
      at = end + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  pushFront(start);
  const std::string self = std::to_string(getpid());
  std::vector<std::string> done;  // the folder reached so far, free of links
  for (int links = 0; !rest.empty();) {
    const std::string c = rest.back();
    rest.pop_back();
    if (c == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    const size_t n = done.size();
    const bool fdFolder = n >= 3 && done[0] == "proc" && done[1] == self && done[n - 1] == "fd" &&
                          (n == 3 || (n == 5 && done[2] == "task" && allDigits(done[3])));
    if (fdFolder && rest.empty() && allDigits(c)) {
      return c.size() > 9 ? INT_MAX : std::stoi(c);
    }
    std::string at;
    for (const std::string& d : done) at += "/" + d;
    at += "/" + c;
    struct stat sb;
    if (lstat(at.c_str(), &sb) != 0) return -1;
    if (!S_ISLNK(sb.st_mode)) {
      done.push_back(c);
      continue;
    }
    if (++links > 40) return -1;  // a loop of links: refused as such by the checks
    std::string to(PATH_MAX + 1, '\0');
    const ssize_t len = readlink(at.c_str(), to.data(), to.size());
    if (len <= 0 || static_cast<size_t>(len) >= to.size()) return -1;
    to.resize(static_cast<size_t>(len));
    if (to[0] == '/') done.clear();
    pushFront(to);
  }
  return -1;
}

// The stream of this run already open on descriptor fd (the message or error stream), or null.
FILE* streamOn(int fd, FILE* out, FILE* err) {
  if (out != nullptr && fileno(out) == fd) return out;
  if (err != nullptr && fileno(err) == fd) return err;
  return nullptr;
}

// A stream of its own over a copy of descriptor fd: written where the descriptor stands, never
// truncated (">>" appends). Null when the descriptor cannot be copied.
FILE* openOnDescriptor(int fd) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  FILE* f = fdopen(copy, "w");
  if (f == nullptr) ::close(copy);
  return f;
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

// Where a file not written yet will be created: its folder resolved (links, "." and "..", the
// working folder) and its name, so that every spelling of it gives one path. A folder that does
// not resolve (a part of it missing) is resolved as far as it exists and the rest normalised.
// Empty when even that fails.
fs::path createdPath(const fs::path& written) {
  std::error_code ec;
  const fs::path folder = written.parent_path().empty() ? fs::path(".") : written.parent_path();
  const fs::path real = fs::canonical(folder, ec);
  if (!ec) return real / written.filename();
  const fs::path abs = fs::absolute(written, ec);
  if (ec) return {};
  const fs::path weak = fs::weakly_canonical(abs, ec);
  return ec ? fs::path() : weak;
}

// Whether two paths name one file that is replaced when written: a regular file, existing or not
// written yet (a device or a pipe, written in place, can be shared; so can a file that both reach
// through open descriptors, written in place too).
bool sameFile(const fs::path& a, const fs::path& b) {
  if (descriptorOf(a.string()) >= 0 && descriptorOf(b.string()) >= 0) return false;
  std::error_code ea, eb;
  const fs::path wa = writtenPath(a), wb = writtenPath(b);
  const bool aIs = fs::exists(wa, ea), bIs = fs::exists(wb, eb);
  if (aIs && bIs) return fs::is_regular_file(wa, ea) && fs::equivalent(wa, wb, ea);
  if (aIs || bIs) return false;
  const fs::path ca = createdPath(wa), cb = createdPath(wb);
  return !ca.empty() && ca == cb;
}

// The temporary file of results that replace target is named "<stem>.tmp" (or "<stem>.<k>.tmp"
// where that is taken), the stem being "<folder>/.<name>.<pid>".
std::string tempStem(const fs::path& target) {
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  return (folder / ("." + target.filename().string())).string() + "." + std::to_string(getpid());
}

// The results file. Rows go to a temporary file beside it ("<folder>/.<name>.<pid>.tmp"), which is
// renamed over it after the last row, so a run that fails (a full disk, a bad value) leaves no
// partial results under the real name. A device or a pipe is written in place, and so is a name
// that leads to an open descriptor of the process (/dev/stdout, /dev/fd/N): through that
// descriptor, never truncated, so "-outFile /dev/stdout >> all.txt" appends; through the message
// or error stream itself where it is that descriptor, so rows and messages keep their order.
class ResultsFile {
 public:
  ResultsFile() = default;
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;
  ~ResultsFile() {
    if (m_f != nullptr && !m_borrowed) fclose(m_f);
    if (!m_temp.empty()) remove(m_temp.c_str());
  }

  bool open(const char* path) {
    const int fd = descriptorOf(path);
    if (fd >= 0) {
      m_f = streamOn(fd, hsOut(), hsErr());
      m_borrowed = m_f != nullptr;
      if (m_f == nullptr) m_f = openOnDescriptor(fd);
      return m_f != nullptr;
    }
    std::error_code ec;
    const fs::path target = writtenPath(path);  // a link stays: the file it points to is replaced
    m_target = target.string();
    if (fs::exists(target, ec) && !fs::is_regular_file(target, ec)) {
      m_f = fopen(m_target.c_str(), "w");
      return m_f != nullptr;
    }
    // The results that the new ones replace keep their permission bits (results kept private
    // stay private); new results take the umask's. The descriptor that created the temporary
    // file is the one written: the earlier bits may not let its owner open it again (0466 of
    // another owner, written by the user through its "other" bits).
    struct stat earlier;
    const bool replaces = stat(m_target.c_str(), &earlier) == 0;
    const std::string stem = tempStem(target);
    for (int k = 0; k < 1000; ++k) {
      const std::string temp = stem + (k ? "." + std::to_string(k) : "") + ".tmp";
      const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return false;
      }
      m_temp = temp;
      if (replaces && fchmod(fd, earlier.st_mode & 0777) != 0) {
        ::close(fd);
        return false;
      }
      m_f = fdopen(fd, "w");
      if (m_f == nullptr) ::close(fd);
      return m_f != nullptr;
    }
    return false;
  }
  FILE* file() const { return m_f; }

  // Flushes and closes the file, then renames it over the target; false when any of it failed
  // (the temporary file is then removed and the target left as it was).
  bool commit() {
    const bool written = fflush(m_f) == 0 && ferror(m_f) == 0;
    const bool closed = m_borrowed || fclose(m_f) == 0;
    m_f = nullptr;
    if (!written || !closed) return false;
    if (m_temp.empty()) return true;
    if (rename(m_temp.c_str(), m_target.c_str()) != 0) return false;
    m_temp.clear();
    return true;
  }

 private:
  FILE* m_f = nullptr;
  bool m_borrowed = false;  // the message or error stream, flushed but not closed
  std::string m_target;
  std::string m_temp;  // empty when written in place or after the rename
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

bool findEnrichments(const NamedIdsSet* tfIds, const NamedIdsSet* promIds, const TargetSets* sets,
                     const Fingerprints* fps, double pval, eScoreFixMethod fix,
                     const char* outFile, const EnrichHgParams* hg, const EnrichEmpParams* emp) {
  if (hg == nullptr || emp == nullptr) return false;
  // Closed on every return (a temporary file left unfinished is removed); after the last row the
  // writes and the close are checked (a full disk fails there) before it replaces the target.
  ResultsFile results;
  FILE* res = nullptr;
  if (outFile != nullptr && outFile[0] != '\0') {
    if (!results.open(outFile)) {
      fprintf(hsErr(), "ERROR: Can't write to output file '%s'.\n", outFile);
      return false;
    }
    res = results.file();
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
  if (res != nullptr && !results.commit()) {
    fprintf(hsErr(), "ERROR: Problems writing to output file '%s'.\n", outFile);
    return false;
  }
  return true;
}

namespace {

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

// The output files (results, -stdout, -stderr) are checked before any file is opened: none may
// name one of the input files (also through a link or another spelling of the path), and the
// results file's folder must exist, so that a run never overwrites its input nor fails only after
// all the reading. A name that leads to an open descriptor must lead to one open for writing.
// None may be the file that the run's standard output or error is sent to. Messages go to err,
// the run's standard error at this point.
bool checkOutputPaths(const Settings& st, FILE* out, FILE* err) {
  const char* const inputs[] = {st.pwmFile, st.bgFile, st.fpFile, st.tarFile};
  struct Output {
    const char* flag;
    const char* path;
    const char* kind;  // as the messages name it
  };
  const Output outputs[] = {{"outFile", st.outFile, "output file"},
                            {"stdout", st.stdoutGiven ? st.stdoutFile : "", "stdout file"},
                            {"stderr", st.stderrGiven ? st.stderrFile : "", "stderr file"}};
  // The standard streams the run writes its messages to (none where a flag names another file).
  struct Stream {
    const char* name;
    FILE* f;
  };
  const Stream streams[] = {{"standard output", st.stdoutGiven ? nullptr : out},
                            {"standard error", st.stderrGiven ? nullptr : err}};
  std::error_code ec;
  for (const Output& o : outputs) {
    if (o.path[0] == '\0') continue;
    const fs::path p(o.path);
    const int fd = descriptorOf(o.path);
    if (fd >= 0) {
      const int mode = fcntl(fd, F_GETFL);
      if (mode < 0 || (mode & O_ACCMODE) == O_RDONLY) {
        fprintf(err, "ERROR: Can't write to %s '%s': descriptor %d is not open for writing.\n",
                o.kind, o.path, fd);
        return false;
      }
    } else {
      // A loop of links would be followed to one of its links, which the results then replace;
      // a name too long to reach fails only when the file is opened, with no reason given.
      struct stat sb;
      const int why = stat(o.path, &sb) == 0 ? 0 : errno;
      if (why == ELOOP || why == ENAMETOOLONG) {
        fprintf(err, "ERROR: Can't write to %s '%s': %s.\n", o.kind, o.path,
                why == ELOOP ? "loop of links" : "name too long");
        return false;
      }
    }
    if (fd < 0 && strcmp(o.flag, "outFile") == 0) {
      const fs::path w = writtenPath(p);
      const fs::path folder = w.parent_path().empty() ? fs::path(".") : w.parent_path();
      if (fs::is_directory(p, ec)) {
        fprintf(err, "ERROR: Can't write to output file '%s': it is a folder.\n", o.path);
        return false;
      }
      // The results go into a new file beside the target (a device is written in place), whose
      // path and name must fit the system's limits.
      const bool replaced = !fs::exists(p, ec) || fs::is_regular_file(p, ec);
      const std::string temp = tempStem(w) + ".tmp";
      if (replaced && temp.size() >= PATH_MAX) {
        fprintf(err,
                "ERROR: Can't write to output file '%s': path too long (its temporary file's "
                "path has %zu bytes, at most %d).\n",
                o.path, temp.size(), PATH_MAX - 1);
        return false;
      }
      if (!fs::is_directory(folder, ec)) {
        fprintf(err, "ERROR: Can't write to output file '%s': folder '%s' does not exist.\n",
                o.path, folder.c_str());
        return false;
      }
      if (replaced && access(folder.c_str(), W_OK | X_OK) != 0) {
        fprintf(err, "ERROR: Can't write to output file '%s': folder '%s' takes no new file.\n",
                o.path, folder.c_str());
        return false;
      }
      const size_t tempName = fs::path(temp).filename().string().size();
      long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
      if (nameMax <= 0) nameMax = NAME_MAX;
      if (replaced && tempName > static_cast<size_t>(nameMax)) {
        fprintf(err,
                "ERROR: Can't write to output file '%s': name too long (its temporary file "
                "'.<name>.<pid>.tmp' has a name of %zu bytes, at most %ld).\n",
                o.path, tempName, nameMax);
        return false;
      }
    }
    // The results are renamed over their target after the last row: a message file of the same
    // name, written all along, would be unlinked with everything in it.
    if (strcmp(o.flag, "outFile") != 0 && st.outFile[0] != '\0' && sameFile(p, st.outFile)) {
      fprintf(err, "ERROR: Output file '%s' (-%s) is also the output file (-outFile).\n", o.path,
              o.flag);
      return false;
    }
    // Two message files of one name would each write from the start over the other's lines.
    if (strcmp(o.flag, "stderr") == 0 && st.stdoutGiven && st.stdoutFile[0] != '\0' &&
        sameFile(p, st.stdoutFile)) {
      fprintf(err, "ERROR: Output file '%s' (-stderr) is also the output file (-stdout).\n",
              o.path);
      return false;
    }
    // A standard stream that the run writes and that the shell sent to this same file
    // ("-outFile res.txt > res.txt"): the results, renamed over it, would unlink every message,
    // and a message file would write over the stream's lines.
    struct stat ps;
    if (fd < 0 && stat(o.path, &ps) == 0 && S_ISREG(ps.st_mode)) {
      for (const Stream& s : streams) {
        struct stat ss;
        if (s.f != nullptr && fstat(fileno(s.f), &ss) == 0 && S_ISREG(ss.st_mode) &&
            ss.st_dev == ps.st_dev && ss.st_ino == ps.st_ino) {
          fprintf(err, "ERROR: Output file '%s' (-%s) is also the %s.\n", o.path, o.flag, s.name);
          return false;
        }
      }
    }
    if (!fs::exists(p, ec)) continue;
    for (const char* in : inputs) {
      std::error_code e2;
      if (in[0] != '\0' && fs::equivalent(p, fs::path(in), e2)) {
        fprintf(err,
                "ERROR: Output file '%s' (-%s) is the input file '%s'; refusing to overwrite "
                "it.\n",
                o.path, o.flag, in);
        return false;
      }
    }
    // The results replace the file by a rename, which needs no right to write the file itself:
    // results the user may not write (write-protected to keep them) are refused as opening them
    // for writing would have been.
    if (fd < 0 && strcmp(o.flag, "outFile") == 0 && fs::is_regular_file(p, ec) &&
        access(o.path, W_OK) != 0) {
      fprintf(err, "ERROR: Can't write to output file '%s'.\n", o.path);
      return false;
    }
  }
  return true;
}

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

// The message and error files that -stdout and -stderr opened, with their names (none where the
// flag names one of the run's own two streams, which it then uses as they are).
struct Redirects {
  FILE* out = nullptr;
  FILE* err = nullptr;
  std::string outName, errName;
};

int runChecked(int argc, char** argv, FILE* err, Redirects* red) {
  FILE* out = hsOut();
  if (argc <= 0) {
    fprintf(err, "ERROR: No command-line parameters.\n");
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
  if (!getFlags(argc - 1, argv + 1, table)) {
    fprintf(hsErr(), "ERROR: Problems analyzing command-line parameters.\n");
    printUsage(prog);
    return 1;
  }
  if (!checkOutputPaths(st, out, err)) return 1;
  // A message file that is one of the run's streams (-stdout /dev/stdout, -stderr /dev/stderr) is
  // that stream; another open descriptor is written where it stands; a file is truncated.
  FILE* const stdOut = out;
  const auto openMessages = [&](const char* path, std::string* name) -> FILE* {
    const int fd = descriptorOf(path);
    FILE* f = fd >= 0 ? streamOn(fd, stdOut, err) : nullptr;
    if (f != nullptr) return f;
    f = fd >= 0 ? openOnDescriptor(fd) : fopen(path, "w");
    if (f != nullptr) *name = path;
    return f;
  };
  if (st.stdoutGiven) {
    FILE* f = openMessages(st.stdoutFile, &red->outName);
    if (f == nullptr) {
      fprintf(hsErr(), "ERROR: Can't write to stdout file '%s'.\n", st.stdoutFile);
      return 1;
    }
    if (!red->outName.empty()) red->out = f;
    g_hStdout = f;
    out = f;
  }
  if (st.stderrGiven) {
    FILE* f = openMessages(st.stderrFile, &red->errName);
    if (f == nullptr) {
      fprintf(err, "ERROR: Can't write to stderr file '%s'.\n", st.stderrFile);
      return 1;
    }
    if (!red->errName.empty()) red->err = f;
    g_hStderr = f;
  }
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
  return 0;
}

}  // namespace

namespace {

// Flushes a stream and tells whether every write to it went through.
bool streamOk(FILE* f) { return fflush(f) == 0 && ferror(f) == 0; }

}  // namespace

int hitscanMain(int argc, char** argv, FILE* out, FILE* err) {
  g_hStdout = out;
  g_hStderr = err;
  Redirects red;
  int rc = runChecked(argc, argv, err, &red);
  // Every stream is checked at the end of the run: a write that failed (a full disk, /dev/full)
  // makes the run fail, reported on the error stream still open.
  if (red.out != nullptr) {
    const bool ok = streamOk(red.out);
    if (fclose(red.out) != 0 || !ok) {
      fprintf(hsErr(), "ERROR: Problems writing to stdout file '%s'.\n", red.outName.c_str());
      rc = 1;
    }
  } else if (!streamOk(out)) {
    fprintf(hsErr(), "ERROR: Problems writing to standard output.\n");
    rc = 1;
  }
  // Then the error stream, which, failing, has nowhere left to say so.
  if (red.err != nullptr) {
    const bool ok = streamOk(red.err);
    if (fclose(red.err) != 0 || !ok) {
      fprintf(err, "ERROR: Problems writing to stderr file '%s'.\n", red.errName.c_str());
      rc = 1;
    }
  }
  if (!streamOk(err)) rc = 1;
  g_hStdout = nullptr;
  g_hStderr = nullptr;
  return rc;
}
