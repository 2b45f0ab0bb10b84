// Property support discrimination for the genes of one species: on which properties is a gene
// set concentrated at one end of the property's ranking, and how much would adding or removing
// one gene change that support.
//
// reset scans, per property, thresholds at the set's ranked genes from the low end and from the
// high end of the ranking (one gene in every step + 1 tried, one skip counter for both scans) and
// keeps the threshold of smallest hypergeometric natural-log probability; a property whose best
// value lies below the limit supports the set and adds its negated value to the support score.
// A threshold at a gene takes every gene of its rank: with tied values the counts K (ranked genes)
// and k (set genes) run over all genes at or beyond the threshold, not over the scan position.
// delta_score_gene scores a single-gene change against the stored thresholds without a rescan.
// The cross-species annotation modules keep one discriminator per species.
#pragma once

#include <list>
#include <utility>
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

  // Binds to species sp of rk (which must outlive the object), with the limit and the stride. A
  // species without rank tables in rk is fatal.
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

 private:
  // The ranked genes of property p at or below rank r (low end) or at or above it (high end).
  int count_le(int p, unsigned short r) const;
  int count_ge(int p, unsigned short r) const;
  // Per property, (rank, genes) for every rank that two or more tied genes share, by rank. A run
  // of k tied genes after s smaller ones has rank s + floor(k / 2) (the rankings' convention).
  std::vector<std::vector<std::pair<unsigned short, int>>> tie_runs_;
  std::vector<int> group_end_, group_begin_;  // reset's working storage
};
