// Error and trace modes built from the environment, the fatal-error idiom and the exit-action list.
//
// The modes live in function-local storage that is never destroyed: any static initialiser may
// raise an error, and an error raised by an exit action still finds a live mode. At normal exit the
// trace mode is closed, then the error mode, then the exit actions run in registration order. A
// file named by BASE_ERR_OUT or BASE_TRC_OUT is opened, and truncated, when first written to,
// when the program opens it after checking it against its inputs, or at normal exit, unless the
// program holds it (a run that ends before every input is open leaves it as it was); never
// before main. A name that leads to an open descriptor (/dev/stderr) is written through that
// descriptor, in place, through the run's buffer on that file during a run (base/outfile.h). A
// fatal message the mode's file did not take goes to standard error as well.
#include "base/error.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/numparse.h"
#include "base/outfile.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace {

// Leading white space skipped, longest decimal prefix (a sign allowed), 0 when there is none;
// clamped to the range of int.
int env_int(const char* var, int def) {
  const char* v = std::getenv(var);
  return v ? prefix_int(v) : def;
}

// Zero-initialised static storage: usable from initialisers that run before this file's own.
constexpr int kMaxActions = 64;
void (*base_actions[kMaxActions])();
unsigned base_action_count;

void run_exit_actions() {
  for (unsigned i = 0; i < base_action_count; ++i) base_actions[i]();
}
void close_error_mode() { get_error_mode().close(); }
void close_trace_mode() { get_trace_mode().close(); }

// Registration order decides the exit order: atexit handlers run last-registered first.
struct BaseRuntimeInit {
  BaseRuntimeInit() {
    std::atexit(run_exit_actions);
    get_error_mode();
    std::atexit(close_error_mode);
    get_trace_mode();
    std::atexit(close_trace_mode);
  }
} base_runtime_init;

// True when path leads to what standard output goes to: a name of descriptor 1 (/dev/stdout,
// /dev/fd/1), or any other name of the file descriptor 1 is open on (device and inode), whatever
// its spelling or link. A name of another descriptor is judged by its number alone.
bool leads_to_standard_output(const std::string& path) {
  const int d = output_descriptor(path);
  if (d >= 0) return d == 1;
  struct stat named, out;
  return ::stat(path.c_str(), &named) == 0 && ::fstat(1, &out) == 0 &&
         named.st_dev == out.st_dev && named.st_ino == out.st_ino;
}

}  // namespace

ActiveMode::ActiveMode(const char* act_var, int act_default, const char* log_var, int log_default,
                       const char* out_var, std::ostream& default_out)
    : act_(env_int(act_var, act_default)),
      log_(env_int(log_var, log_default)),
      out_(&default_out),
      default_out_(&default_out),
      owns_out_(false) {
  const char* o = std::getenv(out_var);
  if (!o) return;
  std::string s(o);
  if (s == "out" || s == "OUT") {
    out_ = &std::cout;
  } else if (s == "err" || s == "ERR") {
    out_ = &std::cerr;
  } else {
    path_ = s;  // opened when first written to, or by open_file
  }
}

std::ostream& ActiveMode::out() const {
  // "out" and "err" are no files. While held, a path writes to the default stream, save a path
  // that leads to standard output (/dev/stdout, or out.log under `> out.log`), which is standard
  // output like "out": standard error may be on an input and refused.
  if (held_ && !path_.empty() && !owns_out_)
    return leads_to_standard_output(path_) ? std::cout : *default_out_;
  if (!path_.empty() && !owns_out_) const_cast<ActiveMode*>(this)->open_file();
  return *out_;
}

void ActiveMode::open_file() {
  held_ = false;
  if (path_.empty() || owns_out_) return;
  // A file that cannot be opened leaves a failed stream: messages are lost, nothing else. A
  // stream the shell set up (2>> log) is neither truncated nor reopened, and each message is
  // written at once, in its order among the others: through the run's buffer on that file when a
  // run is under way, shared with every other output written there (2>&1).
  const int d = output_descriptor(path_);
  const int fd = d >= 0 ? ::fcntl(d, F_DUPFD_CLOEXEC, 0)
                        : ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC,
                                 0666);
  struct stat st;
  const bool in_place = fd >= 0 && (d >= 0 || (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)));
  std::streambuf* shared = in_place ? RunOutputs::shared_buffer(fd) : nullptr;
  if (shared) {
    out_ = new std::ostream(shared);
    shared_ = true;
  } else {
    out_ = new FdOStream(fd);
  }
  if (in_place) *out_ << std::unitbuf;
  owns_out_ = true;
}

