// Local evolutionary modes: every gene of every species of a species tree gets a mode from the
// homology edges between species. The edges are filed by an integer threshold index derived from
// their score and contracted index by index, lowest first, into a forest over the genes: two trees
// both joined within GapSize steps of the current index merge into one level, a tree joined
// longer ago hangs as a whole under the other, and two such trees hang together under a new
// cluster node. Every node then gets the lowest common ancestor, in the species tree, of the
// species its subtree covers; a gene's footprint is the sequence of those ancestors from the gene
// up to its root (unified nodes skipped, repeats collapsed), and its mode is the number of its
// footprint in order of first appearance. Every step traces on standard error, ending with one
// "MODE\t" line per gene.
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class SpeciesConservTree;
class options;

class CalcLocEvoModes {
 public:
  // Reads the required integers MinEScore and GapSize from the scope.
  CalcLocEvoModes(SpeciesConservTree& tree, options& opts, const std::string& scope);

  // The whole analysis from empty tables: id space, filing, contraction, LCAs, modes.
  void calc();

  void gen_id_space();
  void contract_edge(int th, int a, int b);
  // The root of the node's tree.
  int get_cur_clust(int id);
  // A new cluster node (a root covering no species); returns its id.
  int new_oc();
  // Hangs root child under oc at index th; unify also marks child merged into oc.
  void connect(int child, int oc, int th);
  void unify(int child, int oc, int th);
  void update_lca(int node);

  SpeciesConservTree& cons_tree;
  int min_escore;
  int gap_size;
  std::vector<std::vector<int>> gene_ids;  // [species][gene index] -> id
  std::vector<int> id_gene;                // per id: gene index in its universe
  std::vector<int> id_species;             // per id: species
  std::vector<std::list<std::pair<int, int>>> th_edges;  // per threshold index, filing order
  std::vector<int> parent;                 // per node; -1 at a root
  std::vector<int> join_th;                // per node: index of its last join
  std::vector<int> unified;                // per node: 1 when merged into its parent
  std::vector<std::vector<int>> presence;  // [node][species]: 1 when covered
  std::vector<int> node_lca;               // per node
  int n_ids = 0;
  std::map<std::vector<int>, int> modes;   // footprint -> mode number
  std::vector<int> gene_mode;              // per id

 private:
  // Root finding keeps a path-compressed copy of the parent links; parent itself keeps the
  // chains, which the footprints walk.
  void filing();
  void contraction();
  void footprints();
  std::vector<int> root_link_;
};
