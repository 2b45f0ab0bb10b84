// Regression of gene values on the match score of one PSSM grown from a seed.
//
// The score of gene g is the sum over every window of the seed's length in g's promoter (one or
// both strands) of the product of the PSSM's row values at the characters under the window. With
// every other row fixed the score is linear in one row's values of A, C, G and T, so those four
// and a constant are fitted by least squares over the training genes (reopti_pos); passes over
// every position repeat while they lower the RMS by enough (go). The fitted values carry the
// response's scale: they are regression coefficients, not probabilities. go also writes the plot
// file "regdone_plot.txt" in the working directory.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/pssmreg/pssmwindow.h"
#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

class PssmRegression {
 public:
  static constexpr int kRowSize = pssm_window::kColumns;  // row values of character codes 0 to 84
  static constexpr float kStartRms = 1.1342745e38f;      // float bits 0x7EAAAAAA
  static constexpr float kStartPrevRms = 1.7014117e38f;  // float bits 0x7EFFFFFF

  // values is indexed by gene id. The seed's '*' are open positions; a, c, g, t and n are folded
  // to upper case; an empty seed, another character outside codes 0 to 84, a positive epsilon
  // (the passes would never end) and a negative from_range are fatal.
  PssmRegression(DnaSeqGenomePromoters<DnaSequence>& promoters, const std::string& seed, int bidir,
                 int from_range, int to_range, const ds_bitvec& genes, std::vector<float>& values,
                 float epsilon, int no_neg_mode, float min_rms_for_star);

  // Runs the passes, writes the plot file and returns the final RMS.
  float go();
  void compute_wgts(int pos);
  // Entries 1..5 of row for gene id gene and position pos; pos -1 adds the full score to row[0].
  void update_coefs(std::vector<float>& row, int gene, int pos);
  void reopti_pos(int pos);
  // One line "score TAB value" per gene of genes; the RMS of score minus value (NaN when empty).
  // A gene without a value and a failed write are fatal.
  float test(const ds_bitvec& genes, const std::vector<float>& values, std::ostream& out);
  // values[g] += m_const + full score of g, for every gene of genes (one without a value is fatal).
  void update_yvals(const ds_bitvec& genes, std::vector<float>& values);
  // One line per position: id, position and the four letter values over their sum; returns the
  // product of the sums. A failed write is fatal.
  float output_pssm(std::ostream& out, int id);

  // The full score of a gene id (the constant not added).
  float full_score(int gene);

  std::vector<std::vector<float>> m_pssm;
  int m_bidir;
  std::vector<std::vector<float>> m_wgts;
  std::vector<float> m_yvals;
  DnaSeqGenomePromoters<DnaSequence>& m_promoters;
  const ds_bitvec& m_genes;
  int m_from_range;
  int m_to_range;
  float m_rms;
  std::vector<float> m_coefs;
  float m_const;
  float m_epsilon;
  int m_no_neg_mode;
  std::vector<bool> m_star;
  float m_min_rms_for_star;
};
