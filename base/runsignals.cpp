// The signals that end a run (base/outfile.h). The temporary files of the run's reports are kept in
// a fixed table that a handler may read. From the start of a run to its end, every catchable signal
// whose default action ends the process and that is not one of the program's own faults (a broken
// pipe, an interrupt, a hang-up, a termination, a quit, an abort, the file-size and CPU limits, the
// user, alarm and real-time signals), where it still has its default action, unlinks them, restores
// the default action and raises the signal again, so the process still ends by it. As the first
// process of a pid namespace (a container's entry point) the kernel drops a signal whose action is
// the default, also one the process raises itself: the handler then ends the process with 128 + the
// signal's number, the status a shell shows for a process ended by it. SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGTRAP and SIGSYS stay as they are: they are the program's own faults (and the
// sanitizers' handlers). A CPU limit whose soft value is its hard one is lowered a second for the
// run, so that SIGXCPU, not SIGKILL, ends it, unless SIGXCPU was ignored or blocked at the start.
#include "base/outfile.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include "base/outfile_internal.h"

namespace outfile_internal {

namespace {

constexpr int kTempSlots = 16;
char g_temp_paths[kTempSlots][PATH_MAX];
volatile sig_atomic_t g_temp_used[kTempSlots];

// The actions the signals had before the run, by signal number; g_handled: the run's handler
// stands in for it.
struct sigaction g_saved_actions[NSIG];
bool g_handled[NSIG];

// The CPU limit the run set; g_cpu_lowered: it set one, its soft value a second below the hard.
bool g_cpu_lowered = false;
rlimit g_cpu_limit;

// The signals whose default action ends the process, the program's own faults aside; the
// real-time signals are added where they are known (their numbers are the C library's).
constexpr int kEndSignals[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGABRT, SIGUSR1, SIGUSR2,
                               SIGPIPE, SIGALRM,   SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ,
                               SIGVTALRM, SIGPROF, SIGIO,     SIGPWR};

template <class F>
void for_each_end_signal(F f) {
  for (int sig : kEndSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

extern "C" void remove_temps_and_die(int sig) { end_by_signal(sig); }

}  // namespace

void remove_temps() {
  for (int i = 0; i < kTempSlots; ++i)
    if (g_temp_used[i]) ::unlink(g_temp_paths[i]);
}

void catch_end_signals() {
  // While the handler runs, the other signals that end a run wait: the run ends by the first.
  struct sigaction act {};
  act.sa_handler = remove_temps_and_die;
  sigemptyset(&act.sa_mask);
  for_each_end_signal([&act](int sig) { sigaddset(&act.sa_mask, sig); });
  for_each_end_signal([&act](int sig) {
    // Only a signal with its default action: one ignored at the start (nohup) stays ignored, and
    // a handler of the program's (a profiler's timer signal) stays in place.
    struct sigaction now;
    g_handled[sig] = false;
    if (::sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) ||
        now.sa_handler != SIG_DFL)
      return;
    g_handled[sig] = ::sigaction(sig, &act, &g_saved_actions[sig]) == 0;
  });
}

void release_end_signals() {
  for_each_end_signal([](int sig) {
    if (g_handled[sig]) ::sigaction(sig, &g_saved_actions[sig], nullptr);
    g_handled[sig] = false;
  });
}

void lower_cpu_limit() {
  // The kernel checks the hard limit first: where the soft one equals it, SIGKILL comes and no
  // SIGXCPU. One second below it, SIGXCPU comes first. A hard limit under 2 s has no second to
  // spare; a failed setrlimit leaves the run as it was. A SIGXCPU blocked at the start stays
  // pending, never reaching the handler, and SIGKILL still ends the run: left alone, as one
  // ignored.
  g_cpu_lowered = false;
  rlimit lim;
  sigset_t mask;
  if (!g_handled[SIGXCPU] || ::pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0 ||
      sigismember(&mask, SIGXCPU) || ::getrlimit(RLIMIT_CPU, &lim) != 0 ||
      lim.rlim_max == RLIM_INFINITY || lim.rlim_cur != lim.rlim_max || lim.rlim_max < 2)
    return;
  lim.rlim_cur = lim.rlim_max - 1;
  g_cpu_lowered = ::setrlimit(RLIMIT_CPU, &lim) == 0;
  g_cpu_limit = lim;
}

void restore_cpu_limit() {
  // Only a limit still as the run set it: one the program changed since is the program's.
  rlimit now;
  if (g_cpu_lowered && ::getrlimit(RLIMIT_CPU, &now) == 0 &&
      now.rlim_cur == g_cpu_limit.rlim_cur && now.rlim_max == g_cpu_limit.rlim_max) {
    now.rlim_cur = now.rlim_max;
    ::setrlimit(RLIMIT_CPU, &now);
  }
  g_cpu_lowered = false;
}

BlockSignals::BlockSignals() {
  sigset_t set;
  sigemptyset(&set);
  for_each_end_signal([&set](int sig) { sigaddset(&set, sig); });
  pthread_sigmask(SIG_BLOCK, &set, &old_);
}

BlockSignals::~BlockSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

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

}  // namespace outfile_internal

void end_by_signal(int sig) {
  outfile_internal::remove_temps();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);  // delivered before it returns, with the default action
  ::_exit(128 + sig);  // the first process of a pid namespace, whose default actions are dropped
}
