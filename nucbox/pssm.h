// Position-specific scoring matrices: base-probability columns and the matrix that scores
// promoter windows on both strands.
//
// Base order here is A = 0, C = 1, G = 2, T = 3 (not the bit order of the pattern codes). A column
// keeps four probabilities and their natural logs. Two stand-ins for log 0 are in use on purpose:
// normalize() writes -3.4028236e36 for a zero probability, reset() writes the most negative finite
// float (-3.4028235e38), which is also the score of a failed window. PSSM sets (pssmset.h) hold many
// PSSMs; motif discovery, PSSM scoring and regression, the property-graph motif layer and the
// phylogenetic analyses build, score and print them through this interface.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// log(exp(a) + exp(b)) into a, computed around the larger operand; the finite log-0 stand-ins are
// ordinary values here, an infinite operand is skipped.
void log_sum_log(float& a, float b);

class DnaProbVec {
 public:
  // Divides by the sum; logs of zero probabilities become -3.4028236e36. A zero sum gives NaN.
  void normalize();
  // Treats the logs as unnormalised log-probabilities and normalises them (progress line on
  // standard error), then sets the probabilities from them.
  void normalize_log();
  // -sum p ln p over the bases of non-zero probability.
  float get_entropy() const;
  float get_max_log_prob() const;
  // Probabilities = prior[0..3] as given (not normalised); logs of zeros -3.4028235e38.
  void reset(const std::vector<float>& prior);

  float m_prob[4] = {0, 0, 0, 0};
  float m_logp[4] = {0, 0, 0, 0};
};

// The four probabilities truncated to hundredths, tab-separated, then a flushed newline.
std::ostream& operator<<(std::ostream& out, const DnaProbVec& v);

class DnaPSSM {
 public:
  static const float CONSENSUS_SINGLE_THRESH;  // 0.6
  static const float CONSENSUS_DOUBLE_THRESH;  // 0.85
  static const float LOG_ZERO_NORM;            // -3.4028236e36, log 0 of normalize()
  static const float LOG_ZERO;                 // -3.4028235e38, log 0 of reset(), failed window
  static const float UNKNOWN_SCORE;            // -1.38629, a non-base character in a scan

  int length() const { return static_cast<int>(m_cols.size()); }
  // New columns are uniform (0.25 each, logs -1.3862944); columns beyond n are dropped.
  void resize(int n);
  // The best score any window can reach.
  float get_max_ll() const;

  // Strict scores of the window at the start of s (or at it): a character other than upper-case
  // A, C, G, T, the terminating NUL of a short string included, makes the score -3.4028235e38.
  void calc_like(const std::string& s, float& ll) const;
  void calc_like(std::string::const_iterator& it, float& ll) const;
  void calc_like_rc(const std::string& s, float& ll) const;
  void calc_like_rc(std::string::const_iterator& it, float& ll) const;

  // Scans over the starts i with max(m_from, 0) <= i < min(m_to, L - n + 1), the last full window
  // included. In a scanned window A C G T score their log, NUL (filler) fails the window, and every
  // other character ("N", "*", masked lower case, ...) adds -1.38629.
  //
  // The best window, forward strand scored with early rejection against the best so far, the
  // reverse strand too when m_dir is set; ties keep the earlier start and the forward strand.
  // s shorter than the PSSM: best = -3.4028235e38; no window above -3.4028236e36: best stays that.
  // In both cases the start of s is returned and strand is left alone.
  std::string::const_iterator max_like_match(const std::string& s, float& best,
                                             int& strand) const;
  // Rescores every scanned start after the PSSM changed: delta = new - old, strand 1 or -1. The
  // vectors must cover the last scanned start (fatal otherwise).
  void update_like_vec(const std::string& s, std::vector<float>& like,
                       std::vector<float>& delta, std::vector<signed char>& strand) const;

  // Adds w to the probabilities of the window at it (strand 1), or of its reverse complement.
  void count(std::string::const_iterator it, float w, int strand);
  // Counts every scanned start with w[i] >= thresh on its strand; the log form adds the log weight
  // into the logs. w and strand must cover the last scanned start (fatal otherwise).
  void count_weighted(const std::string& s, std::vector<float>& w,
                      std::vector<signed char>& strand, float thresh);
  void count_log_weighted(const std::string& s, std::vector<float>& w,
                          std::vector<signed char>& strand, float thresh);

  void normalize();
  void normalize_logs();
  void reset_prior(const std::vector<float>& prior);

  // Product over the columns of sum_b p_b q_b, and its log; the PSSMs must be equally long.
  float dot_product(DnaPSSM& other);
  float log_dot_product(DnaPSSM& other);
  // Uniform random permutation of the columns (Fisher-Yates through rand_index).
  void permut_randomize();
  // One row per column: id, column index, the four probabilities truncated to hundredths.
  void write_tab(std::ostream& out, int id);
  // One letter per column: a base above 0.6, a two-base letter above 0.85 together, else "*".
  std::string get_consensus() const;

  std::vector<DnaProbVec> m_cols;
  int m_from = 0;
  int m_to = 1000000;
  bool m_dir = false;

 private:
  // Scanned starts [first, end) of a sequence of length len; empty when len < n.
  void scan_range(int len, int& first, int& end) const;
  float scan_forward(const char* w) const;
  float scan_reverse(const char* w) const;
};

// The dump: "[from,to] dir=d" to standard error, then on out every column's probability line and
// an empty line, then every column's four logs.
std::ostream& operator<<(std::ostream& out, const DnaPSSM& p);
