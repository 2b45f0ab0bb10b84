// Separation observers: price the move of one node by the change it would make to a separation
// tracker's separation (sepertrack.h) and keep its negated gain in the optimiser's heap.
//
// BicChangeExpSepeObs watches a condition node against an AllVarSeperTrack (focus genes against
// the other genes); BicChangeVarSepeObs watches a gene node against an AllCondSeperTrack (focus
// class against the other classes). Each keeps its node's margin (plus init_sum). An outside node
// is offered for addition only while its margin is positive; an inside node always offers its
// deletion. A recomputation scans the tracker's member list from the lowest score and its
// comparison list from the highest, stopping as soon as the node's pair-weight bounds
// (min_non_edge, max_edge) show that no further element can change the extreme. Each observer
// keeps the set of its node's neighbours, so the scans look an edge up only where there is one.
#pragma once

#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/observers.h"

class AllCondSeperTrack;
class AllVarSeperTrack;

class BicChangeExpSepeObs : public BicChangeObsBase {
 public:
  BicChangeExpSepeObs() = default;
  BicChangeExpSepeObs(const BicChangeExpSepeObs&) = default;  // only while unattached
  ~BicChangeExpSepeObs() override;

  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, AllVarSeperTrack* track, int node,
              int sub_heap, float add_cost, float del_cost, float init_sum, bool verbose);
  void unsubscribe_all();
  // delta and the key if the outside node were added, or the inside node deleted.
  void out_of_bic_recalc_seper();
  void in_bic_recalc_seper();

  void on_add_var(int);
  void on_del_var(int);
  void on_add_adj_var(int);
  void on_del_adj_var(int);
  void on_change_exps(int);
  void on_change_me(int);
  void on_reset(int);

  WgtSchemeBase* wgt_scheme = nullptr;
  float sum = 0.0f;
  int node = -1;
  const ExpVarGraphBase* graph = nullptr;
  AllVarSeperTrack* track = nullptr;
  int out_heap = 0;
  int in_heap = 0;
  int is_out = 1;
  int h_add_adj = -1;
  int h_del_adj = -1;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_add_exp = -1;
  int h_del_exp = -1;
  int h_reset = -1;
  int h_change = -1;
  float init_sum = 0.0f;
  float min_non_edge = 0.0f;
  float max_edge = 0.0f;
  float delta = 0.0f;
  float add_cost = 1.0f;
  float del_cost = 1.0f;
  bool verbose = false;
  ds_bitvec adj;  // gene nodes joined to node by an edge

 private:
  void candidate_test(float s_old);
  int edge_to(int gene) const { return adj.get_ind(gene) ? graph->get_edge(node, gene) : -1; }
};

class BicChangeVarSepeObs : public BicChangeObsBase {
 public:
  BicChangeVarSepeObs() = default;
  BicChangeVarSepeObs(const BicChangeVarSepeObs&) = default;  // only while unattached
  ~BicChangeVarSepeObs() override;

  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, AllCondSeperTrack* track, int node,
              int out_heap, int in_heap, float init_sum, bool verbose);
  void unsubscribe_all();
  void out_of_bic_recalc_seper();
  void in_bic_recalc_seper();

  void on_add_exp(int);
  void on_del_exp(int);
  void on_add_adj_exp(int);
  void on_del_adj_exp(int);
  void on_change_vars(int);
  void on_change_me(int);
  void on_reset(int);

  WgtSchemeBase* wgt_scheme = nullptr;
  float sum = 0.0f;
  int node = -1;
  const ExpVarGraphBase* graph = nullptr;
  AllCondSeperTrack* track = nullptr;
  int out_heap = 0;
  int in_heap = 0;
  int is_out = 1;
  int h_add_adj = -1;
  int h_del_adj = -1;
  int h_add_exp = -1;
  int h_del_exp = -1;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_reset = -1;
  int h_change = -1;
  float init_sum = 0.0f;
  int bin = -1;
  float min_non_edge = 0.0f;
  float max_edge = 0.0f;
  float delta = 0.0f;
  bool verbose = false;
  ds_bitvec adj;  // condition nodes joined to node by an edge

 private:
  void candidate_test(float s_old);
  int edge_from(int cond) const { return adj.get_ind(cond) ? graph->get_edge(cond, node) : -1; }
};
