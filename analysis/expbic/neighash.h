// Neighbourhood hash: proposes seed biclusters for the hash-seeded search.
//
// For every gene node it takes the condition nodes joined to it by an edge of positive weight,
// trims them at random (keys u * ln w, so light edges go first) to at most "MaxNeigSize", and
// enumerates the subsets of "MinHashSize" to "MaxHashSize" nodes holding at most one node per
// data-set condition. Each subset keys a table entry collecting every gene whose trimmed
// neighbourhood holds it, with the summed edge weights. The table is capped from "MaxHashSizeMB"
// (an entry reckoned at nc / 8 + 72 bytes): once full a pass only updates existing entries and
// reports the gene at which it filled, from which the next pass starts; genes before the start of
// such a pass (hashed already) add weights lowered by 3.4028234e35, so the entries they join end
// far below zero. Keys are hashed by mixing their words, not by the bit vector's word sum, which
// gives all small subsets only a few thousand distinct values.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/expbic/varset.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/heap.h"

class ExpClasses;
class ExpVarGraphBase;
class WgtSchemeBase;
class options;

// A hash of a bit vector's words that spreads small sets of low bits over the whole range.
struct BitvecMixHash {
  std::size_t operator()(const ds_bitvec& v) const;
};

class NeigHash {
 public:
  using Table = std::unordered_map<ds_bitvec, WeightedVarSet, BitvecMixHash>;

  NeigHash(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, options& opts,
           const std::string& scope);

  // Keeps "RandomExpSubsetSize" condition nodes drawn at random (at most all of them).
  void randomize_exp_subset();
  // Keeps the condition nodes whose condition is of the class; the table must cover every
  // condition of the graph's condition nodes.
  void ignore_non_class(const ExpClasses& classes, int class_id);
  // Hashes only the gene nodes whose gene id is set in genes.
  void set_var_filter(const ds_bitvec& genes);
  // One pass from node `from` (cyclically over every node id); the gene node at which the table
  // reached its cap, or -1.
  int hash(int from);
  // Bottom-up enumeration of the current gene's subsets.
  int hash_up_count(ds_bitvec& subset, float w, int last, int size);
  // Top-down enumeration: the subset and those obtained by removing members.
  int hash_count(ds_bitvec& subset, float w, int last, int size);
  // Diagnostic: for every triple of condition nodes, the number of genes adjacent to all three.
  void calc_binary_inter();

  const ExpVarGraphBase& m_graph;
  WgtSchemeBase& m_wgt_scheme;
  Table m_hash_table;
  int m_cur_var = -1;
  std::vector<float> m_cur_wgt;
  int m_max_neig_size;
  int m_min_hash_degree;
  int m_max_hash_degree;
  int m_max_hash_size;
  int m_min_hash_size;
  int m_exp_nodes_num = 0;
  int m_max_hash_size_mb;
  long long m_max_hash_table_size = 0;
  ds_bitvec m_neig;
  ds_bitvec m_used_exps;
  HeapBin m_neig_heap{true};
  std::vector<int> m_ignore_exp;
  std::vector<int> m_ignore_var;
  int m_random_exp_subset_size;
  int m_use_exp_group_filter = 0;
  ds_bitvec m_active_exp_groups;
  int m_use_var_group_filter = 0;
  ds_bitvec m_active_var_groups;

 private:
  void record(const ds_bitvec& subset, float w);
};
