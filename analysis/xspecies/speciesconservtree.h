// Gene homology over a species tree: one SpeciesHomologyGraph per ordered species pair (a species
// with itself included), filled from one homology table below a score threshold, and for every
// tree node and species the genes conserved at that node. At a leaf every gene of its own species
// is conserved; at an inner node a gene is conserved when it has an edge scored below the
// threshold to a gene of a species on another side of the node (left, right or up, the species
// outside its subtree).
//
// The multi-species analyses take the tree by reference and read graphs_[s1][s2].edges1_ and,
// after recalc, conserv_[node][species] directly.
#pragma once

#include <iosfwd>
#include <vector>

#include "analysis/xspecies/specieshomologygraph.h"
#include "stdalg/ds/bitvec.h"

class SpeciesPhylogeny;

class SpeciesConservTree {
 public:
  // graphs_[i][j] gets the pair (i, j), edges2_ sized to j's genes (universe of j fetched first)
  // and edges1_ to i's; the universe look-ups write their trace lines. Reads no option.
  SpeciesConservTree(SpeciesPhylogeny& phylo, float thresh);

  // Reads a homology table to its end; a row scored below thresh_ enters as (g1, g2) in graph
  // (i, j) and as (g2, g1) in graph (j, i). Bad rows are fatal, naming source and line.
  void read_table(std::istream& in, const std::string& source);
  // Computes conserv_ from the graphs; can be repeated (every set is cleared first).
  void recalc();
  // Marks conserved at node n both genes of every edge scored below thresh_ from a species of
  // a_set to a species of b_set.
  void update_conserv_pair(int n, const ds_bitvec& a_set, const ds_bitvec& b_set);

  SpeciesPhylogeny& phylo_;
  std::vector<std::vector<SpeciesHomologyGraph>> graphs_;
  std::vector<std::vector<ds_bitvec>> conserv_;  // [node][species]: genes of the species
  float thresh_;
};
