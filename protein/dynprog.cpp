// Global dynamic-programming alignment: score table, trace table and trace-back.
#include "protein/dynprog.h"

#include <algorithm>

#include "base/error.h"

// Fills an (La + 1) x (Lb + 1) score table and a trace table, then walks back from the last cell
// and puts each column at the front of out.m_pairs, so the columns come out in sequence order.
void DynProgAlign::align(const SymbolSequence& a, const SymbolSequence& b, SeqAlignment& out) {
  const int la = static_cast<int>(a.size()), lb = static_cast<int>(b.size());
  // r is the row length of the matrix: codes s and t score m_mat[s * r + t].
  const int r = m_subs.m_max_symbol_id;
  const long entries = static_cast<long>(m_subs.m_mat.size());
  // Every pair of codes used must have its own entry s * r + t of the matrix.
  auto max_code = [r](const SymbolSequence& seq) {
    int m = -1;
    for (char ch : seq) {
      const int c = static_cast<signed char>(ch);
      if (c < 0 || c >= r) FATAL("Symbol code " << c << " is outside the substitution matrix of row length " << r);
      m = std::max(m, c);
    }
    return m;
  };
  // max_code returns -1 for an empty sequence, and the size check is then skipped. Example: r = 4
  // with 10 entries; codes 2 and 2 need entry 2 * 4 + 2 = 10, which is fatal.
  const int max_a = max_code(a), max_b = max_code(b);
  // s * r + t grows with both codes, so checking the largest code of each sequence covers every
  // pair used.
  if (max_a >= 0 && max_b >= 0 && static_cast<long>(max_a) * r + max_b >= entries)
    FATAL("Substitution matrix of " << entries << " entries is too small for codes " << max_a << " and " << max_b);

  const int w = lb + 1;
  const size_t cells = static_cast<size_t>(la + 1) * w;
  m_scores.resize(cells);
  // Every score cell is written below, so resizing is enough; the trace is reset to NoStep on each
  // call.
  m_trace.assign(cells, NoStep);
  const int g = m_gap_score;
  int* sc = m_scores.data();
  Direction* tr = m_trace.data();
  const float* mat = m_subs.m_mat.data();

  // The borders hold pure gap runs. Example: with g = -2 and lb = 2, row 0 reads 0, -2, -4 and
  // steps along the second sequence.
  sc[0] = 0;
  for (int j = 1; j <= lb; ++j) {
    sc[j] = sc[j - 1] + g;
    tr[j] = AlongSecond;
  }
  for (int i = 1; i <= la; ++i) {
    sc[static_cast<size_t>(i) * w] = i * g;
    tr[static_cast<size_t>(i) * w] = AlongFirst;
  }
  // One pass over the cells, row by row: O(La x Lb).
  for (int i = 1; i <= la; ++i) {
    const float* row_sub = mat + static_cast<long>(static_cast<signed char>(a[i - 1])) * r;
    const int* prev = sc + static_cast<size_t>(i - 1) * w;
    int* cur = sc + static_cast<size_t>(i) * w;
    Direction* tcur = tr + static_cast<size_t>(i) * w;
    for (int j = 1; j <= lb; ++j) {
      // The float entry is truncated toward zero, so 2.9 scores 2 and -2.9 scores -2.
      const int diag = prev[j - 1] + static_cast<int>(row_sub[static_cast<signed char>(b[j - 1])]);
      const int up = prev[j] + g;        // a's symbol against a gap
      const int left = cur[j - 1] + g;   // b's symbol against a gap
      // The diagonal wins any tie. Between the two gap steps, the step along the first sequence
      // needs a strictly higher score, so an equal left wins.
      if (diag >= up && diag >= left) {
        cur[j] = diag;
        tcur[j] = Diagonal;
      } else if (up > left) {
        cur[j] = up;
        tcur[j] = AlongFirst;
      } else {
        cur[j] = left;
        tcur[j] = AlongSecond;
      }
    }
  }

  // The border traces make every walk reach cell (0, 0), whose trace stays NoStep; the loop stops
  // there because i + j is 0.
  int i = la, j = lb;
  while (i + j > 0) {
    switch (tr[static_cast<size_t>(i) * w + j]) {
      case Diagonal:
        out.m_pairs.emplace_front(i - 1, j - 1);
        --i;
        --j;
        break;
      case AlongSecond:
        out.m_pairs.emplace_front(-1, j - 1);
        --j;
        break;
      case AlongFirst:
        out.m_pairs.emplace_front(i - 1, -1);
        --i;
        break;
      default:
        FATAL("PairAl TraceBack on null");
    }
  }
}
