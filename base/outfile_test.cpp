// Reports written whole or not at all, and report paths refused before any work.
#include "base/outfile.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>

#include "base/error.h"
#include "base/scratch_testing.h"
#include "base/tablereader.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The names in dir other than the given ones: leftover temporary files.
std::vector<std::string> others(const std::string& dir, std::vector<std::string> known) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) out.push_back(name);
  }
  return out;
}

TEST(ReplaceFile, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
  const std::string dir = kit_testing::scratch_dir("outfile");
  const std::string target = dir + "/report.txt";
  spit(target, "old report\n");
  {
    ReplaceFile out(target, "report file");
    out.stream() << "new report\n";
    EXPECT_EQ(slurp(target), "old report\n");  // nothing under the real name before the commit
    out.commit();
  }
  EXPECT_EQ(slurp(target), "new report\n");
  EXPECT_TRUE(others(dir, {"report.txt"}).empty());

  // A run that ends before its commit leaves the earlier report and no temporary file.
  {
    ReplaceFile out(target, "report file");
    out.stream() << "half a rep";
  }
  EXPECT_EQ(slurp(target), "new report\n");
  EXPECT_TRUE(others(dir, {"report.txt"}).empty());
}

// The replacement keeps the earlier file's permission bits, whatever the umask gives a new file.
TEST(ReplaceFile, AReplacedReportKeepsItsPermissionBits) {
  const std::string dir = kit_testing::scratch_dir("outfile_mode");
  const std::string target = dir + "/report.txt";
  for (fs::perms mode : {fs::perms::owner_read | fs::perms::owner_write,
                         fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read}) {
    spit(target, "old report\n");
    fs::permissions(target, mode);
    ReplaceFile out(target, "report file");
    out.stream() << "new report\n";
    out.commit();
    EXPECT_EQ(slurp(target), "new report\n");
    EXPECT_EQ(fs::status(target).permissions(), mode);
  }
  // Set-id bits are not carried over; root keeps the earlier owner and group, so that the owner
  // can still read a report kept private.
  spit(target, "old report\n");
  ASSERT_EQ(::chmod(target.c_str(), 06640), 0);
  const bool other_owner = kit_testing::another_uid_can_be_had();
  if (other_owner) {
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  {
    ReplaceFile out(target, "report file");
    out.stream() << "new report\n";
    out.commit();
  }
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (other_owner) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  } else if (geteuid() == 0) {
    GTEST_SKIP() << kit_testing::kOneUidOnly << ": the earlier owner kept is not shown";
  }
}

// Making a temporary report blocks the signals that remove it for a moment, then gives the caller
// its own mask back: what it blocked stays blocked, what it did not is not.
TEST(ReplaceFile, TheCallersSignalMaskIsGivenBack) {
  const std::string dir = kit_testing::scratch_dir("outfile_mask");
  sigset_t mine, before, after;
  sigemptyset(&mine);
  sigaddset(&mine, SIGUSR1);
  sigaddset(&mine, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &mine, &before), 0);
  {
    ReplaceFile out(dir + "/report.txt", "report file");
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    out.stream() << "new report\n";
    out.commit();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (int sig : {SIGUSR1, SIGINT}) EXPECT_TRUE(sigismember(&after, sig)) << sig;
  for (int sig : {SIGTERM, SIGHUP, SIGPIPE})
    EXPECT_EQ(sigismember(&after, sig), sigismember(&before, sig)) << sig;
}

// A full buffer writes whole lines only: a message written to the same file through another
// descriptor between two of its writes (two device nodes of one terminal) never cuts a line,
// also past several buffers' worth of rows.
TEST(FdOStream, AFullBufferWritesWholeLinesOnly) {
  const std::string file = kit_testing::scratch_dir("outfile_lines") + "/terminal.txt";
  spit(file, "");
  FdOStream rows(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  FdOStream messages(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  const std::string row = "row\t" + std::string(42, 'x') + "\n";  // 47 bytes: no divisor of 64 K
  for (int i = 0; i < 6000; ++i) {
    rows << row;
    if (i % 100 == 99) messages << "message " << i << std::endl;
  }
  EXPECT_TRUE(rows.close());
  EXPECT_TRUE(messages.close());
  std::istringstream lines(slurp(file));
  int n_rows = 0, n_messages = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line + "\n" == row)
      ++n_rows;
    else if (line.rfind("message ", 0) == 0 && line.size() <= 12)
      ++n_messages;
    else
      ADD_FAILURE() << "a cut line: " << line.substr(0, 80);
  }
  EXPECT_EQ(n_rows, 6000);
  EXPECT_EQ(n_messages, 60);
}

// A buffer that fills keeps its unfinished line and moves it to the front, however short: the
// bytes written are the bytes given, for an unfinished line of one byte, a few, or none.
TEST(FdOStream, TheUnfinishedLineOfAFullBufferIsKeptWhole) {
  const std::string file = kit_testing::scratch_dir("outfile_rest") + "/rows.txt";
  constexpr std::size_t kBuffer = 1 << 16;
  for (const std::size_t rest : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{90}}) {
    const std::string text =
        std::string(kBuffer - rest - 1, 'a') + "\n" + std::string(rest, 'b') + "c\nlast row\n";
    {
      FdOStream out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      out << text;
      EXPECT_TRUE(out.close()) << rest;
    }
    const std::string got = slurp(file);
    EXPECT_EQ(got.size(), text.size()) << rest;
    EXPECT_TRUE(got == text) << "unfinished line of " << rest << " bytes: "
                             << got.substr(kBuffer - rest - 1, rest + 4);
  }
}

// A descriptor stream whose close fails (the descriptor was closed under it) reports it.
TEST(FdOStream, AFailedCloseIsReported) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FdOStream out(fd);
  out << "taken" << std::flush;
  EXPECT_TRUE(out.good());
  ::close(fd);
  EXPECT_FALSE(out.close());
}

