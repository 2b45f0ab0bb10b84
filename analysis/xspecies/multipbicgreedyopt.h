// Joint greedy growth of one property bicluster per species at one node of the species tree.
//
// Every species has its own greedy optimiser (PBicGreedyOpt) over its property graph. Property
// moves of a species are applied by that species alone; gene moves go through ortholog clusters,
// genes of several species linked by homology edges that enter and leave the biclusters together.
// An add move explores the homology graph from the proposed gene in minimum-spanning-tree order
// (next the reached gene of smallest best score to the genes taken) until a gap in the scores once
// the genes taken cover two of the node's three sides (left clade, right clade, outside) with a
// non-negative summed score, and commits them as one cluster, or joins them to the cluster that it
// reaches first. A delete move takes a gene out alone when it hangs on its cluster at the
// cluster's threshold, else weighs removing the whole cluster. Inherited clusters are never
// reduced. With ranked layers the joint loop can come back to a state it has been in; it stops
// there (and only there), as the single-species growth does.
//
// Drivers: the propagation over the conservation tree (MophyPropogate) and the phylogenetic
// bicluster optimiser (BicPhyloOpti) call a growth entry per tree node, then read sp_scores and
// oclusts; the grown state goes into their Mophy. Options: MinThresh, CanDelInitProp,
// MinGeneToAddProp, MinPropToAddGene, ForceClade, IgnoreParalouges, ForceAllOcParalouges,
// MaxBlockedOutOfClade, EGapForOCEdge, Logit and OrganScopes (the scope of each species' own
// optimiser). Progress lines go to standard error when Logit is non-zero.
//
// Sections: construction; growth loop and entries (grow, grow_one_sp, grow_from_*); the add move
// (attempt_add and its helpers); the delete moves and extract_genes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/xspecies/orthocluster.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/heap.h"

class Mophy;
class MultiPropVarGraph;
class PBicGreedyOpt;
class SpeciesConservTree;
class options;

class MultiPBicGreedyOpt {
 public:
  // One optimiser per species over its graph and weight scheme. An OrganScopes array shorter than
  // the species count, or a species without graph or weight scheme, is fatal.
  MultiPBicGreedyOpt(MultiPropVarGraph& graph, SpeciesConservTree& conserv_tree, options& opts,
                     const std::string& scope);
  ~MultiPBicGreedyOpt();
  MultiPBicGreedyOpt(const MultiPBicGreedyOpt&) = delete;
  MultiPBicGreedyOpt& operator=(const MultiPBicGreedyOpt&) = delete;

  // The joint loop at tree node `node` over the species of `order`, then the clusters and
  // properties into mophy and the species scores into sp_scores. The optimisers are prepared.
  void grow(int node, Mophy& mophy, bool gene_moves, const std::vector<int>& order);
  // Leaf sp alone, from mophy's gene set of sp; its genes and properties go back into mophy.
  void grow_one_sp(int sp, Mophy& mophy);
  // Growth entries: clusters built around seed genes (one gene-id set per species, or one set of
  // one species), or the clusters mophy lists at the node taken over as inherited ones.
  void grow_from_sp_genes(int node, Mophy& mophy, const std::vector<ds_bitvec>& seed_genes,
                          bool gene_moves, const std::vector<int>& order, bool block_out_of_clade);
  void grow_from_genes(int node, Mophy& mophy, int sp, const ds_bitvec& genes, bool gene_moves,
                       const std::vector<int>& order, bool block_out_of_clade);
  void grow_from_ocs(int node, Mophy& mophy, bool gene_moves, const std::vector<int>& order,
                     bool block_out_of_clade);

  // Add move of gene node n of species s: true when a cluster was made or joined.
  bool attempt_add(int s, int n, float gain);
  // Homology neighbours of gene g of species s into adj_heap; next_id is the next reach id.
  void update_adjs(int s, int g, int& next_id);
  // Applies add_nodes into cluster o (-1: a new one) at threshold t.
  void update_oclust(int o, float t);
  // True when every gene of species s in add_nodes is a paralogue of gene g.
  bool check_paralouges(int s, int g);
  bool check_oc_paralouges(int o);

  // Delete moves of gene node n of species s: true when it (alone or with its cluster) left.
  bool attempt_del(int s, int n, float gain);
  bool attempt_del_from_oclust(int s, int n, int o);
  bool attempt_del_oclust(int o, int s, int n, float gain);
  // Entry i of genes (gene ids) and props (property nodes) receive species i's result.
  void extract_genes(std::vector<ds_bitvec>& genes, std::vector<ds_bitvec>& props);

  MultiPropVarGraph& graph;
  SpeciesConservTree& conserv_tree;
  int num_species = 0;
  std::vector<PBicGreedyOpt*> locopts;  // owned, by species
  std::vector<std::pair<int, int>> add_nodes;   // (species, gene node) taken by the add move
  std::vector<std::pair<int, int>> reach_keys;  // (species, gene id) by reach id
  std::map<std::pair<int, int>, int> reach_ids;  // -1 once taken
  HeapBin adj_heap{true};
  float min_thresh = 0.0f;
  std::vector<float> sp_scores;
  ds_bitvec l_species;
  ds_bitvec r_species;
  ds_bitvec u_species;
  std::vector<OrthoCluster> oclusts;
  std::vector<int> oclust_ids;       // per inherited cluster: its id in the Mophy
  std::vector<bool> oclust_changed;  // per inherited cluster
  int num_init_oclusts = 0;
  std::map<std::pair<int, int>, int> gene_oclust;  // (species, gene id) -> index in oclusts
  bool keep_init_props = false;
  int min_genes_to_add_prop = 0;
  int min_props_to_add_gene = 0;
  bool force_clade = false;
  bool ignore_paralouges = false;
  bool force_all_oc_paralouges = false;
  bool block_out_of_clade = false;
  int blocked_out_of_clade = 0;
  int max_blocked_out_of_clade = 0;
  float egap_for_oc_edge = 0.0f;
  // Paralogue stamps by gene id; each check_paralouges call stamps with a value of its own.
  std::vector<int> paralouge_mark;
  int paralouge_stamp = 0;
  int logit = 0;

 private:
  // Empties the clusters and takes the clade sets of node.
  void prepare(int node, bool block);
  // Restarts every species optimiser from an empty bicluster.
  void init_empty();
  int gene_of(int sp, int node) const;
  // The joint loop's state before a turn: a cheap key, the hash of all that decides the rest but
  // the optimisers' heap shapes and float sums, the hash of those shapes, that of those sums and
  // the optimisers' tied pops (as a WalkRepeats notes them).
  std::uint64_t loop_key(int t, bool extended) const;
  std::uint64_t loop_hash(int t, bool extended) const;
  std::uint64_t loop_heaps_hash() const;
  std::uint64_t loop_floats_hash() const;
  std::uint64_t loop_ties() const;
};
