// Entry of the hitscan program: transcription-factor enrichment in promoter target sets.
#include <cstdio>

#include "hitscan/driver.h"

int main(int argc, char** argv) { return hitscanMain(argc, argv, stdout, stderr); }