// A name that leads to an open descriptor (a report named /dev/stdout, run as `... >> notes.txt
// 2>&1`) is written through it: the earlier lines stay, and the report's rows and the messages on
// standard error, two descriptors on one open file, reach it in program order through the run's
// one buffer on that file, no line cut by another, also beyond a buffer's worth of rows.
TEST(RunOutputs, OutputsInPlaceOnOneFileShareOneBuffer) {
  const std::string dir = kit_testing::scratch_dir("outfile_fd");
  const std::string notes = dir + "/notes.txt";
  fs::create_symlink("/dev/stdout", dir + "/out.txt");
  const int fd = ::open((dir + "/placeholder").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 3);
  const std::string n = std::to_string(fd);
  const std::pair<std::string, int> cases[] = {
      {"/dev/stdout", 1},          {"/dev/fd/" + n, fd},        {"/proc/self/fd/" + n, fd},
      {dir + "/out.txt", 1},       {"/proc/thread-self/fd/" + n, fd},
  };
  for (const auto& [name, target] : cases) {
    spit(notes, "earlier line\n");
    std::fflush(stdout);
    std::cerr.flush();
    const int saved = ::dup(target), saved_err = ::dup(2);
    const int log = ::open(notes.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ::dup2(log, target);
    ::dup2(log, 2);
    ::close(log);
    EXPECT_EQ(output_descriptor(name), target) << name;
    ASSERT_EQ(::write(target, "progress\n", 9), 9);
    std::string expected = "earlier line\nprogress\n";
    {
      RunOutputs outputs;
      outputs.add_report(name, {dir + "/placeholder2"}, "report file");
      ReplaceFile out(name, "report file");
      for (int i = 0; i < 3000; ++i) {  // 150 kB of rows, a message every 100
        const std::string row = "row " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
        out.stream() << row;
        expected += row;
        if (i % 100 == 99) {
          std::cerr << "message " << i << "\n";
          expected += "message " + std::to_string(i) + "\n";
        }
      }
      EXPECT_TRUE(out.commit());
    }
    ASSERT_EQ(::write(target, "after\n", 6), 6);
    ::dup2(saved, target);
    ::dup2(saved_err, 2);
    ::close(saved);
    ::close(saved_err);
    EXPECT_TRUE(slurp(notes) == expected + "after\n") << name;
    EXPECT_TRUE(fs::is_symlink(dir + "/out.txt"));
  }
  ::close(fd);
  EXPECT_TRUE(others(dir, {"notes.txt", "out.txt", "placeholder"}).empty());
  // Another process's folder: a child's, by the number /proc gives it, which is not the one
  // fork returns where /proc is another pid namespace's view (and the parent's is out of view
  // where the test is pid 1 of a pid namespace with a /proc of its own).
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string self = fs::read_symlink("/proc/self").string() + "\n";
    if (::write(told[1], self.data(), self.size()) != ssize_t(self.size())) _exit(1);
    for (;;) ::pause();  // until killed
  }
  ::close(told[1]);
  std::string other;
  for (char c; ::read(told[0], &c, 1) == 1 && c != '\n';) other += c;
  ::close(told[0]);
  for (const std::string& name :
       std::vector<std::string>{"/dev/null", "/dev/fd", "/dev/fd/01", dir + "/notes.txt",
                                "/proc/" + other + "/fd/1"})
    EXPECT_EQ(output_descriptor(name), -1) << name;
  EXPECT_TRUE(fs::is_directory("/proc/" + other + "/fd")) << other;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// An output whose target is the file a standard stream goes to, under any spelling (another path,
// a link, another process's descriptor folder), is refused before anything is written, naming
// both; the file keeps its earlier lines. A refusal about standard error is written there.
TEST(RunOutputsDeathTest, AnOutputReachingTheFileOfAStandardStreamIsRefused) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child sees the parent's descriptors
  const std::string dir = kit_testing::scratch_dir("outfile_std");
  const std::string log = dir + "/app.log";
  fs::create_symlink("app.log", dir + "/link.log");
  const int parents = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(parents, 3);
  // The process's folder under the number /proc gives it (not getpid: /proc may be another pid
  // namespace's view).
  const std::string wrapper =
      fs::read_symlink("/proc/self").string().insert(0, "/proc/") + "/fd/" +
      std::to_string(parents);
  struct Case {
    int fd;  // the standard stream led to app.log
    std::string report, message;
  } cases[] = {
      {1, log, "report file .*/app.log is the file standard output goes to; an output of its own "
               "is needed"},
      {1, dir + "/./app.log", "report file .*/\\./app.log is the file standard output goes to"},
      {1, dir + "/link.log", "report file .*/link.log is the file standard output goes to"},
      {1, wrapper, "report file /proc/[0-9]+/fd/[0-9]+ is the file standard output goes to"},
      {2, log, ""},
  };
  for (const Case& c : cases) {
    spit(log, "earlier line\n");
    EXPECT_EXIT(
        {
          const int f = ::open(log.c_str(), O_WRONLY | O_APPEND);
          ::dup2(f, c.fd);
          RunOutputs outputs;
          outputs.add_report(c.report, {}, "report file");
          _exit(0);
        },
        testing::KilledBySignal(SIGABRT), c.message)
        << c.report;
    if (c.fd == 2)
      EXPECT_THAT(slurp(log), testing::MatchesRegex("earlier line\n.*report file .*app.log is "
                                                    "the file standard error goes to; an output "
                                                    "of its own is needed\n"));
    else
      EXPECT_EQ(slurp(log), "earlier line\n") << c.report;
  }
  ::close(parents);
  EXPECT_TRUE(others(dir, {"app.log", "link.log"}).empty());
  // Written in place on that file (a descriptor name), the report is allowed.
  EXPECT_EXIT(
      {
        const int f = ::open(log.c_str(), O_WRONLY | O_APPEND);
        ::dup2(f, 1);
        RunOutputs outputs;
        outputs.add_report("/dev/stdout", {}, "report file");
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// 0 when a run started with fd closed finds it on /dev/null, opens no file on it, and closes it
// again at its end.
int closed_at_start_fault(int fd) {
  ::close(fd);
  {
    RunOutputs outputs;
    struct stat a, b;
    if (::fstat(fd, &a) != 0 || ::stat("/dev/null", &b) != 0 || a.st_rdev != b.st_rdev) return 2;
    const int f = ::open("/dev/null", O_RDONLY);
    if (f <= 2) return 3;
    ::close(f);
  }
  return ::fcntl(fd, F_GETFD) != -1 ? 4 : 0;
}

// A standard descriptor closed at start is opened on /dev/null before any file, so no file the
// run opens takes its number; a name leading to it is still refused as not open. At the end of the
// run it is closed again.
TEST(RunOutputsDeathTest, ADescriptorClosedAtStartIsNotOpenButTakenByNoFile) {
  GTEST_FLAG_SET(death_test_style, "fast");
  for (int fd : {0, 1}) {
    EXPECT_EXIT(_exit(closed_at_start_fault(fd)), testing::ExitedWithCode(0), "") << fd;
  }
  EXPECT_DEATH(
      {
        ::close(1);
        RunOutputs outputs;
        outputs.add_report("/dev/stdout", {}, "report file");
      },
      "report file /dev/stdout: descriptor 1 is not open");
}

// Every free descriptor below 60 is taken by /dev/null and 60 and 61 are closed: the next two
// descriptors the process opens, a run's copies of standard output and standard error, take 60
// and 61.
void copies_at_60() {
  const int null = ::open("/dev/null", O_RDONLY);
  for (int fd = 3; fd < 60; ++fd)
    if (::fcntl(fd, F_GETFD) == -1) ::dup2(null, fd);
  ::close(60);
  ::close(61);
}

// A descriptor name means a descriptor open when the run began, never one the run opened itself:
// its copies of the standard streams (the lowest free numbers, here 60 and 61) are no report and
// no table, also when standard output and standard error were closed at the start (`>&- 2>&-`:
// nothing says so, the exit status tells). A descriptor the shell opened (`60> r.txt`, `61<
// table.txt`) takes the report or is read, and the copies move past it.
TEST(RunOutputsDeathTest, DescriptorNamesMeanOnlyDescriptorsOpenAtTheStart) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string dir = kit_testing::scratch_dir("outfile_start");
  const std::string table = dir + "/table.txt", report = dir + "/r.txt";
  spit(table, "a table\n");
  struct Case {
    std::string name;
    bool closed;  // 1 and 2 closed at the start
    std::string message;
  } cases[] = {
      {"/dev/fd/60", false, "report file /dev/fd/60: descriptor 60 is not open"},
      {"/proc/self/fd/60", false, "report file /proc/self/fd/60: descriptor 60 is not open"},
      {"/dev/fd/61", false, "report file /dev/fd/61: descriptor 61 is not open"},
      {"/proc/thread-self/fd/61", false, "descriptor 61 is not open"},
      {"/dev/fd/60", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(
        {
          copies_at_60();
          if (c.closed) {
            ::close(1);
            ::close(2);
          }
          RunOutputs outputs;
          outputs.add_report(c.name, {}, "report file");
          _exit(0);
        },
        testing::KilledBySignal(SIGABRT), c.message)
        << c.name << (c.closed ? " >&- 2>&-" : "");
  EXPECT_DEATH(
      {
        copies_at_60();
        RunOutputs outputs;
        ReplaceFile out("/dev/fd/60", "report file");
      },
      "Cannot open report file /dev/fd/60 \\(descriptor 60 is not open\\)");
  // A table named as the run's copy of standard output is not opened (it would be read back).
  EXPECT_EXIT(
      {
        copies_at_60();
        RunOutputs outputs;
        std::ifstream in;
        _exit(open_table_file(in, "/dev/fd/60") || open_table_file(in, "/dev/fd/61") ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
  // Nor is such a table an input that a report or an error file would overwrite.
  EXPECT_EXIT(
      {
        copies_at_60();
        const int f = ::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::dup2(f, 1) != 1 || ::close(f) != 0) _exit(3);
        RunOutputs outputs;
        outputs.add_report("/dev/stdout", {"/dev/fd/60", "/dev/fd/61"}, "report file");
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        copies_at_60();
        if (::open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644) != 60 ||
            ::open(table.c_str(), O_RDONLY) != 61)
          _exit(3);
        RunOutputs outputs;
        std::ifstream in;
        std::string line;
        if (!open_table_file(in, "/dev/fd/61") || !std::getline(in, line) || line != "a table")
          _exit(1);
        outputs.add_report("/dev/fd/60", {}, "report file");
        ReplaceFile out("/dev/fd/60", "report file");
        out.stream() << "report\n";
        _exit(out.commit() ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(report), "report\n");
  EXPECT_EXIT(
      {
        copies_at_60();
        if (::open(report.c_str(), O_WRONLY | O_APPEND) != 60) _exit(3);
        RunOutputs outputs;
        outputs.add_report("/dev/fd/62", {}, "report file");
        _exit(0);
      },
      testing::KilledBySignal(SIGABRT), "report file /dev/fd/62: descriptor 62 is not open");
}

// A descriptor open for writing only, named as an input, is no input: it gives nothing to read
// (its table is refused when opened, for that reason), so neither a standard stream nor a report
// is refused for reaching the file behind it, also where that is the file both streams go to
// (`varob = /dev/stderr >& log.txt`): the held messages are written.
TEST(RunOutputsDeathTest, AWriteOnlyDescriptorNamedAsAnInputIsNoInput) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string dir = kit_testing::scratch_dir("outfile_write_only");
  const std::string log = dir + "/log.txt";
  for (const char* input : {"/dev/stderr", "/dev/stdout", "/proc/self/fd/2"}) {
    EXPECT_EXIT(
        {
          const int f = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (::dup2(f, 1) != 1 || ::dup2(f, 2) != 2 || ::close(f) != 0) _exit(3);
          RunOutputs outputs;
          outputs.hold_messages([input] { return std::vector<std::string>{input}; });
          std::cerr << "a held message" << std::endl;
          outputs.release_messages({input});
          outputs.add_report("/dev/stdout", {input}, "report file");
          _exit(0);
        },
        testing::ExitedWithCode(0), "")
        << input;
    EXPECT_EQ(slurp(log), "a held message\n") << input;
  }
}

// The faults of descriptor names under a /proc seen at root, in a child with a mount namespace
// of its own in which mount() has put it there: a bit for each name that does not lead where it
// should. -1 where the child could not mount it.
int descriptor_folder_faults(const std::function<bool(const std::string&)>& mount,
                             const std::string& root) {
  const std::string table = kit_testing::scratch_dir("outfile_fd_table") + "/table.txt";
  spit(table, "gene 1\n");
  const std::string lookalike = kit_testing::scratch_dir("outfile_lookalike");
  int faults[2];
  if (::pipe(faults) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !mount(root))
      _exit(77);
    // Another thread's folder, by its own number or as a task of the process.
    std::atomic<bool> started{false}, done{false};
    std::thread helper([&] {
      started = true;
      while (!done) ::usleep(1000);
    });
    while (!started) ::usleep(1000);
    int fault = 0;
    const std::string thread = fs::read_symlink(root + "/thread-self").string();
    const std::string self = fs::read_symlink(root + "/self").string();
    // The parent (the test process) as this proc file system numbers it: getppid() gives the
    // number of this process's own pid namespace, which a /proc of another one spells otherwise.
    std::ifstream stat_line(root + "/self/stat");
    std::string stat;
    std::getline(stat_line, stat);
    std::istringstream after_name(stat.substr(stat.rfind(')') + 1));
    std::string state, parent;
    after_name >> state >> parent;
    // The other thread as this proc file system numbers it (another pid namespace's view numbers
    // it otherwise than gettid).
    std::string other;
    for (const auto& e : fs::directory_iterator(root + "/self/task"))
      if (thread.substr(thread.rfind('/') + 1) != e.path().filename().string())
        other = e.path().filename().string();
    const std::pair<std::string, int> names[] = {
        {root + "/self/fd/1", 1},
        {root + "/thread-self/fd/2", 2},
        {root + "/" + thread + "/fd/0", 0},
        {root + "/" + thread.substr(thread.rfind('/') + 1) + "/fd/1", 1},
        {root + "/" + other + "/fd/1", 1},
        {root + "/self/task/" + other + "/fd/2", 2},
        {root + "/self/fd/1/", -1},
        {root + "/" + parent + "/fd/1", -1},
        {root + "/1/fd/1", self == "1" ? 1 : -1},
    };
    for (std::size_t i = 0; i < std::size(names); ++i)
      if (output_descriptor(names[i].first) != names[i].second) fault |= 1 << i;
    if (!in_descriptor_folder(root + "/self/fd/1/")) fault |= 1 << 10;
    // Another process's entry (the parent's) bound beside a `self` link of another file system
    // that names it is no folder of this process's.
    fs::create_directory(lookalike + "/" + parent);
    fs::create_directory_symlink(parent, lookalike + "/self");
    if (::mount((root + "/" + parent).c_str(), (lookalike + "/" + parent).c_str(), nullptr,
                MS_BIND, nullptr) != 0 ||
        output_descriptor(lookalike + "/self/fd/1") != -1)
      fault |= 1 << 13;
    done = true;
    helper.join();
    // A descriptor open for writing only is no input (it would be read back for ever); one open
    // for reading is read through the folder's name.
    const int in = ::open(table.c_str(), O_RDONLY);
    std::ifstream read;
    std::string why, line;
    if (!open_table_file(read, root + "/self/fd/" + std::to_string(in)) ||
        !std::getline(read, line) || line != "gene 1")
      fault |= 1 << 11;
    const int out = ::open(table.c_str(), O_WRONLY | O_APPEND);
    std::ifstream refused;
    if (open_table_file(refused, root + "/self/fd/" + std::to_string(out), &why) ||
        why != "descriptor " + std::to_string(out) + " is not open for reading")
      fault |= 1 << 12;
    _exit(::write(faults[1], &fault, sizeof fault) == sizeof fault ? 0 : 1);
  }
  ::close(faults[1]);
  int status = 0, fault = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) == 77 || ::read(faults[0], &fault, sizeof fault) != sizeof fault)
    fault = -1;
  ::close(faults[0]);
  return fault;
}

// The descriptor folder is the process's own wherever /proc is seen: bound elsewhere (a
// container's layout, the same device and inode), also under a folder named "task".
TEST(OutputDescriptor, TheDescriptorFolderIsKnownWhereverProcIsBound) {
  if (geteuid() != 0) GTEST_SKIP() << "binding /proc elsewhere needs root";
  const std::string dir = kit_testing::scratch_dir("outfile_bind");
  fs::create_directory(dir + "/task");
  for (const std::string& root : {dir, dir + "/task"}) {
    const int fault = descriptor_folder_faults(
        [](const std::string& at) {
          return ::mount("/proc", at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
        },
        root);
    if (fault == -1) GTEST_SKIP() << "no mount namespace of its own";
    EXPECT_EQ(fault, 0) << root << ": a bit for each name that does not lead where it should";
  }
}

// On a proc file system mounted afresh (a file system of its own, known by its type and its own
// `self` entry), the same names lead to the same descriptors. A folder that only looks like one
// (a `self` link beside a folder "<n>/fd" on another file system) is none.
TEST(OutputDescriptor, TheDescriptorFolderIsKnownWhereverProcIsMountedAfresh) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a proc file system needs root";
  const std::string dir = kit_testing::scratch_dir("outfile_fresh_proc");
  fs::create_directories(dir + "/fake/123/fd/");
  spit(dir + "/fake/123/fd/1", "");
  fs::create_directory_symlink("123", dir + "/fake/self");
  EXPECT_EQ(output_descriptor(dir + "/fake/self/fd/1"), -1);
  EXPECT_EQ(output_descriptor(dir + "/fake/123/fd/1"), -1);
  fs::create_directory(dir + "/proc");
  fs::create_directory(dir + "/task");
  for (const std::string& root : {dir + "/proc", dir + "/task"}) {
    const int fault = descriptor_folder_faults(
        [](const std::string& at) { return ::mount("proc", at.c_str(), "proc", 0, nullptr) == 0; },
        root);
    if (fault == -1) GTEST_SKIP() << "no proc file system can be mounted here";
    EXPECT_EQ(fault, 0) << root << ": a bit for each name that does not lead where it should";
  }
}

// A standard output that is a non-blocking pipe (a parent's) whose reader starts late, after the
// pipe is full: the output waits for it and every byte arrives; the flags stay the parent's.
TEST(RunOutputs, ANonBlockingPipeIsWaitedFor) {
  int p[2];
  ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
  const int capacity = ::fcntl(p[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  std::string got;
  // The reader's view of the writing end: the pipe is full once it takes no more output (its
  // pages may hold less than its capacity, the writes being of whole lines).
  const int probe = ::fcntl(p[1], F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(probe, 0);
  std::thread reader([&] {
    // Reads only once the pipe is full: the writer meets EAGAIN there.
    pollfd full{};
    full.fd = probe;
    full.events = POLLOUT;
    while (::poll(&full, 1, 0) != 0) ::usleep(1000);
    ::close(probe);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  });
  std::string expected;
  for (int i = 0; expected.size() < 4u * static_cast<std::size_t>(capacity); ++i)
    expected += "row " + std::to_string(i) + "\n";
  std::fflush(stdout);
  const int saved = ::dup(1);
  ::dup2(p[1], 1);
  ::close(p[1]);
  bool committed = false;
  {
    RunOutputs outputs;
    ReplaceFile out("/dev/stdout", "report file");
    out.stream() << expected;
    committed = out.commit();
  }
  const int flags = ::fcntl(1, F_GETFL);
  ::dup2(saved, 1);  // the last writer goes: the reader meets the end
  ::close(saved);
  reader.join();
  ::close(p[0]);
  EXPECT_TRUE(committed);
  EXPECT_TRUE(flags & O_NONBLOCK);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// The signals that end a run, besides a broken pipe: an interrupt, a hang-up, a termination, a
// quit (Ctrl-\), an abort, the file-size and CPU limits (a batch system's), the user and alarm
// signals and a real-time one.
std::vector<int> end_signals() {
  return {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGABRT,  SIGXFSZ,      SIGXCPU,
          SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGRTMIN + 2, SIGRTMAX};
}

// The signals a run handles take their default actions and none is blocked, whatever the process
// that started the tests left (`nohup`, a background job ignoring SIGINT and SIGQUIT); a signal
// that dumps core writes none.
void default_signals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  for (int sig : end_signals()) ::signal(sig, SIG_DFL);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
}

// A run ended by a broken pipe or any other signal whose default action ends the process removes
// its temporary report file and still ends by that signal; the earlier report stays. A broken pipe
// that was ignored at the start stays ignored: the write fails, and like any message that could
// not be written (standard error on a full device) keeps the report from being committed.
TEST(RunOutputsDeathTest, SignalsRemoveTheTemporaryFileAndLostMessagesKeepTheEarlierReport) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string dir = kit_testing::scratch_dir("outfile_signals");
  const std::string target = dir + "/report.txt";
  spit(target, "earlier report\n");
  for (int sig : end_signals()) {
    EXPECT_EXIT(
        {
          default_signals();
          RunOutputs outputs;
          ReplaceFile out(target, "report file");
          out.stream() << "half a report" << std::flush;
          ::raise(sig);
          _exit(0);
        },
        testing::KilledBySignal(sig), "")
        << sig;
    EXPECT_EQ(slurp(target), "earlier report\n");
    EXPECT_TRUE(others(dir, {"report.txt"}).empty()) << sig;
  }
  // `... 2>&1 | head`: the reader is gone when a message is written.
  EXPECT_EXIT(
      {
        default_signals();
        int p[2];
        if (::pipe(p) != 0) _exit(2);
        ::close(p[0]);
        ::dup2(p[1], 2);
        RunOutputs outputs;
        ReplaceFile out(target, "report file");
        out.stream() << "half a report" << std::flush;
        std::cerr << "message" << std::endl;
        _exit(0);
      },
      testing::KilledBySignal(SIGPIPE), "");
  EXPECT_TRUE(others(dir, {"report.txt"}).empty());
  for (const char* stream : {"a pipe without reader, SIGPIPE ignored", "/dev/full"}) {
    EXPECT_EXIT(
        {
          default_signals();
          int p[2];
          if (::pipe(p) != 0) _exit(2);
          ::close(p[0]);
          if (stream[0] == '/') p[1] = ::open(stream, O_WRONLY);
          else ::signal(SIGPIPE, SIG_IGN);
          ::dup2(p[1], 2);
          RunOutputs outputs;
          ReplaceFile out(target, "report file");
          out.stream() << "new report\n";
          std::cerr << "warning: a message" << std::endl;
          _exit(out.commit() ? 0 : 3);
        },
        testing::ExitedWithCode(3), "")
        << stream;
    EXPECT_EQ(slurp(target), "earlier report\n") << stream;
    EXPECT_TRUE(others(dir, {"report.txt"}).empty()) << stream;
  }
  // A fatal error ends by SIGABRT with the temporary file gone, also where SIGABRT was ignored or
  // blocked at the start.
  for (const bool blocked : {false, true}) {
    EXPECT_EXIT(
        {
          default_signals();
          if (blocked) {
            sigset_t abort_only;
            sigemptyset(&abort_only);
            sigaddset(&abort_only, SIGABRT);
            ::sigprocmask(SIG_BLOCK, &abort_only, nullptr);
          } else {
            ::signal(SIGABRT, SIG_IGN);
          }
          RunOutputs outputs;
          ReplaceFile out(target, "report file");
          out.stream() << "half a report" << std::flush;
          FATAL("a fatal error during the run");
        },
        testing::KilledBySignal(SIGABRT), "a fatal error during the run")
        << (blocked ? "blocked" : "ignored");
    EXPECT_TRUE(others(dir, {"report.txt"}).empty()) << (blocked ? "blocked" : "ignored");
  }
  // A signal the program handles itself (a profiler's timer) keeps its handler during a run.
  EXPECT_EXIT(
      {
        default_signals();
        static volatile sig_atomic_t seen = 0;
        ::signal(SIGPROF, [](int) { seen = 1; });
        RunOutputs outputs;
        ReplaceFile out(target, "report file");
        out.stream() << "new report\n";
        ::raise(SIGPROF);
        _exit(seen && out.commit() ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(target), "new report\n");
  spit(target, "earlier report\n");
}

// The signal actions a run took over are given back at its end, as they were: a signal a library
// caller sends itself after the run (SIGTERM) no longer runs the run's handler; one ignored or
// handled by the program at the start is so still.
TEST(RunOutputsDeathTest, TheSignalActionsAreGivenBackAtTheEnd) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        default_signals();
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGPROF, [](int) {});
        std::vector<int> signals = end_signals();
        signals.push_back(SIGPIPE);
        std::vector<struct sigaction> before(signals.size());
        for (std::size_t i = 0; i < signals.size(); ++i)
          ::sigaction(signals[i], nullptr, &before[i]);
        { RunOutputs outputs; }
        int changed = 0;
        for (std::size_t i = 0; i < signals.size(); ++i) {
          struct sigaction after;
          ::sigaction(signals[i], nullptr, &after);
          if (after.sa_handler != before[i].sa_handler || after.sa_flags != before[i].sa_flags)
            ++changed;
        }
        _exit(changed);
      },
      testing::ExitedWithCode(0), "");
}

// `ulimit -t N` sets the soft CPU limit with the hard one, where the kernel ends the process by
// SIGKILL, which would leave the temporary report: the run lowers the soft limit a second, so a
// run spinning on the CPU ends by SIGXCPU with its temporary report removed. The soft limit is
// touched only where it is the hard one, of 2 s or more, and SIGXCPU is the run's to catch (not
// ignored, nor blocked, at the start), and it is given back at the end unless it was changed since.
TEST(RunOutputsDeathTest, ACpuLimitOfTheShellEndsTheRunBySigxcpuWithoutItsTemporaryReport) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::string dir = kit_testing::scratch_dir("outfile_cpu");
  const std::string target = dir + "/report.txt";
  spit(target, "earlier report\n");
  const auto spin_in_run = [&] {
    default_signals();
    const rlimit cpu{2, 2};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(2);
    RunOutputs outputs;
    ReplaceFile out(target, "report file");
    out.stream() << "half a report" << std::flush;
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  };
  EXPECT_EXIT(spin_in_run(), testing::KilledBySignal(SIGXCPU), "");
  EXPECT_EQ(slurp(target), "earlier report\n");
  EXPECT_TRUE(others(dir, {"report.txt"}).empty());

  enum Start { kDefault, kIgnored, kBlocked };  // SIGXCPU at the start
  const struct {
    rlim_t soft, hard;
    Start xcpu;
    rlim_t set_in_run;  // a soft limit the program sets during the run; 0 for none
    const char* seen;
  } cases[] = {
      {3, 3, kDefault, 0, "in the run 2, after it 3"},
      {1, 3, kDefault, 0, "in the run 1, after it 1"},
      {1, 1, kDefault, 0, "in the run 1, after it 1"},
      {RLIM_INFINITY, RLIM_INFINITY, kDefault, 0, "in the run none, after it none"},
      {3, 3, kIgnored, 0, "in the run 3, after it 3"},
      {3, 3, kBlocked, 0, "in the run 3, after it 3"},
      {3, 3, kDefault, 1, "in the run 2, after it 1"},
  };
  const auto shown = [](rlim_t v) {
    return v == RLIM_INFINITY ? std::string("none") : std::to_string(v);
  };
  // Shows the soft limit in the run and after it; exit code 0 where the hard one stayed.
  const auto limits_of_a_run = [&](const auto& c) {
    default_signals();
    if (c.xcpu == kIgnored) ::signal(SIGXCPU, SIG_IGN);
    sigset_t xcpu;
    sigemptyset(&xcpu);
    sigaddset(&xcpu, SIGXCPU);
    if (c.xcpu == kBlocked) ::sigprocmask(SIG_BLOCK, &xcpu, nullptr);
    const rlimit cpu{c.soft, c.hard};
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(2);
    rlimit in_run, after;
    {
      RunOutputs outputs;
      ::getrlimit(RLIMIT_CPU, &in_run);
      const rlimit set{c.set_in_run, c.hard};
      if (c.set_in_run != 0) ::setrlimit(RLIMIT_CPU, &set);
    }
    ::getrlimit(RLIMIT_CPU, &after);
    std::fprintf(stderr, "in the run %s, after it %s\n", shown(in_run.rlim_cur).c_str(),
                 shown(after.rlim_cur).c_str());
    _exit(in_run.rlim_max == c.hard && after.rlim_max == c.hard ? 0 : 3);
  };
  rlimit now;
  ::getrlimit(RLIMIT_CPU, &now);
  for (const auto& c : cases) {
    // Raising a hard limit takes a privilege that a container's root lacks too: under a batch
    // system's limit the rows above it cannot be set up.
    if (c.hard > now.rlim_max) {
      std::printf("row \"%s\" skipped: the hard CPU limit cannot be raised\n", c.seen);
      continue;
    }
    EXPECT_EXIT(limits_of_a_run(c), testing::ExitedWithCode(0), c.seen) << c.seen;
  }
}

// Runs body as the first process of a new pid namespace, as a container's entry point runs
// (fork, unshare, fork). Where send is not 0 it is sent from outside once body has written a byte
// to the first descriptor it is given; the second reads the end of input only after that. Gives
// body's wait status; -1 where no pid namespace can be made.
int as_first_process(const std::function<void(int ready, int go)>& body, int send) {
  int ready[2], go[2], report[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0)
    return -1;
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    ::close(report[0]);
    if (::unshare(CLONE_NEWPID) != 0) _exit(77);
    const pid_t first = ::fork();
    if (first == 0) {
      body(ready[1], go[0]);
      _exit(0);
    }
    int status = 0;
    if (first < 0 || ::write(report[1], &first, sizeof first) != sizeof first ||
        ::waitpid(first, &status, 0) != first ||
        ::write(report[1], &status, sizeof status) != sizeof status)
      _exit(1);
    _exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  ::close(report[1]);
  pid_t first = -1;
  int status = -1;
  char c;
  if (::read(report[0], &first, sizeof first) == sizeof first && send != 0 &&
      ::read(ready[0], &c, 1) == 1)
    ::kill(first, send);
  ::close(go[1]);  // a signal that was dropped lets the body go on
  if (first < 0 || ::read(report[0], &status, sizeof status) != sizeof status) status = -1;
  ::waitpid(middle, nullptr, 0);
  ::close(ready[0]);
  ::close(report[0]);
  return status;
}

// As the first process of a pid namespace the kernel drops a signal whose action is the default,
// from outside as from the process itself: a signal that ends a run still ends it at once, its
// temporary report removed, with exit status 128 + the signal's number; a fatal error ends with
// 134 (an abort), not in the fault the C library falls back to.
TEST(RunOutputs, AsTheFirstProcessOfAPidNamespaceASignalStillEndsTheRun) {
  const std::string dir = kit_testing::scratch_dir("outfile_pid1");
  const std::string target = dir + "/report.txt";
  spit(target, "earlier report\n");
  const auto run = [&](int sig, bool from_outside) {
    return [=](int ready, int go) {
      default_signals();
      RunOutputs outputs;
      ReplaceFile out(target, "report file");
      out.stream() << "half a report" << std::flush;
      if (!from_outside) ::raise(sig);
      char c;
      if (::write(ready, "r", 1) != 1 || ::read(go, &c, 1) != 0) _exit(2);
      _exit(out.commit() ? 0 : 3);  // the signal was dropped: the run went on
    };
  };
  const struct {
    int sig;
    bool from_outside;
  } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGQUIT, true}, {SIGHUP, false},
               {SIGXFSZ, false}, {SIGUSR1, false}};
  for (const auto& c : cases) {
    const int status = as_first_process(run(c.sig, c.from_outside), c.from_outside ? c.sig : 0);
    if (status == -1) GTEST_SKIP() << "no pid namespace of its own (unshare refused)";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.sig)
        << "signal " << c.sig << ": status " << status;
    EXPECT_EQ(slurp(target), "earlier report\n") << c.sig;
    EXPECT_TRUE(others(dir, {"report.txt"}).empty()) << c.sig;
  }
  for (const bool in_run : {true, false}) {
    const int status = as_first_process(
        [&](int, int) {
          default_signals();
          ::close(2);  // the fatal message is not this test's to show
          if (!in_run) FATAL("a fatal error before any run");
          RunOutputs outputs;
          ReplaceFile out(target, "report file");
          FATAL("a fatal error during the run");
        },
        0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 134)
        << (in_run ? "in a run" : "outside a run") << ": status " << status;
    EXPECT_TRUE(others(dir, {"report.txt"}).empty());
  }
}

