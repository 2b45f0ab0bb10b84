// Tests of hitscan's own output streams: how a failed write and a failed close show, and what a
// failed write hands on to the fallback stream.
#include "hitscan/streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Everything a pipe holds once its writing end is closed.
std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

// A stream over /dev/full fails its writes and its close: the failure shows in ferror() and in
// fclose(), and the fallback gets the bytes the stream was given, none from past their end (the
// caller's block is followed by 'Z's that must never show). A stream whose descriptor is gone
// when it is closed reports that close.
TEST(Streams, FailuresShowAndTheFallbackGetsOnlyTheBytesGiven) {
  const std::string lines = [] {
    std::string s;
    while (s.size() < 3 * BUFSIZ) s += "row of results, whole\n";
    return s;
  }();
  struct Case {
    const char* what;
    std::string block;  // written in one call
    bool closeUnderneath;
  } cases[] = {
      {"a block larger than the buffer", lines, false},
      {"a part line kept until the close", "no end of line", false},
      {"a descriptor closed underneath", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fb[2];
    ASSERT_EQ(pipe(fb), 0);
    fcntl(fb[0], F_SETPIPE_SZ, 1 << 20);  // room for whatever a fault hands on
    FILE* fallback = fdopen(fb[1], "w");
    setvbuf(fallback, nullptr, _IONBF, 0);
    const int fd = c.closeUnderneath ? open("/dev/null", O_WRONLY) : open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    FILE* f = hsOpenStream(fd, _IOFBF, fallback);
    ASSERT_NE(f, nullptr);
    const std::string guarded = c.block + std::string(2 * BUFSIZ, 'Z');
    fwrite(guarded.data(), 1, c.block.size(), f);
    if (c.closeUnderneath) close(fd);
    const bool writeFailed = ferror(f) != 0;
    EXPECT_EQ(fclose(f), EOF);
    fclose(fallback);
    const std::string handedOn = drain(fb[0]);
    close(fb[0]);
    if (!c.block.empty() && c.block.back() == '\n') {
      EXPECT_TRUE(writeFailed);
    }
    EXPECT_EQ(handedOn.find('Z'), std::string::npos);
    EXPECT_LE(handedOn.size(), c.block.size());
  }
}

// Two streams of hitscan's own on one open file, each flushing when its own buffer is full, give
// the file whole lines only: no line of one is cut by a line of the other.
TEST(Streams, TwoStreamsOnOneFileKeepTheirLinesWhole) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  FILE* a = hsOpenStream(fcntl(fd, F_DUPFD_CLOEXEC, 3), _IOFBF, nullptr);
  FILE* b = hsOpenStream(fcntl(fd, F_DUPFD_CLOEXEC, 3), _IOFBF, nullptr);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  const std::string lineA = std::string(36, 'a') + "\n", lineB = std::string(52, 'b') + "\n";
  for (int k = 0; k < 1000; ++k) {  // several buffers each
    fputs(lineA.c_str(), a);
    fputs(lineB.c_str(), b);
  }
  EXPECT_EQ(fclose(a), 0);
  EXPECT_EQ(fclose(b), 0);
  rewind(file);
  char buf[256];
  int nA = 0, nB = 0;
  while (fgets(buf, sizeof buf, file) != nullptr) {
    nA += buf == lineA;
    nB += buf == lineB;
    ASSERT_TRUE(buf == lineA || buf == lineB) << buf;
  }
  fclose(file);
  EXPECT_EQ(nA, 1000);
  EXPECT_EQ(nB, 1000);
}

// A handler of the caller's own.
extern "C" void callerHandler(int) {}

