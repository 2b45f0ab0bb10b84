// Change observers of the greedy optimiser: each follows a DynBiclust through its change events,
// keeps one running sum, and keeps the negated gain of the move open to its node (add while
// outside, delete while inside) as a key in a shared CompHeap<HeapBin>.
//
// BicChangeExpObs (one per condition node) keeps the condition's margin against the member genes.
// BicChangeVarObs (one per gene node) keeps the edge part of a gene's margin; BicChangeVarBinObs
// (one per gene bin) keeps the non-edge part all genes of its bin share, S, and publishes it as
// the weight of the bin's two sub-heaps (-S outside, +S inside), so a condition move touches one
// weight per bin instead of every gene. After a reset and any changes: a condition's key is
// -add_cost * margin outside and del_cost * margin inside; a gene's key plus its sub-heap weight
// is -(margin - node weight + init_sum) outside and +(...) inside. An observer subscribes with its
// own address: the owner sizes its observer vectors before attaching and never moves them, and
// destroys observers while the bicluster still exists (destruction unsubscribes). An observer
// attached without subscriptions is driven by its owner instead (the greedy optimiser's direct
// loops): the owner calls the handlers, or the inline gene_moved / cond_moved forms, with the
// same events in the same order per sub-heap.
#pragma once

#include "analysis/expbic/biclust.h"
#include "stdalg/ds/compheap.h"
#include "stdalg/ds/heap.h"

class WgtSchemeBase;

class BicChangeObsBase {
 public:
  virtual ~BicChangeObsBase();

  CompHeap<HeapBin>* heap = nullptr;
  DynBiclust* bic = nullptr;
};

// Subscribes obj's member handler to the bicluster's event code and returns the handle.
template <class T>
int subscribe_handler(DynBiclust& bic, int code, T& obj, void (T::*handler)(int)) {
  return bic.dispatcher.subscribe(code, CBMemberTranslator1<int, T, void (T::*)(int)>(obj, handler));
}

class BicChangeExpObs : public BicChangeObsBase {
 public:
  BicChangeExpObs() = default;
  BicChangeExpObs(const BicChangeExpObs&) = default;  // only while unattached
  ~BicChangeExpObs() override;

  // With subscribe false the observer subscribes to nothing and its owner passes it the events.
  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, int node, int sub_heap, float add_cost,
              float del_cost, bool subscribe = true);
  void unsubscribe_all();
  // Attached without subscriptions: its owner passes it the events.
  bool driven() const { return bic != nullptr && !subscribed; }

  void on_add_var(int);
  void on_del_var(int);
  void on_add_adj_var(int);
  void on_del_adj_var(int);
  void on_change_me(int);
  void on_reset(int);

  // on_add_var (on_del_var) with the non-edge weight w of the moved gene's bin (-w for a
  // deletion), or on_add_adj_var (on_del_adj_var) with the edge's correction (negated).
  void gene_moved(float w) {
    sum += w;
    update_key();
  }

  WgtSchemeBase* wgt_scheme = nullptr;
  float sum = 0.0f;
  int node = -1;
  int sub_heap = 0;
  int is_out = 1;
  float add_cost = 1.0f;
  float del_cost = 1.0f;
  int h_add_adj = -1;
  int h_del_adj = -1;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_reset = -1;
  int h_change = -1;
  bool subscribed = false;  // the handles are live

 private:
  float key() const { return is_out ? -add_cost * sum : sum * del_cost; }
  void update_key() {
    if (HeapBin* h = heap->bin_holding(sub_heap, node)) h->rekey(node, key());
  }
};

class BicChangeVarObs : public BicChangeObsBase {
 public:
  BicChangeVarObs() = default;
  BicChangeVarObs(const BicChangeVarObs&) = default;  // only while unattached
  ~BicChangeVarObs() override;

  // With subscribe false the observer subscribes to nothing and its owner passes it the events.
  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, int node, int out_heap, int in_heap,
              float init_sum, bool subscribe = true);
  void unsubscribe_all();
  // Attached without subscriptions: its owner passes it the events.
  bool driven() const { return bic != nullptr && !subscribed; }

  void on_add_adj_exp(int);
  void on_del_adj_exp(int);
  void on_change_me(int);
  void on_reset(int);

  // on_reset without the heap: the sum and side on_reset leaves (its owner restores the heap).
  void reset_state() {
    sum = init_sum;
    is_out = 1;
  }
  // on_add_adj_exp (on_del_adj_exp) with the correction c of the edge from the moved condition
  // (-c for a deletion).
  void cond_moved(float c) {
    sum += c;
    update_key();
  }

  WgtSchemeBase* wgt_scheme = nullptr;
  float sum = 0.0f;
  int node = -1;
  int out_heap = 0;
  int in_heap = 0;
  int is_out = 1;
  int h_add_adj = -1;
  int h_del_adj = -1;
  int h_reset = -1;
  int h_change = -1;
  bool subscribed = false;  // the handles are live
  float init_sum = 0.0f;

 private:
  // The key of the sub-heap the node is in: -sum outside, sum inside.
  void update_key() {
    if (!is_out) {
      if (HeapBin* h = heap->bin_holding(in_heap, node)) h->rekey(node, sum);
    } else if (HeapBin* h = heap->bin_holding(out_heap, node)) {
      h->rekey(node, -sum);
    }
  }
};

class BicChangeVarBinObs : public BicChangeObsBase {
 public:
  BicChangeVarBinObs() = default;
  BicChangeVarBinObs(const BicChangeVarBinObs&) = default;  // only while unattached
  ~BicChangeVarBinObs() override;

  // With subscribe false the observer subscribes to nothing and its owner passes it the events.
  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, int bin, int out_heap, int in_heap,
              bool subscribe = true);
  void unsubscribe_all();
  // Attached without subscriptions: its owner passes it the events.
  bool driven() const { return bic != nullptr && !subscribed; }

  void on_add_exp(int);
  void on_del_exp(int);
  void on_reset(int);

  WgtSchemeBase* wgt_scheme = nullptr;
  float sum = 0.0f;
  int out_heap = 0;
  int in_heap = 0;
  int bin = -1;
  int h_add_exp = -1;
  int h_del_exp = -1;
  int h_reset = -1;
  bool subscribed = false;  // the handles are live

 private:
  void publish();
};