void ActiveMode::drop_file() {
  held_ = false;
  if (path_.empty()) return;
  if (owns_out_) {
    delete out_;
    owns_out_ = false;
    shared_ = false;
  }
  out_ = default_out_;
  path_.clear();
}

bool ActiveMode::stream_ok() const {
  if (held_ || (!path_.empty() && !owns_out_)) return true;  // not written to yet
  out_->flush();
  return !out_->fail();
}

void ActiveMode::leave_run() {
  if (!shared_) return;
  out_->flush();
  drop_file();
}

ActiveMode::~ActiveMode() {
  if (owns_out_) delete out_;
}

ActiveMode::ActiveMode(const ActiveMode&)
    : act_(0), log_(0), out_(&std::cerr), default_out_(&std::cerr), owns_out_(false) {
  std::cerr << "PANIC: ActiveMode::ActiveMode called" << std::endl;
  std::exit(1);
}

ActiveMode& ActiveMode::operator=(const ActiveMode&) {
  std::cerr << "PANIC: ActiveMode::operator= called" << std::endl;
  std::exit(1);
}

void ActiveMode::close() {
  // A file no message was written to is still truncated, so no earlier run's messages remain.
  if (!held_) open_file();
  out_->flush();
  if (owns_out_ && !shared_) static_cast<FdOStream*>(out_)->close();
}

std::ostream& InactiveMode::out() const { return std::clog; }

ActiveMode& get_error_mode() {
  static ActiveMode* mode =
      new ActiveMode("BASE_ERR_ACT", 1, "BASE_ERR_LOG", 1, "BASE_ERR_OUT", std::cerr);
  return *mode;
}

ActiveMode& get_trace_mode() {
  static ActiveMode* mode =
      new ActiveMode("BASE_TRC_ACT", 1, "BASE_TRC_LOG", 1, "BASE_TRC_OUT", std::cerr);
  return *mode;
}

void hold_mode_files() {
  get_error_mode().hold();
  get_trace_mode().hold();
}

void open_mode_files() {
  get_error_mode().open_file();
  get_trace_mode().open_file();
}

InactiveMode& get_dbg_mode() {
  static InactiveMode mode;
  return mode;
}
InactiveMode& base_dbg_mode = get_dbg_mode();

void base_crash() {
  // A handler of the program's (a sanitizer's abort report, the run's) is given the abort first,
  // as abort() would; then the run's temporary files go and the abort ends the process, also
  // where SIGABRT was ignored or blocked at the start, and with status 134 as the first process
  // of a pid namespace, where the kernel drops it.
  struct sigaction now;
  if (::sigaction(SIGABRT, nullptr, &now) == 0 &&
      ((now.sa_flags & SA_SIGINFO) || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN)))
    std::raise(SIGABRT);
  end_by_signal(SIGABRT);
}

void at_finish(void (*action)()) {
  if (!action) FATAL("null exit action");
  if (base_action_count >= kMaxActions) FATAL("too many exit actions, the table holds " << kMaxActions);
  base_actions[base_action_count++] = action;
}

const char* version() { return "0.01"; }

int arg_version(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "version") {
    std::cout << argv[0] << " " << version() << std::endl;
    return 1;
  }
  return 0;
}

const char* sea_msg() { return "this function should not be called"; }

void base_fatal(std::string_view tag, int line, const std::string& text) {
  // Messages a run holds until its standard streams are checked against its inputs are checked
  // and written first (base/outfile.h), in their order before this one.
  RunOutputs::before_fatal();
  ActiveMode& mode = get_error_mode();
  if (mode.to_log()) {
    std::ostream& out = mode.out();
    out << tag << "(" << line << "): " << text << std::endl;
    // An error file that did not take the message (a full disk): standard error gets it too.
    if (!out && &out != &std::cerr) std::cerr << tag << "(" << line << "): " << text << std::endl;
  }
  base_crash();
}
