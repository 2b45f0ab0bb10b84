// Gene provision network: a flow network over two gene-similarity matrices whose minimum cut picks
// a gene set.
//
// A gene pair is an xor pair when its absolute similarity is at least min_sim1 in the first
// matrix, at most max_sim2 in the second (both at most 1) and the two differ by at least
// min_diff. The source feeds each xor pair's node with "IntegerFactor"; the pair node leads to its
// two genes with capacity 107374182; every gene leads to the sink with the gene capacity. The
// source side of a minimum cut is then the smallest gene set maximising IntegerFactor x pairs
// taken - gene capacity x genes taken. The caller computes a maximum flow with a solver of
// stdalg/alg/maxflow.h and reads the cut with get_provision; adjust_capacities tries another
// gene capacity on the same network.
#pragma once

#include <string>
#include <vector>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/network.h"

class GeneSimMat;
class options;

class GeneSimProvisNet : public Network {
 public:
  enum NodeType { GeneNode = 0, XorNode = 1, SourceNode = 2, SinkNode = 3 };

  // Reads "Logit" and "IntegerFactor" (below 107374182, so a pair never counts without both of
  // its genes).
  GeneSimProvisNet(const GeneSimMat& sim1, const GeneSimMat& sim2, float gene_capacity,
                   float min_sim1, float max_sim2, float min_diff, options& opts,
                   const std::string& scope);
  ~GeneSimProvisNet() override;

  // Every gene-to-sink capacity becomes gene_capacity truncated toward zero, and every flow 0, so
  // that any solver can compute the maximum flow for the new capacities afresh.
  void adjust_capacities(float gene_capacity);
  // The genes on the source side of a minimum cut and the number of xor pairs there; false
  // ("dont have it") when the flow is not maximum.
  bool get_provision(ds_bitvec& provision, int& xor_num) const;

  std::vector<NodeType> node_types;
  std::vector<int> node_gene;
  std::vector<int> gene_node;
  int gene_edges_num = 0;
  bool logit = false;

  static constexpr int kPairGeneCapacity = 107374182;
};
