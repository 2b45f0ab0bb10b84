// Writing a report whole or not at all, and the outputs of a run as one plan.
//
// `check_output_path` is called before the long work starts: a report in a folder that does not
// exist or takes no new file (for a link, the folder it points into), a report path that is a
// folder, a report path that names one of the run's inputs (the same file, also through a link or
// another spelling of its path) and an existing file the user may not write are fatal before
// anything is read or written. `ReplaceFile` writes into a temporary file beside the target and
// renames it over the target once the last write and the close succeeded, so a run that fails (a
// full disk, a fatal error, a broken pipe or an interrupt) never leaves a partial report under the
// real name, and an earlier report stays as it was. A name that leads to one of the process's open
// descriptors (`/dev/stdout`, `/dev/stderr`, `/dev/fd/N`, `/proc/self/fd/N`, also through links)
// is the stream the shell set up: it is written through that descriptor, in place, never truncated
// nor replaced, so `>> file` appends.
//
// `RunOutputs` is the plan of a run's outputs. Every output, the standard streams included, has a
// target: the file (device and inode) it is written to in place (a standard stream, a descriptor
// name, a device, a pipe), or the file it replaces or truncates, or the path it creates. Two
// outputs with one target are refused before the work, naming both, unless both are written in
// place: those write through one buffer (the target's), so their lines keep program order and
// none is cut by another (`2>&1`, a report named /dev/stdout).
//
// The definitions: descriptor names and the record of the descriptors open at the start in
// fdnames.cpp, descriptor buffers in fdbuf.cpp, the checks of one output in outcheck.cpp, the run's
// outputs in runoutputs.cpp, the signals that end a run in runsignals.cpp, ReplaceFile in
// replacefile.cpp, the outputs an options text names in namedoutputs.cpp; what
// they share in outfile_internal.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The descriptor number a name leads to when it names an entry of the process's descriptor folder
// (`/dev/stdout`, `/dev/stderr`, `/dev/fd/N`, `/proc/self/fd/N`, also through links), whether that
// descriptor is open or not; -1 for any other name.
int output_descriptor(const std::string& path);

// True when a name leads into the process's descriptor folder, whether its last component is a
// descriptor number as that folder spells it or not ("/dev/fd/01", "/dev/fd/x"): such a name is
// written through a descriptor or not at all.
bool in_descriptor_folder(const std::string& path);

// True when fd was open when the run under way began: a descriptor the program opened itself (its
// copies of the standard streams, a temporary report, an input it reads) and a standard
// descriptor found closed at the start are not, so no name reaches them. Outside a run, true.
bool descriptor_open_at_start(int fd);

// Why descriptor fd, named as an input, cannot be read ("" when it can): it was not open when the
// run began ("descriptor 3 is not open"), or it is open for writing only ("descriptor 1 is not
// open for reading"): reading it back (standard output on a pipe) would wait for ever.
std::string input_descriptor_fault(int fd);

// The outputs a run writes before it knows its inputs, the standard streams, guarded against its
// options texts. (A file the error or trace mode names is opened only once every input is open:
// its check against them compares files, which no spelling escapes.)
//
// The rule: until a run has opened every file it reads, a file that a standard stream goes to (a
// regular file) is an input wherever one of the names it goes by stands in an options text,
// whatever surrounds it, but for a byte that would make it part of a longer name (an ASCII letter
// or digit, '.', '_', '-'). No name is excused. ASCII letters match without regard to case (a
// case-insensitive file system takes `SETS.TXT` for sets.txt). The names a file goes by: the last
// part of the path the kernel gives it; its other names in its own folder and in the working
// folder (hard links by the inode numbers of a listing, and links that lead to it, each looked up
// only once the text names it, 1,000 at most: past them a named link counts as naming the file);
// for a descriptor open for reading on it when the run began, its number after a '/' (`/dev/fd/3`,
// `/proc/self/fd/3`, any spelling of those folders) and, for 0-2, `stdin`, `stdout` or `stderr`
// after a '/'. A text is searched as it is and, where it holds a NUL byte, decoded in each of the
// four UTF-16 and UTF-32 forms whatever else it holds (in the one its mark declares, where it
// begins with one); a UTF-8 mark that begins it is dropped, lines whose first byte past blanks
// and TABs is '#' do not count, lines end at "\n" or "\r". The search costs no system call per
// word: the folders of those files and the working folder are listed once each, the names sought
// are those of the listings, and its memory is the text's plus theirs; a text that would take it
// more than 64 steps a byte (one repeating a long part of a name, "((((") counts as naming every
// file. What it misses: a name of the file from another folder (a link elsewhere, or a hard
// link), a second name a bind mount gives it, where /proc is not mounted every name but those of
// the working folder and of descriptors, a name in a text that mixes encodings (UTF-8 followed
// by UTF-16), and a name in a UTF-16 text that holds no NUL byte at all (no ASCII character, no
// line end: nothing but characters such as most CJK ones).
class NamedOutputs {
 public:
  NamedOutputs();
  ~NamedOutputs();
  NamedOutputs(const NamedOutputs&) = delete;
  NamedOutputs& operator=(const NamedOutputs&) = delete;

