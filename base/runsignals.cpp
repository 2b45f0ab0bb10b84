// The signals that end a run (base/outfile.h): the temporary files of the run's reports are kept
// in a fixed table that a handler may read; SIGPIPE, SIGINT, SIGTERM and SIGHUP unlink them,
// restore the default action and raise the signal again, so the process still ends by it.
#include "base/outfile.h"

#include <signal.h>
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

}  // namespace

void catch_end_signals() {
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

void release_end_signals() {
  for (int i = 0; i < kNumCleanSignals; ++i)
    if (g_handled[i]) ::sigaction(kCleanSignals[i], &g_saved_actions[i], nullptr);
}

BlockSignals::BlockSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kCleanSignals) sigaddset(&set, s);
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
