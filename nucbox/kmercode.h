// 2-bit packing of k-mers over the four base letters, shared by the k-mer indexes (kmerindex.h)
// and the k-mer statistics over gene values: a k-mer of A C G T packs into 2k bits, first letter
// most significant, so that its code orders as its text and indexes a table of 4^k slots.
#pragma once

#include <cstdint>

// 2-bit code of a base letter: A 0, C 1, G 2, T 3; -1 for every other character.
inline int kmer_base_code(char c) {
  switch (c) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T': return 3;
    default: return -1;
  }
}

// The code of the n letters from p, first letter most significant (n <= 32). False, with code
// undefined, as soon as a character is not a base letter.
template <class It>
inline bool kmer_pack(It p, int n, uint64_t& code) {
  uint64_t c = 0;
  for (int i = 0; i < n; ++i) {
    const int b = kmer_base_code(p[i]);
    if (b < 0) return false;
    c = c << 2 | static_cast<uint64_t>(b);
  }
  code = c;
  return true;
}
