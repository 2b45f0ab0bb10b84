// Entry of the hitscan program: transcription-factor enrichment in promoter target sets.
#include <cstdio>

#include "hitscan/driver.h"
#include "hitscan/streams.h"

int main(int argc, char** argv) {
  // Before any file is opened: a closed standard descriptor would be taken by the first file.
  hsOpenClosedStandardDescriptors();
  return hitscanMain(argc, argv, stdout, stderr);
}
