// Global pairwise alignment by dynamic programming with integer scores: substitution scores from a
// SymbSubstMat (entries truncated toward zero) and a constant score per symbol against a gap.
// The star multiple alignment aligns every sequence with its centre this way.
#pragma once

#include <list>
#include <utility>
#include <vector>

#include "protein/substmat.h"
#include "protein/symbseq.h"

// The columns of one pairwise alignment: (index in the first sequence, index in the second),
// -1 on the side that has a gap.
struct SeqAlignment {
  SeqAlignment(const SymbolSequence& a, const SymbolSequence& b) : m_seq_a(a), m_seq_b(b) {}

  const SymbolSequence& m_seq_a;
  const SymbolSequence& m_seq_b;
  std::list<std::pair<int, int>> m_pairs;
};

class DynProgAlign {
 public:
  enum Direction : signed char { Diagonal = 0, AlongSecond = 1, AlongFirst = 2, NoStep = 3 };

  // The matrix must hold score values (for example an options matrix); it is read, not copied.
  DynProgAlign(const SymbSubstMat& subs, int gap_score) : m_subs(subs), m_gap_score(gap_score) {}

  // Puts the columns of an optimal global alignment of a with b at the front of out.m_pairs.
  // Ties: the diagonal wins; the step along the first sequence only when strictly better than the
  // step along the second. The optimal score stays in the last cell (score()). A code outside the
  // matrix (negative, at or above its row length, or beyond its entries) is fatal.
  void align(const SymbolSequence& a, const SymbolSequence& b, SeqAlignment& out);

  int score() const { return m_scores.empty() ? 0 : m_scores.back(); }

  const SymbSubstMat& m_subs;
  int m_gap_score;
  std::vector<int> m_scores;  // (La + 1) x (Lb + 1), row-major by position in a
  std::vector<Direction> m_trace;
};
