// Change observers of the property greedy optimiser: each follows a PDynBiclust through its change
// events, keeps one running sum, and publishes the negated gain of the move open to its node in a
// shared CompHeap<HeapBin>.
//
// PBicChangePropObs (one per property node of a non-ranked layer) keeps the property's margin
// against the member genes: the non-edge weights of their bins plus the corrections of its edges
// to them; its key is -add_cost_factor * sum outside and sum * del_cost_factor inside.
// PBicChangeVarBinObs (one per gene bin) keeps the non-edge weight the member properties give
// every gene of its bin and publishes it as the weights of the bin's two sub-heaps (-sum outside,
// +sum inside). Observers become valid at the next reset (code 0), which inserts without looking:
// the owner resets the heap before. An observer subscribes with its own address: the owner never
// moves attached observers and destroys them while the bicluster exists (destruction unsubscribes).
#pragma once

#include "analysis/propbic/pdynbiclust.h"
#include "stdalg/ds/compheap.h"
#include "stdalg/ds/heap.h"

class PBicChangeObsBase {
 public:
  virtual ~PBicChangeObsBase();

  CompHeap<HeapBin>* heap = nullptr;
  PDynBiclust* bic = nullptr;
};

// Subscribes obj's member handler to the bicluster's event code and returns the handle.
template <class T>
int subscribe_handler(PDynBiclust& bic, int code, T& obj, void (T::*handler)(int)) {
  return bic.m_dispatch.subscribe(code,
                                  CBMemberTranslator1<int, T, void (T::*)(int)>(obj, handler));
}

class PBicChangePropObs : public PBicChangeObsBase {
 public:
  PBicChangePropObs() = default;
  PBicChangePropObs(const PBicChangePropObs&) = default;  // only while unattached
  ~PBicChangePropObs() override;

  // Without gene_moves the owner passes gene moves on (on_add_var, on_del_var or gene_moved)
  // instead of codes 1 and 3, and those of adjacent genes (on_add_adj_var, on_del_adj_var or
  // gene_moved) instead of the node's neighbour codes.
  void attach(PDynBiclust& bic, CompHeap<HeapBin>& heap, int node, int sub_heap,
              float add_cost_factor, float del_cost_factor, bool gene_moves = true);
  void unsubscribe_all();

  void on_add_var(int);
  void on_del_var(int);
  void on_add_adj_var(int);
  void on_del_adj_var(int);
  void on_change_me(int);
  void on_reset(int);

  // on_add_var (on_del_var) with the weight w the moved gene's bin gives this property (-w for a
  // deletion), or on_add_adj_var (on_del_adj_var) with the edge's correction (negated); h is the
  // property sub-heap, which must be heap's bin sub_heap when that exists.
  void gene_moved(float w, HeapBin* h) {
    sum += w;
    // As heap->is_used and heap->change, without virtual dispatch.
    if (h && static_cast<std::size_t>(node) < h->table.size() && h->table[node])
      h->rekey(node, static_cast<double>(key()));
  }

  PropWgtSchemeBase* scheme = nullptr;
  float sum = 0.0f;
  int node = -1;
  int sub_heap = 0;
  int is_out = 1;
  float add_cost_factor = 1.0f;
  float del_cost_factor = 1.0f;
  int h_add_adj = -1;
  int h_del_adj = -1;
  int h_add_var = -1;
  int h_del_var = -1;
  int h_reset = -1;
  int h_change_me = -1;
  bool subscribed = false;  // the handles are live (bic keeps its value after unsubscribing)

 private:
  float key() const { return is_out ? -add_cost_factor * sum : sum * del_cost_factor; }
  void rekey();
};

class PBicChangeVarBinObs : public PBicChangeObsBase {
 public:
  PBicChangeVarBinObs() = default;
  PBicChangeVarBinObs(const PBicChangeVarBinObs&) = default;  // only while unattached
  ~PBicChangeVarBinObs() override;

  void attach(PDynBiclust& bic, CompHeap<HeapBin>& heap, int bin, int out_sub_heap,
              int in_sub_heap);
  void unsubscribe_all();

  void on_add_prop(int);
  void on_del_prop(int);
  void on_reset(int);

  PropWgtSchemeBase* scheme = nullptr;
  float sum = 0.0f;
  int out_sub_heap = 0;
  int in_sub_heap = 0;
  int bin = 0;
  int h_add_prop = -1;
  int h_del_prop = -1;
  int h_reset = -1;
  bool subscribed = false;

 private:
  void publish();
};