// An earlier report the user may write only through its group or other bits (mode 0466 of another
// owner, the user in "other") is replaced and keeps its mode: the report is written through the
// descriptor that made the temporary file, which the mode given to that file does not close. Root
// runs the replacement as nobody; another user replaces a file of its own of that mode, whose
// owner bits deny the writing the earlier way of reopening the temporary file needed. A report in a
// group the user belongs to keeps that group.
TEST(ReplaceFileDeathTest, AReportWritableOnlyThroughOtherBitsIsReplacedKeepingItsModeAndGroup) {
  const bool root = geteuid() == 0;
  if (root && !kit_testing::another_uid_can_be_had()) GTEST_SKIP() << kit_testing::kOneUidOnly;
  if (root &&
      (fs::status(testing::TempDir()).permissions() & fs::perms::others_exec) == fs::perms::none)
    GTEST_SKIP() << "the temporary folder is closed to other users";
  const std::string dir = kit_testing::scratch_dir("outfile_others");
  fs::permissions(dir, fs::perms::all);
  const std::string target = dir + "/report.txt";
  spit(target, "earlier report\n");
  const fs::perms mode = fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write |
                         fs::perms::others_read | fs::perms::others_write;
  fs::permissions(target, mode);
  EXPECT_EXIT(
      {
        if (root) {
          if (setgid(65534) != 0 || setuid(65534) != 0) std::abort();
          check_output_path(target, {}, "report file");
        }
        ReplaceFile out(target, "report file");
        out.stream() << "new report\n";
        out.commit();
        _exit(0);  // no exit handlers in a child that changed its user
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp(target), "new report\n");
  EXPECT_EQ(fs::status(target).permissions(), mode);
  EXPECT_TRUE(others(dir, {"report.txt"}).empty());
  // A user's own report kept in a group the user belongs to (shared with a project) keeps that
  // group, not the user's own.
  if (!root) return;
  ASSERT_EQ(::chown(target.c_str(), 65534, 100), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  EXPECT_EXIT(
      {
        const gid_t groups[] = {100};
        if (setgroups(1, groups) != 0 || setgid(65534) != 0 || setuid(65534) != 0) std::abort();
        ReplaceFile out(target, "report file");
        out.stream() << "group report\n";
        out.commit();
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(slurp(target), "group report\n");
  EXPECT_EQ(st.st_gid, 100u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFile, ALinkedTargetIsReplacedWhereItPoints) {
  const std::string dir = kit_testing::scratch_dir("outfile");
  spit(dir + "/real.txt", "old\n");
  fs::create_symlink("real.txt", dir + "/link.txt");
  ReplaceFile out(dir + "/link.txt", "report file");
  out.stream() << "new\n";
  out.commit();
  EXPECT_TRUE(fs::is_symlink(dir + "/link.txt"));
  EXPECT_EQ(slurp(dir + "/real.txt"), "new\n");
}

// A link to a report not written yet (a link into another folder, through a second link) gets
// the report where it points and stays a link; the folder checked is the one it points into.
TEST(ReplaceFile, ALinkToAReportNotWrittenYetIsFollowed) {
  const std::string dir = kit_testing::scratch_dir("outfile");
  fs::create_directory(dir + "/out");
  fs::create_symlink("out/report.txt", dir + "/first.txt");
  fs::create_symlink("first.txt", dir + "/link.txt");
  check_output_path(dir + "/link.txt", {}, "report file");
  {
    ReplaceFile out(dir + "/link.txt", "report file");
    out.stream() << "new\n";
    out.commit();
  }
  EXPECT_TRUE(fs::is_symlink(dir + "/link.txt"));
  EXPECT_TRUE(fs::is_symlink(dir + "/first.txt"));
  EXPECT_EQ(slurp(dir + "/out/report.txt"), "new\n");
  EXPECT_TRUE(others(dir + "/out", {"report.txt"}).empty());
  fs::create_symlink("gone/report.txt", dir + "/lost.txt");
  EXPECT_DEATH(check_output_path(dir + "/lost.txt", {}, "report file"),
               "report file .*lost.txt: folder .*gone does not exist");
}

TEST(ReplaceFileDeathTest, AFailedWriteKeepsTheOldReportAndRemovesTheTemporaryFile) {
  const std::string dir = kit_testing::scratch_dir("outfile");
  const std::string target = dir + "/report.txt";
  spit(target, "old report\n");
  EXPECT_DEATH(
      {
        ReplaceFile out(target, "report file");
        out.stream() << "part of a report\n";
        out.stream().setstate(std::ios::badbit);  // as a full disk leaves the stream
        out.commit();
      },
      "Cannot write report file .*report.txt in full; it is left as it was");
  EXPECT_EQ(slurp(target), "old report\n");
  EXPECT_TRUE(others(dir, {"report.txt"}).empty());
}

TEST(ReplaceFileDeathTest, DevicesAreWrittenInPlace) {
  {
    ReplaceFile out("/dev/null", "report file");
    out.stream() << "gone\n";
    out.commit();
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_DEATH(
      {
        ReplaceFile out("/dev/full", "report file");
        out.stream() << "x\n";
        out.commit();
      },
      "Cannot write report file /dev/full in full");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST(ReplaceFileDeathTest, ATargetInAFolderThatCannotTakeFilesIsFatal) {
  EXPECT_DEATH(ReplaceFile("/nonexistent-folder/report.txt", "report file"),
               "Cannot open report file /nonexistent-folder/report.txt");
}

TEST(CheckOutputPathDeathTest, ReportPathsThatCannotTakeAReportAreRefused) {
  const std::string dir = kit_testing::scratch_dir("outfile");
  fs::create_directory(dir + "/sub");
  spit(dir + "/sub/classes.dat", "0 1\n");
  fs::create_symlink("sub/classes.dat", dir + "/link.dat");
  fs::create_hard_link(dir + "/sub/classes.dat", dir + "/hard.dat");
  fs::create_symlink("loop2.txt", dir + "/loop.txt");
  fs::create_symlink("loop.txt", dir + "/loop2.txt");
  const std::vector<std::string> inputs = {dir + "/genes.tab", dir + "/sub/classes.dat"};
  // Descriptors the shell might have set up: on an input, read only, and one closed again.
  const int on_input = ::open((dir + "/sub/classes.dat").c_str(), O_RDWR | O_CLOEXEC);
  const int read_only = ::open((dir + "/sub/classes.dat").c_str(), O_RDONLY | O_CLOEXEC);
  const int closed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(closed);
  std::string deep = dir;
  while (deep.size() < PATH_MAX) deep += "/sub";
  // A folder deep enough that a report name fits the system's path limit but its temporary
  // file's name does not.
  std::string tall = dir + "/tall";
  while (tall.size() + 101 < PATH_MAX - 100) tall += "/" + std::string(100, 't');
  fs::create_directories(tall);
  const std::string near_limit = tall + "/" + std::string(PATH_MAX - 6 - tall.size(), 'r');
  // The temporary file ".<name>.<pid>.tmp" at exactly the limits of a name (255 bytes) and of a
  // path (4,095 bytes) is taken; one byte more is refused. The pid is that of the process that
  // checks: a death test's child, whose pid may have a digit more, sizes its own.
  const auto longest_name = [] {
    return std::string(255 - 6 - std::to_string(getpid()).size(), 'n');
  };
  const auto longest_path = [&tall] {
    return tall + "/" +
           std::string(PATH_MAX - 1 - 7 - std::to_string(getpid()).size() - tall.size(), 'p');
  };
  // A UNIX socket file: it exists, but opening it for writing fails.
  const std::string sock = dir + "/sock";
  ASSERT_EQ(kit_testing::make_socket_file(sock), "");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir + "/missing/report.txt", "report file .*missing/report.txt: folder .*missing does not exist"},
      {dir + "/sub", "report file .*sub is a folder"},
      {"", "report file: the file name is empty"},
      {dir + "/sub/classes.dat", "is the input .*classes.dat; refusing to overwrite it"},
      {dir + "/sub/../sub/./classes.dat", "is the input .*classes.dat; refusing to overwrite it"},
      {dir + "/link.dat", "is the input .*classes.dat; refusing to overwrite it"},
      {dir + "/hard.dat", "is the input .*classes.dat; refusing to overwrite it"},
      {"/dev/fd/" + std::to_string(on_input),
       "report file /dev/fd/[0-9]+ is the input .*classes.dat; refusing to overwrite it"},
      {"/proc/self/fd/" + std::to_string(read_only),
       "report file /proc/self/fd/[0-9]+: descriptor [0-9]+ is open for reading only"},
      {"/dev/fd/" + std::to_string(closed), "descriptor [0-9]+ is not open"},
      {dir + "/loop.txt",
       "report file .*loop.txt is a loop of links \\(Too many levels of symbolic links\\)"},
      {dir + "/" + std::string(256, 'r'), "report file .*: the name is too long \\(256 bytes, "
                                          "more than 255; File name too long\\)"},
      {dir + "/" + std::string(250, 'r'),
       "report file .*: the name is too long for the temporary file written beside it"},
      {deep + "/report.txt", "report file .*: the name is too long \\([0-9]+ bytes, File name "
                             "too long\\)"},
      {near_limit, "report file .*: the path is too long for the temporary file written "
                   "beside it \\([0-9]+ bytes, more than 4095\\)"},
      // The descriptor folder holds descriptors only, spelt as it spells them.
      {"/dev/fd/01", "report file /dev/fd/01: no open descriptor is named 01"},
      {"/proc/self/fd/001", "report file /proc/self/fd/001: no open descriptor is named 001"},
      {"/dev/fd/x", "report file /dev/fd/x: no open descriptor is named x"},
      {"/proc/self/fd/99999999999", "no open descriptor is named 99999999999"},
      // A descriptor named as a folder is none; a file named as one is not a folder.
      {"/dev/fd/1/", "report file /dev/fd/1/: no open descriptor has that name"},
      {"/dev/stdout/.", "report file /dev/stdout/\\.: no open descriptor has that name"},
      {dir + "/sub/classes.dat/", "report file .*/classes.dat/: Not a directory"},
      {dir + "/sub/classes.dat/x", "report file .*/classes.dat/x: Not a directory"},
      {sock, "report file .*/sock cannot be opened for writing \\(No such device or address\\)"},
      // A path of any length is quoted up to about 200 characters.
      {std::string(1 << 20, 'r'),
       "report file r{200}\\.\\.\\.: the name is too long \\(1048576 bytes"},
  };
  for (const Case& c : cases)
    EXPECT_DEATH(check_output_path(c.path, inputs, "report file"), c.message) << c.path;
  EXPECT_DEATH(check_output_path(dir + "/" + longest_name() + "n", inputs, "report file"),
               "the name is too long for the temporary file written beside it \\(256 bytes, more "
               "than 255\\)");
  EXPECT_DEATH(check_output_path(longest_path() + "p", inputs, "report file"),
               "the path is too long for the temporary file written beside it \\(4096 bytes, more "
               "than 4095\\)");
  ::close(on_input);
  ::close(read_only);
  EXPECT_TRUE(fs::is_symlink(dir + "/loop.txt"));
  EXPECT_TRUE(fs::is_symlink(dir + "/loop2.txt"));
  // A new file, or an existing one that is no input, may take the report.
  check_output_path(dir + "/report.txt", inputs, "report file");
  spit(dir + "/old_report.txt", "x");
  check_output_path(dir + "/old_report.txt", inputs, "report file");
  check_output_path(dir + "/" + longest_name(), inputs, "report file");
  check_output_path(longest_path(), inputs, "report file");
  // /dev/tty in a job without a controlling terminal.
  EXPECT_DEATH(
      {
        ::setsid();
        check_output_path("/dev/tty", inputs, "report file");
      },
      "report file /dev/tty cannot be opened for writing \\(No such device or address\\)");
}

// A rename needs no right to write the file it replaces: an earlier report the user may not write
// is refused before the work, as opening it for writing was; so is a report in a folder that takes
// no new file, which failed only after the work (checked as an unprivileged user).
TEST(CheckOutputPathDeathTest, ReportsTheUserCannotWriteAreRefused) {
  // Root writes anything: the check runs as nobody, who must reach the scratch folder.
  if (geteuid() == 0 && !kit_testing::another_uid_can_be_had())
    GTEST_SKIP() << kit_testing::kOneUidOnly;
  if (geteuid() == 0 &&
      (fs::status(testing::TempDir()).permissions() & fs::perms::others_exec) == fs::perms::none)
    GTEST_SKIP() << "the temporary folder is closed to other users";
  // dir takes new files from anyone; dir/closed from no one but root (the test runs as nobody).
  const std::string dir = kit_testing::scratch_dir("outfile");
  fs::permissions(dir, fs::perms::all);
  fs::create_directory(dir + "/closed");
  fs::permissions(dir + "/closed", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  spit(dir + "/kept.txt", "earlier report\n");
  fs::permissions(dir + "/kept.txt", fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);
  // dir/sealed/inner exists, but no one but root may look into dir/sealed.
  fs::create_directories(dir + "/sealed/inner");
  fs::permissions(dir + "/sealed", fs::perms::none);
  const auto as_nobody = [](const std::string& path) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::abort();
    check_output_path(path, {}, "report file");
  };
  EXPECT_DEATH(as_nobody(dir + "/kept.txt"),
               "report file .*kept.txt may not be written \\(Permission denied\\); it is left "
               "as it was");
  EXPECT_DEATH(as_nobody(dir + "/closed/new.txt"),
               "report file .*new.txt: folder .*closed takes no new file \\(Permission "
               "denied\\)");
  EXPECT_DEATH(as_nobody(dir + "/sealed/inner/new.txt"),
               "report file .*new.txt: folder .*sealed/inner cannot be reached \\(Permission "
               "denied\\)");
  // A sticky folder (/tmp) holding root's earlier report that anyone may write: the rename would
  // fail with EPERM once the work is done.
  if (geteuid() == 0) {
    fs::create_directory(dir + "/sticky");
    fs::permissions(dir + "/sticky", fs::perms::all | fs::perms::sticky_bit);
    spit(dir + "/sticky/shared.txt", "root's report\n");
    fs::permissions(dir + "/sticky/shared.txt", fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::group_write |
                                                    fs::perms::others_read |
                                                    fs::perms::others_write);
    EXPECT_DEATH(as_nobody(dir + "/sticky/shared.txt"),
                 "report file .*shared.txt belongs to another user in the sticky folder "
                 ".*sticky: it cannot be replaced \\(Operation not permitted\\); it is left as "
                 "it was");
    check_output_path(dir + "/sticky/shared.txt", {}, "report file");  // root may
  }
  EXPECT_EQ(slurp(dir + "/kept.txt"), "earlier report\n");
  fs::permissions(dir + "/sealed", fs::perms::owner_all);  // so that the scratch folder goes
}

// An error file named as the run's own copy of a standard stream is refused as not open.
TEST(CheckModeFilesDeathTest, AnErrorFileNamedAsTheRunsCopyOfAStreamIsRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child builds its modes from BASE_ERR_OUT
  setenv("BASE_ERR_OUT", "/dev/fd/60", 1);
  EXPECT_DEATH(
      {
        copies_at_60();
        RunOutputs outputs;
        hold_mode_files();
        outputs.add_mode_files({});
      },
      "BASE_ERR_OUT /dev/fd/60 cannot be opened for writing \\(descriptor 60 is not open\\)");
  unsetenv("BASE_ERR_OUT");
}

// An error file that is a named pipe is checked without being opened: its reader would take the
// check's close for the end of the messages.
TEST(CheckModeFilesDeathTest, ANamedPipeIsCheckedWithoutReachingItsReader) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child builds its modes from BASE_ERR_OUT
  if (!std::getenv("BASE_ERR_OUT")) {  // the child finds the parent's pipe there
    const std::string fifo = kit_testing::scratch_dir("outfile_fifo") + "/messages";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    setenv("BASE_ERR_OUT", fifo.c_str(), 1);
  }
  EXPECT_EXIT(
      {
        const int reader = ::open(std::getenv("BASE_ERR_OUT"), O_RDONLY | O_NONBLOCK);
        if (reader < 0) _exit(2);
        RunOutputs outputs;
        hold_mode_files();
        outputs.add_mode_files({});
        pollfd p{};
        p.fd = reader;
        _exit(::poll(&p, 1, 0) == 0 ? 0 : 1);  // a writer come and gone: the reader sees an end
      },
      testing::ExitedWithCode(0), "");
  unsetenv("BASE_ERR_OUT");
}

}  // namespace
