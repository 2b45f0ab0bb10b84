// The run driver of hitscan: command line, settings echo, loading, the enrichment loop and the
// report. hitscanMain is the whole program behind main (hitscan_main.cpp); tests call it with
// their own argument vectors and streams.
#pragma once

#include <cstdio>

#include "hitscan/rand_state.h"
#include "hitscan/tables.h"

enum eScoreFixMethod { SCORE_FIX_NONE = 0, SCORE_FIX_BONFERRONI = 1 };

struct EnrichHgParams {
  bool m_run = false;
  int m_maxHits = 3;
};

struct EnrichEmpParams {
  bool m_run = false;
  int m_maxSets = 100000;
  RandState* m_rand = nullptr;  // the run's generator, seeded by the driver
};

// Usage text on the message stream; prog is the program's name as invoked.
void printUsage(const char* prog);

// Bonferroni: p becomes min(1, factor * p) for a factor above 0; otherwise p stays.
void fixPValue(eScoreFixMethod method, double* p, int factor);

// Runs the enabled tests for every factor and target set, writes the results file (when named)
// and reports the pairs below pval on the message stream. Within hitscanMain the results' stream
// was opened with the run's other outputs, before any input was read; called alone, the results
// are checked and opened here as a run would, over the current message and error streams. The
// results replace their target only when every row and every message of the run went through:
// within hitscanMain, after the run's last message ("Done.") was written and checked.
bool findEnrichments(const NamedIdsSet* tfIds, const NamedIdsSet* promIds, const TargetSets* sets,
                     const Fingerprints* fps, double pval, eScoreFixMethod fix,
                     const char* outFile, const EnrichHgParams* hg, const EnrichEmpParams* emp);

// The whole program: returns the exit code (0 after "Done.", 1 after an error or the usage).
// out and err stand for standard output and standard error: flushed first, then written through
// streams of hitscan's own over copies of their descriptors (one stream where both reach one
// file), all closed before the return.
int hitscanMain(int argc, char** argv, FILE* out, FILE* err);
