// Phylogenetic bicluster optimiser: carries a property bicluster found in one species over the
// whole species tree. The seed is the bicluster's genes in their species plus their orthologs (a
// homology edge scored below MaximalWeight) in every other species; the walk then visits every
// other tree node breadth-first from the seed leaf's parent, restricts each species' gene set to
// the genes conserved at the node and grows one property bicluster per species there with the
// joint greedy optimiser, the species tied by ortholog clusters. Gene and property sets, the
// cluster of every grown gene and the cluster scores are kept per node and written by dump_bics.
//
// Options of the scope: GreedyScope (the joint optimiser's scope), MaximalWeight,
// MinMaxConservCount, IgnoreParalouges, DontInitOrtho, Logit. The graph and the conservation
// tree must stand on one phylogeny, with the tree's conserved sets computed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/xspecies/mophy.h"
#include "analysis/xspecies/multipbicgreedyopt.h"
#include "stdalg/ds/bitvec.h"

class MultiPropVarGraph;
class PropVarBiclust;
class SpeciesConservTree;
class options;

class BicPhyloOpti {
 public:
  // Sizes every per-node table; graph and tree on different phylogenies are fatal.
  BicPhyloOpti(MultiPropVarGraph& graph, SpeciesConservTree& tree, options& opts,
               const std::string& scope);

  // Seeds from bic (species spid) and, when the seed count reaches MinMaxConservCount, grows
  // every node but the seed leaf: 1; 0 without a walk. A seed leaf without parent walks nothing.
  int optimize(PropVarBiclust& bic, int spid);
  // The seed sets at the leaf of spid; returns the seed count (the largest ortholog set of
  // another species, or with DontInitOrtho the length of the gene set).
  int init_conserved_from_bic(int spid, PropVarBiclust& bic);
  void update_conservation(int targ, int orig);
  void optimize_inbic(int node, bool up);
  // Member rows (genes, then properties, per node and species) and cluster score rows; every row
  // begins with id. A failed write is fatal.
  void dump_bics(std::ostream& out_members, std::ostream& out_clusters, int id);

  MultiPropVarGraph& multi_graph;
  SpeciesConservTree& conserv_tree;
  Mophy bic_state;
  MultiPBicGreedyOpt multi_greedy;
  std::vector<std::vector<ds_bitvec>> node_genes;  // [node][species]: gene ids
  std::vector<std::vector<ds_bitvec>> node_props;  // [node][species]: property nodes
  float maximal_weight = 0.0f;
  int min_max_conserv_count = 0;
  int ignore_paralouges = 0;
  int dont_init_ortho = 0;
  std::vector<int> walk_pred;
  bool log_on = false;
  std::vector<std::vector<std::vector<int>>> gene_oc;  // [node][species][gene id]: cluster
  std::vector<std::vector<float>> oc_scores;           // [node][cluster]
  std::vector<std::vector<float>> sp_scores;           // [node][species]
};
