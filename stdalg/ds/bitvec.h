// Bit-vector sets over a numbered universe, and their member iterator.
//
// Genes, conditions, properties, experiments and graph nodes travel between the classes of the
// library as ds_bitvec sets. The annotation-enrichment run intersects class and gene-set vectors
// for every class, target set and bootstrap round, so the intersection counts (on_bits_and, and
// on_bits_and_pointers over the non-zero bytes of a fixed set) are the hot path; the number of
// members is cached beside the words. ds_bitvec_iter walks the members up or down.
//
// Operands of different lengths are read as if the shorter one were padded with zero words.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <list>
#include <utility>
#include <vector>

#if __has_include(<backward/hash_fun.h>)
#include <backward/hash_fun.h>
#define DS_BITVEC_GNU_HASH 1
#endif

class ds_bitvec {
 public:
  // Marks the cached member count as unknown.
  static constexpr unsigned unknown_count = 0xFFFFFFFFu;
  // tail_mask[size % 32] keeps the valid bits of the last word; entry 0 keeps the whole word.
  static const uint32_t tail_mask[32];
  // ones[b] is the number of set bits of the byte value b.
  static const unsigned char ones[256];

  explicit ds_bitvec(int n = 0);
  // Bits from..from+n-1 of src, moved down to 0..n-1.
  ds_bitvec(const ds_bitvec& src, int from, int n);
  // n bits, clear except src's bits placed at at..at+src.size-1.
  ds_bitvec(int n, int at, const ds_bitvec& src);

  void set_ind(int i) {
    uint32_t& w = words[i >> 5];
    const uint32_t m = uint32_t(1) << (i & 31);
    if (count != unknown_count && !(w & m)) ++count;
    w |= m;
  }
  void clr_ind(int i) {
    uint32_t& w = words[i >> 5];
    const uint32_t m = uint32_t(1) << (i & 31);
    if (count != unknown_count && (w & m)) --count;
    w &= ~m;
  }
  // Inverts bit i and returns its new value.
  bool flip_ind(int i) {
    uint32_t& w = words[i >> 5];
    const uint32_t m = uint32_t(1) << (i & 31);
    w ^= m;
    const bool now = (w & m) != 0;
    if (count != unknown_count) {
      if (now) ++count; else --count;
    }
    return now;
  }
  // The only checked access: an index outside [0, size) is fatal.
  bool get_ind(int i) const {
    if (i < 0 || i >= size) bad_index(i);
    return (words[i >> 5] >> (i & 31)) & 1u;
  }

  void set_size(int n);
  ds_bitvec& set(bool b);
  ds_bitvec& clear();

  // Number of members; recounts (and caches) only when the cached count is unknown.
  unsigned on_bits() const;
  // |this AND o| and |this AND NOT o|.
  int on_bits_and(const ds_bitvec& o) const;
  int on_bits_minus(const ds_bitvec& o) const;
  // Sum over (byte offset k, mask m) of |byte k AND m|: the intersection with the fixed set that
  // the list describes, reading only the bytes that set touches. Bytes past the end read as 0.
  int on_bits_and_pointers(const std::list<std::pair<int, unsigned char>>& sel) const;

  // In-place algebra, word by word over this vector's words.
  ds_bitvec& andeq(const ds_bitvec& o);
  ds_bitvec& oreq(const ds_bitvec& o);
  ds_bitvec& xoreq(const ds_bitvec& o);
  ds_bitvec& minus(const ds_bitvec& o);   // this AND NOT o
  ds_bitvec& sub(const ds_bitvec& o);     // o AND NOT this
  ds_bitvec& nand(const ds_bitvec& o);
  ds_bitvec& nor(const ds_bitvec& o);
  ds_bitvec& nxor(const ds_bitvec& o);
  ds_bitvec& nminus(const ds_bitvec& o);  // NOT this OR o
  ds_bitvec& nsub(const ds_bitvec& o);    // this OR NOT o
  ds_bitvec& noteq();
  ds_bitvec& copy(const ds_bitvec& o);
  ds_bitvec& ncopy(const ds_bitvec& o);

  // This vector's bits become src's bits from..from+size-1.
  ds_bitvec& restrict(const ds_bitvec& src, int from);
  // Clears this vector, then places src's bits at at..at+src.size-1.
  ds_bitvec& embed(int at, const ds_bitvec& src);

  bool operator<=(const ds_bitvec& o) const;  // subset
  bool operator>=(const ds_bitvec& o) const { return o <= *this; }
  // Compares this vector's words with o's at the same places; sizes and counts are not compared.
  bool operator==(const ds_bitvec& o) const;
  // Sum of the words modulo 2^32.
  unsigned hash() const;

  int size;                      // number of bits
  mutable unsigned count;        // cached member count, unknown_count when stale
  std::vector<uint32_t> words;   // (size + 31) / 32 words; bits past size are 0

 private:
  [[noreturn]] void bad_index(int i) const;
  void mask_tail() {
    if (size != 0) words.back() &= tail_mask[size & 31];
  }
  uint32_t word_or_zero(std::size_t j) const { return j < words.size() ? words[j] : 0u; }
};

std::ostream& operator<<(std::ostream& os, const ds_bitvec& v);

// Walks the members of a vector; the current member is word * 32 + bit. The words are re-read at
// every step, so clearing the current bit or bits behind it does not disturb the walk.
class ds_bitvec_iter {
 public:
  explicit ds_bitvec_iter(const ds_bitvec& v) : vec(&v), valid(false), word(0), bit(0) { first(0); }
  ds_bitvec_iter(const ds_bitvec& v, int i) : vec(&v), valid(false), word(0), bit(0) { first(i); }

  int first(int i);
  int last();
  void seek(int i);
  int operator++();
  int operator--();
  operator int() const { return valid ? word * 32 + bit : -1; }

  static int find_set_bit_rev(unsigned w) { return 31 - std::countl_zero(w); }

  const ds_bitvec* vec;
  bool valid;
  int word;
  int bit;
};

// Hash functors: pointer forms hash and compare the pointed-to vectors, so two distinct vectors
// with equal bits are one key. The same two hashers serve both hash families.
namespace ds_bitvec_hashing {
struct by_value {
  std::size_t operator()(const ds_bitvec& v) const { return v.hash(); }
};
struct by_pointer {
  std::size_t operator()(const ds_bitvec* v) const { return v->hash(); }
};
}  // namespace ds_bitvec_hashing

#ifdef DS_BITVEC_GNU_HASH
namespace __gnu_cxx {
template <>
struct hash<ds_bitvec> : ds_bitvec_hashing::by_value {};
template <>
struct hash<const ds_bitvec*> : ds_bitvec_hashing::by_pointer {};
template <>
struct hash<ds_bitvec*> : ds_bitvec_hashing::by_pointer {};
}  // namespace __gnu_cxx
#endif

namespace std {
template <>
struct hash<ds_bitvec> : ds_bitvec_hashing::by_value {};
template <>
struct hash<const ds_bitvec*> : ds_bitvec_hashing::by_pointer {};
template <>
struct hash<ds_bitvec*> : ds_bitvec_hashing::by_pointer {};
template <>
struct equal_to<ds_bitvec> {
  bool operator()(const ds_bitvec& a, const ds_bitvec& b) const { return a == b; }
};
template <>
struct equal_to<const ds_bitvec*> {
  bool operator()(const ds_bitvec* a, const ds_bitvec* b) const { return *a == *b; }
};
}  // namespace std
