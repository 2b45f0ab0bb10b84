// Tests of hitscan's run driver: the command-line checks in order, the Bonferroni cap, and whole
// runs compared byte for byte.
#include "hitscan/driver.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hitscan/io_funcs.h"
#include "hitscan/test_util.h"

using hstest::firstLine;
using hstest::readAll;
using hstest::ScratchDir;

namespace {

const char kGene[] =
    "LLid=- orgDBsym=- ExternalId=- TranscriptId=T chr=1 Location=100 Strand=1 GeneLength=500 "
    "nExons=2 UpstreamStart=1 UpstreamEnd=1000 Exon1Start=1001 Exon1End=1100 Intron1Start=1101 "
    "Intron1End=1200 Exon2Start=1201 Exon2End=1300 Intron2Start=1301 Intron2End=1400 "
    "CdsStart=1050 CdsEnd=1250";

const char* const kTokens[8][3] = {
    {"950,990,1020/900", "-/900", "700/900"},
    {"980,1010,1040,1090/880", "1200/880", "-/880"},
    {"999,1003/910", "-/910", "-/910"},
    {"-/900", "300/900", "1300/900"},
    {"-/870", "-/870", "-/870"},
    {"1500/900", "-/900", "1001/900"},
    {"-/905", "1002,1003/905", "-/905"},
    {"-/890", "-/890", "-/890"},
};

// Three factors over eight promoters; F1 is enriched in set 5 (P1..P3).
std::string fixture() {
  std::string s =
      "3 PWMs:\n"
      " F1 ; length: 10 ; threshold: 0.8 ; species: human\n"
      " F2 ; length: 12 ; threshold: 0.8 ; species: human\n"
      " F3 ; length: 8 ; threshold: 0.9\n"
      "8 fingerprints:\n";
  for (int r = 0; r < 8; ++r) {
    s += "P" + std::to_string(r + 1) + " " + kGene;
    for (const char* t : kTokens[r]) s += std::string(" ") + t;
    s += "\n";
  }
  return s;
}

// n factors over the same eight promoters, their columns those of fixture() in turn: a run with
// more rows and message lines than a stream's buffer holds.
std::string manyFactors(int n) {
  std::string s = std::to_string(n) + " PWMs:\n";
  for (int k = 0; k < n; ++k) s += " G" + std::to_string(k) + " ; length: 10 ; threshold: 0.8\n";
  s += "8 fingerprints:\n";
  for (int r = 0; r < 8; ++r) {
    s += "P" + std::to_string(r + 1) + " " + kGene;
    for (int k = 0; k < n; ++k) s += std::string(" ") + kTokens[r][k % 3];
    s += "\n";
  }
  return s;
}

// What one file holds that got, from a run with two target sets and "-pval 0", the messages m
// after the settings (up to their first blank line), the errors e (written as the target sets are
// read) and the results r, each line whole, in the order the program wrote them: e before the
// count of target sets, the results' header before the first factor, and each factor's two rows
// after its line.
std::string inProgramOrder(const std::string& m, const std::string& e, const std::string& r) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < r.size();) {
    const size_t end = r.find('\n', at) + 1;
    rows.push_back(r.substr(at, end - at));
    at = end;
  }
  std::string s;
  size_t row = 0;
  for (size_t at = m.find("\n\n") + 2; at < m.size();) {
    const size_t end = m.find('\n', at) + 1;
    const std::string line = m.substr(at, end - at);
    at = end;
    if (line.rfind("Read ", 0) == 0 && line.find(" target-sets from file") != std::string::npos) {
      s += e;
    }
    s += line;
    if (line.rfind("=> TF #", 0) == 0 && !rows.empty()) {
      if (row == 0) s.insert(s.size() - line.size(), rows[row++]);
      s += rows[row++];
      s += rows[row++];
    }
  }
  return s;
}

const char kTargets[] = "P1 5\nP2 5\nP3\t5\nP4 2\nP6 2\nP7 2 trailing words\n";

struct RunResult {
  int rc;
  std::string out, err;
};

// One run of the program on the given stand-ins for standard output and standard error.
int runOn(const std::vector<std::string>& args, FILE* out, FILE* err) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  return hitscanMain(static_cast<int>(argv.size()), argv.data(), out, err);
}

// Ends a child of a death test with exit code rc, without the exit-time leak check: that check
// reads the process's folder in /proc by its pid, which /proc may spell otherwise (the view of
// another pid namespace, as where the suite runs in one of its own without mounting its /proc).
[[noreturn]] void endChild(int rc) {
  fflush(stdout);
  fflush(stderr);
  _exit(rc);
}

RunResult run(const std::vector<std::string>& args) {
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  RunResult r;
  r.rc = runOn(args, out, err);
  r.out = readAll(out);
  r.err = readAll(err);
  fclose(out);
  fclose(err);
  return r;
}

}  // namespace

TEST(FixPValue, BonferroniMultipliesAndCapsAtOne) {
  double p = 0.01;
  fixPValue(SCORE_FIX_BONFERRONI, &p, 6);  // 3 factors x 2 target sets
  EXPECT_DOUBLE_EQ(p, 0.06);
  p = 0.2;
  fixPValue(SCORE_FIX_BONFERRONI, &p, 6);
  EXPECT_EQ(p, 1.0);
  p = 0.2;
  fixPValue(SCORE_FIX_BONFERRONI, &p, 0);
  EXPECT_EQ(p, 0.2);
  fixPValue(SCORE_FIX_NONE, &p, 6);
  EXPECT_EQ(p, 0.2);
}

