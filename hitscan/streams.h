// The two process-wide message streams of hitscan, the streams it writes its outputs through, and
// the small reporting helpers over them.
//
// Every part of the program writes its messages through g_hStdout (the message stream: standard
// output or the file named by -stdout) and its "ERROR: " and "WARNING: " lines through g_hStderr
// (standard error or the file named by -stderr). The handles start null (hitscan has no static
// initialisers); hsOut() and hsErr() fall back to the standard streams until the driver sets them.
//
//   hsOpenClosedStandardDescriptors   descriptors 0-2 closed at start put on /dev/null (main)
//   hsRecordStartDescriptors          the descriptors open at start, the only ones a name may mean
//   hsOpenStream                      a buffered stream of hitscan's own over a descriptor
//   hsCatchEndSignals                 the handler of the signals that end the run, for the run,
//                                     and a soft CPU limit below the hard one
//   hsAddTemp, hsDropTemp             temporary files removed when a signal ends the run
#pragma once

#include <cstdio>

extern FILE* g_hStdout;
extern FILE* g_hStderr;

inline FILE* hsOut() { return g_hStdout ? g_hStdout : stdout; }
inline FILE* hsErr() { return g_hStderr ? g_hStderr : stderr; }

// An invariant that the callers keep was broken: report it as an "ERROR: " line and end the run
// with exit code 1 (its temporary files removed). Holds in every build.
[[noreturn]] void hsCheckFailed(const char* what);

// ---- Standard descriptors -----------------------------------------------------------------------

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null (0 for reading, 1 and 2 for
// writing), so that no file of the run can take a standard stream's number (a results file on
// descriptor 1 would get the messages), and remembers which were closed. main calls it first.
void hsOpenClosedStandardDescriptors();

// Whether descriptor fd was found closed by hsOpenClosedStandardDescriptors: a name leading to it
// (/dev/stdout after ">&-") is refused as not open, though /dev/null now stands there.
bool hsClosedAtStart(int fd);

// Records which descriptors are open now (from the process's descriptor folder, else by asking
// each number up to the table's size): the run calls it before it opens any file or copy of its
// own, so that a name the user gives (/dev/fd/N) can mean only a descriptor the caller set up.
void hsRecordStartDescriptors();

// Whether descriptor fd was open at the last hsRecordStartDescriptors and not found closed by
// hsOpenClosedStandardDescriptors. Before any record, whether fd is open now.
bool hsOpenAtStart(int fd);

// ---- Streams of hitscan's own -------------------------------------------------------------------

// A buffered stream (mode _IOFBF or _IOLBF) over descriptor fd, which it takes and closes on
// fclose. Its writes wait where the descriptor would block (a non-blocking pipe set up by the
// parent: poll until it takes more, O_NONBLOCK left as it is), go on after an interrupt, and give
// the file whole lines only (a part line waits for its end, up to 64 KiB), so that no line of it is
// cut by another writer of whole lines. Bytes that a write failed to give the file are written to
// `fallback` as well when it is not null (the errors an error file did not take go to standard
// error). Null, fd closed, when the stream cannot be made.
FILE* hsOpenStream(int fd, int mode, FILE* fallback);

// ---- Temporary files removed on a signal --------------------------------------------------------

// Gives, for the run, a handler to every catchable signal whose default action ends the process
// (SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGABRT and SIGRTMIN..SIGRTMAX; not the program's
// own faults, left to the sanitizers) and that has its default action now: one ignored (nohup)
// stays ignored, and a handler of the caller's stays in place. The handler removes every
// registered temporary file, then ends the process by the same signal; where the kernel drops
// that signal's default action (the first process of a pid namespace), with _exit(128 + its
// number). Where SIGXCPU is so caught, not blocked, and the soft CPU limit is the hard one
// (`ulimit -t N`), of 2 s or more, the soft one is lowered a second: the kernel sends SIGKILL at
// the hard limit, which would leave the temporary files, so SIGXCPU comes first and ends the run
// as above; a hard limit under 2 s, or reached without a soft one below it, still ends the run by
// SIGKILL, as does any limit where SIGXCPU was ignored or blocked at the start (the limit is then
// left alone). Calls nest; the last hsReleaseEndSignals puts back the actions the signals had
// before, exactly, and the soft CPU limit where it is still the value the run set.
void hsCatchEndSignals();
void hsReleaseEndSignals();
// Registers a temporary file of the run, removed by the handler of a signal that ends the run.
// Call with the signals blocked around the file's creation (hsBlockSignals). False when the table
// is full or the path too long.
bool hsAddTemp(const char* path);
// Forgets the file (renamed or removed).
void hsDropTemp(const char* path);
// Blocks the signals that end the run (true), or puts back the signal mask that blocking found
// (false).
void hsBlockSignals(bool block);
