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
// destroys observers while the bicluster still exists (destruction unsubscribes).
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

  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, int node, int sub_heap, float add_cost,
              float del_cost);
  void unsubscribe_all();

  void on_add_var(int);
  void on_del_var(int);
  void on_add_adj_var(int);
  void on_del_adj_var(int);
  void on_change_me(int);
  void on_reset(int);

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

 private:
  float key() const { return is_out ? -add_cost * sum : sum * del_cost; }
  void update_key();
};

class BicChangeVarObs : public BicChangeObsBase {
 public:
  BicChangeVarObs() = default;
  BicChangeVarObs(const BicChangeVarObs&) = default;  // only while unattached
  ~BicChangeVarObs() override;

  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, int node, int out_heap, int in_heap,
              float init_sum);
  void unsubscribe_all();

  void on_add_adj_exp(int);
  void on_del_adj_exp(int);
  void on_change_me(int);
  void on_reset(int);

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
  float init_sum = 0.0f;

 private:
  void update_key();
};

class BicChangeVarBinObs : public BicChangeObsBase {
 public:
  BicChangeVarBinObs() = default;
  BicChangeVarBinObs(const BicChangeVarBinObs&) = default;  // only while unattached
  ~BicChangeVarBinObs() override;

  void attach(DynBiclust& bic, CompHeap<HeapBin>& heap, int bin, int out_heap, int in_heap);
  void unsubscribe_all();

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

 private:
  void publish();
};