TEST(Driver, CommandLineChecksInOrder) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string tarUnknown = dir.write("tar2.txt", std::string(kTargets) + "P9 2\n");
  std::string unknownPwms = "F2\n";
  for (int k = 1; k <= 22; ++k)
    unknownPwms += "N" + std::to_string(k) + (k == 3 ? "\nF3\nN1\n" : "\n");
  const std::string pwmUnknown = dir.write("pwm.txt", unknownPwms);
  const std::string emptyList = dir.write("empty.txt", "");
  const std::string res = dir.path("res.txt");
  const std::string missing = dir.path("missing.txt");
  const std::string long199 = "/tmp/" + std::string(194, 'f');
  const std::string long200 = long199 + "f";
  // Results names that pass as names but fail the system's limits once followed: a loop of
  // links; a link to a name too long for its temporary name ".<name>.<pid>.tmp", or too long to
  // be a name at all; a link to a path that, spelt out, passes PATH_MAX.
  const std::string loop = dir.path("loop.txt"), loop2 = dir.path("loop2.txt");
  std::filesystem::create_symlink("loop2.txt", loop);
  std::filesystem::create_symlink("loop.txt", loop2);
  const std::string longName = dir.path("longname.txt"), hugeName = dir.path("hugename.txt");
  std::filesystem::create_symlink(std::string(250, 'n'), longName);
  std::filesystem::create_symlink(std::string(300, 'n'), hugeName);
  std::string deepTarget;
  for (int k = 0; k < 2040; ++k) deepTarget += "./";
  deepTarget += "res.txt";
  const std::string deep = dir.path("deep.txt");
  std::filesystem::create_symlink(deepTarget, deep);
  const std::string pid = std::to_string(getpid());
  // Links to names whose temporary name has exactly the most bytes a name may have (passes) and
  // one more (refused); links through "./" steps to files whose temporary file's path has exactly
  // the most bytes a path may have (passes) and one more (refused).
  const size_t nameAtLimit = 255 - strlen("..") - pid.size() - strlen(".tmp");
  const std::string atNameLimit = dir.path("atnamelimit.txt"), pastNameLimit = dir.path("pastname");
  std::filesystem::create_symlink(dir.path(std::string(nameAtLimit, 'm')), atNameLimit);
  std::filesystem::create_symlink(std::string(nameAtLimit + 1, 'm'), pastNameLimit);
  const std::string folder = dir.path("");
  // "<folder>/" + "./" * k + "." + name + "." + pid + ".tmp" is 4095 bytes long.
  const size_t steps = 4095 - folder.size() - 1 - 1 - pid.size() - 4;
  const std::string atPathName(8 - steps % 2, 'p');
  std::string atPathTarget, pastPathTarget;
  for (size_t k = 0; k < (steps - atPathName.size()) / 2; ++k) atPathTarget += "./";
  pastPathTarget = atPathTarget + atPathName + "p";
  atPathTarget += atPathName;
  dir.path(atPathName);
  const std::string atPathLimit = dir.path("atpath.txt"), pastPathLimit = dir.path("pastpath.txt");
  std::filesystem::create_symlink(atPathTarget, atPathLimit);
  std::filesystem::create_symlink(pastPathTarget, pastPathLimit);
  const std::string earlierMsg = dir.write("earlier.txt", "earlier messages\n");
  // A UNIX socket file: no file can be opened on it.
  const std::string sock = dir.path("sock");
  ASSERT_EQ(hstest::makeSocketFile(sock), "");
  // "<folder>/./././.../.res.txt.<pid>.tmp"
  const std::string deepTemp = std::to_string(deep.size() - strlen("deep.txt") +
                                              deepTarget.size() + 1 + 1 + pid.size() + 4);
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string err;  // first line of the error stream
    std::string out;  // first line of the message stream
  } cases[] = {
      {{"hs"}, 1, "", "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-tarFile", tar, "-fpFile"}, 1, "ERROR: Missing value for parameter -fpFile",
       "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", "-h"}, 1, "",
       "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-help"}, 1, "", "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-geneId", "llid", "-geneId", "bogus"}, 1,
       "ERROR: Illegal 'geneId' parameter.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-geneId", "-tamblor"}, 1,
       "ERROR: Illegal 'geneId' parameter.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-hitsFrom", "-100"}, 1,
       "ERROR: You may not specify only one of 'hitsFrom' and 'hitsTo'.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-tamblor", "-maxHits", "1"}, 1,
       "ERROR: 'hgMaxHits' (2) cannot be larger than 'maxHits' (1).", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-hitsRegions", "+exon9"}, 1,
       "ERROR: Unknown region 'exon9'.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-fix", "holm"}, 1, "ERROR: Bad 'fix' value ('holm').",
       ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "hg,,foo"}, 1, "ERROR: Unknown test 'foo'.",
       ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stdout", "/nonexistent/o"}, 1,
       "ERROR: Can't write to stdout file '/nonexistent/o': folder '/nonexistent' does not exist.",
       ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stderr", "/nonexistent/e"}, 1,
       "ERROR: Can't write to stderr file '/nonexistent/e': folder '/nonexistent' does not exist.",
       ""},
      {{"hs", "-fpFile", long200, "-tarFile", tar}, 1,
       "ERROR: Value of parameter -fpFile is too long (at most 199 characters).",
       "Usage: hs [-<flag> [<value>]] ..."},
      {{"hs", "-fpFile", long199, "-tarFile", tar}, 1, "ERROR: Can't read fp file '" + long199 + "'.",
       "hs (version 2.7)"},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-geneId", std::string(100, 'g')}, 1,
       "ERROR: Value of parameter -geneId is too long (at most 99 characters).", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-maxHits", "99999999999"}, 1,
       "ERROR: Value of parameter -maxHits is out of range.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-pwmFile", emptyList}, 1,
       "ERROR: Given PWM set in file '" + emptyList + "' is empty?!", "hs (version 2.7)"},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", "/nonexistent/r"}, 1,
       "ERROR: Can't write to output file '/nonexistent/r': folder '/nonexistent' does not exist.",
       ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", loop}, 1,
       "ERROR: Can't write to output file '" + loop + "': loop of links.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", longName}, 1,
       "ERROR: Can't write to output file '" + longName + "': name too long (its temporary file "
       "'.<name>.<pid>.tmp' has a name of " + std::to_string(1 + 250 + 1 + pid.size() + 4) +
           " bytes, at most 255).",
       ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", hugeName}, 1,
       "ERROR: Can't write to output file '" + hugeName + "': name too long.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stdout", loop}, 1,
       "ERROR: Can't write to stdout file '" + loop + "': loop of links.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stderr", hugeName}, 1,
       "ERROR: Can't write to stderr file '" + hugeName + "': name too long.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", deep}, 1,
       "ERROR: Can't write to output file '" + deep + "': path too long (its temporary file's "
       "path has " + deepTemp + " bytes, at most 4095).", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", atNameLimit}, 0, "", "hs (version 2.7)"},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", pastNameLimit}, 1,
       "ERROR: Can't write to output file '" + pastNameLimit + "': name too long (its temporary "
       "file '.<name>.<pid>.tmp' has a name of 256 bytes, at most 255).", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", atPathLimit}, 0, "", "hs (version 2.7)"},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", pastPathLimit}, 1,
       "ERROR: Can't write to output file '" + pastPathLimit + "': path too long (its temporary "
       "file's path has 4096 bytes, at most 4095).", ""},
      // Names in the descriptor folder that name no descriptor, spelt as it never spells one.
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", "/dev/fd/01"}, 1,
       "ERROR: Can't write to output file '/dev/fd/01': no open descriptor has that name.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stdout", "/proc/self/fd/001"}, 1,
       "ERROR: Can't write to stdout file '/proc/self/fd/001': no open descriptor has that name.",
       ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", "/dev/fd/x"}, 1,
       "ERROR: Can't write to output file '/dev/fd/x': no open descriptor has that name.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stderr", "/proc/self/fd/99999999999"}, 1,
       "ERROR: Can't write to stderr file '/proc/self/fd/99999999999': no open descriptor has "
       "that name.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", "/dev/fd/2/"}, 1,
       "ERROR: Can't write to output file '/dev/fd/2/': no open descriptor has that name.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stdout", "/dev/stderr/."}, 1,
       "ERROR: Can't write to stdout file '/dev/stderr/.': no open descriptor has that name.", ""},
      // A target that is no regular file is opened during the checks.
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", sock}, 1,
       "ERROR: Can't write to output file '" + sock + "': No such device or address.", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stdout", sock}, 1,
       "ERROR: Can't write to stdout file '" + sock + "': No such device or address.", ""},
      // ... before any other output is opened: the message file keeps what it held.
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-stdout", earlierMsg, "-stderr", sock}, 1,
       "ERROR: Can't write to stderr file '" + sock + "': No such device or address.", ""},
      {{"hs", "-fpFile", missing, "-tarFile", tar, "-hgMaxHits", "0", "-outFile", res}, 1,
       "ERROR: Max. number of hits for hyper-geometric score must be 1-3 ('hgMaxHits' is 0).", ""},
      {{"hs", "-fpFile", fp, "-tarFile", tarUnknown, "-tests", "hg,,emp"}, 0,
       "WARNING: Total of 1 promoters in target-sets were not found in BG set and ignored.",
       "hs (version 2.7)"},
      // Names of the PWM list that the fingerprints lack are named, each once, in list order.
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-pwmFile", pwmUnknown, "-tests", "hg"}, 0,
       "WARNING: 22 PWMs of the PWM-set are not in fp file '" + fp + "' and were ignored: N1, N2, "
       "N3, N4, N5, N6, N7, N8, N9, N10, N11, N12, N13, N14, N15, N16, N17, N18, N19, N20 and 2 "
       "more.",
       "hs (version 2.7)"},
      // A window of one position is a window; fewer than 20 subsets are never drawn.
      {{"hs", "-fpFile", fp, "-tarFile", tar, "-hitsFrom", "0", "-hitsTo", "0", "-empMaxSets", "5"},
       0, "WARNING: 'empMaxSets' (5) is below 20: up to 20 random subsets are drawn.",
       "hs (version 2.7)"},
  };
  // The runs start in the scratch folder, where "-outFile -h" names a file that can be made,
  // whatever folder the suite runs in (a build tree the user may only read).
  const std::filesystem::path startedIn = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a.substr(0, 40) + " ";
    SCOPED_TRACE(joined);
    RunResult r = run(c.args);
    EXPECT_EQ(r.rc, c.rc);
    EXPECT_EQ(firstLine(r.err), c.err);
    if (!c.out.empty()) {
      EXPECT_EQ(firstLine(r.out), c.out);
    }
  }
  std::filesystem::current_path(startedIn);
  // No refused run left a results file behind, nor replaced a link of the loop; the runs at the
  // limits wrote theirs.
  EXPECT_FALSE(std::filesystem::exists(res));
  EXPECT_EQ(hstest::readFile(dir.path(atPathName)).rfind("<target-set> <PWM>", 0), 0u);
  EXPECT_EQ(hstest::readFile(dir.path(std::string(nameAtLimit, 'm'))).rfind("<target-set>", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_symlink(loop) && std::filesystem::is_symlink(loop2));
  EXPECT_EQ(hstest::readFile(earlierMsg), "earlier messages\n");
  RunResult none = run({});
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(none.err, "ERROR: No command-line parameters.\n");

  // The descriptors hitscan opens itself take the lowest free numbers, after the caller's
  // streams: its copies of standard error and output, then a -stdout file. None was open when the
  // run started: a name of one is refused, for an output as for an input (which would read the
  // run's own messages, or wait for ever on its copy of a pipe). A descriptor the caller opened
  // on an input ("3< fp.txt") is read.
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  const int onFp = open(fp.c_str(), O_RDONLY | O_CLOEXEC);
  int ours[3];
  for (int& fd : ours) fd = fcntl(0, F_DUPFD, 3);
  for (const int fd : ours) close(fd);
  const std::string msg = dir.path("msg.txt");
  // The descriptor folder of another thread of the process, spelt through its task folder by the
  // number /proc gives the thread (its link thread-self: "<pid>/task/<tid>"), which is not gettid()
  // where /proc is the view of another pid namespace.
  std::promise<std::string> tid;
  std::promise<void> done;
  std::thread other([&] {
    char link[64] = "";
    const ssize_t n = readlink("/proc/thread-self", link, sizeof link - 1);
    const std::string to(link, n > 0 ? static_cast<size_t>(n) : 0);
    tid.set_value(to.substr(to.rfind('/') + 1));
    done.get_future().wait();
  });
  struct Release {  // ends the thread on every way out of the test
    std::promise<void>& done;
    std::thread& thread;
    ~Release() {
      done.set_value();
      thread.join();
    }
  } release{done, other};
  const std::string task = "/proc/self/task/" + tid.get_future().get();
  struct FdCase {
    std::vector<std::string> flags;  // after -fpFile and -tarFile; "{k}": ours[k], "{fp}": onFp
    std::string err;                 // "{n}" stands for the descriptor's number
  } fdCases[] = {
      {{"-outFile", "/dev/fd/{0}"}, "ERROR: Can't write to output file '/dev/fd/{n}': descriptor "
                                    "{n} is not open."},
      {{"-outFile", "/dev/fd/{1}"}, "ERROR: Can't write to output file '/dev/fd/{n}': descriptor "
                                    "{n} is not open."},
      {{"-fpFile", "/dev/fd/{0}"}, "ERROR: Can't read fp file '/dev/fd/{n}': descriptor {n} is not "
                                   "open."},
      {{"-tarFile", "/proc/self/fd/{1}"}, "ERROR: Can't read target-sets file '/proc/self/fd/{n}': "
                                          "descriptor {n} is not open."},
      {{"-outFile", task + "/fd/{1}"}, "ERROR: Can't write to output file '" + task + "/fd/{n}': "
                                       "descriptor {n} is not open."},
      {{"-stdout", msg, "-pwmFile", "/dev/fd/{2}"}, "ERROR: Can't read PWM-set file '/dev/fd/{n}': "
                                                    "descriptor {n} is not open."},
      {{"-bgFile", "/dev/fd/{2}", "-stderr", msg}, "ERROR: Can't read BG-set file '/dev/fd/{n}': "
                                                   "descriptor {n} is not open."},
      {{"-fpFile", "/dev/fd/{fp}"}, ""},
  };
  for (const FdCase& c : fdCases) {
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar};
    std::string expected = c.err;
    for (std::string a : c.flags) {
      for (const auto& [key, fd] : {std::pair<std::string, int>{"{0}", ours[0]}, {"{1}", ours[1]},
                                    {"{2}", ours[2]}, {"{fp}", onFp}}) {
        const size_t at = a.find(key);
        if (at == std::string::npos) continue;
        a.replace(at, key.size(), std::to_string(fd));
        for (size_t n; (n = expected.find("{n}")) != std::string::npos;)
          expected.replace(n, 3, std::to_string(fd));
      }
      args.push_back(a);
    }
    SCOPED_TRACE(args.back());
    EXPECT_EQ(runOn(args, out, err), expected.empty() ? 0 : 1);
    EXPECT_EQ(readAll(err), expected.empty() ? "" : expected + "\n");
    if (!expected.empty()) {
      EXPECT_EQ(readAll(out), "");
    }
    for (FILE* f : {out, err}) {
      ASSERT_EQ(ftruncate(fileno(f), 0), 0);
      rewind(f);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(msg));
  close(onFp);
  fclose(out);
  fclose(err);
}

TEST(Driver, UsageText) {
  RunResult r = run({"./hitscan", "-h"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.out,
            "Usage: ./hitscan [-<flag> [<value>]] ...\n"
            " flags:\n"
            "   -pwmFile <filename>   : file with a set of PWMs to check (def: all PWMs in 'fpFile')\n"
            "   -bgFile <filename>    : file with BG set of promoters (def: all promoters in 'fpFile')\n"
            " * -tarFile <filename>   : file with target-set(s) of promoters\n"
            " * -fpFile <filename>    : file with fingerprints\n"
            "   -outFile <filename>   : output file with main results (Tamblor format)\n"
            "   -geneId <id-type>     : type of gene id's to use: ensid, llid, orgDBsym, or externalId (def: ensid)\n"
            "   -hitsFrom <pos> -hitsTo <pos> : consider only hits in the range hitsFrom...hitsTo (relative to TSS)\n"
            "   -hitsRegions <list>   : comma-separated list of regions of hits to consider\n"
            "                           Possible regions: upstream, exon1, intron1, exon2, intron2, cds\n"
            "                           Each region name should be preceeded by a '+' (use the region) or '-' (ignore the region)\n"
            "   -maxHits <maxHits>    : max. number of hits to take into account per promoter (def: 9)\n"
            "   -fix <none|bonf>      : method for correcting scores to compensate for multiple testing (def: none)\n"
            "   -pval <p-value>       : p-value threshold (after multiple-tests fix); enrichments with lower p-values will be printed\n"
            "   -tests <list>         : comma-separated list of tests to run (hg,emp,all; def: all)\n"
            "   -hgMaxHits <maxHits>  : max. number of hits to take into account in HG score (1-3, def: 3); must be <= 'maxHits'\n"
            "   -empMaxSets <maxSets> : max. random subsets to check in empirical score (def: 100000)\n"
            "   -tamblor             : flag that indicates we're running in Tamblor mode\n"
            "   -stdout <filename>    : file for output messages (def: STDOUT)\n"
            "   -stderr <filename>    : file for error messages (def: STDERR)\n"
            "   -help (or -h)         : print usage\n"
            "\n"
            "Parameters marked by '*' are mandatory.\n"
            "Example: ./hitscan -fpFile fp.txt -tarFile tar.E2F.txt\n"
            "\n");
  EXPECT_EQ(r.err, "");
}

TEST(Driver, WholeRunByteForByte) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.path("res.txt");
  RunResult r = run({"hitscan", "-fpFile", fp, "-tarFile", tar, "-outFile", res, "-fix", "bonf",
                     "-pval", "0.6", "-hitsFrom", "-60", "-hitsTo", "400", "-hitsRegions",
                     "+all,-intron2"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "hitscan (version 2.7)\n"
            "=========================================\n"
            "PWMs file ............................... [none]\n"
            "BG file ................................. [none]\n"
            "Fingerprints file ....................... " + fp + "\n"
            "Target-sets file ........................ " + tar + "\n"
            "Output file ............................. " + res + "\n"
            "Gene-id type ............................ ensid\n"
            "Consider hits in the range .............. -60...400 (relative to TSS)\n"
            "Consider hits in regions ................ +all,-intron2\n"
            "Max. number of hits per promoter ........ 9\n"
            "Enrichment tests ........................ hg emp \n"
            "Max. number of hits in HG score ......... 3\n"
            "Max. random subsets in empirical score .. 100000\n"
            "Scores multiple-tests fix method ........ bonferroni\n"
            "Printing results with p-value below ..... 0.6000000\n"
            "Tamblor mode ........................... Off\n"
            "\n"
            "PWMs file not supplied. All PWMs in fp's file will be used.\n"
            "BG file not supplied. BG set will be determined from fp's file.\n"
            "Read fingerprints of 8 promoters and 3 TFs from file '" + fp + "'.\n"
            "Effective BG set is of size 8.\n"
            "Considering up to 9 hits per promoter.\n"
            "Read 2 target-sets from file '" + tar + "'.\n"
            "  Target-set 5 has 3 promoters.\n"
            "  Target-set 2 has 3 promoters.\n"
            "\n"
            "=> TF #0: F1(human),length=10\n"
            "   TF F1(human),length=10 , Target-set 5: HG = 1.07e-01 ; Emp = 6.96e-02 ;\n"
            "=> TF #1: F2(human),length=12\n"
            "=> TF #2: F3(),length=8\n"
            "   TF F3(),length=8 , Target-set 2: HG = 6.43e-01 ; Emp = 5.56e-01 ;\n"
            "\n"
            "Done.\n");
  // F1 in set 5: capped counts 3, 3, 2 of a background holding one 2 and two 3s, so only the
  // set itself reaches 8: 1 / C(8,3), times 6 for Bonferroni.
  EXPECT_EQ(hstest::readFile(res),
            "<target-set> <PWM> <p-value> <target-set-stats: hits,coverage,size> "
            "<BG-set-stats: hits,coverage,size>\n"
            "5\tF1(human),length=10 \t1.07e-01\t9,3,3\t9,3,8\tP1(-51,-11,19) P2(-21,9,39,89) "
            "P3(-2,2) \n"
            "2\tF1(human),length=10 \t1.00e+00\t0,0,3\t9,3,8\n"
            "5\tF2(human),length=12 \t1.00e+00\t1,1,3\t3,2,8\n"
            "2\tF2(human),length=12 \t1.00e+00\t2,1,3\t3,2,8\n"
            "5\tF3(),length=8       \t1.00e+00\t0,0,3\t2,2,8\n"
            "2\tF3(),length=8       \t6.43e-01\t2,2,3\t2,2,8\n");
}

TEST(Driver, TamblorModeRedirectionAndHeaderOnlyResults) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.path("res.txt");
  const std::string msg = dir.path("msg.txt");
  const std::string errs = dir.path("err.txt");
  const std::string header =
      "<target-set> <PWM> <p-value> <target-set-stats: hits,coverage,size> "
      "<BG-set-stats: hits,coverage,size>\n";

  // Tamblor mode forces the HG test alone with a cap of 2; messages go to the named files.
  RunResult r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-tamblor", "-tests", "emp", "-stdout",
                     msg, "-stderr", errs, "-pval", "2"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  const std::string m = hstest::readFile(msg);
  EXPECT_NE(m.find("Enrichment tests ........................ hg \n"), std::string::npos);
  EXPECT_NE(m.find("Max. number of hits in HG score ......... 2\n"), std::string::npos);
  EXPECT_NE(m.find("Tamblor mode ........................... On\n"
                   "Stdout redirected to file ............... " + msg + "\n"
                   "Stderr redirected to file ............... " + errs + "\n\n"),
            std::string::npos);
  // A threshold above 1 reports every pair; the empirical p-value is left out.
  EXPECT_NE(m.find("   TF F2(human),length=12 , Target-set 2: HG = "), std::string::npos);
  EXPECT_EQ(m.find("Emp ="), std::string::npos);
  EXPECT_EQ(hstest::readFile(errs), "");

  // The empirical test alone leaves the results file with its header.
  r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "emp", "-outFile", res});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(hstest::readFile(res), header);

}

