// NBestHeapSum, and the int, bit-vector and bit-vector-pointer instances of NBestMonotone.
#include "stdalg/ds/nbest.h"

#include <cmath>

#include "base/error.h"

template class NBestMonotone<int>;
template class NBestMonotone<ds_bitvec>;
template class NBestMonotone<ds_bitvec const*>;

static std::size_t checked_count(int n) {
  if (n < 1) FATAL("A best-N keeper needs N >= 1, not " << n);
  return static_cast<std::size_t>(n);
}

NBestHeapSum::NBestHeapSum(int n)
    : N(n),
      size(0),
      kept_ids(checked_count(n), 0),
      kept(true),
      rest(true),
      kept_min(-FLT_MAX / 4),
      rest_max(-FLT_MAX / 2),
      sum(0.0) {}

bool NBestHeapSum::set_value(int id, float value) {
  if (static_cast<std::size_t>(id) >= slot_of.size()) slot_of.resize(id + 1, -1);
  if (std::isnan(value)) return drop(id);

  if (size < N) {
    const int p = slot_of[id];
    if (p == -1) {
      const int s = size++;
      slot_of[id] = s;
      kept_ids[s] = id;
      kept.insert(s, value);
      sum += value;
    } else {
      sum += value - kept.value(p);
      kept.change(p, value);
    }
    // The call that fills the keeper sets the entry threshold, so that the next offer is
    // compared with the smallest kept value rather than with the starting value.
    if (size == N) {
      kept.find_min();
      kept_min = static_cast<float>(kept.min->value);
    }
    return true;
  }

  bool entered = false;
  const int p = slot_of[id];
  if (p == -1) {
    if (!(value > kept_min)) {
      // Stays outside.
      if (rest.is_used(id)) rest.change(id, -value); else rest.insert(id, -value);
    } else {
      // Replaces the smallest kept item, which moves outside.
      if (rest.is_used(id)) rest.remove(id);
      double m = 0.0;
      const int s = kept.extract_min(m);
      const int out = kept_ids[s];
      slot_of[out] = -1;
      rest.insert(out, -m);
      slot_of[id] = s;
      kept_ids[s] = id;
      kept.insert(s, value);
      sum += value - m;
      entered = true;
    }
  } else if (!(value > rest_max)) {
    // Falls to or below the best outside item: the two change places.
    sum -= kept.value(p);
    kept.remove(p);
    rest.insert(id, -value);
    slot_of[id] = -1;
    double neg = 0.0;
    const int in = rest.extract_min(neg);
    const double r = -neg;
    slot_of[in] = p;
    kept_ids[p] = in;
    kept.insert(p, r);
    sum += r;
  } else {
    sum += value - kept.value(p);
    kept.change(p, value);
  }

  refresh_thresholds();
  return entered;
}

bool NBestHeapSum::drop(int id) {
  const int p = slot_of[id];
  if (p == -1) {
    if (rest.is_used(id)) rest.remove(id);
  } else {
    sum -= kept.remove(p);
    slot_of[id] = -1;
    if (rest.roots != nullptr) {
      double neg = 0.0;
      const int in = rest.extract_min(neg);
      slot_of[in] = p;
      kept_ids[p] = in;
      kept.insert(p, -neg);
      sum += -neg;
    } else {
      // Nothing waits outside, every item with a value is kept: one slot fewer is used, the
      // used slots stay 0..size-1, and the keeper fills again as it did at the start.
      const int last = --size;
      if (last != p) {
        const int moved = kept_ids[last];
        kept.insert(p, kept.remove(last));
        kept_ids[p] = moved;
        slot_of[moved] = p;
      }
      kept_ids[last] = 0;
    }
  }
  if (size == N) refresh_thresholds();
  return false;
}

void NBestHeapSum::refresh_thresholds() {
  kept.find_min();
  kept_min = static_cast<float>(kept.min->value);
  if (rest.roots != nullptr) {
    rest.find_min();
    rest_max = static_cast<float>(-rest.min->value);
  }
}
