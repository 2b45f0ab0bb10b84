// Gene-node observer of the property greedy optimiser: one per gene node.
//
// It keeps the part of the gene's move gain that belongs to the gene itself:
//   sum = base_gain + sum of get_edge_cnc over the edges from member properties to the node
//         + the gene's relation cost (BinRelGlobNodeCost, with a relation graph)
//         + the ranked terms: over the ranked properties inside the bicluster, posder when the
//           gene lies inside the property's threshold, negder otherwise.
// Its entry is (out_sub_heap, node) keyed -sum while outside, (in_sub_heap, node) keyed sum while
// inside; the gene-bin observer adds the non-edge part shared by its bin as the sub-heaps' weights.
// The relation cost is re-asked on every gene move (codes 1 and 3, with a relation scheme) and on
// every relation-neighbour move; the ranked terms on code 7.
//
// The list of ranked observers (by property node id, null for other nodes) belongs to the
// optimiser and is shared by all its gene-node observers. A copy is not subscribed; destroying an
// attached observer withdraws its (last) subscriptions.
#pragma once

#include <vector>

#include "analysis/propbic/pobservers.h"

class BinRelGlobNodeCost;
class BinRelWgtSchemeBase;
class PBicChangeRankedObs;

class PBicChangeVarObs : public PBicChangeObsBase {
 public:
  PBicChangeVarObs() = default;
  PBicChangeVarObs(const PBicChangeVarObs& o);
  PBicChangeVarObs& operator=(const PBicChangeVarObs&) = delete;
  ~PBicChangeVarObs() override;

  // Subscribes without dropping earlier subscriptions (the optimiser attaches each observer once).
  void attach(PDynBiclust& bic, CompHeap<HeapBin>& heap, int node, int out_sub_heap,
              int in_sub_heap, float base_gain, BinRelGlobNodeCost* br_cost);
  // Does nothing: a second attach adds a second set of subscriptions.
  void unsubscribe_all() {}

  void on_add_adj_prop(int);
  void on_del_adj_prop(int);
  void on_add_var(int);
  void on_del_var(int);
  void on_add_br_adj_var(int);
  void on_del_br_adj_var(int);
  void on_reset(int);
  void on_change_me(int);
  void on_ranked_prop_change_wgts(int);

  void update_br_cost();

  PropWgtSchemeBase* scheme = nullptr;
  float sum = 0.0f;
  int node = -1;
  BinRelWgtSchemeBase* br_scheme = nullptr;
  int out_sub_heap = 0;
  int in_sub_heap = 0;
  int is_out = 1;
  int h_add_adj_prop = -1;
  int h_del_adj_prop = -1;
  int h_add_br_adj = -1;
  int h_del_br_adj = -1;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_reset = -1;
  int h_change_me = -1;
  int h_ranked = -1;
  float base_gain = 0.0f;
  BinRelGlobNodeCost* br_cost = nullptr;
  int gene_id = -1;
  int br_neighbours = 0;
  float last_br_cost = 0.0f;
  float last_ranked_sum = 0.0f;
  // The optimiser's shared ranked list; null = no ranked property.
  const std::vector<const PBicChangeRankedObs*>* ranked_obs = nullptr;
  bool subscribed = false;

 private:
  void rekey();
  void withdraw();
};
