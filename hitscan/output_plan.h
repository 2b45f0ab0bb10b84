// hitscan's output plan: the file each output of a run reaches, decided and checked before any
// input is read, and the streams the run then writes through.
//
// The run's outputs are the results file (-outFile), the message stream (standard output or the
// -stdout file) and the error stream (standard error or the -stderr file). Before the work each is
// given a target, the file it reaches, with every check that can be made then; two outputs that
// reach one file must both write it in place and then share one stream; each stream is then built
// from its target. Written in place: the standard streams and names of the process's descriptors
// (through a copy of the descriptor, never truncated, so ">>" appends), and files that are not
// regular (devices, pipes). A regular file is replaced (the results: a temporary file renamed over
// it) or truncated (a message file); a file not there yet is created.
//
//   Target, Input         the file an output reaches; an input file and its flag
//   Sinks                 the run's streams, one for each file they reach
//   TempResults           the results' temporary file, renamed over the target at the end
//   openOutputs           plans, checks and opens the outputs of a run
//   streamsReachNoInput   refuses standard streams opened on an input
//   finishResults, commitResults   the end of the results: closed, then put in place
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace hsout {

enum class Fate { kInPlace, kReplaced, kTruncated, kCreated };

// The file an output reaches, decided before the work.
struct Target {
  Fate fate = Fate::kCreated;
  dev_t dev = 0;        // the file, where it exists (or the descriptor's file)
  ino_t ino = 0;
  bool regular = false;  // the file is a regular file (a standard stream's target)
  std::string created;  // kCreated: the folder resolved and the name, one for every spelling
  std::string written;  // the name opened, or replaced (where a link points)
  int fd = -1;          // in place through this descriptor of the process; -1: `written` is opened
  struct stat earlier = {};  // kReplaced: the file the results replace
};

// The run's input files, each with its flag and the name its reader gives it.
struct Input {
  const char* path;  // empty where not given
  const char* flag;
  const char* kind;
};

// One stream of the run and the file it reaches. Every output that reaches the file writes through
// this one stream, so their lines keep the order in which they were written and none cuts another.
struct Sink {
  Target target;
  FILE* f = nullptr;
  bool own = true;        // a stream of hitscan's own (closed at the end), not the caller's
  std::string name;       // as "Problems writing to <name>" names it; empty: standard error
  bool reported = false;  // its failure was reported
};

// The streams of one run. The first two are standard error and standard output (one stream where
// they reach one file); g_hStdout and g_hStderr point at the message and error streams.
class Sinks {
 public:
  Sinks() = default;
  Sinks(const Sinks&) = delete;
  Sinks& operator=(const Sinks&) = delete;
  ~Sinks();

  // Streams of hitscan's own over copies of the caller's two descriptors (after flushing them);
  // a caller's stream without a descriptor is written as it is.
  void openStandard(FILE* out, FILE* err);
  FILE* standardOutput() const { return m_sinks[m_stdOut].f; }
  FILE* standardError() const { return m_sinks[m_stdErr].f; }
  Target standardTarget(bool error) const { return m_sinks[error ? m_stdErr : m_stdOut].target; }

  // The stream that writes target t: the run's stream already on that file (in place), or a new
  // one; errors mark the error stream (line-buffered), whose failed writes go to `fallback` too.
  // Null after an "ERROR: " line on the error stream.
  FILE* open(const Target& t, const char* kind, const char* path, bool errors, FILE* fallback);

  // Flushes every stream but `skip` and reports, once, each whose writes failed; true when none
  // did.
  bool check(FILE* skip);
  // Reports that the writes of the stream of results failed (once).
  void reportResults(FILE* f, const char* path);

  // Checks and closes every stream, each failure reported on the error stream, or on standard
  // error where the error stream failed: the error stream and standard error come last, so that
  // they are still open for the reports. True when all went well; the handles are cleared.
  bool closeAll();

 private:
  size_t add(const Target& t, const char* name, FILE* caller, bool errors);
  // Where a failure of s is reported: the error stream, or standard error for the error stream;
  // null where that is s itself or closed.
  FILE* reportTo(FILE* f) const;
  // Flushes (or closes) s and tells whether every write to it went through, reporting a failure
  // once.
  bool finish(Sink* s, bool close);

  std::vector<Sink> m_sinks;
  size_t m_stdErr = 0, m_stdOut = 0;
};

// The results file where it is replaced or created: rows go to a temporary file beside it
// ("<folder>/.<name>.<pid>.tmp"), which is renamed over it after the last row, so a run that fails
// (a full disk, a bad value, a lost message, a signal) leaves no partial results under the real
// name and the earlier ones as they were.
class TempResults {
 public:
  TempResults() = default;
  TempResults(const TempResults&) = delete;
  TempResults& operator=(const TempResults&) = delete;
  ~TempResults() { discard(); }

  // Creates the temporary file; null after an "ERROR: " line. Results that replace others keep
  // their permission bits (never set-id bits) and, where the process may set them, their owner
  // and group; new results take the umask's bits. The descriptor that created the file is the
  // one written: the earlier bits may not let its owner open it again (0466 of another owner,
  // written by the user through its "other" bits).
  FILE* open(const Target& t, const char* path);
  FILE* file() const { return m_f; }
  // Whether a closed file waits to be renamed over the target.
  bool pending() const { return m_f == nullptr && !m_temp.empty(); }

  // Flushes and closes the file; false when a write or the close failed.
  bool close();
  // Renames the closed file over the target.
  bool rename();
  // Closes and removes the file of a run that failed.
  void discard();

 private:
  FILE* m_f = nullptr;
  std::string m_target;
  std::string m_temp;  // empty when none is left
};

// The run's streams and its results.
struct RunOutputs {
  Sinks sinks;
  TempResults temp;
  FILE* results = nullptr;  // the results' stream (the temporary file or a stream in place)
};

// The outputs a run names (null: the flag not given).
struct NamedOutputs {
  const char* outFile;
  const char* stdoutFile;
  const char* stderrFile;
};

// The run's four inputs, each path empty where not given.
std::vector<Input> inputsOf(const char* pwmFile, const char* bgFile, const char* fpFile,
                            const char* tarFile);

// The inputs that the arguments name (the last value of each input flag), where the flags as a
// whole were refused.
std::vector<Input> inputsNamedIn(int count, char** args);

// Whether neither standard stream is a regular file that is one of the run's inputs (as ">>
// targets.txt" makes it): the stream would write into the file being read. Standard error on an
// input gets nothing, its refusal included (the exit code tells); standard output on an input is
// refused on standard error. A device, terminal or pipe is never an input file, nor an input
// named as a descriptor that cannot be read (-fpFile /dev/stderr 2> e.txt: not open at start, or
// open for writing only), which openOutputs refuses for that reason.
bool streamsReachNoInput(const std::vector<Input>& inputs, const Sinks& sinks);

// Plans the outputs (the results, -stdout and -stderr files, standard output and standard error)
// before any file is opened or read, refuses two that reach one file unless both write it in
// place (comparing the files themselves, whatever the spelling, and what descriptors lead to),
// then builds the message and error streams and the results' stream. An input named as a
// descriptor must be one open at start, and not for writing only. Refusals go to standard error.
bool openOutputs(const std::vector<Input>& inputs, const NamedOutputs& names, RunOutputs* run);

// Ends the writing of the results once every row is written: written in place, their stream is
// flushed and checked; written to a temporary file, it is closed, to be put in place by
// commitResults.
bool finishResults(const char* path, RunOutputs* run);

// Renames the closed temporary file of results over the target, once every message of the run,
// the last one included, went through: a message stream that failed fails the run and leaves the
// earlier results as they were.
bool commitResults(const char* path, RunOutputs* run);

}  // namespace hsout
