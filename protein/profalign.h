// Alignment of sequences to the profile HMM of one sequence, the profile sequence: one match state
// per profile position, emissions and transitions from a ProfAlignParams. Forward and backward give
// the log-likelihood of an aligned sequence and the posterior of aligned stretches; the count pass
// gathers expected transition and substitution counts for re-estimating the parameters; the
// Viterbi alignment prints with two highlighted windows. Symbols are nucleotide codes a, c, g, t
// (0 .. 3).
#pragma once

#include <vector>

#include "protein/hmmdecode.h"
#include "protein/profilehmm.h"
#include "protein/profparams.h"
#include "protein/symbseq.h"

class ProfileAlign {
 public:
  // Builds the model of the profile: a match state emits the substitution row of its profile
  // symbol (a symbol of n or more is reported, "ERROR bad char", and its match state takes the
  // insert emissions), insert states the insert emissions; a transition into the finish from a
  // state of type T gets ln(1 - exp(T-to-I)) (Start read as M), every other one the parameter of
  // its two types. The model is verified.
  ProfileAlign(int n, const SymbolSequence& profile, ProfAlignParams& params);

  // Forward (stored in m_tot_lp) and backward of s; with update, adds its expected counts.
  float align(const SymbolSequence& s, bool update);
  // F and B of the match state of profile position i after j symbols.
  float get_forward(int i, int j) const;
  float get_backward(int i, int j) const;
  // Log posterior of the stretch from profile position i at row j to position i + k at row j + k;
  // reported on standard error and log 0 when a position or row lies outside the tables.
  float get_align_prob(int i, int j, int k) const;
  // Log-adds the expected counts of s (needs the tables of align(s, ...)) into m_counts: every
  // transition by the types of its two ends and every emission as a substitution count of (the
  // profile symbol at the state's position, the emitted code), rows 0 .. Ls. A sequence of
  // probability 0 adds nothing; a warning line shows it (its first 60 letters and its length).
  void update_gap_subs_params(const SymbolSequence& s);
  // Prints the Viterbi alignment of s on standard error in blocks of 60 columns, profile codes in
  // [prof_start, prof_start + len) and sequence codes in [seq_start, seq_start + len) upper case.
  void max_like_align(const SymbolSequence& s, int prof_start, int seq_start, int len);

  const SymbolSequence& m_seq;
  ProfileHMM m_hmm;
  std::vector<int> m_pos_state;
  ForwardDecode m_forward;
  BackwardDecode m_backward;
  ViterbiDecode m_viterbi;
  ProfAlignParams m_counts;
  float m_tot_lp = kLogZero;
  int m_logit = 0;
};
