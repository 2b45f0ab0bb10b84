// HMM decoders: Viterbi, forward and backward recursions over the twin transition lists.
//
// Each pass costs O(L x transitions): forward and Viterbi walk the incoming lists of every state
// per row, backward the outgoing lists. The log-add short cut (stdalg/alg/logadd.h) makes the
// many far-apart terms of a profile model cheap.
#include "protein/hmmdecode.h"

#include <iostream>
#include <string_view>

#include "base/error.h"
#include "stdalg/alg/logadd.h"

namespace {

// Every code must index the emission vectors: 0 .. m - 1.
void check_codes(const SymbolSequence& seq, int m, std::string_view tag) {
  // Each position is checked, and the first bad code is fatal with its position.
  for (size_t p = 0; p < seq.size(); ++p) {
    const int c = static_cast<signed char>(seq[p]);
    if (c < 0 || c >= m)
      FATAL_AT(tag, __LINE__, "Symbol code " << c << " at position " << p << " is outside 0 .. " << m - 1);
  }
}

int code_at(const SymbolSequence& seq, int i) { return static_cast<signed char>(seq[i]); }

}  // namespace

// ---- Viterbi ----

void ViterbiDecode::reinit_tabs(const SymbolSequence& seq) {
  // There are len + 2 rows of n states, row-major by the number of symbols emitted. The Viterbi
  // table is refilled with kViterbiFloor on every call.
  const size_t n = (seq.size() + 2) * static_cast<size_t>(m_num_states);
  std::cerr << "reinit to length " << seq.size() << " states " << m_num_states << std::endl;
  m_trace.resize(n, -1);
  m_vtab.resize(n);
  std::fill(m_vtab.begin(), m_vtab.end(), kViterbiFloor);
}

// Log-space Viterbi: v[i * n + k] is the best log probability of reaching k after emitting i
// symbols, and the trace holds the predecessor id. Returns that best log probability into the
// finish; path gets the states from 0 to the last one before the finish.
float ViterbiDecode::decode(const SymbolSequence& seq, HMMPath& path) {
  const HMM& h = *m_hmm;
  const int n = m_num_states = h.num_states();
  const int len = static_cast<int>(seq.size());
  const int fin = h.m_fin_state;
  if (fin < 0 || fin >= n) FATAL_AT("ViterbiDecode", __LINE__, "No finish state in the model");
  check_codes(seq, h.m_num_symb, "ViterbiDecode");
  reinit_tabs(seq);
  float* v = m_vtab.data();
  int* tr = m_trace.data();
  // Log 1 for the start state before any symbol.
  v[0] = 0;

  // Silent states of one row, in increasing id order, from cells of the same row.
  auto silent_pass = [&](int i) {
    float* row = v + static_cast<size_t>(i) * n;
    int* trow = tr + static_cast<size_t>(i) * n;
    for (int k = 1; k < n; ++k) {
      if (!h.m_states[k].m_silent) continue;
      float best = kLogZero;
      for (const HMMAdjacency& a : h.m_back_adj[k]) {
        const float c = a.m_lp + row[a.m_from];
        if (c > best) {
          trow[k] = a.m_from;
          best = c;
        }
      }
      row[k] = best;
    }
  };

  // Row 0 holds the silent states reachable from the start without emitting.
  silent_pass(0);
  for (int i = 1; i <= len; ++i) {
    const int x = code_at(seq, i - 1);
    const float* prev = v + static_cast<size_t>(i - 1) * n;
    float* row = v + static_cast<size_t>(i) * n;
    int* trow = tr + static_cast<size_t>(i) * n;
    for (int k = 1; k < n; ++k) {
      const HMMState& st = h.m_states[k];
      if (!st.m_in_use || st.m_silent) continue;
      // If no candidate beats kViterbiFloor, trow[k] is not written and the cell stays near the
      // floor.
      float best = kViterbiFloor;
      for (const HMMAdjacency& a : h.m_back_adj[k]) {
        const float c = a.m_lp + prev[a.m_from];
        if (c > 0)
          FATAL_AT("ViterbiDecode", __LINE__,
                   "positive log prob " << c << " v tab " << prev[a.m_from] << " adj " << a.m_lp);
        if (c > best) {
          best = c;
          trow[k] = a.m_from;
        }
      }
      row[k] = best + st.m_emis_lp[x];
    }
    // The silent pass runs after the emitting states, so silent states in row i can follow a path
    // that has just emitted symbol i.
    silent_pass(i);
  }

  float best = kLogZero;
  int last = -1;
  const float* row_l = v + static_cast<size_t>(len) * n;
  // The finish is reached from the last row, after every symbol has been emitted.
  for (const HMMAdjacency& a : h.m_back_adj[fin]) {
    // A cell at or below the start value has no path behind it (an emitting cell that no
    // candidate improved, or a silent cell fed only by such cells): it cannot end a path.
    if (!(row_l[a.m_from] > kViterbiFloor)) continue;
    const float c = a.m_lp + row_l[a.m_from];
    if (c > best) {
      best = c;
      last = a.m_from;
    }
  }
  std::cerr << "best fin val = " << best << std::endl;
  if (last < 0) {
    // No path reaches the finish: log 0 and the start state alone.
    path.m_path.push_back(0);
    return best;
  }

  // Trace-back example with len = 1 and path 0 -> silent 1 -> emitting 2: last = 2, r = 1.
  // Emitting state 2 reads tr[1 * n + 2] = 1 and moves to row 0. Silent state 1 reads tr[0 * n +
  // 1] = 0 and stays in the same row. The path is 0, 1, 2.
  path.m_path.push_back(last);
  int r = len, c = last;
  while (c != 0) {
    // A silent state's predecessor is in the same row; an emitting state's predecessor is one row
    // up.
    const int pred_row = h.m_states[c].m_silent ? r : r - 1;
    c = tr[static_cast<size_t>(r) * n + c];
    if (c < 0 || pred_row < 0) FATAL_AT("ViterbiDecode", __LINE__, "Negative traceback " << c);
    path.m_path.push_front(c);
    r = pred_row;
  }
  return best;
}

