// EM-style refinement of a PSSM by the expression response of its best matches.
//
// BicMotifEM seeds a PSSM from a string, then alternates scoring it with a BicPssmScore and
// rebuilding it from the best windows of the genes that carry the score (each weighted by its
// contribution), as long as the score rises strictly; it then widens the promoter range the PSSM
// scans while that raises the score. The PSSM reduction of bicluster sets refines every bicluster
// pattern this way and reads the refined PSSM, its match threshold and the scorer's state.
#pragma once

#include <string>
#include <vector>

#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "nucbox/pssm.h"

class BicPssmScore;
class options;

class BicMotifEM {
 public:
  // Reads PriorMultip (at least four values, fatal otherwise), MaxPosEntropy, RangeStep, MaxRange
  // and Logit from scope, all required.
  BicMotifEM(BicPssmScore& scorer, const DnaSeqGenomePromoters<DnaSequence>& promoters,
             options& opts, const std::string& scope);

  // Seeds m_pssm: one column per seed letter, the prior plus one count of the letter.
  void init(const std::string& seed, int from, int to, bool direct);
  // Rebuilds m_pssm from the best windows of the scorer's contributing genes.
  void assess_pssm();
  // Seeds, refines while the score rises, widens the range and scores the result once more: on
  // return m_pssm, m_score, m_match_threshold and the scorer all describe the final PSSM.
  void optimize(const std::string& seed, int from, int to, bool direct);

  BicPssmScore& m_scorer;
  const DnaSeqGenomePromoters<DnaSequence>& m_promoters;
  std::vector<float> m_prior_multip;
  float m_max_pos_entropy;
  DnaPSSM m_pssm;
  DnaPSSM m_new_pssm;
  DnaPSSM m_prev_pssm;
  float m_score = -1.0f;
  float m_match_threshold = 0.0f;
  float m_prev_match_threshold = 0.0f;
  int m_range_step;
  int m_max_range;
  bool m_logit;

 private:
  // Scores m_pssm and returns the scorer's score.
  float score_pssm();
};
