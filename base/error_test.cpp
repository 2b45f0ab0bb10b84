// Error and trace modes, the fatal idiom, exit actions and version reporting.
//
// Modes read the environment when they are built. The process-wide error mode is built before main,
// so its tests set the environment and run the statement in a re-executed child (the "threadsafe"
// death-test style); a mode built in-process covers the parsing rules.
#include "base/error.h"
#include "base/scratch_testing.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// A file name of this process in the test's temporary directory.
std::string temp_path(const char* stem) {
  return kit_testing::scratch_path(stem, "file.txt");
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(FatalTest, WritesTagLineAndTextThenAborts) {
  EXPECT_EXIT(FATAL_AT("options", 207, "option does not exists: " << "a" << "::" << "b"),
              testing::KilledBySignal(SIGABRT),
              "^options\\(207\\): option does not exists: a::b\n$");
}

TEST(FatalTest, OwnFileStemIsTheTag) {
  EXPECT_DEATH(FATAL("x=" << 3), "^error_test\\([0-9]+\\): x=3\n$");
}

// A fatal error gives the abort to a SIGABRT handler of the program's first (a crash reporter), as
// abort() would; once the handler returns, the process still ends by SIGABRT.
TEST(FatalTest, TheProgramsAbortHandlerRunsFirst) {
  EXPECT_EXIT(
      {
        ::signal(SIGABRT, [](int) {
          const char marker[] = "abort handler ran\n";
          if (::write(2, marker, sizeof marker - 1) < 0) _exit(3);
        });
        FATAL("boom");
      },
      testing::KilledBySignal(SIGABRT), "^error_test\\([0-9]+\\): boom\nabort handler ran\n$");
}

TEST(FileStemTest, StripsDirectoryAndExtension) {
  static_assert(base_file_stem("a/b/options.cpp") == "options");
  static_assert(base_file_stem("kudu.cpp") == "kudu");
  static_assert(base_file_stem("noext") == "noext");
}

// A mode built in-process from test-only variables.
class ModeFromEnvTest : public testing::Test {
 protected:
  void TearDown() override {
    unsetenv("KIT_T_ACT");
    unsetenv("KIT_T_LOG");
    unsetenv("KIT_T_OUT");
  }
};

TEST_F(ModeFromEnvTest, LogLevelFromTheLeadingNumber) {
  struct Case {
    const char* value;
    bool logs;
  } cases[] = {{"0", false}, {"-2", false}, {"abc", false}, {"", false},
               {"1", true},  {" 3", true},  {"2x", true},   {"99999999999", true}};
  for (const Case& c : cases) {
    setenv("KIT_T_LOG", c.value, 1);
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    EXPECT_EQ(m.to_log(), c.logs) << '"' << c.value << '"';
  }
  unsetenv("KIT_T_LOG");
  ActiveMode dflt("KIT_T_ACT", 1, "KIT_T_LOG", 0, "KIT_T_OUT", std::clog);
  EXPECT_FALSE(dflt.to_log());
  setenv("KIT_T_ACT", "0", 1);
  ActiveMode inactive("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
  EXPECT_FALSE(inactive.to_act());
  EXPECT_TRUE(inactive.to_log());
}

TEST_F(ModeFromEnvTest, OutputStreamByName) {
  {
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    EXPECT_EQ(&m.out(), &std::clog);
  }
  for (const char* name : {"out", "OUT"}) {
    setenv("KIT_T_OUT", name, 1);
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    EXPECT_EQ(&m.out(), &std::cout) << name;
  }
  for (const char* name : {"err", "ERR"}) {
    setenv("KIT_T_OUT", name, 1);
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    EXPECT_EQ(&m.out(), &std::cerr) << name;
  }
  // Any other value is a file name, opened and truncated when the stream is first asked for.
  const std::string path = temp_path("kit_mode_out");
  std::ofstream(path) << "earlier content\n";
  setenv("KIT_T_OUT", path.c_str(), 1);
  {
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    EXPECT_EQ(m.file(), path);
    EXPECT_EQ(slurp(path), "earlier content\n");
    m.out() << "line" << std::endl;
    EXPECT_EQ(slurp(path), "line\n");
  }
  std::remove(path.c_str());
}

// A held mode writes to its default stream and leaves its file alone until it is opened; a
// dropped file is never touched.
TEST_F(ModeFromEnvTest, AHeldFileIsTouchedOnlyOnceOpened) {
  const std::string path = temp_path("kit_mode_held");
  std::ofstream(path) << "earlier content\n";
  setenv("KIT_T_OUT", path.c_str(), 1);
  {
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    m.hold();
    EXPECT_EQ(&m.out(), &std::clog);
    EXPECT_EQ(slurp(path), "earlier content\n");
    m.open_file();
    EXPECT_EQ(slurp(path), "");
    m.out() << "line" << std::endl;
    EXPECT_EQ(slurp(path), "line\n");
  }
  std::ofstream(path) << "earlier content\n";
  {
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    m.hold();
    m.drop_file();
    EXPECT_EQ(m.file(), "");
    EXPECT_EQ(&m.out(), &std::clog);
    m.open_file();
    EXPECT_EQ(&m.out(), &std::clog);
  }
  EXPECT_EQ(slurp(path), "earlier content\n");
  std::remove(path.c_str());
  // A hold keeps a file untouched; "out" and "err" name no file and keep their stream, and a name
  // of standard output is standard output (standard error may be the stream that is refused).
  const struct {
    const char* name;
    std::ostream* stream;
  } held[] = {{"out", &std::cout},         {"err", &std::cerr},
              {"/dev/stdout", &std::cout}, {"/dev/fd/1", &std::cout},
              {"/proc/self/fd/1", &std::cout}, {"/dev/stderr", &std::clog}};
  for (const auto& [name, stream] : held) {
    setenv("KIT_T_OUT", name, 1);
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    m.hold();
    EXPECT_EQ(&m.out(), stream) << name;
  }
}

// A held mode whose path leads to the file standard output is open on (`> out.log`) is standard
// output under any spelling of that file or a hard link of it; another file, one not made yet and
// a name of standard error stay the default stream. None of them is touched.
TEST_F(ModeFromEnvTest, AHeldPathOfStandardOutputsFileIsStandardOutput) {
  const std::string dir = kit_testing::scratch_dir("kit_mode_stdout");
  const std::string log = dir + "/out.log";
  std::ofstream(log) << "earlier content\n";
  std::ofstream(dir + "/other.log") << "";
  ASSERT_EQ(::link(log.c_str(), (dir + "/hard.log").c_str()), 0);
  const struct {
    std::string name;
    std::ostream* stream;
  } cases[] = {{log, &std::cout},
               {dir + "/./out.log", &std::cout},
               {dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/out.log", &std::cout},
               {dir + "/hard.log", &std::cout},
               {dir + "/other.log", &std::clog},
               {dir + "/missing.log", &std::clog},
               {"/dev/stderr", &std::clog}};
  // Standard output on the file while the modes are asked; the answers are checked after.
  std::vector<std::ostream*> got;
  std::cout.flush();
  std::fflush(stdout);
  const int saved = ::dup(1);
  ASSERT_GE(saved, 0);
  const int on_log = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ::dup2(on_log, 1);
  ::close(on_log);
  for (const auto& c : cases) {
    setenv("KIT_T_OUT", c.name.c_str(), 1);
    ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::clog);
    m.hold();
    got.push_back(&m.out());
  }
  ::dup2(saved, 1);
  ::close(saved);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(got[i], cases[i].stream) << cases[i].name;
  EXPECT_EQ(slurp(log), "earlier content\n");
  EXPECT_EQ(slurp(dir + "/other.log"), "");
  EXPECT_FALSE(std::ifstream(dir + "/missing.log").good());
}

// The process-wide error mode, configured by the environment of a re-executed child.
class ErrorEnvDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override {
    unsetenv("BASE_ERR_LOG");
    unsetenv("BASE_ERR_OUT");
    unsetenv("BASE_ERR_ACT");
  }
};

TEST_F(ErrorEnvDeathTest, NoLogLevelAbortsSilently) {
  for (const char* level : {"0", "-1", "none"}) {
    setenv("BASE_ERR_LOG", level, 1);
    EXPECT_EXIT(FATAL("unseen"), testing::KilledBySignal(SIGABRT), IsEmpty()) << level;
  }
}

TEST_F(ErrorEnvDeathTest, ActFlagChangesNothing) {
  setenv("BASE_ERR_ACT", "0", 1);
  EXPECT_DEATH(FATAL_AT("t", 5, "still reported"), "^t\\(5\\): still reported\n$");
}

TEST_F(ErrorEnvDeathTest, OutOutWritesOnStandardOutput) {
  setenv("BASE_ERR_OUT", "out", 1);
  // The child's standard output is pointed at the captured stream and its standard error at
  // /dev/null, so the message is seen only if it goes to standard output.
  EXPECT_DEATH(
      {
        int captured = dup(2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        dup2(captured, 1);
        FATAL_AT("t", 9, "to stdout");
      },
      "(^|\n)t\\(9\\): to stdout\n$");  // after the test runner's own banner
}

// The child re-runs the test body, so only the parent (which has not set the variable yet) may
// fill the file beforehand.
void prefill_and_point_error_mode_at(const std::string& path) {
  if (std::getenv("BASE_ERR_OUT")) return;
  std::ofstream(path) << "a much longer line left by an earlier run of the program\n";
  setenv("BASE_ERR_OUT", path.c_str(), 1);
}

TEST_F(ErrorEnvDeathTest, OutFileIsTruncatedAndHoldsTheMessage) {
  const std::string path = temp_path("kit_base_err_fatal");
  prefill_and_point_error_mode_at(path);
  EXPECT_DEATH(FATAL_AT("t", 11, "to file"), IsEmpty());
  EXPECT_EQ(slurp(path), "t(11): to file\n");
  std::remove(path.c_str());
}

TEST_F(ErrorEnvDeathTest, OutFileIsTruncatedAndFlushedAtNormalExit) {
  const std::string path = temp_path("kit_base_err_exit");
  prefill_and_point_error_mode_at(path);
  EXPECT_EXIT(
      {
        get_error_mode().out() << "unflushed";
        std::exit(0);
      },
      testing::ExitedWithCode(0), IsEmpty());
  EXPECT_EQ(slurp(path), "unflushed");
  std::remove(path.c_str());
}

// A run without a message leaves the file empty, not holding an earlier run's messages.
TEST_F(ErrorEnvDeathTest, OutFileWithoutAMessageIsTruncatedAtNormalExit) {
  const std::string path = temp_path("kit_base_err_quiet");
  prefill_and_point_error_mode_at(path);
  EXPECT_EXIT(std::exit(0), testing::ExitedWithCode(0), IsEmpty());
  EXPECT_EQ(slurp(path), "");
  std::remove(path.c_str());
}

// A name that leads to an open descriptor (BASE_ERR_OUT=/dev/stderr with 2>> log) is written
// through it: the log keeps its earlier lines and the message follows what was written before it.
TEST_F(ErrorEnvDeathTest, OutNamingAnOpenDescriptorAppendsThroughIt) {
  // The child re-runs the body and finds the parent's log in KIT_T_NOTES.
  if (!std::getenv("KIT_T_NOTES")) {
    const std::string path = temp_path("kit_base_err_fd");
    std::ofstream(path) << "earlier line\n";
    setenv("KIT_T_NOTES", path.c_str(), 1);
  }
  const std::string path = std::getenv("KIT_T_NOTES");
  std::string expected = "earlier line\n";
  for (const char* name : {"/dev/stderr", "/dev/fd/2", "/proc/self/fd/2"}) {
    setenv("BASE_ERR_OUT", name, 1);
    EXPECT_DEATH(
        {
          const int log = open(path.c_str(), O_WRONLY | O_APPEND);
          dup2(log, 2);
          if (write(2, "progress\n", 9) != 9) std::abort();
          FATAL_AT("t", 12, "appended");
        },
        IsEmpty())
        << name;
    expected += "progress\nt(12): appended\n";
  }
  EXPECT_EQ(slurp(path), expected);
  std::remove(path.c_str());
  unsetenv("KIT_T_NOTES");
}

// A message the error file did not take (a file that cannot be opened, a full disk) is written to
// standard error as well.
TEST_F(ErrorEnvDeathTest, AMessageTheFileDidNotTakeGoesToStandardErrorToo) {
  for (const char* file : {"/nonexistent-kit-dir/sub/err.txt", "/dev/full"}) {
    setenv("BASE_ERR_OUT", file, 1);
    EXPECT_EXIT(FATAL_AT("t", 13, "not lost"), testing::KilledBySignal(SIGABRT),
                "^t\\(13\\): not lost\n$")
        << file;
  }
}

void say_first() { std::fputs("first\n", stderr); }
void say_second() { std::fputs("second\n", stderr); }
void say_third() { std::fputs("third\n", stderr); }
void do_nothing() {}
void fatal_at_exit() { FATAL("raised by an exit action"); }

TEST(ExitActionsDeathTest, RunInRegistrationOrderAtNormalExit) {
  EXPECT_EXIT(
      {
        at_finish(say_first);
        at_finish(say_second);
        at_finish(say_third);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^first\nsecond\nthird\n$");
}

TEST(ExitActionsDeathTest, DoNotRunAfterAFatalError) {
  EXPECT_DEATH(
      {
        at_finish(say_first);
        FATAL("boom");
      },
      AllOf(HasSubstr("boom"), Not(HasSubstr("first"))));
}

TEST(ExitActionsDeathTest, ErrorModeStaysUsableForAnExitAction) {
  EXPECT_EXIT(
      {
        at_finish(say_first);
        at_finish(fatal_at_exit);
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), "^first\nerror_test\\([0-9]+\\): raised by an exit action\n$");
}

TEST(ExitActionsDeathTest, NullAndSixtyFifthRegistrationsAreFatal) {
  EXPECT_DEATH(at_finish(nullptr), "^error\\([0-9]+\\): null exit action\n$");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 64; ++i) at_finish(do_nothing);
        std::fputs("64 stored\n", stderr);
        at_finish(do_nothing);
      },
      testing::KilledBySignal(SIGABRT), "^64 stored\nerror\\([0-9]+\\): too many exit actions");
}

TEST(ModeCopyDeathTest, CopyAndAssignmentPanicAndExitNormally) {
  EXPECT_EXIT(
      {
        at_finish(say_first);
        ActiveMode copy(get_error_mode());
      },
      testing::ExitedWithCode(1), "^PANIC: ActiveMode::ActiveMode called\nfirst\n$");
  EXPECT_EXIT(
      {
        ActiveMode m("KIT_T_ACT", 1, "KIT_T_LOG", 1, "KIT_T_OUT", std::cerr);
        m = get_error_mode();
      },
      testing::ExitedWithCode(1), "^PANIC: ActiveMode::operator= called\n$");
}

TEST(VersionTest, ArgVersionAnswersOnlyTheExactSwitch) {
  EXPECT_STREQ(version(), "0.01");
  struct Case {
    std::vector<const char*> args;
    int result;
    const char* printed;
  } cases[] = {
      {{"kudu", "version"}, 1, "kudu 0.01\n"},
      {{"kudu", "Version"}, 0, ""},
      {{"kudu", "version", "x"}, 0, ""},
      {{"kudu"}, 0, ""},
  };
  for (Case& c : cases) {
    testing::internal::CaptureStdout();
    int r = arg_version(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()));
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

}  // namespace
