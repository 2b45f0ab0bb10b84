// EM-style PSSM refinement over the PSSM score of a gene set, with range widening.
#include "analysis/bicscore/motifem.h"

#include <iostream>

#include "analysis/bicscore/kelpcalc.h"
#include "analysis/bicscore/motifseed.h"
#include "analysis/bicscore/pssmscore.h"
#include "analysis/expbic/expgraph.h"
#include "base/options.h"
#include "model/varuniverse.h"

BicMotifEM::BicMotifEM(BicPssmScore& scorer, const DnaSeqGenomePromoters<DnaSequence>& promoters,
                       options& opts, const std::string& scope)
    : m_scorer(scorer),
      m_promoters(promoters),
      m_prior_multip(read_prior_multip(opts, scope)),
      m_max_pos_entropy(opts.get_float(scope, "MaxPosEntropy", true)),
      m_range_step(opts.get_int(scope, "RangeStep", true)),
      m_max_range(opts.get_int(scope, "MaxRange", true)),
      m_logit(opts.get_int(scope, "Logit", true) != 0) {
  // All three PSSMs start at length 100; init resizes m_pssm to the seed and assess_pssm resizes
  // m_new_pssm.
  m_pssm.resize(100);
  m_new_pssm.resize(100);
  m_prev_pssm.resize(100);
}

// Scoring also refreshes the scorer's match_thresh and contributing genes, which assess_pssm and
// optimize read next.
float BicMotifEM::score_pssm() {
  m_scorer.score(m_pssm);
  return m_scorer.cur_score;
}

void BicMotifEM::init(const std::string& seed, int from, int to, bool direct) {
  m_pssm.m_from = from;
  m_pssm.m_to = to;
  m_pssm.m_dir = direct;
  std::cerr << "pat length " << seed.size() << "\n";
  m_pssm.resize(static_cast<int>(seed.size()));
  std::cerr << "reset prior\n";
  m_pssm.reset_prior(m_prior_multip);
  std::cerr << "count\n";
  // One count of weight 1 per seed letter on strand 1, added on top of the prior.
  m_pssm.count(seed.begin(), 1.0f, 1);
  m_pssm.normalize();
}

void BicMotifEM::assess_pssm() {
  m_new_pssm.resize(m_pssm.length());
  m_new_pssm.reset_prior(m_prior_multip);
  // Each contributing gene's best window in the current PSSM, weighted by its contribution.
  for (int g : m_scorer.contrib_genes) {
    const float w = m_scorer.gene_contrib[static_cast<size_t>(g)];
    if (m_logit)
      std::cerr << "BicMEM contrib var " << g << " "
                << m_scorer.calc.m_graph.var_universe.get_name(g) << " contrib " << w << "\n";
    const std::string& text = m_promoters.get_promoter(g).get_sequence();
    float like;
    int strand = 1;
    std::string::const_iterator at = m_pssm.max_like_match(text, like, strand);
    if (!(like > DnaPSSM::LOG_ZERO_NORM)) continue;  // no window
    m_new_pssm.count(at, w, strand);
  }
  m_new_pssm.normalize();
  if (m_logit) std::cerr << "BicMEM, After norm, nex pssm is " << m_new_pssm << "\n";

  DnaProbVec uniform;
  for (float& p : uniform.m_prob) p = 0.25f;
  uniform.normalize();
  // A column whose entropy exceeds MaxPosEntropy is made uniform, 0.25 per base.
  for (int i = 0; i < m_new_pssm.length(); ++i) {
    const float e = m_new_pssm.m_cols[i].get_entropy();
    std::cerr << "pos " << i << " entr " << e << "\n";
    if (e > m_max_pos_entropy) m_new_pssm.m_cols[i] = uniform;
  }
  // Range and direction are copied over before m_pssm is replaced, so the rebuilt PSSM scans the
  // same promoter window.
  m_new_pssm.m_from = m_pssm.m_from;
  m_new_pssm.m_to = m_pssm.m_to;
  m_new_pssm.m_dir = m_pssm.m_dir;
  m_pssm = m_new_pssm;
  if (m_logit) std::cerr << "BicMEM, After Assess new pssm is " << m_pssm << "\n";
}

void BicMotifEM::optimize(const std::string& seed, int from, int to, bool direct) {
  if (m_logit) std::cerr << "BicMEM : init pssm " << std::endl << m_pssm << std::endl;
  m_score = -1.0f;
  // The first pass seeds and each later one rebuilds from the current contributors; m_score starts
  // at -1, so the first score is compared against that.
  for (bool first = true;; first = false) {
    if (first) init(seed, from, to, direct);
    else assess_pssm();
    const float prev = m_score;
    m_score = score_pssm();
    m_match_threshold = m_scorer.match_thresh;
    // Strictly greater: an equal score counts as no gain and is reverted.
    const bool improved = m_score > prev;
    if (improved) {
      std::cerr << "improving, score " << m_score << " pssm " << std::endl
                << m_pssm << std::endl;
    } else {
      if (m_logit) std::cerr << "BicMEM no improvement : " << prev << " to " << m_score << "\n";
      // The last accepted PSSM, its threshold and its score are all restored.
      m_pssm = m_prev_pssm;
      score_pssm();  // the scorer's state belongs to the restored PSSM
      m_match_threshold = m_prev_match_threshold;
      m_score = prev;
    }
    // Runs on both branches, so after a revert m_prev_pssm still equals m_pssm.
    m_prev_pssm = m_pssm;
    m_prev_match_threshold = m_match_threshold;
    if (!improved) break;
  }

  std::cerr << "orig range score = " << m_score << "\n";
  std::cerr << "to = " << to << " m_max_range = " << m_max_range << "\n";
  // Upward: the first candidate that does not raise the score ends the widening.
  int best_to = to;
  // Candidates run from to + RangeStep up to MaxRange: to 30, step 10 and MaxRange 60 try 40, 50
  // and 60 for as long as each raises the score.
  for (int t = to + m_range_step; t <= m_max_range; t += m_range_step) {
    m_pssm.m_from = from;
    m_pssm.m_to = t;
    const float s = score_pssm();
    std::cerr << "score of to = " << t << " is " << s << "\n";
    if (s <= m_score) break;
    m_score = s;
    best_to = t;
  }
  int best_from = from;
  m_pssm.m_from = from;
  m_pssm.m_to = best_to;
  // The lower end moves down from from - RangeStep to 0 with the upper end held at best_to; a
  // negative first candidate means no downward try.
  for (int f = from - m_range_step; f >= 0; f -= m_range_step) {
    m_pssm.m_from = f;
    m_pssm.m_to = best_to;
    const float s = score_pssm();
    std::cerr << "score of fr = " << f << " is " << s << "\n";
    if (s <= m_score) break;
    m_score = s;
    best_from = f;
  }
  m_pssm.m_from = best_from;
  m_pssm.m_to = best_to;
  // A rejected candidate may have been scored last, so the chosen range is scored once more to
  // leave the scorer and the threshold matching it.
  m_score = score_pssm();
  m_match_threshold = m_scorer.match_thresh;
}
