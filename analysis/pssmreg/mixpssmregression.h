// A mixture of PSSMs regressed on gene values: the model, its position-by-position least-squares
// fit, and its prediction, test, residual and output operations.
//
// The prediction for gene g is m_const + sum over components u of m_mix_coefs[u] x S_u(g), where
// S_u(g) sums, over every window of component u in g's promoter (one or both strands), the product
// of the component's column weights at the characters under the window. With every other column
// fixed, S_u(g) is linear in the four base weights of one column, so one column, the constant and
// a common factor of the other components are fitted at once by least squares over the member
// genes (reopti_pos); passes over every position of every component repeat while they lower the
// RMS (optimize). KMerCorrMixPssm builds one object per candidate model.
//
// Sections: model and seeding; window scoring (update_coefs is the plain per-window form,
// compute_wgts the fast form over the whole set); the fit; test, output and residuals.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/pssmreg/pssmwindow.h"
#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

class MixPssmRegression {
 public:
  // Number of weights of a column: character codes 0 to 84.
  static constexpr int kColumnSize = pssm_window::kColumns;
  // Start value of m_rms before the first pass, and the previous RMS the first test compares with.
  static constexpr float kStartRms = 1.1342745e38f;      // float bits 0x7EAAAAAA
  static constexpr float kStartPrevRms = 1.7014117e38f;  // float bits 0x7EFFFFFF

  // values is indexed by gene id and holds an entry for every member gene. A positive epsilon is
  // fatal: the passes would never end once the RMS stops changing. A negative from is fatal.
  MixPssmRegression(DnaSeqGenomePromoters<DnaSequence>& promoters, int from, int to,
                    const ds_bitvec& genes, const std::vector<float>& values, float epsilon,
                    int no_neg_mode, float min_rms_for_star, int norm_counts);

  // Seeds component index (-1 appends one) from a seed text: '*' is an open position, any other
  // character a letter column (a, c, g, t and n are folded to upper case; a character outside
  // codes 0 to 84 is fatal).
  void init_seed(const std::string& seed, int bidir, int index);

  // Plain window scoring of one gene: entries 1..6 of row (7 entries) for position pos of
  // component u; pos -1 adds the full score to row[0] and factor x window score to m_pos_profile.
  void update_coefs(int u, std::vector<double>& row, int vid, int pos, double factor);
  // Weight rows of every member gene for one position (pos >= 0 uses the fast scan).
  void compute_wgts(int u, int pos);

  // Runs the passes and returns the final RMS.
  float optimize();
  // Fits one position; compute_wgts(u, pos) must have filled the weight rows just before.
  void reopti_pos(int u, int pos);

  // Turns the member genes' values into residuals (diff indexed by gene id) with their mean and
  // population variance. A member gene without an entry in diff is fatal.
  void get_diff_vector(std::vector<float>& diff, float& avg, float& var);
  // Predictions over test_genes (one line per gene to pred_out, the position profile to
  // profile_out); returns their RMS against values (NaN for an empty set). A test gene without a
  // value and a failed write are fatal.
  float test(const ds_bitvec& test_genes, const std::vector<float>& values, std::ostream& pred_out,
             std::ostream& profile_out);
  // Writes component u as a table of base proportions under the number id; returns the product
  // of the columns' base sums. A failed write is fatal.
  float output_pssm(std::ostream& out, int id, int u);

  // The prediction for a gene id (the profile receives factor-weighted window scores: the test
  // weights them by the mixture coefficients, the residuals by -1).
  double predict(int vid, bool test_factor);

  int components() const { return static_cast<int>(m_pssms.size()); }
  int members() const { return static_cast<int>(m_row_to_vid.size()) - 1; }

  DnaSeqGenomePromoters<DnaSequence>& m_promoters;
  const ds_bitvec& m_genes;
  int m_from_range;
  int m_to_range;
  std::vector<int> m_vid_to_row;
  std::vector<int> m_row_to_vid;
  std::vector<double> m_yvals;
  std::vector<std::vector<std::vector<double>>> m_pssms;
  std::vector<std::vector<bool>> m_star;
  std::vector<int> m_bidir;
  std::vector<std::vector<double>> m_wgts;
  std::vector<double> m_mix_coefs;
  double m_const;
  std::vector<std::vector<double>> m_scores;
  float m_rms;
  std::vector<double> m_pos_profile;
  int m_norm_counts;
  std::vector<double> m_coefs;
  float m_epsilon;
  int m_no_neg_mode;
  float m_min_rms_for_star;
  // True: compute_wgts tabulates window products (the results equal the plain form's within
  // rounding); false: every row comes from update_coefs.
  bool m_fast_scan = true;

 private:
  // Readies entries 1..6 of the weight row of component u (K columns) for gene vid, member row r
  // (-1: none): entry 6 sums the other components' scores of the member. False when no window
  // fits; otherwise [first, end) are the window starts in range and in the sequence read (not in
  // its front padding), and start is the product a window starts from (1, or with norm counts 1
  // over the effective length).
  bool start_row(int u, int r, int vid, int K, std::vector<double>& row, int& first, int& end,
                 double& start) const;
  // The four-letter codes of every member gene's promoter (A 0, C 1, G 2, T 3, 4 for any other
  // character), built on first use by the fast scan and dropped when optimize returns.
  void build_codes();
  // Rows of one position from a table of the products of the other columns over every four-letter
  // word; windows holding another character are scored by the plain form.
  void compute_wgts_table(int u, int pos);
  // One window of the plain form, both strands as the component asks; adds to row.
  void score_window(int u, const char* w, int K, int pos, double start, double factor, int s,
                    std::vector<double>& row);

  std::vector<std::vector<uint8_t>> m_codes;  // per row; empty until the fast scan needs it
};
