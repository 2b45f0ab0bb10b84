// Parameters of the three-state pair HMM (match M, gap X in the first sequence's symbols alone,
// gap Y in the second's) that aligns two symbol sequences directly (pairhmm.h).
//
// All values are natural logs in float, log 0 the most negative finite float. The same type is
// the model and, during EM, the accumulator of expected counts that normalize() turns back into a
// model. The transition file ("tran") keeps its six values exactly as read; the substitution file
// ("subs") holds probabilities, stored as their logs. The phylogenetic motif analysis keeps one
// set of four symbols per ordered species pair, read from a pair's two files.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class PairAlignParams {
 public:
  // Transitions log 0, both gap vectors n entries of logf(0.25), n x n substitutions log 0.
  explicit PairAlignParams(int n = 4);

  // Six tran records "M-M", "M-G", "G-M", "G-G", "M-F", "G-F" (key and a log probability, at most
  // 0, in this order), then n subs rows (index, n probabilities in [0, 1]); each table holds
  // nothing more. A wrong key or row index, a value that is not a whole number of its domain, a
  // table cut short or one with more records is fatal, naming the file (the sources) and line.
  // The gap vectors are left as they are.
  void read(std::istream& subs, const std::string& subs_source, std::istream& tran,
            const std::string& tran_source);
  // The two tables in the form read() takes (substitutions as probabilities).
  void write(std::ostream& subs, std::ostream& tran) const;
  void print(std::ostream& out) const;
  // Expected counts to probabilities: exp(M-M) + 2 exp(M-G) + exp(M-F) = 1, the gap state's three
  // sum to 1, the gap emissions become one shared distribution and the substitution table a
  // symmetric joint distribution.
  void normalize();

  float m_mm_lp;
  float m_mg_lp;
  float m_gg_lp;
  float m_gm_lp;
  float m_mf_lp;
  float m_gf_lp;
  int m_num_symb;
  std::vector<float> m_xgap_lp;
  std::vector<float> m_ygap_lp;
  std::vector<float> m_subs_lp;  // entry a * n + b
};
