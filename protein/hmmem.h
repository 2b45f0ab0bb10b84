// Baum-Welch EM training of an HMM's transition and emission probabilities on a sequence set.
//
// The forward and backward tables give the expected number of times each transition is taken
// and each state emits each code; the new probabilities are these counts normalised per state
// with a pseudo-count of total weight 1 spread evenly over the state's transitions and over the
// codes: a_kl = (E_kl + 1/n_k) / (E_k + 1), e_k(c) = (E_k(c) + 1/M) / (E_k + 1). The family and
// sub-family profilers train their profile models with it. Transition counts are kept per
// transition (keyed by source and target, a duplicate transition sharing the count of the first),
// so memory grows with the transitions, not with the square of the states.
#pragma once

#include <vector>

#include "protein/hmm.h"
#include "protein/hmmdecode.h"
#include "protein/symbseq.h"

class HMMEMBase {
 public:
  HMMEMBase(HMM& hmm, float eps, bool logit);
  virtual ~HMMEMBase() = default;

  // Iterates until the log-likelihood improves by no more than eps (at least two iterations
  // unless eps is not below the largest float); returns the log-likelihood of the set under the
  // model before the last maximisation. Prints every iteration's model on standard error.
  virtual float local_opt(const SymbolSequenceSet& seqs);

  // Sizes the count tables for the model's current states and transitions.
  void resize_tabs();
  // Log-adds the expected counts of every sequence into the tables (which the caller has set to
  // log 0, see clear_counts) and returns the summed log-likelihood. A sequence of probability 0
  // adds no counts (a warning line names it); its log 0 still enters the sum.
  double expectation(const SymbolSequenceSet& seqs);
  // New probabilities from the counts; then verify().
  void maximization();
  // Sets every count to log 0.
  void clear_counts();

  // The log expected count of the transition from k to l (log 0 when there is none).
  float trans_lc(int k, int l) const;

  HMM& m_hmm;
  int m_num_states;
  ForwardDecode m_forward;
  BackwardDecode m_backward;
  std::vector<std::vector<float>> m_trans_lc;  // [k][slot]: slot of the first k -> l in m_adj[k]
  std::vector<std::vector<int>> m_trans_slot;  // [k][j]: the slot of transition j of k
  std::vector<float> m_out_lc;                 // per state, all its transitions
  std::vector<float> m_emis_lc;                // entry c * N + k (code-major)
  std::vector<float> m_emis_tot_lc;            // per state
  float m_eps;
  float m_worst_seq_lp = 0;
  bool m_logit;

 private:
  int slot_of(int k, int l) const;
};
