// PSSM score of a gene set: how well a PSSM explains an expression response.
//
// The focus genes are ranked by the PSSM's best window in their promoters, strongest first, and
// entered one by one into a KELPCalc; at every strict drop of the match value the prefix so far is
// valued, and the best prefix (the match threshold) is kept with its conditions and, for every
// chosen gene, the score drop when that gene alone is left out. score_moving_avg profiles the
// response along the ranking instead, with a window of the most recent groups of equally ranked
// genes: per window the set score, and per column the per-condition mean and standard deviation of
// a data set. The EM refinement of PSSMs and the PSSM reduction of bicluster sets build on it.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

class DnaPSSM;
class KELPCalc;
class StateDataSetReal;
class options;

class BicPssmScore {
 public:
  struct MlHit {
    int gene;
    std::string::const_iterator site;
    float like;
  };

  // Reads MaxVars, MinVars, UseMaxCondScore and Logit from scope; genes is copied.
  BicPssmScore(KELPCalc& calc, const DnaSeqGenomePromoters<DnaSequence>& promoters,
               const ds_bitvec& genes, options& opts, const std::string& scope);

  void score(const DnaPSSM& pssm);
  // The ranking score walks: every gene of over (within the promoters' id space) with the PSSM's
  // best match in its promoter, strongest first, equal values in gene order.
  std::list<MlHit> rank_matches(const DnaPSSM& pssm, const ds_bitvec& over) const;
  // score with a ranking made by rank_matches over a superset of genes: the entries of genes not
  // in genes are dropped and the rest walked, so the result equals score's on the same PSSM.
  void score_ranking(const DnaPSSM& pssm, std::list<MlHit> ranking);
  void test_genes_contrib();
  // Ranks by the PSSM, or with rank_data by minus each gene's value in experiment rank_col, and
  // sweeps the ranking; means and sdevs gain one column per emitted window (row ncond of means:
  // the genes scanned so far).
  void score_moving_avg(const DnaPSSM& pssm, const StateDataSetReal& data,
                        std::vector<std::vector<float>>& means,
                        std::vector<std::vector<float>>& sdevs,
                        const StateDataSetReal* rank_data, int rank_col);

  const DnaSeqGenomePromoters<DnaSequence>& promoters;
  KELPCalc& calc;
  ds_bitvec genes;
  std::vector<float> val_trace;
  std::vector<float> score_trace;
  std::list<MlHit> hits;
  int max_vars = 0;
  int min_vars = 0;
  float cur_score = 0.0f;
  std::vector<int> bic_genes;
  std::vector<int> contrib_genes;
  std::vector<float> gene_contrib;
  std::vector<int> bic_conds;
  std::vector<int> bic_cond_groups;
  std::vector<float> cond_scores;
  float match_thresh = 0.0f;
  int use_max_cond_score = 0;
  bool logit = false;

 private:
  // The value of the genes now in the calculator: its set score, or its best condition score.
  float set_value();
  // Fills hits with the PSSM's best match in every focus gene's promoter, sorted strongest first.
  void rank_by_pssm(const DnaPSSM& pssm);
};
