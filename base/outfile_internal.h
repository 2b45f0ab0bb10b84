// What the files of a run's output plan (base/outfile.h) share: path helpers, the record of the
// descriptors open at the start, the faults that refuse one output, and the table of temporary
// files that a signal removes. Only base/fdnames.cpp, outcheck.cpp, fdbuf.cpp, runoutputs.cpp,
// runsignals.cpp, replacefile.cpp and namedoutputs.cpp include it.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace outfile_internal {

namespace fs = std::filesystem;

// ---- Paths (fdnames.cpp).

// A path or key as messages quote it: about 200 characters, then "...".
std::string q(const std::string& path);
// The folder a file of this path lies in ("." for a bare name).
fs::path folder_of(const fs::path& p);
// Where a report for this path is written: the path itself unless it is a link; the file an
// existing link resolves to (/dev/stdout stays as it is where that cannot be resolved to a path,
// as for a pipe); the file a dangling link points to.
fs::path written_path(const fs::path& p);
// The path a file not written yet will have: links and "." or ".." resolved as far as the path
// exists, so two spellings of one new file compare equal.
std::string created_path(const std::string& p);
// The same file: both exist and are one file, or neither exists yet and both paths lead to one
// name in one folder.
bool same_file(const std::string& a, const std::string& b);
// The hidden temporary file a report for t is first written to, without its ".tmp" ending (and
// without the counter added when that name is taken).
std::string temp_stem(const fs::path& t);
// The longest file name the folder takes.
long name_max(const fs::path& dir);

// ---- Descriptors (fdnames.cpp).

// The descriptors open when the run under way began, ascending; g_in_run: a run is under way.
extern std::vector<int> g_open_at_start;
extern bool g_in_run;
// The descriptors open now, ascending: the entries of /proc/self/fd (but the one listing it), or,
// where that folder cannot be read, every number below the descriptor limit that is open.
std::vector<int> open_descriptors();
// True when a name the run was given as an input is none: empty, or a descriptor name whose
// descriptor cannot be read (input_descriptor_fault: not open at the start, as the run's own copy
// of a stream, or open for writing only), which the run refuses to open.
bool no_input(const std::string& in);
// The same open file: both descriptors are open on one file (an input behind the descriptor).
bool descriptor_is_file(int fd, const std::string& file);
// Output through another process-wide stream is written before what follows on a descriptor.
void flush_standard_streams();

// Why a descriptor named by the user cannot be read (reading) or take output ("" when it can):
// not open when the run began, or open the other way only.
std::string descriptor_fault(int fd, bool reading);

// ---- The faults of one output (outcheck.cpp).

// Why a name in the descriptor folder is no open descriptor: its last component is none ("01",
// "x"), or it names a descriptor as a folder ("/dev/fd/1/", "/dev/stdout/.").
std::string no_descriptor(const std::string& path);
// Why an existing file that is not a regular one cannot be written ("" when it can).
std::string special_fault(const std::string& file, const struct stat& st);
// Why an error or trace file cannot be opened for writing ("" when it can); the file is neither
// made nor truncated.
std::string open_fault(const std::string& file);

// ---- Signals (runsignals.cpp).

// From the start of a run to its end: the signals that end the process remove the temporary
// files entered in the table first.
void catch_end_signals();
void release_end_signals();
// Where SIGXCPU is caught (not blocked) and the soft CPU limit is the hard one, of 2 s or more:
// lowers the soft one a second, so SIGXCPU comes before the kernel's SIGKILL. restore_cpu_limit
// gives the soft limit back where it is still the value set.
void lower_cpu_limit();
void restore_cpu_limit();
// Unlinks the temporary files entered in the table (async-signal-safe).
void remove_temps();

// Blocks the cleaning signals while a temporary file is made and entered in the table.
class BlockSignals {
 public:
  BlockSignals();
  ~BlockSignals();

 private:
  sigset_t old_;
};

// Enters a temporary file in the table; -1 when it is full (the file is then not removed by a
// signal).
int enter_temp(const std::string& path);
void leave_temp(int slot);

}  // namespace outfile_internal