TEST(Driver, BadFlagsEndTheRunNamingTheFlag) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  struct Case {
    std::vector<std::string> flags;  // after -fpFile and -tarFile
    std::string err;                 // first line of the error stream
  } cases[] = {
      {{"-pvalue", "0.001"}, "ERROR: Unknown parameter -pvalue"},
      {{"-Pval"}, "ERROR: Unknown parameter -Pval"},
      {{"-tests", "hg", "emp"}, "ERROR: Unexpected word 'emp' on the command line (no parameter takes it)."},
      {{"-pval", "abc"}, "ERROR: Bad value 'abc' for parameter -pval (a number expected)."},
      {{"-maxHits", "many"}, "ERROR: Bad value 'many' for parameter -maxHits (an integer expected)."},
      {{"-maxHits", "5x"}, "ERROR: Bad value '5x' for parameter -maxHits (an integer expected)."},
      {{"-hitsFrom", "start", "-hitsTo", "100"},
       "ERROR: Bad value 'start' for parameter -hitsFrom (an integer expected)."},
      {{"-geneId", ""}, "ERROR: Bad value '' for parameter -geneId (one word expected)."},
      {{"-fix", "bonf extra"}, "ERROR: Bad value 'bonf extra' for parameter -fix (one word expected)."},
      {{"-maxHits", "-1", "-hgMaxHits", "-2", "-tests", "emp"}, "ERROR: 'maxHits' (-1) cannot be negative."},
      {{"-maxHits", "-1", "-tamblor"}, "ERROR: 'maxHits' (-1) cannot be negative."},
      {{"-tests", ","}, "ERROR: No test given in 'tests' (',')."},
      {{"-pval", "nan"}, "ERROR: 'pval' (nan) must be a finite number not below 0."},
      {{"-pval", "inf"}, "ERROR: 'pval' (inf) must be a finite number not below 0."},
      {{"-pval", "-0.5"}, "ERROR: 'pval' (-0.5) must be a finite number not below 0."},
      {{"-empMaxSets", "-1"}, "ERROR: 'empMaxSets' (-1) cannot be negative."},
      {{"-hgMaxHits", "4"},
       "ERROR: Max. number of hits for hyper-geometric score must be 1-3 ('hgMaxHits' is 4)."},
      {{"-hitsFrom", "200", "-hitsTo", "-500"},
       "ERROR: 'hitsFrom' (200) cannot be larger than 'hitsTo' (-500)."},
      {{"-hitsRegions", ",,,"}, "ERROR: No region given in 'hitsRegions' (',,,')."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(c.err);
    RunResult r = run(args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(firstLine(r.err), c.err);
    EXPECT_EQ(r.out.find("Done."), std::string::npos);
  }
}

// No output may name an input: the input is refused before any file is opened or read.
TEST(Driver, OutputsThatNameAnInputAreRefusedBeforeAnythingIsWritten) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string pwm = dir.write("pwm.txt", "F1\n");
  const std::string link = dir.path("link.txt");
  std::filesystem::create_symlink(tar, link);
  const std::string sub = dir.path("sub");
  std::filesystem::create_directory(sub);
  // Descriptors as the shell opens them for ">> fp.txt" and "< tar.txt".
  const int onFp = open(fp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const int onTar = open(tar.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string fdFp = "/dev/fd/" + std::to_string(onFp);
  const std::string fdTar = "/proc/self/fd/" + std::to_string(onTar);
  struct Case {
    std::vector<std::string> flags;  // after -fpFile, -tarFile and -pwmFile
    std::string err;
  } cases[] = {
      {{"-outFile", fdFp}, "ERROR: Output file '" + fdFp + "' (-outFile) is the input file '" + fp +
                               "'; refusing to overwrite it."},
      {{"-stdout", fdTar}, "ERROR: Can't write to stdout file '" + fdTar + "': descriptor " +
                               std::to_string(onTar) + " is not open for writing."},
      {{"-outFile", fp}, "ERROR: Output file '" + fp + "' (-outFile) is the input file '" + fp +
                             "'; refusing to overwrite it."},
      {{"-outFile", sub + "/../fp.txt"},
       "ERROR: Output file '" + sub + "/../fp.txt' (-outFile) is the input file '" + fp +
           "'; refusing to overwrite it."},
      {{"-stdout", link}, "ERROR: Output file '" + link + "' (-stdout) is the input file '" + tar +
                              "'; refusing to overwrite it."},
      {{"-stderr", pwm}, "ERROR: Output file '" + pwm + "' (-stderr) is the input file '" + pwm +
                             "'; refusing to overwrite it."},
      {{"-outFile", sub}, "ERROR: Can't write to output file '" + sub + "': it is a folder."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar, "-pwmFile", pwm};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(c.err);
    RunResult r = run(args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  // A standard stream that the shell opened on an input (">> tar.txt", "2>> fp.txt") is an
  // output that reaches it: refused before anything is written, even a flag's error. Standard
  // error on an input gets nothing, its refusal included; standard output's refusal goes to
  // standard error. A device is never an input file ("-pwmFile /dev/null > /dev/null").
  const std::string pwmUnknown = dir.write("pwm2.txt", "F1\nF9\n");
  struct StreamCase {
    std::string outOn, errOn;        // the input each stream is opened on ("" for a file of its own)
    std::vector<std::string> flags;  // after -fpFile, -tarFile and -pwmFile
    std::string err;                 // standard error, where it is a file of its own
  } streamCases[] = {
      {tar, "", {}, "ERROR: Standard output is the input file '" + tar + "' (-tarFile); refusing "
                    "to write to it."},
      {fp, "", {"-stdout", dir.path("msg.txt")}, "ERROR: Standard output is the input file '" + fp +
                                                     "' (-fpFile); refusing to write to it."},
      {pwm, "", {"-bogus"}, "ERROR: Standard output is the input file '" + pwm + "' (-pwmFile); "
                            "refusing to write to it."},
      {"", tar, {"-pwmFile", pwmUnknown}, ""},
      {"", fp, {"-bogus"}, ""},
      {"", fp, {"-outFile", "/nonexistent/r"}, ""},
      {pwm, pwm, {}, ""},
      {"/dev/null", "", {"-pwmFile", "/dev/null"},
       "ERROR: Given PWM set in file '/dev/null' is empty?!"},
  };
  for (const StreamCase& c : streamCases) {
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar, "-pwmFile", pwm};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE((c.outOn.empty() ? "" : "> " + c.outOn) + (c.errOn.empty() ? "" : " 2> " + c.errOn));
    FILE* out = c.outOn.empty() ? tmpfile() : fopen(c.outOn.c_str(), "a");
    FILE* err = c.errOn.empty() ? tmpfile() : c.errOn == c.outOn ? out : fopen(c.errOn.c_str(), "a");
    EXPECT_EQ(runOn(args, out, err), 1);
    if (c.outOn.empty()) {
      EXPECT_EQ(readAll(out), "");
    }
    if (c.errOn.empty()) {
      EXPECT_EQ(readAll(err), c.err + "\n");
    }
    if (err != out) fclose(err);
    fclose(out);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("msg.txt")));
  EXPECT_EQ(hstest::readFile(fp), fixture());
  EXPECT_EQ(hstest::readFile(tar), kTargets);
  EXPECT_EQ(hstest::readFile(pwm), "F1\n");
  close(onFp);
  close(onTar);
  std::filesystem::remove(sub);
}

// Results go to a temporary file renamed over the target when complete: a run whose writes fail
// (here the file size limit, as a full disk) leaves the earlier results and no temporary file.
// findEnrichments called on its own checks, writes and puts in place the results file as a run
// does, and hands the message streams back as they were.
TEST(Driver, FindEnrichmentsAloneWritesTheResultsAsARunDoes) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string byRun = dir.path("run.txt");
  const std::string alone = dir.write("alone.txt", "earlier results\n");
  const RunResult r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "hg", "-outFile", byRun});
  ASSERT_EQ(r.rc, 0) << r.err;

  NamedIdsSet tfIds, promIds;
  Fingerprints fps;
  GeneLocationInfo loc;
  std::string regions = "+all";
  ASSERT_TRUE(loc.set(-999999, 999999, regions.data()));
  TargetSets sets{2000, 40000};
  EnrichHgParams hg;
  hg.m_run = true;
  EnrichEmpParams emp;
  hstest::CapturedStreams cs;
  ASSERT_TRUE(readFingerprints(fp.c_str(), nullptr, nullptr, GENE_ID_ENSID, &tfIds, &promIds, &fps,
                               loc, 9));
  ASSERT_TRUE(readTargetSets(tar.c_str(), &promIds, &sets));
  EXPECT_TRUE(findEnrichments(&tfIds, &promIds, &sets, &fps, 0.05, SCORE_FIX_NONE, alone.c_str(),
                              &hg, &emp));
  EXPECT_EQ(hstest::readFile(alone), hstest::readFile(byRun));
  EXPECT_EQ(g_hStdout, cs.out());
  EXPECT_EQ(g_hStderr, cs.err());
  EXPECT_NE(cs.outText().find("=> TF #0: F1(human),length=10\n"), std::string::npos);

  // A results file that cannot be written is refused before any row; the earlier one stays.
  const std::string nowhere = dir.path("none") + "/res.txt";
  EXPECT_FALSE(findEnrichments(&tfIds, &promIds, &sets, &fps, 0.05, SCORE_FIX_NONE,
                               nowhere.c_str(), &hg, &emp));
  EXPECT_NE(cs.errText().find("ERROR: Can't write to output file '" + nowhere + "'"),
            std::string::npos)
      << cs.errText();
}

