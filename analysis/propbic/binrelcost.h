// Relation node cost: how strongly a gene's relations point into the current property bicluster.
//
// For a gene with `count` relation neighbours among the bicluster's n genes, the cost compares the
// hypergeometric probability of that overlap between its d relations and the n genes in a
// reference population of 3 * max(d, n) genes with the same probability among all N genes, and
// returns the log ratio when positive (0 otherwise, below MinBrDeg, or where the overlap cannot
// occur: a count above min(d, n), as a pair related in both directions announces one neighbour
// twice). The gene-node observers of the greedy optimiser add its changes to their move gains.
#pragma once

#include <string>

#include "stdalg/alg/numfunc.h"

class BinRelGraphLayers;
class PDynBiclust;
class options;

class BinRelGlobNodeCost {
 public:
  // Reads MinBrDeg and HGCacheTableM; the bicluster must have a relation graph.
  BinRelGlobNodeCost(PDynBiclust& bic, options& opts, const std::string& scope);

  // gene: a gene id; count: its relation neighbours seen in the bicluster; is_member: its own
  // node is in the bicluster.
  double get_node_cost(int gene, int count, bool is_member);

  PDynBiclust& bicluster;
  const BinRelGraphLayers* rel_graph;
  int min_br_deg;
  BinomFuncTable hg_table;
  int genes_num;
};
