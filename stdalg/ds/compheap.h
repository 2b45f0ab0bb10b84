// Composite heap: numbered sub-heaps (bins), each with a float weight added to all its keys.
//
// The greedy bicluster optimisers keep one bin per kind of move and shift a whole bin up or down
// by changing its weight instead of re-keying its entries; the best move overall is the smallest
// key + weight over all bins, ties going to the lower bin number. Keys are stored without the
// weight. A bin is created (empty, with id table, weight 0) when an insertion or a weight names a
// bin beyond the current ones; bins are never removed. (bin, id) identifies an entry.
//
// The one instance, CompHeap<HeapBin>, is compiled in compheap.cpp.
#pragma once

#include <cfloat>
#include <vector>

#include "base/error.h"
#include "stdalg/ds/heap.h"

template <class H>
class CompHeap {
 public:
  CompHeap() = default;
  virtual ~CompHeap() = default;

  void set_subheap_wgt(int k, float w) {
    grow(k, "Trying to set the weight of negative bin ");
    weights[k] = w;
  }
  float get_subheap_wgt(int k) const { return weights[k]; }

  // Empties every bin; the weights are kept.
  virtual void reset(int a) {
    for (auto& b : bins) b.reset(a);
  }

  virtual bool is_used(int k, int id) const { return has_bin(k) && bins[k].is_used(id); }

  // Bin k when it holds id, else null: is_used without virtual calls, for observers that re-key
  // thousands of entries per move (with HeapBin::rekey).
  H* bin_holding(int k, int id) {
    if (!has_bin(k)) return nullptr;
    H& b = bins[k];
    return static_cast<std::size_t>(id) < b.table.size() && b.table[id] != nullptr ? &b : nullptr;
  }

  // Key plus weight; -1.0 when the bin or the id is absent.
  virtual double value(int k, int id) const {
    if (!has_bin(k) || !bins[k].is_used(id)) return -1.0;
    return bins[k].value(id) + weights[k];
  }

  virtual int extract_min() {
    const int k = get_min_heap();
    return k == -1 ? -1 : bins[k].extract_min();
  }
  // The out-parameter receives key + weight: for int the key is truncated first and the sum
  // truncated again.
  virtual int extract_min(int& key) {
    const int k = get_min_heap();
    if (k == -1) return -1;
    key = static_cast<int>(static_cast<int>(bins[k].min->value) + weights[k]);
    return bins[k].extract_min();
  }
  virtual int extract_min(float& key) {
    const int k = get_min_heap();
    if (k == -1) return -1;
    key = static_cast<float>(bins[k].min->value) + weights[k];
    return bins[k].extract_min();
  }
  virtual int extract_min(double& key) {
    const int k = get_min_heap();
    if (k == -1) return -1;
    key = bins[k].min->value + weights[k];
    return bins[k].extract_min();
  }

  virtual void insert(int k, int id, int key) { insert(k, id, static_cast<double>(key)); }
  virtual void insert(int k, int id, float key) { insert(k, id, static_cast<double>(key)); }
  virtual void insert(int k, int id, double key) {
    grow(k, "Trying to insert into negative bin ");
    bins[k].insert(id, key);
  }

  // Removes id from bin k and returns its stored key (without the weight).
  virtual double remove(int k, int id) {
    if (!has_bin(k)) FATAL("Trying to remove from non existent bin " << k);
    return bins[k].remove(id);
  }

  // Changes the stored key of id in bin k and returns the old stored key.
  virtual double change(int k, int id, int key) { return change(k, id, static_cast<double>(key)); }
  virtual double change(int k, int id, float key) { return change(k, id, static_cast<double>(key)); }
  virtual double change(int k, int id, double key) {
    if (!has_bin(k)) FATAL("Trying to change from non existent bin " << k);
    return bins[k].change(id, key);
  }

  // The bin whose minimum plus weight is strictly smallest (lowest number on ties); -1 when every
  // bin is empty or no sum lies below the largest float.
  int get_min_heap() const {
    double best = static_cast<double>(FLT_MAX);
    int choice = -1;
    for (std::size_t k = 0; k < bins.size(); ++k) {
      const H& b = bins[k];
      if (b.min == nullptr) b.find_min();
      if (b.min == nullptr) continue;
      const double v = b.min->value + weights[k];
      if (v < best) {
        best = v;
        choice = static_cast<int>(k);
      }
    }
    return choice;
  }

  int peek_min() const {
    const int k = get_min_heap();
    return k == -1 ? -1 : bins[k].min->id;
  }
  int peek_min(int& key) const {
    const int k = get_min_heap();
    if (k == -1) return -1;
    key = static_cast<int>(static_cast<int>(bins[k].min->value) + weights[k]);
    return bins[k].min->id;
  }
  int peek_min(float& key) const {
    const int k = get_min_heap();
    if (k == -1) return -1;
    key = static_cast<float>(bins[k].min->value) + weights[k];
    return bins[k].min->id;
  }
  int peek_min(double& key) const {
    const int k = get_min_heap();
    if (k == -1) return -1;
    key = bins[k].min->value + weights[k];
    return bins[k].min->id;
  }

  std::vector<H> bins;
  std::vector<float> weights;

 private:
  bool has_bin(int k) const { return static_cast<std::size_t>(k) < bins.size(); }
  // New bins are empty with id tables. Growing the vector copies the existing bins, and a heap
  // copy is rebuilt by insertion, so their internal order (which of equal keys comes first) is
  // that of the rebuilt heaps.
  void grow(int k, const char* negative_text) {
    if (k < 0) FATAL(negative_text << k);
    if (static_cast<std::size_t>(k) >= bins.size()) {
      bins.resize(k + 1, H(true));
      weights.resize(k + 1, 0.0f);
    }
  }
};

extern template class CompHeap<HeapBin>;
