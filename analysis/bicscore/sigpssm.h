// Significance of a PSSM by the expression of the genes it matches best.
//
// SigPssmScore ranks the genes of an expression-sequence database by the best window of a PSSM in
// their promoters and walks down the ranking. For every prefix it compares, per experiment, the
// mean standardised expression of the prefix with its average over the experiments, and sums the
// deviations beyond Tc standard errors upward (plus) and downward (minus). Prefixes are grouped
// into levels, one per distinct match score; the best level holding more than MinSize genes gives
// the match threshold, its score and its per-experiment profile.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"

class DnaPSSM;
class ExpSeqDB;
class options;

class SigPssmScore {
 public:
  // One gene's best window: pos is its start offset in the promoter text.
  struct MlHit {
    int vid;
    int pos;
    float score;
    // Hit order: descending score.
    bool operator<(const MlHit& o) const { return score > o.score; }
  };

  // Reads MinSize, Tc, ReportPBinSize (above 0, fatal otherwise) and Logit, and computes the mean
  // and standard deviation of every experiment over the genes' present values.
  SigPssmScore(const ExpSeqDB& db, options& opt, const std::string& scope);

  void score(const DnaPSSM& pssm);

  const ExpSeqDB& m_db;
  const DnaSeqGenomePromoters<DnaSequence>* m_proms;
  std::vector<float> m_eg;
  std::vector<float> m_vg;
  std::vector<float> m_cond_sum;
  int m_min_size;
  float m_tc;
  float m_report_pbin_size;
  std::list<MlHit> m_hits;
  std::vector<float> m_bin_score;
  std::vector<std::vector<float>> m_bin_profile;
  std::vector<int> m_bin_count;
  std::vector<float> m_bin_thresh;
  float m_best_score = 0.0f;
  float m_best_thresh = 0.0f;
  std::vector<float> m_best_profile;
  bool m_logit;
};
