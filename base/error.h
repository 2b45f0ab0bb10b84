// Error and trace modes, the fatal-error idiom, exit actions and version reporting.
//
// Every library source reports a fatal error through FATAL (tagged with its own file stem and line)
// or FATAL_AT (a fixed tag and line that scripts may match). Both write "tag(line): text" on the
// process-wide error mode's stream when it logs, then abort. The modes are configured from the
// environment (BASE_ERR_* and BASE_TRC_*) and stay usable until the process ends.
#pragma once

#include <iosfwd>
#include <sstream>
#include <string>
#include <string_view>

// A mode that can be switched on: act flag, log level and output stream. Never copied.
class ActiveMode {
 public:
  ActiveMode(const char* act_var, int act_default, const char* log_var, int log_default,
             const char* out_var, std::ostream& default_out);
  ~ActiveMode();
  ActiveMode(const ActiveMode&);             // prints a PANIC line and exits with status 1
  ActiveMode& operator=(const ActiveMode&);  // likewise

  bool to_act() const { return act_ > 0; }
  void act() { act_ = 1; }
  void deact() { act_ = 0; }
  bool to_log() const { return log_ > 0; }
  void log() { log_ = 1; }
  void nolog() { log_ = 0; }
  // The mode's stream. A file named by the environment is opened, and truncated, when it is
  // first asked for (or by open_file), not when the mode is built: a program may first check
  // that it names none of its inputs. While the mode is held, the default stream in place of
  // the file, or standard output where the name leads to descriptor 1 (/dev/stdout, /dev/fd/1,
  // /proc/self/fd/1) or to the file descriptor 1 is open on (device and inode: `out.log`,
  // `./out.log` or a hard link of it under `> out.log`): that name is standard output, as "out"
  // is.
  std::ostream& out() const;

  // The file name the environment gave ("" for "out", "err" or none).
  const std::string& file() const { return path_; }
  // Until open_file or drop_file: messages meant for the file go to the default stream (standard
  // output for a name of it), the file is not touched.
  void hold() { held_ = true; }
  // Opens (truncating) the file now unless it is open; ends a hold.
  void open_file();
  // Forgets the file, which stays as it is: messages go to the default stream.
  void drop_file();
  // Flushes the stream; false when a write to it failed (a file on a full disk).
  bool stream_ok() const;
  // At the end of a run (RunOutputs in base/outfile.h): a file written in place through the run's
  // buffer is flushed and forgotten, and later messages go to the default stream.
  void leave_run();

  // Flushes the stream and closes a file the mode opened, opening (truncating) first a file not
  // written to unless the mode is held; the mode stays usable (writes to a closed file are
  // dropped), so an error raised during shutdown never touches a dead object.
  void close();

 private:
  int act_;
  int log_;
  std::ostream* out_;
  std::ostream* default_out_;
  std::string path_;
  bool owns_out_;
  bool held_ = false;
  bool shared_ = false;  // out_ writes through a buffer of the run's
};

// A mode that is always off.
class InactiveMode {
 public:
  bool to_act() const { return false; }
  void act() {}
  void deact() {}
  bool to_log() const { return false; }
  void log() {}
  void nolog() {}
  std::ostream& out() const;
};

ActiveMode& get_error_mode();
ActiveMode& get_trace_mode();

// Both modes held (ActiveMode::hold), then opened (ActiveMode::open_file): a program that reads
// files holds them at its start and opens them once every input is open and it has checked
// (RunOutputs::add_mode_files in base/outfile.h) that they name none of its inputs and outputs; a
// run that ends before that leaves them as they were.
void hold_mode_files();
void open_mode_files();
InactiveMode& get_dbg_mode();
extern InactiveMode& base_dbg_mode;

[[noreturn]] void base_crash();

// Appends an action run once at normal exit, in registration order, after the modes are closed.
// The table holds 64 actions; a 65th registration is fatal.
void at_finish(void (*action)());

const char* version();
int arg_version(int argc, char** argv);

// Trace stubs kept for interface completeness; nothing uses them.
class ActionTrace {
 public:
  enum FuncWhere { at_enter, at_exit };
  virtual ~ActionTrace() = default;
  virtual void operator()(FuncWhere where) = 0;
};
class TraceMemWrite : public ActionTrace {
 public:
  TraceMemWrite(void*, int) : ptr_(nullptr), size_(0) {}
  void operator()(FuncWhere) override {}
 private:
  void* ptr_;
  int size_;
};
const char* sea_msg();

// Writes "tag(line): text" on the error mode's stream when it logs, and on standard error as well
// when that stream did not take it, then aborts.
[[noreturn]] void base_fatal(std::string_view tag, int line, const std::string& text);

// The stem of a source path: "dir/options.cpp" -> "options".
constexpr std::string_view base_file_stem(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  auto dot = path.find_last_of('.');
  if (dot != std::string_view::npos) path = path.substr(0, dot);
  return path;
}

// FATAL("Bit index " << i << " out of bounds") reports with this file's stem and line.
#define FATAL_AT(tag, line, msg)                        \
  do {                                                  \
    std::ostringstream base_fatal_os_;                  \
    base_fatal_os_ << msg;                              \
    ::base_fatal((tag), (line), base_fatal_os_.str());  \
  } while (0)
#define FATAL(msg) FATAL_AT(::base_file_stem(__FILE__), __LINE__, msg)
