// Definitions of hitscan's two message stream handles and of the invariant-check exit.
#include "hitscan/streams.h"

#include <cstdlib>

FILE* g_hStdout = nullptr;
FILE* g_hStderr = nullptr;

void hsCheckFailed(const char* what) {
  fprintf(hsErr(), "ERROR: Internal check failed: %s.\n", what);
  fflush(hsErr());
  fflush(hsOut());
  exit(1);
}
