// The kudu program: annotation enrichment of target gene sets. Every argument names an options
// file; see kudu/kudu.h for the run and examples/kudu/README.md for the files.
#include <cstdlib>

#include "kudu/enrich.h"
#include "kudu/kudu.h"

int main(int argc, char** argv) {
  // Registered after every start-up initialiser, so it runs first at exit: the binomial table
  // goes before the trace and error modes are closed and before the exit actions run.
  std::atexit(kudu_release_hg_table);
  return kudu_run(argc, argv);
}
