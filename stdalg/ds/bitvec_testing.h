// Test helpers beside the bit-vector sets: a set over 0..n-1 written as the list of its members,
// and the (byte, mask) list of a set that on_bits_and_pointers takes. Header-only; used by the
// unit tests and the benchmarks only.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <list>
#include <utility>

#include "stdalg/ds/bitvec.h"

// The set over 0..n-1 holding exactly ids.
inline ds_bitvec bitvec_of(int n, std::initializer_list<int> ids) {
  ds_bitvec v(n);
  for (int i : ids) v.set_ind(i);
  return v;
}

// The (byte, mask) list of a set, one pair per non-zero byte.
inline std::list<std::pair<int, unsigned char>> byte_list(const ds_bitvec& v) {
  std::list<std::pair<int, unsigned char>> sel;
  for (std::size_t w = 0; w < v.words.size(); ++w)
    for (int b = 0; b < 4; ++b) {
      const unsigned char m = (v.words[w] >> (8 * b)) & 0xFF;
      if (m) sel.emplace_back(static_cast<int>(4 * w + b), m);
    }
  return sel;
}