  // Reads an options file whole into text: false, with the reason in why where it is known, when
  // it cannot be opened or read, or holds more than 64 MB (a table named by mistake, an endless
  // stream), which is no options file. Such a file is searched here, read in pieces, up to its
  // first 256 MB whatever its size, and text is left empty.
  bool read_text(const std::string& file, std::string& text, std::string& why);

  // Adds to inputs a path leading to each guarded file that texts (or a file read_text refused)
  // name.
  void add_named(const std::vector<std::string>& texts, std::vector<std::string>& inputs);

  // A form a text is searched in besides its bytes as they are: UTF-16 (unit 2) or UTF-32 (unit
  // 4), big- or little-endian.
  struct Form {
    int unit;
    bool big_endian;
    bool operator==(const Form&) const = default;
  };
  // The forms of a text that begins with head: the one its mark declares or, without one, all
  // four where head holds a NUL byte and none where it holds none (UTF-8). No count decides, so
  // no character the text holds hides a form.
  static std::vector<Form> forms(std::string_view head);

  // The system calls that looked a path up, or listed a folder, for every search of the process.
  static std::size_t lookups();

 private:
  struct File;
  struct Name;
  class Scan;
  class Search;
  // Finds the guarded files and the names they go by, once; false when there is none.
  bool prepare();
  // Where a name found stands for a link, whether it leads to a guarded file (looked up once).
  void found(Name& name);
  // Counts every guarded file not found yet as found, by its own path: the safe side, where a
  // text would cost more than its size allows.
  void count_every_unfound();
  bool all_found() const;
  bool prepared_ = false;
  std::vector<File> files_;
  std::vector<Name> names_;
  std::size_t longest_ = 0;
  std::size_t link_lookups_ = 0;
  unsigned char class_[256] = {};      // what each byte is to the search
  std::vector<unsigned char> stops_;   // by two bytes: a line's end or a name's start
  std::vector<std::uint64_t> quiet_;  // by UTF-16 unit, a bit: a character no search stops at
  bool ascii_names_ = true;           // no name holds a byte past ASCII
};

// A buffer writing through a descriptor it owns (-1: every write fails). A full buffer writes its
// whole lines only, where the last line fits the buffer: a line written to the same file through
// another descriptor or another name of one device (a message on a terminal) falls between two
// lines, never inside one. A descriptor that would block (a non-blocking pipe of the parent's) is
// waited for; a write that fails makes the buffer fail for good, so a later check sees it.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd);
  ~FdBuf() override;
  FdBuf(const FdBuf&) = delete;
  FdBuf& operator=(const FdBuf&) = delete;
  // Writes what is buffered and closes the descriptor; false when a write or the close failed.
  // Later writes fail.
  bool close();
  // False once a write failed.
  bool ok() const { return !failed_; }
  // Until release: what the buffer takes is kept, however much, and nothing is written.
  void hold() { held_ = true; }
  // Writes what was kept, then writes as before; false when a write failed.
  bool release();
  // From now on what the buffer takes, and what it kept, is dropped: nothing more is written, and
  // a flush fails, so a fatal message meant for it goes to standard error (base_fatal).
  void discard();

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes what is buffered (its whole lines only when whole_lines, where they leave something).
  bool drain(bool whole_lines);
  bool put(const char* p, std::size_t n);
  int fd_;
  bool failed_ = false;
  bool held_ = false;
  bool discarded_ = false;
  std::string kept_;
  char buf_[1 << 16];
};