// ---- forward ----

void ForwardDecode::reinit_tabs(const SymbolSequence& seq) {
  m_ftab.resize((seq.size() + 2) * static_cast<size_t>(m_num_states));
  std::fill(m_ftab.begin(), m_ftab.end(), kLogZero);
}

// Same layout as Viterbi, but each cell log-adds every incoming term instead of taking the
// maximum. Returns the log of the summed probability of all paths into the finish after the whole
// sequence.
float ForwardDecode::decode(const SymbolSequence& seq) {
  const HMM& h = *m_hmm;
  const int n = m_num_states = h.num_states();
  const int len = static_cast<int>(seq.size());
  const int fin = h.m_fin_state;
  if (fin < 0 || fin >= n) FATAL_AT("ForwardDecode", __LINE__, "No finish state in the model");
  check_codes(seq, h.m_num_symb, "ForwardDecode");
  reinit_tabs(seq);
  float* f = m_ftab.data();
  f[0] = 0;

  auto silent_pass = [&](int i) {
    float* row = f + static_cast<size_t>(i) * n;
    for (int k = 1; k < n; ++k) {
      const HMMState& st = h.m_states[k];
      if (!st.m_in_use || !st.m_silent) continue;
      float s = kLogZero;
      for (const HMMAdjacency& a : h.m_back_adj[k]) s = log_add(s, a.m_lp + row[a.m_from]);
      row[k] = s;
    }
  };

  silent_pass(0);
  for (int i = 1; i <= len; ++i) {
    std::cerr << "i = " << i << "\n";
    const int x = code_at(seq, i - 1);
    const float* prev = f + static_cast<size_t>(i - 1) * n;
    float* row = f + static_cast<size_t>(i) * n;
    for (int k = 1; k < n; ++k) {
      const HMMState& st = h.m_states[k];
      if (!st.m_in_use || st.m_silent) continue;
      float s = kLogZero;
      for (const HMMAdjacency& a : h.m_back_adj[k]) {
        if (a.m_lp > 0) FATAL_AT("ForwardDecode", __LINE__, "Log prob > 0 at k = " << a.m_from << " to " << k);
        s = log_add(s, prev[a.m_from] + a.m_lp);
      }
      const float e = st.m_emis_lp[x];
      if (e > 0) FATAL_AT("ForwardDecode", __LINE__, "Log emission is > 0 at state " << k << " x_i " << x << " " << e);
      row[k] = s + e;
    }
    silent_pass(i);
  }

  float total = kLogZero;
  const float* row_l = f + static_cast<size_t>(len) * n;
  // The finish is summed from the last row only.
  for (const HMMAdjacency& a : h.m_back_adj[fin]) total = log_add(total, a.m_lp + row_l[a.m_from]);
  return total;
}

