// Two substitution rates of a cluster of motif variants by maximum likelihood over virtual
// branches: the inside rate of edges from a member to another member and the across rate of edges
// from a member to a non-member, compared with the best single shared rate.
//
// Per member the object keeps its out-edges split by the destination's membership (their number
// and per-virtual-branch counts, `edge_branch_vals` of the graph) and its time without any
// substitution (`mot_counts` less the `edge_weights` of all its out-edges); the sums follow node
// moves incrementally. A member with a inside and b across edges at rates (r_in, r_out) substitutes
// at R = r_in a + r_out b; every count on branch b scores ln(1 - e^(-k s t_b)) at the grid rate k s
// at or just below R (rows memoised per k), the unchanged time scores -R x stay, and each
// substitution scores ln of the share of its class. opti_rate fits the shared rate (grid, or a
// climb from the last one) and then climbs both rates; like_gain is the two-rate log-likelihood
// less the one-rate one. The two-cluster optimiser holds one object per cluster.
//
// Options (all required): MaxRate, RateStep (positive when MaxRate is, and large enough to move a
// float near MaxRate), Logit.
//
// The memo holds one row per grid index up to the largest one a member reaches, MaxRate x (its
// out-edges) / RateStep, each row costing V floats and its bookkeeping. The constructor refuses a
// grid whose rows for the graph's busiest variant would take more than kMaxBranchProbBytes
// (256 MiB), naming both keys; the two-cluster optimiser holds two such memos.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "stdalg/ds/graph.h"

class SiteSubsGraph;
class SubCluster;
struct TreeVBranches;
class options;

class TwoClusterRateMaxLike {
 public:
  TwoClusterRateMaxLike(SiteSubsGraph& graph, SubCluster& clust, TreeVBranches& vbranches,
                        options& opt, const std::string& scope);

  void update_add_node(int n);  // n has joined the cluster
  void update_del_node(int n);  // n has left it
  void opti_rate(bool from_scratch);
  float calc_like(float r_in, float r_out);
  std::vector<float>& get_branch_probs(std::size_t k);
  void debug_print(std::ostream& os);
  void verify();  // reports members whose time does not balance; changes nothing

  // Largest memo of branch probabilities that a grid may need: the rows of indices 0 to the top
  // index, each V floats plus its row vector and done flag (the allocator's own overhead aside).
  static constexpr std::size_t kMaxBranchProbBytes = std::size_t{1} << 28;

  SiteSubsGraph& graph;
  std::vector<float> branch_lens;
  std::vector<std::vector<float>> branch_probs;  // by grid index k: rate k x RateStep
  std::vector<int> branch_probs_done;
  SubCluster& clust;
  std::vector<int> in_deg;
  std::vector<int> out_deg;
  std::vector<std::vector<float>> in_counts;
  std::vector<std::vector<float>> out_counts;
  std::vector<float> node_stay;
  std::vector<float> node_ll;
  float rate = 0.0f;
  float rate_in = 0.0f;
  float rate_out = 0.0f;
  float like_gain = 0.0f;
  float like = 0.0f;
  float MaxRate;
  float RateStep;
  std::unique_ptr<GraphBaseEdgeIter> edge_iter;
  bool logit;
};