// An output stream on a descriptor it owns; a failed stream when the descriptor is -1.
class FdOStream : public std::ostream {
 public:
  explicit FdOStream(int fd);
  // Flushes and closes the descriptor; false when any write or the close failed.
  bool close();

 private:
  FdBuf buf_;
};

// Fatal unless path can take a report: what names it in the message ("report file"). Also refused:
// a name or path too long for the report or its temporary file, a loop of links, a name in the
// descriptor folder that is no open descriptor, a descriptor not open for writing or leading to an
// input, a target that is not a regular file and cannot be opened for writing (/dev/tty without a
// terminal, a socket), an earlier report of another user in a sticky folder not ours. A path is
// quoted up to about 200 characters.
void check_output_path(const std::string& path, const std::vector<std::string>& inputs,
                       const char* what);

// Removes the run's temporary report files, then ends the process by signal sig, one whose default
// action ends a process, as that signal would, whatever its action or the signal mask. As the first
// process of a pid namespace, where the kernel drops a default action, it ends with exit status
// 128 + sig instead, the status a shell shows for a process ended by that signal. Safe in a signal
// handler.
[[noreturn]] void end_by_signal(int sig);

// The outputs of one run, from its start to its end (one object, made first in the program's run
// function; at most one at a time):
// - the descriptors open at the start are noted before anything is opened: a descriptor name
//   (`/dev/fd/N`) means one of them, for inputs and outputs alike, never a descriptor the run
//   opened itself (its copies of the standard streams take the lowest free numbers);
// - descriptors 0, 1 and 2 found closed are opened on /dev/null, so no file the run opens takes
//   their number; a name that leads to one of them is refused as not open;
// - std::cout writes through one buffer on standard output, std::cerr and std::clog through one on
//   standard error, the same buffer where both lead to one file (2>&1);
// - every catchable signal whose default action ends the process, the program's own faults
//   (SIGSEGV and the like) aside, removes the run's temporary report files, then ends the process
//   by that signal (end_by_signal: as the first process of a pid namespace, with 128 + its
//   number); a signal ignored at the start stays ignored, and one the program handles itself
//   keeps its handler;
// - a CPU limit whose soft value is its hard one (the shell's `ulimit -t N`), of 2 s or more, has
//   its soft value lowered a second where SIGXCPU is caught: the kernel sends SIGKILL at the hard
//   limit, which would leave the temporary files, so SIGXCPU comes first and ends the run as
//   above; a hard limit under 2 s, or reached without a soft one below it, still ends the run by
//   SIGKILL, like `kill -9`, as does any limit where SIGXCPU was ignored or blocked at the start
//   (the limit is then left alone).
// The destructor flushes the buffers, returns the streams, the signal actions, the soft CPU limit
// (where it is still the value the run set) and the descriptors to what they were, and turns an
// error or trace mode written in place back to standard error.
class RunOutputs {
 public:
  RunOutputs();
  ~RunOutputs();
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  // Fatal unless path can take a report replaced by a rename (check_output_path) and reaches no
  // file another output of the run goes to, the standard streams included, unless both are
  // written in place.
  void add_report(const std::string& path, const std::vector<std::string>& inputs,
                  const char* what);
  // The same for the files BASE_ERR_OUT and BASE_TRC_OUT name, which are truncated: one that is
  // an input, meets another output or cannot be opened for writing is fatal naming the variable
  // and the reason; the mode is first turned to standard error, so the file is left as it was.
  // Call it while the modes are held (hold_mode_files in base/error.h), once every input is known
  // to open (inputs holds them all: the check compares files, so no spelling escapes it), before
  // open_mode_files.
  void add_mode_files(const std::vector<std::string>& inputs);

