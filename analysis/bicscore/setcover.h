// Greedy cover of focus properties by property biclusters.
//
// The unit of coverage is a (focus property, gene node) pair; a pair covered by at least one chosen
// bicluster earns its weight from the property weight scheme (edge weight when the graph joins the
// two, non-edge weight otherwise). Starting from the empty choice, the search toggles the bicluster
// whose toggle gains most while that gain exceeds 1.0, for at most 2n toggles. Gains live in a
// min-heap as negated keys and are kept up to date from per-pair cover counts, so a toggle touches
// only its own pairs. A bicluster also covers, without earning them, the focus properties of the
// same property number two, four, ... groups below its own focus properties (implied properties).
// Optional prior costs (a fraction of a flagged bicluster's initial gain) penalise choices.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/heap.h"

class PBicSet;
class PropVarBiclust;
class PropVarGraphBase;
class PropWgtSchemeBase;

class BicSetCoverGreedy {
 public:
  // prior_bics flags the biclusters that carry a prior cost (at least one entry per bicluster).
  // log_steps writes a line per toggle; verify_steps recomputes the covered total and checks every
  // gain after each toggle.
  BicSetCoverGreedy(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme, const PBicSet& set,
                    const std::vector<bool>& prior_bics, float prior_factor, bool log_steps,
                    bool verify_steps);
  BicSetCoverGreedy(const BicSetCoverGreedy&) = delete;
  BicSetCoverGreedy& operator=(const BicSetCoverGreedy&) = delete;

  // Runs the whole search for the focus set (bits over node ids, at least the graph's node id
  // space; a shorter set is fatal). Each call starts from a clean state.
  void optimize(const ds_bitvec& focus);
  // Appends a copy of every chosen bicluster to list, and sets ids to the chosen ids followed by
  // -1 up to n + 1 entries.
  void get_active_list(std::list<PropVarBiclust>& list, std::vector<int>& ids) const;

  void init_bic_prop_adjs();
  void init_deltas();
  void verify();
  void update_add_bic(int b);
  void update_del_bic(int b);
  // Single-precision sum of the weights of every covered pair.
  float covered_total() const;

  const PropVarGraphBase& prop_graph;
  PropWgtSchemeBase& prop_wgt;
  const PBicSet& pbic_set;
  ds_bitvec foc_groups;
  std::vector<int> foc_props;
  std::vector<int> foc_index;
  std::vector<double> deltas;
  std::vector<double> prior_costs;
  std::vector<ds_bitvec> prop_bics;
  std::vector<ds_bitvec> gene_bics;
  std::vector<std::list<int>> bic_props;
  std::vector<std::vector<uint16_t>> cover_counts;
  HeapBin gain_heap;
  std::vector<bool> active_bics;
  ds_bitvec changed_bics;
  const std::vector<bool>& prior_bics;
  float prior_factor;
  bool log_steps;
  bool verify_steps;

 private:
  static constexpr uint16_t kEdgeFlag = 0x8000;
  static constexpr uint16_t kCountMask = 0x7FFF;
  // w(i, v): the pair's edge or non-edge weight at the gene node's degree bin.
  float pair_weight(int i, int v) const;
  // The gain-heap minimum: its id (-1 when empty) and its key rounded to float (0 when empty).
  int heap_min(float& key) const;
  void rekey_changed();

  std::vector<std::vector<int>> own_foc_;  // per bicluster, its own focus indexes, ascending
};
