// Pairwise promoter alignment probabilities: one gene's promoters in two species aligned with the
// three-state pair HMM (protein/pairhmm.h), and per position of the first promoter the positions
// of the second whose match posterior comes close to the row's best. The multi-species alignment
// (malignprob.h) builds one per ordered species pair of a gene and drops it once the gene's
// tuples are built.
//
// Positions are full positions: indexes into the promoter as stored, its leading NUL slack
// included; the slack is never aligned and reads log 0.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "nucbox/dnaseq.h"
#include "protein/pairhmm.h"
#include "protein/pairparams.h"
#include "protein/symbseq.h"

class SeqPairAlignProb {
 public:
  SeqPairAlignProb(const DnaSequence& promoter1, PairAlignParams& params, PairAlignParams& counts);
  SeqPairAlignProb(const SeqPairAlignProb&) = delete;
  SeqPairAlignProb& operator=(const SeqPairAlignProb&) = delete;

  // Forward and backward over the two coded promoters; the total log-likelihood. Only the match
  // matrices are kept afterwards (the gap matrices are released).
  float compute(const DnaSequence& promoter2, bool accumulate);
  // Per row, the columns whose F + B exceeds the row's best + subopti (strictly).
  void compute_best(float subopti);
  // F(a, b) + B(a + k, b + k) - total for the full positions i and j; log 0 in the slack.
  float kmer_align_prob(int i, int j, int k) const;

  // Pair cache: per row, int32 row, (int32 column, float32 score) pairs, and (-1, -1.0).
  void write(std::ostream& out) const;
  // Reads the pair cache (source names it): rows must run 0, 1, 2, ... as written, columns
  // non-negative, every record ended by its terminator; failures are fatal.
  void read(std::istream& in, const std::string& source);

  DnaCodeSequence seq1;
  DnaCodeSequence seq2;
  PairAlignParams& params;
  PairAlignParams& counts;
  int offset1;
  int offset2 = 0;
  ProfileAlignDirect aligner;
  bool loaded = false;
  std::vector<std::pair<int, float>> best_pairs;
  std::vector<int> row_first;
  std::vector<int> row_end;
};