  // Until release_messages: what standard output and standard error take is held, not written,
  // so that a stream the shell opened on an input (`2>> run.opts`) is refused before it is
  // touched. inputs gives the run's inputs known so far: a fatal error while the messages are
  // held first checks the standard streams against them, as release_messages does.
  void hold_messages(std::function<std::vector<std::string>()> inputs);
  // Fatal when a standard stream goes to one of the inputs (the same regular file; a device, a
  // terminal or a pipe is never an input, nor a descriptor name that cannot be read: one not open
  // at the start or open for writing only), naming the stream and the input; otherwise writes the
  // held messages, in their order. Both streams are checked before anything is written, and a
  // stream that goes to an input gets nothing, the refusal included: standard output's refusal
  // goes to standard error, also when the error mode writes to standard output
  // (BASE_ERR_OUT=out); standard error's goes to standard output only where the error mode writes
  // there. Where both streams go to inputs, nothing is written at all: the run ends by SIGABRT
  // without a word.
  void release_messages(const std::vector<std::string>& inputs);
  // Called by the fatal-error path before it writes its message: held messages are checked and
  // written (or the streams refused) first.
  static void before_fatal();

  // Flushes standard output, standard error and the error and trace files; false when any of
  // them failed a write since the run began (the message is lost: the run must end non-zero).
  static bool messages_ok();

  // The buffer of the file descriptor fd leads to, for an output written there in place: the run's
  // buffer on that file, made on first use (taking fd) or shared (closing fd); null, fd left
  // alone, when no run is under way.
  static std::streambuf* shared_buffer(int fd);

 private:
  struct Target;
  struct Buffer;
  std::vector<Target> targets_;
  std::vector<Buffer> buffers_;
  std::streambuf* saved_bufs_[3];
  std::ios::iostate saved_states_[3];
  bool opened_null_[3] = {false, false, false};
  FdBuf* out_buf_ = nullptr;  // standard output's buffer
  FdBuf* err_buf_ = nullptr;  // standard error's, the same where both lead to one file
  bool holding_ = false;      // between hold_messages and release_messages
  std::function<std::vector<std::string>()> known_inputs_;
  // The earlier output with t's target, unless both are written in place; null when none.
  const Target* meets(const Target& t) const;
  // What a checked output name leads to; desc is left empty.
  static Target target_of(const std::string& name);
  FdBuf* buffer_for(int fd);
  static RunOutputs* active_;
};

class ReplaceFile {
 public:
  // Creates the temporary file "<folder>/.<name>.<pid>.tmp" (a free name: a counter is added when
  // it is taken) beside target, with the permission bits of the file it will replace (and, for
  // root, its owner and group), and writes through the descriptor that created it (so a mode that
  // denies the owner writing still lets the report be written); fatal when it cannot be created.
  // The file is removed by any signal that ends a run (RunOutputs); only SIGKILL, or a fault of
  // the program's own, leaves it behind. A target that is a link is replaced where it
  // points (also a file not written yet), so the link stays; a device or a pipe is written in
  // place; a name that leads to an open descriptor (/dev/stdout) is written through that
  // descriptor, where it stands, through the run's buffer on that file when there is one.
  ReplaceFile(const std::string& target, const char* what);
  // Removes the temporary file unless commit ran.
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  std::ostream& stream() { return *out_; }
  const std::string& temp_path() const { return temp_; }

  // Flushes and closes the file; when every write succeeded, renames it over the target. A failed
  // write, close or rename removes the temporary file and is fatal, naming the target. When a
  // message stream of the run failed (RunOutputs::messages_ok), the temporary file is removed,
  // the target left as it was, and the result is false.
  bool commit();

 private:
  std::string target_;
  std::string temp_;
  std::string what_;
  std::unique_ptr<std::ostream> out_;
  FdOStream* own_ = nullptr;  // out_ when it owns its descriptor
  // Through a shared buffer: a copy of the descriptor closed at the commit, where a failure that
  // the file system reports only on close (a network file system) shows.
  int close_check_ = -1;
  int slot_ = -1;             // the temporary file's entry in the table signals clear
  bool done_ = false;
  void drop_temp();
};