// The signals that end the run are caught for the run, save one ignored at its start, which stays
// ignored, and one the caller handles, which keeps its handler; nested calls keep them caught until
// the last lets go, which puts back every earlier action exactly: the handler, its flags and its
// mask.
TEST(Streams, EndSignalsAreCaughtForTheRunAndTheirEarlierActionsPutBack) {
  struct Case {
    int sig;
    void (*handler)(int);
    int flags;
    int masked;  // a signal the earlier handler blocks; 0 for none
  } cases[] = {
      {SIGTERM, SIG_DFL, SA_RESTART, SIGUSR2},
      {SIGHUP, SIG_IGN, 0, 0},
      {SIGINT, callerHandler, SA_RESTART | SA_NODEFER, SIGUSR2},
      {SIGQUIT, SIG_DFL, 0, 0},
      {SIGXFSZ, SIG_IGN, 0, 0},
      {SIGRTMAX, callerHandler, SA_RESTART, SIGRTMIN},
  };
  const auto actionOf = [](int sig) {
    struct sigaction a;
    sigaction(sig, nullptr, &a);
    return a;
  };
  const auto same = [](const struct sigaction& a, const struct sigaction& b) {
    bool ok = a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
    for (int s = 1; s < NSIG; ++s) {
      ok = ok && sigismember(&a.sa_mask, s) == sigismember(&b.sa_mask, s);
    }
    return ok;
  };
  std::vector<struct sigaction> suite, set;  // the suite's own actions, and those the cases set
  for (const Case& c : cases) {
    suite.push_back(actionOf(c.sig));
    struct sigaction a = {};
    a.sa_handler = c.handler;
    a.sa_flags = c.flags;
    sigemptyset(&a.sa_mask);
    if (c.masked != 0) sigaddset(&a.sa_mask, c.masked);
    sigaction(c.sig, &a, nullptr);
    set.push_back(actionOf(c.sig));
  }
  // The program's own faults keep the actions they have (the sanitizers').
  const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
  std::vector<struct sigaction> faultActions;
  for (const int sig : faults) faultActions.push_back(actionOf(sig));
  hsCatchEndSignals();
  hsCatchEndSignals();
  hsReleaseEndSignals();
  for (size_t k = 0; k < std::size(faults); ++k) {
    SCOPED_TRACE(strsignal(faults[k]));
    EXPECT_TRUE(same(actionOf(faults[k]), faultActions[k]));
  }
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(strsignal(cases[k].sig));
    const struct sigaction during = actionOf(cases[k].sig);
    if (cases[k].handler != SIG_DFL) {  // ignored, or the caller's own handler: left as it is
      EXPECT_TRUE(same(during, set[k]));
    } else {
      EXPECT_NE(during.sa_handler, SIG_DFL);
      EXPECT_NE(during.sa_handler, SIG_IGN);
    }
  }
  hsReleaseEndSignals();
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(strsignal(cases[k].sig));
    EXPECT_TRUE(same(actionOf(cases[k].sig), set[k]));
    sigaction(cases[k].sig, &suite[k], nullptr);
  }
}