TEST(Driver, ResultsReplaceTheTargetOnlyWhenWrittenInFull) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.write("res.txt", "earlier results\n");
  const std::string msg = dir.path("msg.txt");
  std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", res};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The messages of the run, which end with "Done.".
  const std::string messages = run(args).out;
  ASSERT_EQ(messages.substr(messages.size() - 7), "\nDone.\n");
  ASSERT_EQ(hstest::readFile(res).rfind("<target-set> <PWM>", 0), 0u);
  ASSERT_LT(hstest::readFile(res).size(), messages.size() - 6);
  FILE* again = fopen(res.c_str(), "w");
  fputs("earlier results\n", again);
  fclose(again);
  // The file size limit stands for a full disk: it stops the results after the header and part
  // of a row, or standard output (a file) at its last line, once the results are written.
  struct Case {
    rlim_t limit;
    bool toFile;  // standard output is a file; else /dev/null
    std::string err;
  } cases[] = {
      {150, false, "ERROR: Problems writing to output file '" + res +
                       "'.\nERROR: Problems finding enriched TFs in target-sets.\n"},
      {messages.size() - 6, true, "ERROR: Problems writing to standard output.\nERROR: Output "
                                  "file '" + res + "' left as it was: messages of the run were "
                                  "lost.\nERROR: Problems finding enriched TFs in target-sets.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipeFds[0]);
      const rlimit lim = {c.limit, c.limit};
      setrlimit(RLIMIT_FSIZE, &lim);
      signal(SIGXFSZ, SIG_IGN);
      FILE* out = fopen(c.toFile ? msg.c_str() : "/dev/null", "w");
      FILE* err = fdopen(pipeFds[1], "w");
      const int rc = hitscanMain(static_cast<int>(argv.size()), argv.data(), out, err);
      fflush(err);
      _exit(rc);
    }
    close(pipeFds[1]);
    FILE* childErr = fdopen(pipeFds[0], "r");
    const std::string err = readAll(childErr);
    fclose(childErr);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(hstest::readFile(res), "earlier results\n");
    if (c.toFile) {
      EXPECT_EQ(hstest::readFile(msg), messages.substr(0, c.limit));
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path("")))
      EXPECT_EQ(e.path().filename().string().find(".res.txt"), std::string::npos) << e.path();
  }

  // Without the limit the same run replaces the results, which keep their permission bits.
  namespace fs = std::filesystem;
  fs::permissions(res, fs::perms::owner_read | fs::perms::owner_write);
  const mode_t umaskWas = umask(022);
  RunResult r = run(args);
  umask(umaskWas);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(hstest::readFile(res).rfind("<target-set> <PWM>", 0), 0u);
  EXPECT_EQ(fs::status(res).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A rename needs no right to write the file it replaces: results the user may not write are
// refused before anything is read, as opening them for writing was; so are results in a folder
// that takes no new file, which failed only after the reading (checked as an unprivileged user,
// root writing anything).
TEST(Driver, ResultsTheUserCannotWriteAreRefused) {
  if (geteuid() == 0 && !hstest::anotherUidCanBeHad()) GTEST_SKIP() << hstest::kOneUidOnly;
  namespace fs = std::filesystem;
  if (geteuid() == 0 &&
      (fs::status(testing::TempDir()).permissions() & fs::perms::others_exec) == fs::perms::none)
    GTEST_SKIP() << "the temporary folder is closed to other users";
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.write("res.txt", "earlier results\n");
  // The scratch folder takes new files from anyone; its sub-folder from no one (but root, who
  // writes anything: the rows run as nobody there), its owner included.
  const fs::path folder = fs::path(fp).parent_path();
  const std::string closed = dir.path("closed");
  fs::permissions(folder, fs::perms::all);
  fs::create_directory(closed);
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  fs::permissions(res, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // A folder the user cannot even pass through.
  const std::string unreachable = dir.path("unreachable");
  fs::create_directories(unreachable + "/sub");
  fs::permissions(unreachable, fs::perms::none);
  const auto asNobody = [&](const std::string& flag, const std::string& out) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::abort();
    const RunResult r = run({"hs", "-fpFile", fp, "-tarFile", tar, flag, out});
    fputs(r.err.c_str(), stderr);
    endChild(r.rc);
  };
  struct Case {
    std::string flag, path;
    std::string err;  // the error stream, a pattern
  } cases[] = {
      {"-outFile", res, "^ERROR: Can't write to output file '.*res.txt'.\n$"},
      {"-outFile", closed + "/new.txt",
       "^ERROR: Can't write to output file '.*new.txt': folder '.*closed' takes no new file.\n$"},
      {"-stderr", closed + "/new.txt",
       "^ERROR: Can't write to stderr file '.*new.txt': folder '.*closed' takes no new file.\n$"},
      {"-outFile", unreachable + "/sub/res.txt",
       "^ERROR: Can't write to output file '.*sub/res.txt': Permission denied.\n$"},
      {"-stdout", unreachable + "/sub/msg.txt",
       "^ERROR: Can't write to stdout file '.*sub/msg.txt': Permission denied.\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag + " " + c.path);
    EXPECT_EXIT(asNobody(c.flag, c.path), testing::ExitedWithCode(1), c.err);
  }
  fs::permissions(unreachable, fs::perms::owner_all);
  fs::remove_all(unreachable);
  EXPECT_EQ(hstest::readFile(res), "earlier results\n");
  fs::remove(closed);

  // Results of another owner that the user may write through their "other" bits alone (0466)
  // are replaced and keep those bits: the temporary file takes them while its first descriptor,
  // open for writing, stays the one written.
  if (geteuid() != 0) GTEST_SKIP() << "results of another owner need two users: run as root";
  const std::string shared = dir.write("shared.txt", "earlier results\n");
  const fs::perms mode0466 = fs::perms::owner_read | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read |
                             fs::perms::others_write;
  fs::permissions(shared, mode0466);
  EXPECT_EXIT(asNobody("-outFile", shared), testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(hstest::readFile(shared).rfind("<target-set> <PWM>", 0), 0u);
  EXPECT_EQ(fs::status(shared).permissions(), mode0466);

  // Results of another owner in a group of the user's (root:100 0664) keep their group: the
  // owner cannot be given away, the group alone can.
  const std::string grouped = dir.write("grouped.txt", "earlier results\n");
  ASSERT_EQ(chown(grouped.c_str(), 0, 100), 0);
  ASSERT_EQ(chmod(grouped.c_str(), 0664), 0);
  const auto inGroup100 = [&] {
    const gid_t users = 100;
    if (setgroups(1, &users) != 0) std::abort();
    asNobody("-outFile", grouped);
  };
  EXPECT_EXIT(inGroup100(), testing::ExitedWithCode(0), "^$");
  struct stat gsb;
  ASSERT_EQ(stat(grouped.c_str(), &gsb), 0);
  EXPECT_EQ(hstest::readFile(grouped).rfind("<target-set> <PWM>", 0), 0u);
  EXPECT_EQ(gsb.st_uid, 65534u);
  EXPECT_EQ(gsb.st_gid, 100u);
  EXPECT_EQ(gsb.st_mode & 07777, 0664u);

  // In a sticky folder, results of another owner that the user may write could not be renamed
  // over: refused before the work.
  const std::string sticky = dir.path("sticky");
  fs::create_directory(sticky);
  fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
  const std::string theirs = dir.write("sticky/res.txt", "earlier results\n");
  fs::permissions(theirs, fs::perms::owner_read | fs::perms::owner_write |
                              fs::perms::group_read | fs::perms::group_write |
                              fs::perms::others_read | fs::perms::others_write);
  EXPECT_EXIT(asNobody("-outFile", theirs), testing::ExitedWithCode(1),
              "^ERROR: Can't write to output file '.*res.txt': the file is another user's in "
              "sticky folder '.*sticky' \\(it could not be replaced\\).\n$");
  EXPECT_EQ(hstest::readFile(theirs), "earlier results\n");

  // Replaced by root, results of another user keep their owner and group, and their permission
  // bits without the set-id bits.
  ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 04666), 0);
  EXPECT_EQ(run({"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", theirs}).rc, 0);
  struct stat sb;
  ASSERT_EQ(stat(theirs.c_str(), &sb), 0);
  EXPECT_EQ(hstest::readFile(theirs).rfind("<target-set> <PWM>", 0), 0u);
  EXPECT_EQ(sb.st_uid, 65534u);
  EXPECT_EQ(sb.st_gid, 65534u);
  EXPECT_EQ(sb.st_mode & 07777, 0666u);
  fs::remove(theirs);
  fs::remove(sticky);
}

// The results are renamed over their target when complete: a message file of the same name would
// be unlinked with every message in it; two message files of one name overwrite each other. Such a
// run is refused before anything is written, under any spelling of the name, whether the file
// exists or not; a device is shared harmlessly.
TEST(Driver, OutputsThatShareAFileAreRefused) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.path("res.txt"), old = dir.write("old.txt", "earlier\n");
  const std::string link = dir.path("link.txt"), msg = dir.path("msg.txt");
  const std::string res2 = dir.path("res2.txt");
  std::filesystem::create_symlink("res.txt", link);
  std::filesystem::create_directory(dir.path("real"));
  std::filesystem::create_directory_symlink("real", dir.path("via"));
  // Relative spellings are taken from the scratch folder.
  struct InFolder {
    std::filesystem::path was = std::filesystem::current_path();
    explicit InFolder(const std::string& to) { std::filesystem::current_path(to); }
    ~InFolder() { std::filesystem::current_path(was); }
  } inFolder(std::filesystem::path(fp).parent_path());
  const int oldFd = open(old.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);  // as ">> old.txt"
  const std::string onOld = "/dev/fd/" + std::to_string(oldFd);
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"-outFile", res, "-stdout", res},
       "ERROR: Output file '" + res + "' (-stdout) is also the output file (-outFile)."},
      {{"-outFile", link, "-stderr", dir.path("real/../res.txt")},
       "ERROR: Output file '" + dir.path("real/../res.txt") +
           "' (-stderr) is also the output file (-outFile)."},
      {{"-stdout", old, "-outFile", old},
       "ERROR: Output file '" + old + "' (-stdout) is also the output file (-outFile)."},
      {{"-outFile", res, "-stdout", "res.txt"},
       "ERROR: Output file 'res.txt' (-stdout) is also the output file (-outFile)."},
      {{"-outFile", "res2.txt", "-stderr", res2},
       "ERROR: Output file '" + res2 + "' (-stderr) is also the output file (-outFile)."},
      {{"-stdout", "msg.txt", "-stderr", msg},
       "ERROR: Output file '" + msg + "' (-stderr) is also the output file (-stdout)."},
      {{"-stdout", old, "-stderr", "./old.txt"},
       "ERROR: Output file './old.txt' (-stderr) is also the output file (-stdout)."},
      // Through a linked folder, the files not written yet.
      {{"-outFile", dir.path("real/res.txt"), "-stdout", "via/res.txt"},
       "ERROR: Output file 'via/res.txt' (-stdout) is also the output file (-outFile)."},
      {{"-stdout", "via/msg.txt", "-stderr", "real/msg.txt"},
       "ERROR: Output file 'real/msg.txt' (-stderr) is also the output file (-stdout)."},
      // A file reached through a descriptor and by its name.
      {{"-outFile", onOld, "-stdout", old},
       "ERROR: Output file '" + old + "' (-stdout) is also the output file (-outFile)."},
      {{"-outFile", old, "-stderr", onOld},
       "ERROR: Output file '" + onOld + "' (-stderr) is also the output file (-outFile)."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(c.err);
    RunResult r = run(args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(res));
  EXPECT_FALSE(std::filesystem::exists(res2));
  EXPECT_FALSE(std::filesystem::exists(msg));
  close(oldFd);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("real")));
  EXPECT_EQ(hstest::readFile(old), "earlier\n");
  RunResult r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", "/dev/null", "-stdout",
                     "/dev/null", "-stderr", "/dev/null"});
  EXPECT_EQ(r.rc, 0) << r.err;
  std::filesystem::remove_all(dir.path("real"));

  // The file the shell sent standard output (">> shell.txt") or error ("2>> shell.txt") to,
  // named as an output too: the results would be renamed over the earlier lines, a message file
  // truncate them. The standard streams stay outputs under -stdout and -stderr (a usage text goes
  // to standard output, the errors an error file does not take to standard error), so messages
  // sent elsewhere leave standard output's file no more free to replace. Refused; the message
  // lands on standard error, wherever it goes.
  struct ShellCase {
    bool onErr;  // the shell's file is standard error, else standard output
    std::string flag;
    std::vector<std::string> more;  // other flags
  } shellCases[] = {{false, "outFile", {}},
                    {true, "stdout", {}},
                    {true, "stderr", {}},
                    {false, "stdout", {}},
                    {false, "outFile", {"-stdout", "/dev/null"}},
                    {false, "outFile", {"-stdout", dir.path("msg.txt")}}};
  for (const ShellCase& c : shellCases) {
    SCOPED_TRACE(std::string(c.onErr ? "2>> shell.txt -" : ">> shell.txt -") + c.flag +
                 (c.more.empty() ? "" : " " + c.more[1]));
    const std::string shellFile = dir.write("shell.txt", "earlier\n");
    FILE* shell = fopen(shellFile.c_str(), "a");
    FILE* other = tmpfile();
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar, "-" + c.flag, shellFile};
    args.insert(args.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(runOn(args, c.onErr ? other : shell, c.onErr ? shell : other), 1);
    fclose(shell);
    const std::string message = "ERROR: Output file '" + shellFile + "' (-" + c.flag +
                                ") is also the standard " + (c.onErr ? "error" : "output") + ".\n";
    EXPECT_EQ(readAll(other), c.onErr ? "" : message);
    EXPECT_EQ(hstest::readFile(shellFile), "earlier\n" + (c.onErr ? message : ""));
    fclose(other);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path("msg.txt")));
}

