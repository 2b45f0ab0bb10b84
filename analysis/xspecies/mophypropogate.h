// Propagation of a property bicluster over the conservation tree. Starting at the leaf of the
// species it was found in, the walk visits every tree node once, breadth-first over the tree's
// edges, each node after the node it was reached from. Each step first derives the node's growth
// material from the previous node (the previous leaf's genes conserved at the node, the ortholog
// clusters of the previous node that span at least two sides of this one, or a leaf's genes in
// those clusters) and then lets the joint optimiser grow the bicluster there. The result is the
// Mophy state (genes, properties and clusters per species and node) and one score record per node.
//
// Options of the scope: GreedyScope (the joint optimiser's scope), MinMaxConservCount, ForceClade,
// CanAddWhenGoingUp, Logit.
#pragma once

#include <string>
#include <vector>

#include "analysis/xspecies/mophy.h"
#include "analysis/xspecies/multipbicgreedyopt.h"
#include "stdalg/ds/bitvec.h"

class MultiPropVarGraph;
class PropVarBiclust;
class SpeciesConservTree;
class options;

class MophyPropogate {
 public:
  // Build after the graphs are built and the tree's conserved sets are computed.
  MophyPropogate(MultiPropVarGraph& graph, SpeciesConservTree& conserv_tree, options& opts,
                 const std::string& scope);

  // Propagates bic, a bicluster of species spid's graph, over the whole tree; false (mophy reset,
  // nothing else changed) when it has fewer conserved genes than MinMaxConservCount.
  bool optimize(PropVarBiclust& bic, int spid);
  // First half of a walk step: the growth material of targ, reached from orig (-1 at the start).
  void update_conservation(int targ, int orig);
  // Second half: grows the bicluster at targ and records the scores there.
  void optimize_inbic(int targ, int orig, bool going_up);

  MultiPropVarGraph& graph;
  SpeciesConservTree& conserv_tree;
  Mophy mophy;
  MultiPBicGreedyOpt greedy;
  int min_max_conserv_count = 0;
  int force_clade = 0;
  int can_add_when_going_up = 0;
  std::vector<int> pred;                       // per node: the node it was reached from
  ds_bitvec conserv_genes;                     // seed of the step that leaves a leaf
  std::vector<std::vector<float>> node_scores;  // per node: per-species scores of its growth
  bool logit = false;
};
