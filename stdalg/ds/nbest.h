// Best-N keepers built on the indexed heap.
//
// NBestMonotone<T> collects candidates (id, value, float score) offered one by one and keeps the N
// highest-scored ones; its acceptance threshold is the lowest kept score and only rises, also
// before the keeper is full, so a candidate scoring below every kept one is refused. The
// hash-seeded bicluster searches keep each focus node's best seeds in one; the multi-species
// alignment keeps its best position tuples in one.
//
// NBestHeapSum follows the current values of a set of items and keeps the N largest, with their
// running sum, up to date as values change; the pattern-association score sums the best
// condition scores of a bicluster with it.
#pragma once

#include <cfloat>
#include <iostream>
#include <utility>
#include <vector>

#include "base/error.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/heap.h"

template <class T>
struct NBestScoredVal {
  int id = -1;
  T val{};
  float score = 0.0f;
};

template <class T>
class NBestMonotone {
 public:
  using iterator = typename std::vector<NBestScoredVal<T>>::iterator;
  using const_iterator = typename std::vector<NBestScoredVal<T>>::const_iterator;

  explicit NBestMonotone(int n) : N(n), size(0), slots(checked(n)), heap(true), worst_best(-FLT_MAX) {}

  void reset() {
    size = 0;
    heap.reset(-1);
    worst_best = -FLT_MAX;
  }

  int get_N() const { return N; }
  int get_size() const { return size; }
  float get_worst_best() const { return worst_best; }

  // The used records, slots 0..size-1, in slot order (not sorted by score).
  iterator begin() { return slots.begin(); }
  iterator end() { return slots.begin() + size; }
  const_iterator begin() const { return slots.begin(); }
  const_iterator end() const { return slots.begin() + size; }

  // Accepts a candidate whose score is not below the threshold; when full it replaces the record
  // with the lowest score. The threshold then becomes the lowest kept score.
  bool attempt_insert(int id, const T& val, float score) {
    if (worst_best > score) return false;
    const int slot = size < N ? size++ : heap.extract_min();
    slots[slot].id = id;
    slots[slot].val = val;
    slots[slot].score = score;
    heap.insert(slot, score);
    heap.find_min();
    worst_best = static_cast<float>(heap.min->value);
    return true;
  }

  // Removes and returns the lowest-scored record; the last used record moves into its slot so
  // that the used slots stay 0..size-1, and the slot it leaves is emptied (a value that owns a
  // resource lets go of it at once). The threshold is left as it was. The keeper must not be
  // empty.
  NBestScoredVal<T> extract_worst_best() {
    const int s = heap.extract_min();
    NBestScoredVal<T> out = std::move(slots[s]);
    const int last = size - 1;
    if (last != s) {
      const double key = heap.remove(last);
      slots[s] = std::move(slots[last]);
      heap.insert(s, key);
    }
    slots[last] = NBestScoredVal<T>{};
    --size;
    return out;
  }

  void del_worst_best() {
    if (heap.min == nullptr) heap.find_min();
    std::cerr << "del wor Nbest, min " << (heap.min != nullptr ? heap.min->id : -1) << "\n";
    if (size > 0) extract_worst_best();
  }

  int N;
  int size;
  std::vector<NBestScoredVal<T>> slots;
  HeapBin heap;  // id = slot, key = the slot's score
  float worst_best;

 private:
  static std::size_t checked(int n) {
    if (n < 1) FATAL("A best-N keeper needs N >= 1, not " << n);
    return static_cast<std::size_t>(n);
  }
};

// Keeps the N largest current values of items addressed by non-negative ids.
class NBestHeapSum {
 public:
  explicit NBestHeapSum(int n);

  // Sets item id's current value. True when the item is kept because of this call: always while
  // fewer than N items are kept, afterwards only when the item newly enters the kept set. A value
  // that is not a number orders against nothing and enters neither heap: the item is then held
  // outside without a value and the call returns false (see drop).
  bool set_value(int id, float value);

  int N;
  int size;
  std::vector<int> kept_ids;  // item held by each kept slot
  std::vector<int> slot_of;   // kept slot of each item, -1 when not kept
  HeapBin kept;               // id = kept slot, key = value
  HeapBin rest;               // id = item, key = -value: its minimum is the largest outside value
  float kept_min;
  float rest_max;
  double sum;

 private:
  // Takes item id out of both heaps. A kept item gives its slot to the best outside item, or,
  // with none outside, the last kept slot moves into it and one item fewer is kept.
  bool drop(int id);
  void refresh_thresholds();
};

extern template class NBestMonotone<int>;
extern template class NBestMonotone<ds_bitvec>;
extern template class NBestMonotone<ds_bitvec const*>;
