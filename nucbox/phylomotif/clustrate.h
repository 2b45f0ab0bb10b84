// One substitution rate of a cluster of motif variants by maximum likelihood over a distance tree.
//
// For every member the object counts either its out-edges to non-members (`within` false) or its
// out-edges to other members (`within` true) and keeps their per-branch counts (`edge_branch_vals`
// of the graph, indexed by the tree node below each branch), their number and the member's time
// without a counted substitution (`mot_counts` less the counted edges' `edge_weights`). A member of
// d counted edges at rate r scores, per branch b of length t_b, count_b x log(1 - e^(-r d t_b)),
// and -r d x its remaining time. The sums follow node moves incrementally; opti_rate picks the best
// rate on the grid 0, RateStep, 2 RateStep, ... below MaxRate.
//
// Options (all required): MaxRate, RateStep (positive when MaxRate is, and large enough to move a
// float near MaxRate), Logit.
// The tree must give every internal node two children and number it after its descendants (the
// root, last, has no branch).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "stdalg/ds/graph.h"

struct DistTree;
class SiteSubsGraph;
class SubCluster;
class options;

class SubClusterRateMaxLike {
 public:
  SubClusterRateMaxLike(SiteSubsGraph& graph, SubCluster& clust, DistTree& tree, bool within,
                        options& opts, const std::string& scope);

  void update_node_in_clust(int node);   // node has joined the cluster
  void update_node_out_clust(int node);  // node has left it
  void opti_rate();
  float calc_like(float r);
  void debug_print(std::ostream& os);
  void verify();  // fatal on a member whose time does not balance

  SiteSubsGraph& graph;
  std::vector<float> branch_lens;
  SubCluster& clust;
  std::vector<int> node_deg;
  std::vector<std::vector<float>> node_counts;
  std::vector<float> node_stay;
  std::vector<float> node_ll;
  float rate = 0.0f;
  float like = 0.0f;
  bool within;
  float MaxRate;
  float RateStep;
  std::unique_ptr<GraphBaseEdgeIter> edge_iter;
  bool logit;
};

// Fatal unless the rate grid 0, step, 2 step, ... (a float summed step by step) reaches max_rate:
// step must be positive when max_rate is, and more than half the float spacing just below
// max_rate, else the sum stops moving short of it. `user` and `scope` name the caller and its keys.
void check_rate_grid(const char* user, const std::string& scope, float max_rate, float step);
