// Hash-seeded bicluster search: many biclusters of one graph in one run.
//
// Each hashing iteration of the neighbourhood hash maps condition-node subsets to the genes
// adjacent to all of them; every entry becomes a candidate bicluster offered to the best-N keepers
// ("NBestEach") of the focus nodes it holds ("FocusallExp", "FocusallVar"). After the last
// iteration up to "MaxGrowBics" seeds of every keeper are grown by the greedy optimiser
// ("ShouldGreedy") and every distinct result is listed once in bics. reduce_bic_set removes the
// lighter of two listed biclusters that overlap too much. The basic constructor restricts hashing
// to the groups of "ActiveExpGroup" and "ActiveVarGroup" and runs the search; the gene-filter and
// class-focused constructors narrow the hashing otherwise and leave the run (go) to the caller.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/expbic/biclust.h"
#include "analysis/expbic/nbestbic.h"
#include "analysis/expbic/neighash.h"
#include "stdalg/ds/heap.h"

class BicGreedyOpt;
class ExpClasses;

// Hash of a bicluster's two node sets by mixed words.
struct BiclustMixHash {
  std::size_t operator()(const ExpVarBiclust& b) const;
};

class HashBiclust {
 public:
  // Basic: group filters from the options, then runs go.
  HashBiclust(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, BicGreedyOpt& greedy,
              options& opts, const std::string& scope);
  // Hashes only the genes set in gene_filter (by gene id); go is the caller's.
  HashBiclust(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, BicGreedyOpt& greedy,
              const ds_bitvec& gene_filter, options& opts, const std::string& scope);
  // Hashes only the conditions of the focus class (or, with "ShouldRandomHashConds", a random
  // subset drawn at every run); go is the caller's.
  HashBiclust(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, BicGreedyOpt& greedy,
              const ExpClasses& classes, int focus_class, options& opts, const std::string& scope);
  HashBiclust(const HashBiclust&) = delete;
  HashBiclust& operator=(const HashBiclust&) = delete;
  ~HashBiclust();

  void go(options& opts, const std::string& scope);
  void gen_n_bests();
  void grow_biclusts();
  void reduce_bic_set(float max_overlap);

  const ExpVarGraphBase& graph;
  WgtSchemeBase& wgt_scheme;
  NeigHash neig_hash;
  bool focus_all_exp;
  bool focus_all_var;
  int desired_iter_num;
  std::vector<NBestMonotone<ExpVarBiclust*>> node_bests;
  int seed_num = 0;
  HeapBin focus_heap{true};
  float seed_thresh = -1.0f;
  BicGreedyOpt& greedy;
  ds_bitvec grown_seeds;
  int max_grow_bics;
  int min_var_set_size;
  std::unordered_map<ExpVarBiclust, int, BiclustMixHash> bic_hash;
  std::list<ExpVarBiclust> bics;
  bool should_greedy;
  bool should_random_hash_conds = false;
  bool logit;

 private:
  void read_common(options& opts, const std::string& scope);
  bool is_focus(int node) const;
  // Seeds by id and the number of keeper records referring to each; a seed is freed when the
  // last record leaves.
  std::vector<std::unique_ptr<ExpVarBiclust>> m_seeds;
  std::vector<int> m_seed_refs;
  void release_record(int seed_id);
};
