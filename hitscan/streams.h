// The two process-wide message streams of hitscan and the small reporting helpers over them.
//
// Every part of the program writes its messages through g_hStdout (the message stream: standard
// output or the file named by -stdout) and its "ERROR: " and "WARNING: " lines through g_hStderr
// (standard error or the file named by -stderr). The handles start null (hitscan has no static
// initialisers); hsOut() and hsErr() fall back to the standard streams until the driver sets them.
#pragma once

#include <cstdio>

extern FILE* g_hStdout;
extern FILE* g_hStderr;

inline FILE* hsOut() { return g_hStdout ? g_hStdout : stdout; }
inline FILE* hsErr() { return g_hStderr ? g_hStderr : stderr; }

// An invariant that the callers keep was broken: report it as an "ERROR: " line and end the run
// with exit code 1. Holds in every build.
[[noreturn]] void hsCheckFailed(const char* what);