// A results path that is a link to a file not written yet gets the results where it points and
// stays a link; a link into a folder that does not exist is refused before anything is read.
TEST(Driver, ALinkToResultsNotWrittenYetIsFollowed) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  std::filesystem::create_directory(dir.path("out"));
  const std::string link = dir.path("link.txt"), lost = dir.path("lost.txt");
  std::filesystem::create_symlink("out/res.txt", link);
  std::filesystem::create_symlink("gone/res.txt", lost);
  RunResult r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", link});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(hstest::readFile(dir.path("out/res.txt")).rfind("<target-set> <PWM>", 0), 0u);
  r = run({"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", lost});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "ERROR: Can't write to output file '" + lost + "': folder '" +
                       dir.path("gone") + "' does not exist.\n");
  EXPECT_EQ(r.out, "");
  std::filesystem::remove_all(dir.path("out"));
}

// A name that leads to an open descriptor of the process (/dev/fd/N, /proc/self/fd/N, a link to
// one, as /dev/stdout is) is written through that descriptor, in place: a file that the shell
// opened with ">>" keeps what it held and every run appends to it; through one of the run's own
// streams, rows and messages keep the order in which they were written.
TEST(Driver, OutputsLeadingToAnOpenDescriptorAreWrittenInPlace) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string tarUnknown = dir.write("tar2.txt", std::string(kTargets) + "P9 2\n");
  const std::string ref = dir.path("ref.txt"), notes = dir.path("notes.txt");
  const std::string link = dir.path("link.txt");
  const std::string earlier = "earlier notes\n";
  ASSERT_EQ(run({"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", ref}).rc, 0);
  const std::string results = hstest::readFile(ref);
  const std::string usage = run({"hs", "-h"}).out;
  struct Case {
    std::vector<std::string> flags;  // after -fpFile and -tarFile; "{fd}" is the notes' descriptor
    int runs;
    int rc;
    std::string appended;  // by each run
  } cases[] = {
      {{"-outFile", "/dev/fd/{fd}"}, 2, 0, results},
      {{"-outFile", "/proc/self/fd/{fd}"}, 1, 0, results},
      {{"-outFile", link}, 1, 0, results},
      {{"-stdout", "/dev/fd/{fd}", "-h"}, 1, 1, usage},
      {{"-stderr", "/dev/fd/{fd}", "-tarFile", tarUnknown, "-tests", "hg"}, 1, 0,
       "WARNING: Total of 1 promoters in target-sets were not found in BG set and ignored.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[0] + " " + c.flags[1]);
    FILE* f = fopen(notes.c_str(), "w");
    fputs(earlier.c_str(), f);
    fclose(f);
    const int fd = open(notes.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);  // as ">> notes.txt"
    ASSERT_GE(fd, 0);
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/dev/fd/" + std::to_string(fd), link);
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar};
    for (std::string a : c.flags) {
      if (const size_t at = a.find("{fd}"); at != std::string::npos)
        a.replace(at, 4, std::to_string(fd));
      args.push_back(a);
    }
    std::string expected = earlier;
    for (int k = 0; k < c.runs; ++k) {
      EXPECT_EQ(run(args).rc, c.rc);
      expected += c.appended;
    }
    close(fd);
    EXPECT_EQ(hstest::readFile(notes), expected);
  }
  std::filesystem::remove(link);

  // Outputs that reach one open file go through one stream: with more rows and messages than a
  // stream's buffer holds, no line is cut by another and each row follows the line of its
  // factor. Standard output and error are two descriptors on one open file, as "> notes.txt
  // 2>&1" makes them ("{out}" and "{err}" in the flags), or files of their own; "{fd}" is a third
  // descriptor on the notes.
  const std::string many = dir.write("many.txt", manyFactors(300));
  const std::vector<std::string> base = {"hs",    "-fpFile", many,   "-tarFile", tarUnknown,
                                         "-tests", "hg",     "-pval", "0"};
  std::vector<std::string> refArgs = base;
  refArgs.insert(refArgs.end(), {"-outFile", ref});
  const RunResult separate = run(refArgs);
  ASSERT_EQ(separate.rc, 0);
  const std::string rows = hstest::readFile(ref);
  ASSERT_GT(separate.out.size() + rows.size(), 3u * BUFSIZ);
  struct Shared {
    std::vector<std::string> flags;
    bool streamsThere;  // standard output and error go to the notes
    std::string expected;  // after the settings
  } shared[] = {
      {{"-outFile", "/dev/fd/{err}"}, true, inProgramOrder(separate.out, separate.err, rows)},
      {{"-outFile", "/dev/fd/{fd}"}, true, inProgramOrder(separate.out, separate.err, rows)},
      {{"-outFile", "/dev/fd/{out}", "-stdout", "/dev/fd/{err}"}, true,
       inProgramOrder(separate.out, separate.err, rows)},
      {{"-stdout", "/dev/fd/{fd}", "-outFile", "/proc/self/fd/{fd}"}, false,
       inProgramOrder(separate.out, "", rows)},
      {{"-outFile", dir.path("res.txt")}, true, inProgramOrder(separate.out, separate.err, "")},
  };
  for (const Shared& c : shared) {
    SCOPED_TRACE(c.flags[0] + " " + c.flags[1]);
    FILE* f = fopen(notes.c_str(), "w");
    fputs(earlier.c_str(), f);
    fclose(f);
    const int fd = open(notes.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FILE* out = c.streamsThere ? fdopen(dup(fd), "w") : tmpfile();
    FILE* err = c.streamsThere ? fdopen(dup(fd), "w") : tmpfile();
    std::vector<std::string> args = base;
    for (std::string a : c.flags) {
      for (const auto& [key, n] : {std::pair<std::string, int>{"{fd}", fd}, {"{out}", fileno(out)},
                                   {"{err}", fileno(err)}}) {
        if (const size_t at = a.find(key); at != std::string::npos)
          a.replace(at, key.size(), std::to_string(n));
      }
      args.push_back(a);
    }
    EXPECT_EQ(runOn(args, out, err), 0);
    fclose(out);
    fclose(err);
    close(fd);
    const std::string text = hstest::readFile(notes);
    const size_t settings = text.find("\n\n") + 2;
    EXPECT_EQ(text.rfind(earlier + "hs (version 2.7)\n", 0), 0u);
    EXPECT_EQ(text.substr(settings), c.expected);
  }
  std::filesystem::remove(dir.path("res.txt"));
}

