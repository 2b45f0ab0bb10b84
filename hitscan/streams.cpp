// Definitions of hitscan's two message stream handles, the invariant-check exit, the guard of the
// standard descriptors, hitscan's own output streams and the table of temporary files that a
// signal removes.
#include "hitscan/streams.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

FILE* g_hStdout = nullptr;
FILE* g_hStderr = nullptr;

namespace {

// ---- Temporary files and the signals that end the run ------------------------------------------

constexpr int kTemps = 4;

// The catchable signals whose default action ends the process, save the real-time ones
// (SIGRTMIN..SIGRTMAX, known at run time only). The program's own faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP, SIGSYS) are none of them: they keep the actions the sanitizers give them.
constexpr int kEndSignals[] = {SIGPIPE, SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGXFSZ,
                               SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                               SIGIO,   SIGPWR,  SIGABRT,
#ifdef SIGSTKFLT
                               SIGSTKFLT,
#endif
};

// Read by the signal handler: plain arrays, an entry in use only once its path is complete.
char g_temps[kTemps][PATH_MAX];
volatile sig_atomic_t g_tempUsed[kTemps];

// The actions the signals had before the run, by number, and which of them the run caught.
struct sigaction g_earlier[NSIG];
bool g_caught[NSIG];
int g_catching = 0;  // calls of hsCatchEndSignals not yet released

// The CPU limit the run set; g_cpuLowered: it set one, its soft value a second below the hard.
bool g_cpuLowered = false;
rlimit g_cpuLimit;

void removeTemps() {
  for (int k = 0; k < kTemps; ++k) {
    if (g_tempUsed[k]) unlink(g_temps[k]);
  }
}

// The signals that end the run.
sigset_t endSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// Removes the temporary files, then ends the process by the signal as it would have ended without
// the handler: the default action restored, the signal unblocked and raised again. The first
// process of a pid namespace, whose default actions the kernel drops, is still there after the
// raise and ends with the status a shell gives a process ended by that signal.
extern "C" void onEndSignal(int sig) {
  removeTemps();
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// The kernel checks the hard CPU limit first: where the soft one equals it (`ulimit -t N`),
// SIGKILL comes and no SIGXCPU, and the temporary files stay. One second below it, SIGXCPU comes
// first. A hard limit under 2 s has no second to spare; a failed setrlimit leaves the run as it
// was. A SIGXCPU blocked at the start stays pending, never reaching the handler, and SIGKILL still
// ends the run: left alone, as one ignored.
void lowerCpuLimit() {
  g_cpuLowered = false;
  rlimit lim;
  sigset_t mask;
  if (!g_caught[SIGXCPU] || pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0 ||
      sigismember(&mask, SIGXCPU) || getrlimit(RLIMIT_CPU, &lim) != 0 ||
      lim.rlim_max == RLIM_INFINITY || lim.rlim_cur != lim.rlim_max || lim.rlim_max < 2) {
    return;
  }
  lim.rlim_cur = lim.rlim_max - 1;
  g_cpuLowered = setrlimit(RLIMIT_CPU, &lim) == 0;
  g_cpuLimit = lim;
}

// Gives the soft CPU limit back, only where it is still as the run set it.
void restoreCpuLimit() {
  rlimit now;
  if (g_cpuLowered && getrlimit(RLIMIT_CPU, &now) == 0 && now.rlim_cur == g_cpuLimit.rlim_cur &&
      now.rlim_max == g_cpuLimit.rlim_max) {
    now.rlim_cur = now.rlim_max;
    setrlimit(RLIMIT_CPU, &now);
  }
  g_cpuLowered = false;
}

// ---- Standard descriptors -----------------------------------------------------------------------

int g_closedAtStart = 0;  // bit fd set for each of 0-2 found closed
bool g_startRecorded = false;

// The descriptors open at the last record, ascending (a function's static: hitscan has no static
// initialisers).
std::vector<int>& startDescriptors() {
  static std::vector<int> fds;
  return fds;
}

// ---- Streams of hitscan's own -------------------------------------------------------------------

constexpr size_t kMaxTail = 64 * 1024;  // a part line kept longer than this is written as it is
constexpr int kMaxZeroWrites = 100;     // writes in a row that take nothing before it fails

struct Sink {
  int fd;
  FILE* fallback;
  std::string tail;  // the part line after the last newline written
};

// Writes n bytes at p whole: waits (poll) where the descriptor would block and goes on after an
// interrupt; a descriptor that keeps taking nothing fails after kMaxZeroWrites tries.
bool writeAll(int fd, const char* p, size_t n) {
  int zeros = 0;
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<size_t>(w);
      zeros = 0;
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    if (w == 0 && ++zeros > kMaxZeroWrites) {
      errno = EIO;
      return false;
    }
    pollfd pfd = {fd, POLLOUT, 0};
    while (poll(&pfd, 1, w == 0 ? 10 : -1) < 0 && errno == EINTR) {
    }
  }
  return true;
}

// Writes to the sink's descriptor; bytes it did not take go to the fallback stream too.
bool give(Sink* s, const char* p, size_t n) {
  if (writeAll(s->fd, p, n)) return true;
  const int why = errno;
  if (s->fallback != nullptr) fwrite(p, 1, n, s->fallback);
  errno = why;
  return false;
}

ssize_t sinkWrite(void* cookie, const char* buf, size_t n) {
  Sink* s = static_cast<Sink*>(cookie);
  const void* nl = memrchr(buf, '\n', n);
  if (nl == nullptr && s->tail.size() + n <= kMaxTail) {
    s->tail.append(buf, n);
    return static_cast<ssize_t>(n);
  }
  const size_t whole =
      nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - buf) + 1 : n;
  bool ok = true;
  if (!s->tail.empty()) ok = give(s, s->tail.data(), s->tail.size());
  ok = give(s, buf, whole) && ok;
  s->tail.assign(buf + whole, n - whole);
  // A failure is told by taking nothing: the C library reads a negative count as more than it
  // asked for and goes on past the end of the caller's bytes.
  return ok ? static_cast<ssize_t>(n) : 0;
}

