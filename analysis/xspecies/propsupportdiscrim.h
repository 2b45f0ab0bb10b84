// Property support discrimination for the genes of one species: on which properties is a gene
// set concentrated at one end of the property's ranking, and how much would adding or removing
// one gene change that support.
//
// reset scans, per property, thresholds at the set's ranked genes from the low end and from the
// high end of the ranking (one gene in every step + 1 tried, one skip counter for both scans) and
// keeps the threshold of smallest hypergeometric natural-log probability; a property whose best
// value lies below the limit supports the set and adds its negated value to the support score.
// delta_score_gene scores a single-gene change against the stored thresholds without a rescan.
// The cross-species annotation modules keep one discriminator per species.
#pragma once

#include <list>
#include <vector>

#include "stdalg/alg/numfunc.h"

class PropRankings;
class ds_bitvec;

class PropSupportDiscrim {
 public:
  struct ThreshState {
    int univ_size_ = 0;  // N: ranked genes of the property
    int thresh_ = -1;    // K: ranked genes inside the threshold; -1: no support
    int set_size_ = 0;   // m: ranked genes of the set
    int inter_ = 0;      // k: set genes inside the threshold
    int mode_ = 1;       // +1 low end, -1 high end
    float sig_ = 0;      // -best / ln 10
  };

  PropSupportDiscrim();

  // Binds to species sp of rk (which must outlive the object), with the limit and the stride.
  void init(const PropRankings& rk, int sp, float sig_thresh, int step);
  // Finds the thresholds of set on every property (or those set in props); returns the support
  // score, the sum of the negated best log-probabilities of the supporting properties.
  float reset(const ds_bitvec& set, const ds_bitvec* props);
  // Change of the score when gene joins (add) or leaves the set of the last reset.
  float delta_score_gene(int gene, bool add);

  BinomFuncTable hg_;
  const std::vector<std::vector<unsigned short>>* sp_ranks_ = nullptr;
  const std::vector<int>* sp_rank_counts_ = nullptr;
  std::vector<std::list<int>> sorted_sets_;
  std::vector<ThreshState> states_;
  float sig_thresh_ = 0;
  int step_ = 0;
  std::list<int> sig_props_;
  bool logit_ = false;
};