// A soft CPU limit that is the hard one (`ulimit -t N`), of 2 s or more, is lowered a second while
// the run catches SIGXCPU, through nested calls, so SIGXCPU comes before the kernel's SIGKILL; it
// is given back by the last release unless it was changed since. A soft limit below the hard one,
// a hard one under 2 s, none, and a SIGXCPU ignored or blocked at the start are left alone.
TEST(StreamsDeathTest, ASoftCpuLimitAtTheHardOneIsLoweredASecondForTheRun) {
  enum Start { kDefault, kIgnored, kBlocked };  // SIGXCPU at the start
  const struct {
    rlim_t soft, hard;
    Start xcpu;
    rlim_t setInRun;  // a soft limit the caller sets during the run; 0 for none
    const char* seen;
  } cases[] = {
      {3, 3, kDefault, 0, "in the run 2 2, after it 3"},
      {1, 3, kDefault, 0, "in the run 1 1, after it 1"},
      {1, 1, kDefault, 0, "in the run 1 1, after it 1"},
      {RLIM_INFINITY, RLIM_INFINITY, kDefault, 0, "in the run none none, after it none"},
      {3, 3, kIgnored, 0, "in the run 3 3, after it 3"},
      {3, 3, kBlocked, 0, "in the run 3 3, after it 3"},
      {3, 3, kDefault, 1, "in the run 2 1, after it 1"},
  };
  const auto soft = [] {
    rlimit lim;
    getrlimit(RLIMIT_CPU, &lim);
    return lim.rlim_cur == RLIM_INFINITY ? std::string("none") : std::to_string(lim.rlim_cur);
  };
  // Shows the soft limit in the run, after the inner release and after the last.
  const auto limitsOfARun = [&](const auto& c) {
    signal(SIGXCPU, c.xcpu == kIgnored ? SIG_IGN : SIG_DFL);
    sigset_t xcpu;
    sigemptyset(&xcpu);
    sigaddset(&xcpu, SIGXCPU);
    sigprocmask(c.xcpu == kBlocked ? SIG_BLOCK : SIG_UNBLOCK, &xcpu, nullptr);
    const rlimit cpu = {c.soft, c.hard};
    if (setrlimit(RLIMIT_CPU, &cpu) != 0) _exit(2);
    hsCatchEndSignals();
    hsCatchEndSignals();
    const std::string inRun = soft();
    const rlimit set = {c.setInRun, c.hard};
    if (c.setInRun != 0) setrlimit(RLIMIT_CPU, &set);
    hsReleaseEndSignals();
    const std::string nested = soft();
    hsReleaseEndSignals();
    fprintf(stderr, "in the run %s %s, after it %s\n", inRun.c_str(), nested.c_str(),
            soft().c_str());
    _exit(0);
  };
  rlimit now;
  getrlimit(RLIMIT_CPU, &now);
  for (const auto& c : cases) {
    // Raising a hard limit takes a privilege that a container's root lacks too: under a batch
    // system's limit the rows above it cannot be set up.
    if (c.hard > now.rlim_max) {
      std::printf("row \"%s\" skipped: the hard CPU limit cannot be raised\n", c.seen);
      continue;
    }
    EXPECT_EXIT(limitsOfARun(c), testing::ExitedWithCode(0), c.seen) << c.seen;
  }
}

// Blocking the signals that end a run around a temporary file's creation and unblocking them
// afterwards leaves a signal that the caller had blocked blocked.
TEST(Streams, SignalsBlockedByTheCallerStayBlocked) {
  sigset_t hup, was, now;
  sigemptyset(&hup);
  sigaddset(&hup, SIGHUP);
  // The mask is set whole, whatever the suite was started with.
  ASSERT_EQ(sigprocmask(SIG_SETMASK, &hup, &was), 0);
  hsBlockSignals(true);
  hsBlockSignals(false);
  ASSERT_EQ(sigprocmask(SIG_SETMASK, &was, &now), 0);
  EXPECT_TRUE(sigismember(&now, SIGHUP));
  EXPECT_FALSE(sigismember(&now, SIGTERM));
}

// Blocking the signals around a temporary file's creation blocks every signal that the run
// catches, so that none comes between the file's creation and its registration; not the program's
// own faults.
TEST(Streams, BlockingCoversEverySignalThatEndsTheRun) {
  const int ends[] = {SIGPIPE,   SIGINT,  SIGTERM,  SIGHUP,       SIGQUIT, SIGXFSZ, SIGXCPU,
                      SIGUSR1,   SIGUSR2, SIGALRM,  SIGVTALRM,    SIGPROF, SIGIO,   SIGPWR,
                      SIGSTKFLT, SIGABRT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
  sigset_t none, was, now;
  sigemptyset(&none);
  ASSERT_EQ(sigprocmask(SIG_SETMASK, &none, &was), 0);
  hsBlockSignals(true);
  sigprocmask(SIG_SETMASK, nullptr, &now);
  hsBlockSignals(false);
  sigprocmask(SIG_SETMASK, &was, nullptr);
  for (const int sig : ends) EXPECT_TRUE(sigismember(&now, sig)) << strsignal(sig);
  for (const int sig : faults) EXPECT_FALSE(sigismember(&now, sig)) << strsignal(sig);
}

}  // namespace
