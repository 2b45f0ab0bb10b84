// Direct alignment of two symbol sequences with the three-state pair HMM (pairparams.h):
// forward and backward values of M, X and Y at every pair of positions, the total probability of
// the two sequences and, optionally, the expected transition and emission counts for EM.
//
// Cell convention: cell (i, j) is the point after the first i - 1 symbols of a and j - 1 of b;
// M at (i, j) has just emitted (a[i-2], b[j-2]), X a[i-2], Y b[j-2]. The alignment starts in M at
// (1, 1) with log value 0. Forward matrices have La + 2 rows of Lb + 2 cells, backward La + 3 of
// Lb + 3; untouched cells stay log 0. So symbol x of a and y of b meet at (x + 2, y + 2), and
// F_M(x + 2, y + 2) + B_M(x + 2, y + 2) - m_tot_lp is the posterior log probability that they
// are matched; the phylogenetic motif analysis reads it that way for every gene and species pair.
#pragma once

#include <vector>

#include "protein/hmm.h"
#include "protein/pairparams.h"
#include "protein/symbseq.h"

class ProfileAlignDirect {
 public:
  // Fills the six matrices for a and b under params, stores and returns the total log
  // probability, and writes "fore tot p " and "back tot p " lines on standard error. A code
  // outside 0 .. n - 1 is an unknown symbol: its emissions are the log-sums over the n symbols
  // (of the gap vector, or of the substitution row, column or whole table), so it scores as the
  // marginal. With accum, adds every expected transition and emission count (the unknown symbols'
  // emissions excepted) into counts and prints counts on standard error; params is only read and
  // may be the same object as counts.
  float direct_prof_align(const SymbolSequence& a, const SymbolSequence& b, PairAlignParams& params,
                          PairAlignParams& counts, bool accum);

  std::vector<std::vector<float>> m_fwd_m;
  std::vector<std::vector<float>> m_fwd_x;
  std::vector<std::vector<float>> m_fwd_y;
  std::vector<std::vector<float>> m_back_m;
  std::vector<std::vector<float>> m_back_x;
  std::vector<std::vector<float>> m_back_y;
  float m_tot_lp = kLogZero;
};
