// HMM decoders: Viterbi (best state path), forward and backward (total log probability of a
// symbol sequence), all in natural logs in float.
//
// Tables have L + 2 rows of N cells (row-major, cell i * N + k). Forward and Viterbi row i holds
// the values after the first i symbols; backward row i the log probability of emitting symbols
// i + 1 .. L and reaching the finish from a state entered at row i. Silent states are filled in
// increasing id order (forward, Viterbi) or decreasing id order (backward), row 0 and row L
// included, so paths through leading or trailing silent states count on both sides and the
// forward and backward totals agree. The EM trainer and the profile alignment read the forward
// and backward tables cell by cell; the multiple alignment and sub-family profiler use the path.
//
// Requirements on the model: state 0 is the start state; m_fin_state names the finish state,
// which is the state with the highest id (backward); every transition into a silent state other
// than the finish goes from a lower id to a higher one; emitting states in use have their
// emissions set. Every code of the sequence must lie in 0 .. m_num_symb - 1 (fatal otherwise).
#pragma once

#include <list>
#include <vector>

#include "protein/hmm.h"
#include "protein/symbseq.h"

// The Viterbi start value of the cells: one eighth of log 0.
inline constexpr float kViterbiFloor = -FLT_MAX / 8;

struct HMMPath {
  std::list<int> m_path;  // start state 0 first, the last state before the finish last
  HMM* m_hmm = nullptr;   // set by whoever makes the path
};

class ViterbiDecode {
 public:
  explicit ViterbiDecode(HMM& hmm) : m_hmm(&hmm), m_num_states(hmm.num_states()) {}

  void reinit_tabs(const SymbolSequence& seq);
  // The best path's log probability; appends the path to path.m_path. Ties keep the transition
  // added first. Without any path to the finish: log 0 and the path of state 0 alone.
  float decode(const SymbolSequence& seq, HMMPath& path);

  HMM* m_hmm;
  int m_num_states;
  std::vector<float> m_vtab;
  std::vector<int> m_trace;
};

class ForwardDecode {
 public:
  explicit ForwardDecode(HMM& hmm) : m_hmm(&hmm), m_num_states(hmm.num_states()) {}

  void reinit_tabs(const SymbolSequence& seq);
  // The total log probability of the sequence; the table stays available. Writes "i = " per row
  // on standard error.
  float decode(const SymbolSequence& seq);

  float cell(int i, int k) const { return m_ftab[static_cast<size_t>(i) * m_num_states + k]; }

  HMM* m_hmm;
  int m_num_states;
  std::vector<float> m_ftab;
};

class BackwardDecode {
 public:
  explicit BackwardDecode(HMM& hmm) : m_hmm(&hmm), m_num_states(hmm.num_states()) {}

  void reinit_tabs(const SymbolSequence& seq);
  // The backward total from the start state (not stored in the table).
  float decode(const SymbolSequence& seq);

  float cell(int i, int k) const { return m_btab[static_cast<size_t>(i) * m_num_states + k]; }

  HMM* m_hmm;
  int m_num_states;
  std::vector<float> m_btab;
};