// The reading end of a pipe of one page; its writer, a child, runs hitscan on the writing end
// as its standard output. wait() returns once the pipe is full (the child then waits to write).
class FullPipe {
 public:
  FullPipe() {
    if (pipe(m_fds) != 0) std::abort();
    fcntl(m_fds[1], F_SETPIPE_SZ, 4096);
  }
  ~FullPipe() {
    if (m_fds[0] >= 0) close(m_fds[0]);
  }
  int writer() const { return m_fds[1]; }
  size_t size() const { return static_cast<size_t>(fcntl(m_fds[0], F_GETPIPE_SZ)); }
  // Forks the child, which runs `run` with the pipe as its standard output and ends with its exit
  // code.
  template <typename Run>
  pid_t start(Run run) {
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      close(m_fds[0]);
      dup2(m_fds[1], 1);
      close(m_fds[1]);
      _exit(run());
    }
    close(m_fds[1]);
    return pid;
  }
  // Waits until the pipe is full or the child has ended.
  void wait(pid_t pid) const {
    const int size = fcntl(m_fds[0], F_GETPIPE_SZ);
    int n = 0;
    siginfo_t info = {};
    while (ioctl(m_fds[0], FIONREAD, &n) == 0 && n < size &&
           waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != pid) {
      usleep(500);
    }
  }
  std::string readAll() const {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(m_fds[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  void closeReader() {
    close(m_fds[0]);
    m_fds[0] = -1;
  }

 private:
  int m_fds[2];
};

// A standard output that is a pipe the parent made non-blocking, read late, with more output
// than it holds: hitscan waits for it and everything arrives.
TEST(Driver, ANonBlockingStandardOutputGetsEverything) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", manyFactors(300));
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string ref = dir.path("ref.txt");
  ASSERT_EQ(run({"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "hg", "-outFile", ref}).rc, 0);
  const std::string results = hstest::readFile(ref);
  FullPipe p;
  ASSERT_GT(results.size(), 2 * p.size());
  fcntl(p.writer(), F_SETFL, fcntl(p.writer(), F_GETFL) | O_NONBLOCK);
  const pid_t pid = p.start([&] {
    FILE* err = tmpfile();
    return runOn({"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "hg", "-outFile", "/dev/stdout",
                  "-stdout", "/dev/null"},
                 stdout, err);
  });
  p.wait(pid);
  EXPECT_EQ(p.readAll(), results);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A run ended by a broken pipe, an interrupt, a hang-up or a termination signal removes its
// temporary results and still ends by that signal; the earlier results stay. The signal comes
// while the run waits to write to a full pipe, its temporary file open. A broken pipe ignored
// from the start stays ignored: the run then fails.
TEST(Driver, SignalsRemoveTheTemporaryResults) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", manyFactors(600));
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.write("res.txt", "earlier results\n");
  struct Case {
    int sig;
    bool ignored;
  } cases[] = {{SIGPIPE, false}, {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
               {SIGPIPE, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignored ? " ignored" : ""));
    FullPipe p;
    ASSERT_GT(600 * strlen("=> TF #0: G0(),length=10\n"), p.size());  // the factors' lines fill it
    const pid_t pid = p.start([&] {
      // The child sets what it tests: a signal ignored or blocked by whoever started the suite
      // (nohup, a background job) would stay so.
      signal(c.sig, c.ignored ? SIG_IGN : SIG_DFL);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, c.sig);
      sigprocmask(SIG_UNBLOCK, &one, nullptr);
      FILE* err = fopen("/dev/null", "w");
      return runOn({"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "hg", "-outFile", res},
                   stdout, err);
    });
    p.wait(pid);
    if (c.sig == SIGPIPE) {
      p.closeReader();
    } else {
      kill(pid, c.sig);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    }
    EXPECT_EQ(hstest::readFile(res), "earlier results\n");
    for (const auto& e : std::filesystem::directory_iterator(dir.path("")))
      EXPECT_EQ(e.path().filename().string().find(".res.txt"), std::string::npos) << e.path();
  }
}

namespace {

// In a child: puts sig to its default action (or ignores it), unblocks every signal (the suite may
// run under nohup or with signals blocked), and runs hitscan; ends with its exit code. A signal
// that would dump a core writes none.
[[noreturn]] void runSignalled(const std::vector<std::string>& args, int sig, bool ignored) {
  const rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  signal(sig, ignored ? SIG_IGN : SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  FILE* err = fopen("/dev/null", "w");
  _exit(runOn(args, tmpfile(), err));
}

// Waits until the run `pid` has opened the FIFO for reading (its outputs, opened before any input,
// are open by then), sends it sig, then writes `text` into the FIFO and closes it, so that a run
// the signal did not end goes on and finishes rather than waiting for ever. Returns the run's
// status.
int signalAndFeed(pid_t pid, int sig, const std::string& fifo, const std::string& text) {
  int w;
  siginfo_t info = {};
  while ((w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != pid) {
    usleep(500);  // no reader yet
  }
  if (w >= 0) {
    kill(pid, sig);
    fcntl(w, F_SETFL, 0);
    struct sigaction ignore = {}, was;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &was);  // the run may be gone
    const ssize_t wrote = write(w, text.data(), text.size());
    (void)wrote;
    sigaction(SIGPIPE, &was, nullptr);
    close(w);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Whether no temporary file of results "<name>" is left in folder.
bool noTemporaryOf(const std::string& folder, const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().rfind("." + name + ".", 0) == 0) return false;
  }
  return true;
}

}  // namespace

// Every catchable signal whose default action ends the run (a broken pipe, an interrupt, a
// hang-up, a termination, a quit, the file-size and CPU limits, the user, alarm, timer, I/O and
// power signals, an abort, the real-time signals), sent while the run waits for an input (its
// temporary results open, the outputs being opened before any input is read), removes the
// temporary results and ends the run by that signal; the earlier results stay. A signal ignored
// when the run started stays ignored: the run goes on and replaces the results.
TEST(Driver, EverySignalThatEndsTheRunRemovesTheTemporaryResults) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.path("res.txt"), ref = dir.path("ref.txt");
  const std::string fifo = dir.path("fp.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(run({"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", ref}).rc, 0);
  const std::vector<std::string> args = {"hs", "-fpFile", fifo, "-tarFile", tar, "-outFile", res};
  struct Case {
    int sig;
    bool ignored;
  } cases[] = {
      {SIGINT, false},    {SIGTERM, false},  {SIGHUP, false},      {SIGPIPE, false},
      {SIGQUIT, false},   {SIGXFSZ, false},  {SIGXCPU, false},     {SIGUSR1, false},
      {SIGUSR2, false},   {SIGALRM, false},  {SIGVTALRM, false},   {SIGPROF, false},
      {SIGIO, false},     {SIGPWR, false},   {SIGSTKFLT, false},   {SIGABRT, false},
      {SIGRTMIN, false},  {SIGRTMAX, false}, {SIGHUP, true},       {SIGQUIT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignored ? " ignored" : ""));
    FILE* f = fopen(res.c_str(), "w");
    fputs("earlier results\n", f);
    fclose(f);
    fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) runSignalled(args, c.sig, c.ignored);
    const int status = signalAndFeed(pid, c.sig, fifo, fixture());
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(hstest::readFile(res), hstest::readFile(ref));
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
      EXPECT_EQ(hstest::readFile(res), "earlier results\n");
    }
    EXPECT_TRUE(noTemporaryOf(dir.path(""), "res.txt"));
  }
}

// `ulimit -t N` sets the soft CPU limit with the hard one, where the kernel ends the run by
// SIGKILL, which would leave the temporary results: the run lowers the soft limit a second, so a
// run spending its CPU time (a thread spins while the run waits for its input, its temporary
// results open) ends by SIGXCPU, its temporary results removed and the earlier results kept.
TEST(Driver, ACpuLimitOfTheShellEndsTheRunBySigxcpuWithoutItsTemporaryResults) {
  ScratchDir dir;
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.write("res.txt", "earlier results\n");
  const std::string fifo = dir.path("fp.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit cpu = {2, 2};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(2);
    std::thread([] {
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }).detach();
    runSignalled({"hs", "-fpFile", fifo, "-tarFile", tar, "-outFile", res}, SIGXCPU, false);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) << status;
  EXPECT_EQ(hstest::readFile(res), "earlier results\n");
  EXPECT_TRUE(noTemporaryOf(dir.path(""), "res.txt"));
}

// As the first process of a pid namespace (a container's entry point), whose signals' default
// actions the kernel drops, a signal sent from outside still ends the run at once, with exit
// status 128 + its number, its temporary results removed, rather than letting it go on when its
// input comes: with results open, and before any (no results file). Root only.
TEST(Driver, AsTheFirstProcessOfAPidNamespaceASignalEndsTheRunWithItsNumberPlus128) {
  if (geteuid() != 0) GTEST_SKIP() << "pid namespaces need root";
  ScratchDir dir;
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string res = dir.path("res.txt");
  const std::string fifo = dir.path("fp.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    int sig;
    bool results;
  } cases[] = {{SIGTERM, true}, {SIGTERM, false}, {SIGINT, true}, {SIGQUIT, true},
               {SIGXFSZ, true}, {SIGRTMAX, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.results ? "" : " without results"));
    std::vector<std::string> args = {"hs", "-fpFile", fifo, "-tarFile", tar};
    if (c.results) args.insert(args.end(), {"-outFile", res});
    FILE* f = fopen(res.c_str(), "w");
    fputs("earlier results\n", f);
    fclose(f);
    int back[2];  // the run's status, from the child that made the namespace
    ASSERT_EQ(pipe(back), 0);
    fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(back[0]);
      if (unshare(CLONE_NEWPID) != 0) _exit(2);
      const pid_t first = fork();  // pid 1 of the new namespace
      if (first == 0) runSignalled(args, c.sig, false);
      const int status = first < 0 ? -1 : signalAndFeed(first, c.sig, fifo, fixture());
      _exit(write(back[1], &status, sizeof status) == sizeof status ? 0 : 1);
    }
    close(back[1]);
    int status = -1;
    const ssize_t got = read(back[0], &status, sizeof status);
    close(back[0]);
    int made = 0;
    ASSERT_EQ(waitpid(pid, &made, 0), pid);
    if (WIFEXITED(made) && WEXITSTATUS(made) == 2) GTEST_SKIP() << "no pid namespace here";
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.sig) << status;
    EXPECT_EQ(hstest::readFile(res), "earlier results\n");
    EXPECT_TRUE(noTemporaryOf(dir.path(""), "res.txt"));
  }
}

// Descriptors 0-2 found closed at start (">&-") are opened on /dev/null before any file is
// opened, so the results file cannot take the number of standard output and get the messages; a
// name of such a descriptor is refused as not open.
TEST(Driver, StandardDescriptorsClosedAtStartAreOpenedOnDevNull) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", manyFactors(300));
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string ref = dir.path("ref.txt"), res = dir.path("res.txt");
  const std::vector<std::string> base = {"hs", "-fpFile", fp, "-tarFile", tar, "-tests", "hg"};
  std::vector<std::string> refArgs = base;
  refArgs.insert(refArgs.end(), {"-outFile", ref});
  ASSERT_EQ(run(refArgs).rc, 0);
  const auto withClosed = [&](int fd, const std::vector<std::string>& flags) {
    close(fd);
    hsOpenClosedStandardDescriptors();
    std::vector<std::string> args = base;
    args.insert(args.end(), flags.begin(), flags.end());
    FILE* err = tmpfile();
    const int rc = runOn(args, stdout, err);
    fputs(readAll(err).c_str(), stderr);
    endChild(rc);
  };
  struct Case {
    int fd;
    std::vector<std::string> flags;
    int rc;
    std::string err;  // a pattern
  } cases[] = {
      {1, {"-outFile", res}, 0, "^$"},
      {1, {"-outFile", "/dev/stdout"}, 1,
       "^ERROR: Can't write to output file '/dev/stdout': descriptor 1 is not open.\n$"},
      {0, {"-stdout", "/proc/self/fd/0"}, 1,
       "^ERROR: Can't write to stdout file '/proc/self/fd/0': descriptor 0 is not open.\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[1]);
    EXPECT_EXIT(withClosed(c.fd, c.flags), testing::ExitedWithCode(c.rc), c.err);
  }
  EXPECT_EQ(hstest::readFile(res), hstest::readFile(ref));
}

// An input named as a descriptor must be open for reading: one open for writing only (a pipe to
// the next command, "3> file") is refused before anything is read, whatever the spelling, where
// reading it back would open its file anew (a pipe: the run's own output, waited for for ever). A
// pipe's reading end ("<(cmd)") and a descriptor open for both (a terminal) are read.
TEST(Driver, InputsNamedAsADescriptorMustBeOpenForReading) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string pwm = dir.write("pwm.txt", "F1\nF2\n");
  enum Opened { kPipeWriter, kPipeReader, kWriteOnly, kAppendOnly, kReadWrite };
  struct Case {
    std::vector<std::string> flags;  // after -fpFile and -tarFile; "{n}": the descriptor
    Opened opened;
    std::string file;  // kWriteOnly, kAppendOnly, kReadWrite: the file opened; a pipe reader: the
                       // text in it
    int at;            // the descriptor's number; -1: the lowest free
    int rc;
    std::string err;  // a pattern
  } cases[] = {
      {{"-fpFile", "/dev/stdout"}, kPipeWriter, "", 1, 1,
       "^ERROR: Can't read fp file '/dev/stdout': descriptor 1 is not open for reading.\n$"},
      {{"-fpFile", "/dev/fd/{n}"}, kPipeWriter, "", 3, 1,
       "^ERROR: Can't read fp file '/dev/fd/3': descriptor 3 is not open for reading.\n$"},
      {{"-bgFile", "/proc/thread-self/fd/{n}"}, kPipeWriter, "", -1, 1,
       "^ERROR: Can't read BG-set file '/proc/thread-self/fd/[0-9]+': descriptor [0-9]+ is not "
       "open for reading.\n$"},
      {{"-tarFile", "/proc/self/fd/{n}"}, kWriteOnly, tar, -1, 1,
       "^ERROR: Can't read target-sets file '/proc/self/fd/[0-9]+': descriptor [0-9]+ is not open "
       "for reading.\n$"},
      {{"-pwmFile", "/dev/fd/{n}"}, kAppendOnly, pwm, -1, 1,
       "^ERROR: Can't read PWM-set file '/dev/fd/[0-9]+': descriptor [0-9]+ is not open for "
       "reading.\n$"},
      {{"-fpFile", "/dev/stdin"}, kPipeReader, fixture(), 0, 0, "^$"},
      {{"-fpFile", "/dev/fd/{n}"}, kReadWrite, fp, -1, 0, "^$"},
  };
  const auto withDescriptor = [&](const Case& c) {
    // A run that reads back its own output pipe ends here instead of hanging the suite.
    signal(SIGALRM, SIG_DFL);
    alarm(60);
    int fd = -1;
    if (c.opened == kPipeWriter || c.opened == kPipeReader) {
      int p[2];
      if (pipe(p) != 0) std::exit(99);
      if (c.opened == kPipeReader) {
        if (write(p[1], c.file.data(), c.file.size()) != static_cast<ssize_t>(c.file.size()))
          std::exit(99);
        close(p[1]);
      }
      fd = p[c.opened == kPipeReader ? 0 : 1];  // the other end stays open, never used
    } else {
      const int flags[] = {0, 0, O_WRONLY, O_WRONLY | O_APPEND, O_RDWR};
      fd = open(c.file.c_str(), flags[c.opened]);
    }
    if (fd < 0) std::exit(99);
    if (c.at >= 0 && fd != c.at) {
      if (dup2(fd, c.at) != c.at) std::exit(99);
      close(fd);
      fd = c.at;
    }
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar};
    for (std::string a : c.flags) {
      if (const size_t at = a.find("{n}"); at != std::string::npos)
        a.replace(at, 3, std::to_string(fd));
      args.push_back(a);
    }
    FILE* out = tmpfile();
    FILE* err = tmpfile();
    const int rc = runOn(args, out, err);
    fputs(readAll(err).c_str(), stderr);
    endChild(rc);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[0] + " " + c.flags[1]);
    EXPECT_EXIT(withDescriptor(c), testing::ExitedWithCode(c.rc), c.err);
  }
}

// A standard stream open for writing only, named as an input ("-fpFile /dev/stderr 2> e.txt"), is
// no input the stream reaches: it is refused for its own reason, which reaches that stream (before
// the -stderr file is opened); standard output gets nothing. A standard stream on an input named
// otherwise is still refused first, without a word, the input left as it was.
TEST(Driver, AWriteOnlyStandardStreamNamedAsAnInputIsRefusedForItsOwnReason) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string outText = dir.path("o.txt"), errText = dir.path("e.txt");
  const std::string errFile = dir.path("err.txt");
  struct Case {
    std::vector<std::string> flags;  // after -fpFile and -tarFile, a value given anew
    std::string errOn;               // the file standard error is opened on
    std::string err;                 // what it holds after
  } cases[] = {
      {{"-fpFile", "/dev/stderr"}, errText,
       "ERROR: Can't read fp file '/dev/stderr': descriptor 2 is not open for reading.\n"},
      {{"-tarFile", "/dev/stdout"}, errText,
       "ERROR: Can't read target-sets file '/dev/stdout': descriptor 1 is not open for reading.\n"},
      {{"-fpFile", "/proc/self/fd/2", "-stderr", errFile}, errText,
       "ERROR: Can't read fp file '/proc/self/fd/2': descriptor 2 is not open for reading.\n"},
      {{"-fpFile", "/dev/stderr"}, tar, kTargets},
  };
  const auto onStreams = [&](const Case& c) {
    fflush(stdout);
    const int o = open(outText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e =
        open(c.errOn.c_str(), O_WRONLY | (c.errOn == tar ? O_APPEND : O_CREAT | O_TRUNC), 0644);
    if (o < 0 || e < 0 || dup2(o, 1) != 1 || dup2(e, 2) != 2) std::exit(99);
    std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    endChild(runOn(args, stdout, stderr));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags[1] + " 2> " + c.errOn);
    EXPECT_EXIT(onStreams(c), testing::ExitedWithCode(1), "");
    EXPECT_EQ(hstest::readFile(c.errOn), c.err);
    EXPECT_EQ(hstest::readFile(outText), "");
    EXPECT_EQ(hstest::readFile(fp), fixture());
    EXPECT_EQ(hstest::readFile(tar), kTargets);
    EXPECT_FALSE(std::filesystem::exists(errFile));
  }
}

