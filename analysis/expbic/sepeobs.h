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
//
// Both kinds share SepeObsBase: the margin, the side, the handlers and the two recomputations.
// The observer of each kind supplies the weights of its node's pairs and its keys; they are defined
// beside the shared code, which is compiled for the two kinds only, so they inline into the scans.
#pragma once

#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/observers.h"

class AllCondSeperTrack;
class AllVarSeperTrack;
struct CondTracker;
struct VarTracker;

// Obs is the observer of one kind. It supplies to its base: non_edge_with(t), the non-edge weight
// of the pair with the node of tracker element t; edge_with(y), the edge that joins node and y or
// -1; moved_non_edge(), the non-edge weight of the pair with the node of the other kind that has
// just moved; add_key() and del_key(), the keys of the two moves from delta; kAddAdjCodes and
// kDelAdjCodes, the bicluster's neighbour code tables of node's kind. Track is the tracker that
// scores the other kind.
template <class Obs, class Track>
class SepeObsBase : public BicChangeObsBase {
 public:
  SepeObsBase() = default;
  SepeObsBase(const SepeObsBase&) = default;  // only while unattached
  ~SepeObsBase() override { unsubscribe_all(); }

  void unsubscribe_all();
  // delta and the key if the outside node were added, or the inside node deleted.
  void out_of_bic_recalc_seper();
  void in_bic_recalc_seper();

  void on_change_me(int);
  void on_reset(int);

  WgtSchemeBase* wgt_scheme = nullptr;
  float sum = 0.0f;
  int node = -1;
  const ExpVarGraphBase* graph = nullptr;
  Track* track = nullptr;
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
  bool verbose = false;
  ds_bitvec adj;  // nodes of the other kind joined to node by an edge

 protected:
  // The first steps of an attach: stores the shared fields and releases the old subscriptions.
  void begin_attach(DynBiclust& bic, CompHeap<HeapBin>& heap, Track* track, float init_sum,
                    bool verbose);
  // Takes the weights of one pair into the bounds.
  void widen_bounds(float edge, float non_edge) {
    if (edge > max_edge) max_edge = edge;
    if (non_edge < min_non_edge) min_non_edge = non_edge;
  }

  // The handlers of both kinds, on a move of a node of the other kind with no edge to node
  // (add, del), of a neighbour (add_adj, del_adj), or of a node of node's own kind (own).
  void on_add(int);
  void on_del(int);
  void on_add_adj(int);
  void on_del_adj(int);
  void on_own(int);

 private:
  void candidate_test(float s_old);
  Obs& self() { return static_cast<Obs&>(*this); }
};

class BicChangeExpSepeObs : public SepeObsBase<BicChangeExpSepeObs, AllVarSeperTrack> {
 public:
  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, AllVarSeperTrack* track, int node,
              int sub_heap, float add_cost, float del_cost, float init_sum, bool verbose);

  void on_add_var(int e) { on_add(e); }
  void on_del_var(int e) { on_del(e); }
  void on_add_adj_var(int e) { on_add_adj(e); }
  void on_del_adj_var(int e) { on_del_adj(e); }
  void on_change_exps(int e) { on_own(e); }

  float add_cost = 1.0f;
  float del_cost = 1.0f;

 private:
  friend class SepeObsBase<BicChangeExpSepeObs, AllVarSeperTrack>;
  static constexpr std::vector<int> DynBiclust::*kAddAdjCodes = &DynBiclust::add_adj_var_codes;
  static constexpr std::vector<int> DynBiclust::*kDelAdjCodes = &DynBiclust::del_adj_var_codes;
  float non_edge_with(const VarTracker& gene) const;
  int edge_with(int gene) const;
  float moved_non_edge() const;
  float add_key() const { return -add_cost * delta; }
  float del_key() const { return -del_cost * delta; }
};

class BicChangeVarSepeObs : public SepeObsBase<BicChangeVarSepeObs, AllCondSeperTrack> {
 public:
  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, AllCondSeperTrack* track, int node,
              int out_heap, int in_heap, float init_sum, bool verbose);

  void on_add_exp(int e) { on_add(e); }
  void on_del_exp(int e) { on_del(e); }
  void on_add_adj_exp(int e) { on_add_adj(e); }
  void on_del_adj_exp(int e) { on_del_adj(e); }
  void on_change_vars(int e) { on_own(e); }

  int bin = -1;

 private:
  friend class SepeObsBase<BicChangeVarSepeObs, AllCondSeperTrack>;
  static constexpr std::vector<int> DynBiclust::*kAddAdjCodes = &DynBiclust::add_adj_exp_codes;
  static constexpr std::vector<int> DynBiclust::*kDelAdjCodes = &DynBiclust::del_adj_exp_codes;
  float non_edge_with(const CondTracker& cond) const;
  int edge_with(int cond) const;
  float moved_non_edge() const;
  float add_key() const { return -delta; }
  float del_key() const { return -delta; }
};