int sinkClose(void* cookie) {
  Sink* s = static_cast<Sink*>(cookie);
  bool ok = s->tail.empty() || give(s, s->tail.data(), s->tail.size());
  ok = ::close(s->fd) == 0 && ok;
  delete s;
  return ok ? 0 : -1;
}

}  // namespace

void hsCheckFailed(const char* what) {
  fprintf(hsErr(), "ERROR: Internal check failed: %s.\n", what);
  fflush(hsErr());
  fflush(hsOut());
  removeTemps();
  exit(1);
}

void hsOpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, fd itself: those below it are open by now.
    const int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) {
      dup2(got, fd);
      close(got);
    }
    g_closedAtStart |= 1 << fd;
  }
}

bool hsClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && (g_closedAtStart & (1 << fd)) != 0; }

void hsRecordStartDescriptors() {
  std::vector<int>& fds = startDescriptors();
  fds.clear();
  // The folder is the process's own through /proc/self (a pid would name another process where
  // /proc is another pid namespace's view); its own descriptor is left out.
  DIR* d = opendir("/proc/self/fd");
  if (d != nullptr) {
    const int own = dirfd(d);
    while (const dirent* e = readdir(d)) {
      char* end = nullptr;
      const long fd = strtol(e->d_name, &end, 10);
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && *end == '\0' && fd <= INT_MAX &&
          fd != own) {
        fds.push_back(static_cast<int>(fd));
      }
    }
    closedir(d);
  } else {
    // No descriptor folder (no /proc): every number the descriptor table may hold is asked.
    rlimit lim;
    rlim_t most = 1 << 16;
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < most) most = lim.rlim_cur;
    for (int fd = 0; fd < static_cast<int>(most); ++fd) {
      if (fcntl(fd, F_GETFD) >= 0) fds.push_back(fd);
    }
  }
  std::sort(fds.begin(), fds.end());
  g_startRecorded = true;
}

bool hsOpenAtStart(int fd) {
  if (fd < 0 || hsClosedAtStart(fd)) return false;
  if (!g_startRecorded) return fcntl(fd, F_GETFD) >= 0;
  const std::vector<int>& fds = startDescriptors();
  return std::binary_search(fds.begin(), fds.end(), fd);
}

FILE* hsOpenStream(int fd, int mode, FILE* fallback) {
  Sink* s = new Sink{fd, fallback, {}};
  const cookie_io_functions_t io = {nullptr, sinkWrite, nullptr, sinkClose};
  FILE* f = fopencookie(s, "w", io);
  if (f == nullptr) {
    ::close(fd);
    delete s;
    return nullptr;
  }
  setvbuf(f, nullptr, mode, BUFSIZ);
  return f;
}

void hsCatchEndSignals() {
  if (g_catching++ > 0) return;
  struct sigaction act;
  memset(&act, 0, sizeof act);
  act.sa_handler = onEndSignal;
  act.sa_mask = endSignalSet();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!sigismember(&act.sa_mask, sig)) continue;
    sigaction(sig, nullptr, &g_earlier[sig]);
    // Only a signal with its default action: one ignored at the start (nohup, a parent that
    // ignores SIGPIPE) stays ignored, and a handler of the caller's (a profiler's timer signal)
    // stays in place.
    g_caught[sig] = (g_earlier[sig].sa_flags & SA_SIGINFO) == 0 &&
                    g_earlier[sig].sa_handler == SIG_DFL;
    if (g_caught[sig]) sigaction(sig, &act, nullptr);
  }
  lowerCpuLimit();
}

void hsReleaseEndSignals() {
  if (g_catching == 0 || --g_catching > 0) return;
  restoreCpuLimit();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (g_caught[sig]) sigaction(sig, &g_earlier[sig], nullptr);
    g_caught[sig] = false;
  }
}

void hsBlockSignals(bool block) {
  // Unblocking restores the mask as it was, so a signal the caller had blocked stays blocked.
  static sigset_t before;
  if (!block) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  const sigset_t set = endSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, &before);
}

bool hsAddTemp(const char* path) {
  if (strlen(path) >= PATH_MAX) return false;
  int k = 0;
  while (k < kTemps && g_tempUsed[k]) ++k;
  if (k == kTemps) return false;
  strcpy(g_temps[k], path);
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the handler sees the whole path
  g_tempUsed[k] = 1;
  return true;
}

void hsDropTemp(const char* path) {
  for (int k = 0; k < kTemps; ++k) {
    if (!g_tempUsed[k] || strcmp(g_temps[k], path) != 0) continue;
    g_tempUsed[k] = 0;
    return;
  }
}