// The descriptor folder is the process's own wherever /proc shows it: mounted a second time
// (<bind>/self/fd/N), mounted afresh (a proc file system of its own device, where the process and
// its threads are spelt <fresh>/self, <fresh>/<pid>, <fresh>/thread-self, <fresh>/<tid>), or the
// view of another pid namespace (a container's, where the process's pid is not the one /proc
// spells). A name there means a descriptor open at start, written in place or read; the lowest
// free number, which hitscan's copy of standard error takes, is refused. Root only.
TEST(Driver, DescriptorNamesReachTheProcessOwnFolderWhereverProcIsSeen) {
  if (geteuid() != 0) GTEST_SKIP() << "mount and pid namespaces need root";
  ScratchDir dir;
  const std::string bind = dir.path("proc"), fresh = dir.path("freshproc");
  std::filesystem::create_directory(bind);
  std::filesystem::create_directory(fresh);
  // Root may still be denied namespaces and mounts (a container without the right), a proc file
  // system of its own, or the choice of the next pid (a read-only /proc/sys): asked in a child,
  // whose exit code has a bit for each thing it could do.
  enum Can { kCanMount = 1, kCanMountProc = 2, kCanPid = 4, kCanChoosePid = 8 };
  const pid_t probe = fork();
  ASSERT_GE(probe, 0);
  if (probe == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(0);
    }
    int can = kCanMount;
    if (mount("proc", fresh.c_str(), "proc", 0, nullptr) == 0) can |= kCanMountProc;
    if (unshare(CLONE_NEWPID) != 0) _exit(can);
    const pid_t first = fork();  // pid 1 of the new namespace
    if (first == 0) {
      FILE* last = fopen("/proc/sys/kernel/ns_last_pid", "w");
      _exit(last != nullptr && fclose(last) == 0 ? kCanChoosePid : 0);
    }
    int status = 0;
    if (first < 0 || waitpid(first, &status, 0) != first || !WIFEXITED(status)) _exit(can);
    _exit(can | kCanPid | WEXITSTATUS(status));
  }
  int probed = 0;
  ASSERT_EQ(waitpid(probe, &probed, 0), probe);
  const int can = WIFEXITED(probed) ? WEXITSTATUS(probed) : 0;
  if ((can & kCanMount) == 0) {
    std::filesystem::remove(bind);
    std::filesystem::remove(fresh);
    GTEST_SKIP() << "mount namespaces cannot be made here";
  }
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  const std::string ref = dir.path("ref.txt"), notes = dir.path("notes.txt");
  ASSERT_EQ(run({"hs", "-fpFile", fp, "-tarFile", tar, "-outFile", ref}).rc, 0);
  // Where the run is: a mount namespace with /proc mounted a second time; there with a proc file
  // system mounted afresh, the run on the main thread or a second one; in a pid namespace too, as
  // its pid 1, with /proc the earlier view or a proc file system of its own; or there as the pid
  // that the process which made the namespace has outside it, whose folder /proc (the outer view)
  // spells with that number: that process holds open the numbers hitscan's copies of the standard
  // streams will take in the run, so that a record of the wrong folder shows. (Not this test
  // process's pid: it may be 1, the first process of a pid namespace of the suite's own, a pid the
  // new namespace has given already.)
  enum Ns { kMount, kFresh, kFreshOnThread, kPid, kPidFresh, kPidAsParent };
  const int needs[] = {kCanMount, kCanMountProc,           kCanMountProc,
                       kCanPid,   kCanPid | kCanMountProc, kCanPid | kCanChoosePid};
  const int held[2] = {fcntl(0, F_DUPFD_CLOEXEC, 3), fcntl(0, F_DUPFD_CLOEXEC, 3)};
  // In the child: standard output appends to the notes, as ">> notes.txt" would; "{free}" and
  // "{next}" are the two lowest free numbers, "{fpfd}" a descriptor open on the fingerprints,
  // "{bind}" the second mount of /proc, "{fresh}" the proc file system mounted afresh, "{pid}" and
  // "{tid}" the process and the thread that runs hitscan.
  // The child ends by _exit: the exit-time leak check cannot start its thread once the process
  // has entered a pid namespace.
  const auto inNamespaces = [&](Ns ns, std::vector<std::string> flags) {
    // Makes the namespaces and waits, holding `held` open; its number as /proc spells it (not
    // getpid(), where /proc is the view of an outer pid namespace).
    const pid_t parent = std::stoi(std::filesystem::read_symlink("/proc/self").string());
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("/proc", bind.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      fputs("no mount namespace\n", stderr);
      std::exit(99);
    }
    const auto inChild = [] {  // the parent waits and ends as the child did
      const pid_t pid = fork();
      if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 97);
      }
    };
    if (ns == kPid || ns == kPidFresh || ns == kPidAsParent) {
      if (unshare(CLONE_NEWPID) != 0) std::exit(98);
      inChild();  // pid 1 of the new namespace; /proc stays the earlier view
    }
    if ((ns == kFresh || ns == kFreshOnThread || ns == kPidFresh) &&
        mount("proc", fresh.c_str(), "proc", 0, nullptr) != 0) {
      _exit(93);
    }
    if (ns == kPidAsParent) {
      FILE* last = fopen("/proc/sys/kernel/ns_last_pid", "w");
      if (last == nullptr || fprintf(last, "%d", parent - 1) < 0 || fclose(last) != 0) _exit(95);
      inChild();
      if (getpid() != parent) _exit(94);
    }
    const int onNotes = open(notes.c_str(), O_WRONLY | O_APPEND);
    if (onNotes < 0 || dup2(onNotes, 1) != 1) std::exit(96);
    close(onNotes);
    FILE* err = tmpfile();
    for (const int fd : held) close(fd);
    bool readsFp = false;
    for (const std::string& a : flags) readsFp = readsFp || a.find("{fpfd}") != std::string::npos;
    const int fpFd = readsFp ? open(fp.c_str(), O_RDONLY) : -1;
    const int freeFd = fcntl(0, F_DUPFD, 3), nextFd = fcntl(0, F_DUPFD, 3);
    close(freeFd);
    close(nextFd);
    int rc = 0;
    const auto runHere = [&] {
      std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tar};
      for (std::string a : flags) {
        using Key = std::pair<std::string, std::string>;
        for (const auto& [key, value] : {Key{"{free}", std::to_string(freeFd)},
                                         Key{"{next}", std::to_string(nextFd)},
                                         Key{"{fpfd}", std::to_string(fpFd)}, Key{"{bind}", bind},
                                         Key{"{fresh}", fresh}, Key{"{pid}", std::to_string(getpid())},
                                         Key{"{tid}", std::to_string(gettid())}}) {
          const size_t at = a.find(key);
          if (at != std::string::npos) a.replace(at, key.size(), value);
        }
        args.push_back(a);
      }
      rc = runOn(args, stdout, err);
    };
    if (ns == kFreshOnThread) {
      std::thread(runHere).join();
    } else {
      runHere();
    }
    fputs(readAll(err).c_str(), stderr);
    fflush(stderr);
    _exit(rc);
  };
  struct Case {
    Ns ns;
    std::vector<std::string> flags;
    int rc;
    std::string err;  // a pattern
  } cases[] = {
      {kMount, {"-outFile", "{bind}/self/fd/{free}"}, 1,
       "^ERROR: Can't write to output file '.*/self/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
      {kMount, {"-fpFile", "{bind}/thread-self/fd/{free}"}, 1,
       "^ERROR: Can't read fp file '.*/thread-self/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
      {kMount, {"-outFile", "{bind}/self/fd/1", "-stdout", "/dev/null"}, 0, "^$"},
      {kFresh, {"-outFile", "{fresh}/self/fd/{free}"}, 1,
       "^ERROR: Can't write to output file '.*/self/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
      {kFresh, {"-fpFile", "{fresh}/self/fd/{next}"}, 1,
       "^ERROR: Can't read fp file '.*/self/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
      {kFresh, {"-stdout", "{fresh}/{pid}/fd/{free}"}, 1,
       "^ERROR: Can't write to stdout file '.*/[0-9]+/fd/[0-9]+': descriptor [0-9]+ is not "
       "open.\n$"},
      {kFresh, {"-outFile", "{fresh}/thread-self/fd/{free}"}, 1,
       "^ERROR: Can't write to output file '.*/thread-self/fd/[0-9]+': descriptor [0-9]+ is not "
       "open.\n$"},
      {kFresh, {"-outFile", "{fresh}/self/fd/1", "-stdout", "/dev/null"}, 0, "^$"},
      {kFresh, {"-fpFile", "{fresh}/self/fd/{fpfd}", "-outFile", "/dev/stdout", "-stdout",
                "/dev/null"}, 0, "^$"},
      {kFreshOnThread, {"-outFile", "{fresh}/{tid}/fd/{free}"}, 1,
       "^ERROR: Can't write to output file '.*/[0-9]+/fd/[0-9]+': descriptor [0-9]+ is not "
       "open.\n$"},
      {kFreshOnThread, {"-fpFile", "{fresh}/{pid}/task/{tid}/fd/{next}"}, 1,
       "^ERROR: Can't read fp file '.*/task/[0-9]+/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
      {kFreshOnThread, {"-outFile", "{fresh}/thread-self/fd/1", "-stdout", "/dev/null"}, 0, "^$"},
      {kPid, {"-outFile", "/dev/fd/{free}"}, 1,
       "^ERROR: Can't write to output file '/dev/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
      {kPid, {"-outFile", "/dev/stdout", "-stdout", "/dev/null"}, 0, "^$"},
      {kPidFresh, {"-outFile", "{fresh}/1/fd/{free}"}, 1,
       "^ERROR: Can't write to output file '.*/1/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
      {kPidFresh, {"-outFile", "{fresh}/self/fd/1", "-stdout", "/dev/null"}, 0, "^$"},
      {kPidAsParent, {"-outFile", "/dev/fd/{next}"}, 1,
       "^ERROR: Can't write to output file '/dev/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
      {kPidAsParent, {"-fpFile", "/dev/fd/{next}"}, 1,
       "^ERROR: Can't read fp file '/dev/fd/[0-9]+': descriptor [0-9]+ is not open.\n$"},
  };
  std::string notRun;
  for (const Case& c : cases) {
    if ((can & needs[c.ns]) != needs[c.ns]) {
      notRun += " " + c.flags[1];
      continue;
    }
    SCOPED_TRACE(c.flags[1] + (c.ns == kPid || c.ns == kPidFresh || c.ns == kPidAsParent
                                   ? " in a pid namespace"
                                   : ""));
    FILE* f = fopen(notes.c_str(), "w");
    fputs("earlier notes\n", f);
    fclose(f);
    EXPECT_EXIT(inNamespaces(c.ns, c.flags), testing::ExitedWithCode(c.rc), c.err);
    EXPECT_EQ(hstest::readFile(notes),
              "earlier notes\n" + (c.rc == 0 ? hstest::readFile(ref) : std::string()));
  }
  for (const int fd : held) close(fd);
  std::filesystem::remove(bind);
  std::filesystem::remove(fresh);
  if (!notRun.empty()) {
    GTEST_SKIP() << "a proc file system of its own, a pid namespace or the choice of the next pid "
                    "is denied here; not run:" << notRun;
  }
}

TEST(Driver, BadFilesEndTheRunNamingTheFile) {
  ScratchDir dir;
  const std::string fp = dir.write("fp.txt", fixture());
  const std::string tar = dir.write("tar.txt", kTargets);
  std::string badToken = fixture();
  badToken.replace(badToken.find("-/870"), 5, "-/-870");
  const std::string negLen = dir.write("neglen.txt", badToken);
  const std::string extra = dir.write("extra.txt", fixture() + "P9 " + kGene + " -/1 -/1 -/1\n");
  const std::string pwmNone = dir.write("pwm.txt", "F9\n");
  const std::string pwmBinary = dir.write("pwmbin.txt", std::string("F1\n\0\x01\x02\n", 8));
  const std::string bgNone = dir.write("bg.txt", "Q1\nQ2\n");
  const std::string tarEmpty = dir.write("tarempty.txt", "");
  const std::string tarNone = dir.write("tarnone.txt", "Q1 1\nQ2 1\n");
  const std::string tarWord = dir.write("tarword.txt", "P1 5\nP2 two\n");
  const std::string tarWarn = dir.write("tarwarn.txt", std::string(kTargets) + "P9 2\n");
  const std::string kept = dir.write("kept.txt", "earlier results\n");
  const std::string keptLeft =
      "ERROR: Output file '" + kept + "' left as it was: messages of the run were lost.\n"
      "ERROR: Problems finding enriched TFs in target-sets.\n";
  struct Case {
    std::vector<std::string> flags;  // -fpFile and -tarFile come first, then these
    std::string err;                 // the error stream, "{fp}" and the like standing for paths
  } cases[] = {
      {{"-fpFile", negLen, "-tarFile", tar},
       "ERROR: Negative effective length (-870) for TF #0 in fingerprint of P5 in fp file '" + negLen +
           "' (line #10).\nERROR: Problems reading fingerprints from file '" + negLen + "'.\n"},
      {{"-fpFile", extra, "-tarFile", tar},
       "ERROR: Text after the last of the 8 fingerprints in fp file '" + extra +
           "' (line #14).\nERROR: Problems reading fingerprints from file '" + extra + "'.\n"},
      {{"-fpFile", fp, "-tarFile", tar, "-geneId", "llid"},  // every LLid is "-"
       "ERROR: No promoter of fp file '" + fp + "' has a usable llid id.\n"},
      {{"-fpFile", fp, "-tarFile", tar, "-pwmFile", pwmNone},
       "ERROR: None of the PWMs in file '" + pwmNone + "' is in fp file '" + fp + "'.\n"},
      {{"-fpFile", fp, "-tarFile", tar, "-pwmFile", pwmBinary},
       "ERROR: a NUL byte in PWM-set file '" + pwmBinary +
           "' (line #2): the file looks like UTF-16 or binary; save it as UTF-8 text.\n"
           "ERROR: Problems reading PWM set from file '" + pwmBinary + "'.\n"},
      {{"-fpFile", fp, "-tarFile", tar, "-bgFile", bgNone},
       "ERROR: None of the BG promoters in file '" + bgNone + "' is in fp file '" + fp +
           "' (gene-id type ensid).\n"},
      {{"-fpFile", fp, "-tarFile", tarEmpty},
       "ERROR: No promoter of target-sets file '" + tarEmpty + "' is in the BG set.\n"},
      {{"-fpFile", fp, "-tarFile", tarNone},
       "WARNING: Total of 2 promoters in target-sets were not found in BG set and ignored.\n"
       "ERROR: No promoter of target-sets file '" + tarNone + "' is in the BG set.\n"},
      {{"-fpFile", fp, "-tarFile", tarWord},
       "ERROR: Bad target-set id 'two' in target-sets file '" + tarWord +
           "' (line #2).\nERROR: Problems reading target sets from file '" + tarWord + "'.\n"},
      // A write that fails is found when the stream is closed.
      {{"-fpFile", fp, "-tarFile", tar, "-outFile", "/dev/full"},
       "ERROR: Problems writing to output file '/dev/full'.\n"
       "ERROR: Problems finding enriched TFs in target-sets.\n"},
      {{"-fpFile", fp, "-tarFile", tar, "-stdout", "/dev/full"},
       "ERROR: Problems writing to stdout file '/dev/full'.\n"},
      // A message stream that failed leaves the earlier results as they were; the errors that
      // the error file did not take are on standard error.
      {{"-fpFile", fp, "-tarFile", tar, "-stdout", "/dev/full", "-outFile", kept},
       "ERROR: Problems writing to stdout file '/dev/full'.\n" + keptLeft},
      {{"-fpFile", fp, "-tarFile", tarWarn, "-stderr", "/dev/full", "-outFile", kept},
       "WARNING: Total of 1 promoters in target-sets were not found in BG set and ignored.\n"
       "ERROR: Problems writing to stderr file '/dev/full'.\n" + keptLeft},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"hs"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(c.err);
    RunResult r = run(args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // An error file that cannot take the errors is reported on standard error, which gets the
  // errors it did not take as well.
  RunResult r = run({"hs", "-fpFile", fp, "-tarFile", tarNone, "-stderr", "/dev/full"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "WARNING: Total of 2 promoters in target-sets were not found in BG set and "
                   "ignored.\nERROR: No promoter of target-sets file '" + tarNone +
                       "' is in the BG set.\n"
                       "ERROR: Problems writing to stderr file '/dev/full'.\n");
  // So is standard output itself, when what stands behind it is full ("> /dev/full"); a run
  // whose standard output or error ("2> /dev/full", a warning to give) is full leaves the earlier
  // results as they were.
  for (const bool onErr : {false, true}) {
    for (const bool results : {false, true}) {
      SCOPED_TRACE(std::string(onErr ? "2>" : ">") + (results ? " with results" : ""));
      std::vector<std::string> args = {"hs", "-fpFile", fp, "-tarFile", tarWarn};
      if (results) args.insert(args.end(), {"-outFile", kept});
      FILE* full = fopen("/dev/full", "w");
      ASSERT_NE(full, nullptr);
      FILE* other = tmpfile();
      EXPECT_EQ(runOn(args, onErr ? other : full, onErr ? full : other), 1);
      if (!onErr) {
        EXPECT_EQ(readAll(other),
                  "WARNING: Total of 1 promoters in target-sets were not found in BG set and "
                  "ignored.\nERROR: Problems writing to standard output.\n" +
                      (results ? keptLeft : ""));
      }
      fclose(full);
      fclose(other);
    }
  }
  EXPECT_EQ(hstest::readFile(kept), "earlier results\n");
}

TEST(Driver, ExampleRunKeepsItsPValues) {
  // The example of examples/hitscan, every pair reported: the draws and p-values of the
  // empirical test are those of the system generator seeded with 34.
  const char* src = getenv("KIT_SOURCE_DIR");
  if (src == nullptr) GTEST_SKIP() << "KIT_SOURCE_DIR is not set";
  const std::string ex = std::string(src) + "/examples/hitscan/";
  ScratchDir dir;
  const std::string res = dir.path("res.txt");
  RunResult r = run({"hitscan", "-fpFile", ex + "fingerprints.txt", "-tarFile", ex + "targets.txt",
                     "-pwmFile", ex + "pwms.txt", "-bgFile", ex + "background.txt", "-geneId",
                     "orgDBsym", "-hitsFrom", "-500", "-hitsTo", "200", "-outFile", res, "-pval",
                     "1.1"});
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "WARNING: Total of 1 promoters in target-sets were not found in BG set and ignored.\n");
  ASSERT_NE(r.out.find("=> TF #0"), std::string::npos);
  EXPECT_EQ(r.out.substr(r.out.find("=> TF #0")),
            "=> TF #0: E2F1_M01(human),length=11\n"
            "   TF E2F1_M01(human),length=11 , Target-set 1: HG = 3.62e-02 ; Emp = 4.37e-02 ;\n"
            "   TF E2F1_M01(human),length=11 , Target-set 2: HG = 9.59e-01 ; Emp = 1.00e+00 ;\n"
            "=> TF #1: NFY_M02(human),length=12\n"
            "   TF NFY_M02(human),length=12 , Target-set 1: HG = 1.00e+00 ; Emp = 8.33e-01 ;\n"
            "   TF NFY_M02(human),length=12 , Target-set 2: HG = 3.92e-02 ; Emp = 3.65e-02 ;\n"
            "=> TF #2: SP1_M03(human),length=10\n"
            "   TF SP1_M03(human),length=10 , Target-set 1: HG = 3.82e-01 ; Emp = 4.17e-01 ;\n"
            "   TF SP1_M03(human),length=10 , Target-set 2: HG = 2.99e-01 ; Emp = 1.72e-01 ;\n"
            "=> TF #3: CREB1_M04(),length=8\n"
            "   TF CREB1_M04(),length=8 , Target-set 1: HG = 1.00e+00 ; Emp = 8.33e-01 ;\n"
            "   TF CREB1_M04(),length=8 , Target-set 2: HG = 1.00e+00 ; Emp = 2.78e-01 ;\n"
            "=> TF #4: MYC_M05(human),length=10\n"
            "   TF MYC_M05(human),length=10 , Target-set 1: HG = 4.44e-01 ; Emp = 5.26e-01 ;\n"
            "   TF MYC_M05(human),length=10 , Target-set 2: HG = 4.05e-01 ; Emp = 1.92e-01 ;\n"
            "\n"
            "Done.\n");
  EXPECT_EQ(hstest::readFile(res),
            "<target-set> <PWM> <p-value> <target-set-stats: hits,coverage,size> "
            "<BG-set-stats: hits,coverage,size>\n"
            "1\tE2F1_M01(human),length=11\t3.62e-02\t8,6,8\t11,9,18\tCDC6(39) MCM3(-238) "
            "PCNA(-137,1) RRM2(11) DHFR(81) POLA1(-295,-85) \n"
            "2\tE2F1_M01(human),length=11\t9.59e-01\t1,1,4\t11,9,18\tAPOA1(-3) \n"
            "1\tNFY_M02(human),length=12\t1.00e+00\t0,0,8\t2,2,18\t\n"
            "2\tNFY_M02(human),length=12\t3.92e-02\t2,2,4\t2,2,18\tAPOA1(-117) FGB(98) \n"
            "1\tSP1_M03(human),length=10\t3.82e-01\t3,3,8\t5,5,18\tCDC6(158) MCM3(-357) POLA1(-12) \n"
            "2\tSP1_M03(human),length=10\t2.99e-01\t2,2,4\t5,5,18\tTTR(-84) FGB(-429) \n"
            "1\tCREB1_M04(),length=8\t1.00e+00\t0,0,8\t1,1,18\t\n"
            "2\tCREB1_M04(),length=8\t1.00e+00\t0,0,4\t1,1,18\t\n"
            "1\tMYC_M05(human),length=10\t4.44e-01\t2,1,8\t3,2,18\tCCNE1(-185,-183) \n"
            "2\tMYC_M05(human),length=10\t4.05e-01\t1,1,4\t3,2,18\tFGB(-467) \n");
}

TEST(Driver, AByteOrderMarkAtTheStartOfAnExampleInputChangesNothing) {
  // Each input of the example in turn saved with the mark: the run is the run without it.
  const char* src = getenv("KIT_SOURCE_DIR");
  if (src == nullptr) GTEST_SKIP() << "KIT_SOURCE_DIR is not set";
  const std::string ex = std::string(src) + "/examples/hitscan/";
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"-fpFile", "fingerprints.txt"}, {"-tarFile", "targets.txt"},
      {"-pwmFile", "pwms.txt"}, {"-bgFile", "background.txt"}};
  auto runWith = [&](const std::string& flag, const std::string& file, const std::string& res) {
    std::vector<std::string> args = {"hitscan", "-geneId", "orgDBsym", "-hitsFrom", "-500",
                                     "-hitsTo", "200", "-outFile", res, "-pval", "1.1"};
    for (const auto& [f, name] : inputs) {
      args.push_back(f);
      args.push_back(f == flag ? file : ex + name);
    }
    return run(args);
  };
  ScratchDir dir;
  const std::string plainRes = dir.path("plain.txt");
  const RunResult plain = runWith("", "", plainRes);
  ASSERT_EQ(plain.rc, 0);
  for (const auto& [flag, name] : inputs) {
    SCOPED_TRACE(name);
    const std::string marked = dir.write("marked_" + name, "\xEF\xBB\xBF" + hstest::readFile(ex + name));
    const std::string res = dir.path("res_" + name);
    RunResult r = runWith(flag, marked, res);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, plain.err);
    for (size_t at; (at = r.out.find(marked)) != std::string::npos;) r.out.replace(at, marked.size(), ex + name);
    for (size_t at; (at = r.out.find(res)) != std::string::npos;) r.out.replace(at, res.size(), plainRes);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(hstest::readFile(res), hstest::readFile(plainRes));
  }
}