// ---- backward ----

void BackwardDecode::reinit_tabs(const SymbolSequence& seq) {
  m_btab.resize((seq.size() + 2) * static_cast<size_t>(m_num_states));
  std::fill(m_btab.begin(), m_btab.end(), kLogZero);
}

// b[i * n + k] is the log probability of emitting seq[i..] from state k and reaching the finish.
// States are visited from n - 2 down to 1, so a silent successor read from the same row must have
// a higher id. The finish must be the last id.
float BackwardDecode::decode(const SymbolSequence& seq) {
  const HMM& h = *m_hmm;
  const int n = m_num_states = h.num_states();
  const int len = static_cast<int>(seq.size());
  const int fin = h.m_fin_state;
  if (fin != n - 1) FATAL_AT("BackwardDecode", __LINE__, "The finish state " << fin << " is not the last state " << n - 1);
  check_codes(seq, h.m_num_symb, "BackwardDecode");
  reinit_tabs(seq);
  float* b = m_btab.data();
  b[static_cast<size_t>(len + 1) * n + fin] = 0;
  // Log 1 at the finish once every symbol is emitted.
  b[static_cast<size_t>(len) * n + fin] = 0;

  // log_add rounding can push a sum just above 0. Up to 0.001 is clipped to 0; more is fatal.
  auto settle = [&](float s, int i, int k) {
    if (s > 0.001)
      FATAL_AT("BackwardDecode", __LINE__, "Back Decode, Positive log prob! " << s << " i " << i << " st " << k);
    return s > 0 ? 0.0f : s;
  };

  // Row L: no symbol is left, so only silent successors (the finish among them) lead on.
  {
    // An emitting successor would need a symbol that is no longer there.
    float* row = b + static_cast<size_t>(len) * n;
    for (int k = n - 2; k >= 1; --k) {
      if (!h.m_states[k].m_in_use) continue;
      float s = kLogZero;
      for (const HMMAdjacency& a : h.m_adj[k])
        if (h.m_states[a.m_to].m_silent) s = log_add(s, a.m_lp + row[a.m_to]);
      row[k] = settle(s, len, k);
    }
  }
  for (int i = len - 1; i >= 0; --i) {
    const int x = code_at(seq, i);
    const float* next = b + static_cast<size_t>(i + 1) * n;
    float* row = b + static_cast<size_t>(i) * n;
    for (int k = n - 2; k >= 1; --k) {
      if (!h.m_states[k].m_in_use) continue;
      float s = kLogZero;
      for (const HMMAdjacency& a : h.m_adj[k]) {
        const HMMState& to = h.m_states[a.m_to];
        // Row i has emitted i symbols, so an emitting successor emits seq[i] and is read from row
        // i + 1; a silent successor stays in row i.
        const float t = to.m_silent ? a.m_lp + row[a.m_to] : a.m_lp + next[a.m_to] + to.m_emis_lp[x];
        s = log_add(s, t);
      }
      row[k] = settle(s, i, k);
    }
  }

  // The start state: its value is the total and is not stored.
  float total = kLogZero;
  // From the start, a silent successor is read from row 0; an emitting one emits the first symbol
  // and is read from row 1, which only exists when len > 0.
  for (const HMMAdjacency& a : h.m_adj[0]) {
    const HMMState& to = h.m_states[a.m_to];
    if (to.m_silent) total = log_add(total, a.m_lp + b[a.m_to]);
    else if (len > 0) total = log_add(total, a.m_lp + b[static_cast<size_t>(n) + a.m_to] + to.m_emis_lp[code_at(seq, 0)]);
  }
  return total;
}
