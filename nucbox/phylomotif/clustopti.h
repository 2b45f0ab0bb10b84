// Two-cluster optimiser of a motif substitution graph: splits the node ids into two clusters whose
// two-rate models (inside rate against across rate) gain most over a single shared rate.
//
// Each restart grows cluster 1 from a random node along the shortest weighted paths of the graph
// (an edge of weight w from a source of count c has length c / w) up to a share `init_frac` of the
// ids, gives the rest to cluster 2, and climbs by single-node moves, always taking the best strictly
// improving one; optimize keeps the best split over `num_restarts` restarts. Every local search
// ends with a report of the score, the rates and each cluster's consensus on standard error.
#pragma once

#include <string>
#include <vector>

#include "nucbox/phylomotif/subcluster.h"
#include "nucbox/phylomotif/twoclustrate.h"

class SiteSubsGraph;
struct TreeVBranches;
class options;

class SubClusterOpti {
 public:
  // Both rate models read MaxRate, RateStep and Logit from rate_scope; each refuses, here, a grid
  // whose memo of branch probabilities could outgrow its bound, so the two memos together stay
  // within twice TwoClusterRateMaxLike::kMaxBranchProbBytes. The graph must be complete (read, and
  // completed if wanted) before the optimiser is built.
  SubClusterOpti(SiteSubsGraph& graph, TreeVBranches& vbranches, options& opts,
                 const std::string& rate_scope, float init_frac, int num_restarts, int verbose);

  void optimize(int unused);
  void init();
  void opti_iter();
  void apply_move(int n);

  SiteSubsGraph& graph;
  SubCluster clust1, clust2;
  SubCluster best_clust1, best_clust2;
  TwoClusterRateMaxLike rate_model1;
  TwoClusterRateMaxLike rate_model2;
  float score = 0.0f;
  float init_frac;
  int num_restarts;
  std::vector<float> node_dist;
  std::vector<bool> node_reached;
  int verbose;
};
