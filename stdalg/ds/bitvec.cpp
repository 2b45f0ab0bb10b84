// Bit-vector set: construction, size changes, counting, set algebra, sub-vector moves, comparison,
// printing and the member iterator. Used throughout the library; the counting loops are the inner
// loop of the annotation-enrichment run.
#include "stdalg/ds/bitvec.h"

#include <algorithm>
#include <ostream>

#include "base/error.h"

const uint32_t ds_bitvec::tail_mask[32] = {
    0xFFFFFFFFu, 0x00000001u, 0x00000003u, 0x00000007u, 0x0000000Fu, 0x0000001Fu, 0x0000003Fu,
    0x0000007Fu, 0x000000FFu, 0x000001FFu, 0x000003FFu, 0x000007FFu, 0x00000FFFu, 0x00001FFFu,
    0x00003FFFu, 0x00007FFFu, 0x0000FFFFu, 0x0001FFFFu, 0x0003FFFFu, 0x0007FFFFu, 0x000FFFFFu,
    0x001FFFFFu, 0x003FFFFFu, 0x007FFFFFu, 0x00FFFFFFu, 0x01FFFFFFu, 0x03FFFFFFu, 0x07FFFFFFu,
    0x0FFFFFFFu, 0x1FFFFFFFu, 0x3FFFFFFFu, 0x7FFFFFFFu};

namespace {

// Builds the per-byte set-bit counts at compile time with std::popcount, so ones below is a copy
// of a computed table.
constexpr auto make_ones() {
  struct Table {
    unsigned char v[256];
  } t{};
  for (int b = 0; b < 256; ++b) t.v[b] = static_cast<unsigned char>(std::popcount(unsigned(b)));
  return t;
}
constexpr auto ones_table = make_ones();

// The counting loops below are compiled twice on x86-64, once with the hardware population-count
// instruction and once without; the loader picks the one the processor supports.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DS_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define DS_POPCOUNT_CLONES
#endif

// |a AND b| over n word pairs: one AND and one popcount per word, no branches, so a 20,000-bit
// pair costs about 625 steps.
DS_POPCOUNT_CLONES int count_and(const uint32_t* a, const uint32_t* b, std::size_t n) {
  int c = 0;
  // Words beyond n are not read, so callers pass the shorter operand's word count when the missing
  // words would read as zero.
  for (std::size_t j = 0; j < n; ++j) c += std::popcount(a[j] & b[j]);
  return c;
}

// |a AND NOT b| over n word pairs.
DS_POPCOUNT_CLONES int count_minus(const uint32_t* a, const uint32_t* b, std::size_t n) {
  int c = 0;
  for (std::size_t j = 0; j < n; ++j) c += std::popcount(a[j] & ~b[j]);
  return c;
}

DS_POPCOUNT_CLONES int count_all(const uint32_t* a, std::size_t n) {
  int c = 0;
  // Bits past size are 0 by the class invariant, so whole-word counts give only members.
  for (std::size_t j = 0; j < n; ++j) c += std::popcount(a[j]);
  return c;
}

}  // namespace

// Each row macro copies 16 consecutive entries of the compile-time table, 16 rows filling all 256.
const unsigned char ds_bitvec::ones[256] = {
#define DS_ONES_ROW(r)                                                                          \
  ones_table.v[r + 0], ones_table.v[r + 1], ones_table.v[r + 2], ones_table.v[r + 3],           \
      ones_table.v[r + 4], ones_table.v[r + 5], ones_table.v[r + 6], ones_table.v[r + 7],       \
      ones_table.v[r + 8], ones_table.v[r + 9], ones_table.v[r + 10], ones_table.v[r + 11],     \
      ones_table.v[r + 12], ones_table.v[r + 13], ones_table.v[r + 14], ones_table.v[r + 15]
    DS_ONES_ROW(0),   DS_ONES_ROW(16),  DS_ONES_ROW(32),  DS_ONES_ROW(48),
    DS_ONES_ROW(64),  DS_ONES_ROW(80),  DS_ONES_ROW(96),  DS_ONES_ROW(112),
    DS_ONES_ROW(128), DS_ONES_ROW(144), DS_ONES_ROW(160), DS_ONES_ROW(176),
    DS_ONES_ROW(192), DS_ONES_ROW(208), DS_ONES_ROW(224), DS_ONES_ROW(240),
#undef DS_ONES_ROW
};

static int word_count(int n) {
  if (n < 0) FATAL("Negative bit vector size " << n);
  // The sum is formed in long long so that n near INT_MAX does not overflow before the division;
  // 33 bits take (33 + 31) / 32 = 2 words.
  return static_cast<int>((static_cast<long long>(n) + 31) / 32);
}

ds_bitvec::ds_bitvec(int n) : size(n), count(0), words(word_count(n), 0u) {}

ds_bitvec::ds_bitvec(const ds_bitvec& src, int from, int n)
    : size(n), count(0), words(word_count(n), 0u) {
  // The words are sized and zeroed first, then restrict or embed fills them.
  restrict(src, from);
}

ds_bitvec::ds_bitvec(int n, int at, const ds_bitvec& src)
    : size(n), count(0), words(word_count(n), 0u) {
  embed(at, src);
}

void ds_bitvec::bad_index(int i) const {
  FATAL_AT("ds/BitVec", 124, "Bit index " << i << " out of bounds [0.." << size << ")");
}

void ds_bitvec::set_size(int n) {
  // Growing appends zero words and leaves the old tail bits at zero, so the cached count stays
  // exact; shrinking must clear the bits past the new size and cannot tell how many members it
  // dropped, so the count goes stale. E.g. 40 set bits cut to 32 keep one full word and an unknown
  // count.
  if (n == size) return;
  words.resize(word_count(n), 0u);
  const bool shrinks = n < size;
  size = n;
  if (shrinks) {
    mask_tail();
    count = unknown_count;
  }
}

ds_bitvec& ds_bitvec::set(bool b) {
  // Filling with ones also sets the bits past size, so the tail is masked before the count becomes
  // size; an empty vector has no words and ends with count 0.
  if (b) {
    std::fill(words.begin(), words.end(), 0xFFFFFFFFu);
    mask_tail();
    count = static_cast<unsigned>(size);
  } else {
    std::fill(words.begin(), words.end(), 0u);
    count = 0;
  }
  return *this;
}

ds_bitvec& ds_bitvec::clear() {
  std::fill(words.begin(), words.end(), 0u);
  count = 0;
  return *this;
}

unsigned ds_bitvec::on_bits() const {
  // count is mutable so a const call can cache the recount; later calls return it until a change
  // marks it unknown again.
  if (count == unknown_count) count = static_cast<unsigned>(count_all(words.data(), words.size()));
  return count;
}

int ds_bitvec::on_bits_and(const ds_bitvec& o) const {
  // Only the common words are read: past the shorter operand one side is zero, so the AND is zero
  // there.
  return count_and(words.data(), o.words.data(), std::min(words.size(), o.words.size()));
}

int ds_bitvec::on_bits_minus(const ds_bitvec& o) const {
  const std::size_t common = std::min(words.size(), o.words.size());
  int c = count_minus(words.data(), o.words.data(), common);
  // Past the end of o every bit of this vector counts.
  if (common < words.size()) c += count_all(words.data() + common, words.size() - common);
  return c;
}

int ds_bitvec::on_bits_and_pointers(const std::list<std::pair<int, unsigned char>>& sel) const {
  // Byte k is bits 8k..8k+7, i.e. byte k % 4 of word k / 4 counted from the low end.
  const unsigned nbytes = static_cast<unsigned>(words.size()) * 4u;
  const uint32_t* w = words.data();
  int c = 0;
  for (const auto& [k, m] : sel) {
    const unsigned uk = static_cast<unsigned>(k);
    // A negative offset converts to a large unsigned value, so it is skipped like any offset past
    // the last byte.
    if (uk >= nbytes) continue;
    // Example: offset 5 selects word 1 shifted right by 8, i.e. bits 40-47.
    const unsigned byte = (w[uk >> 2] >> ((uk & 3u) * 8u)) & 0xFFu;
    c += ones[byte & m];
  }
  return c;
}

// The binary operations walk this vector's words; words that o lacks read as 0.
#define DS_BITVEC_ALGEBRA(name, expr, masked)                       \
  ds_bitvec& ds_bitvec::name(const ds_bitvec& o) {                  \
    const std::size_t n = words.size();                             \
    for (std::size_t j = 0; j < n; ++j) {                           \
      const uint32_t a = words[j];                                  \
      const uint32_t b = o.word_or_zero(j);                         \
      words[j] = (expr);                                            \
    }                                                               \
    if (masked) mask_tail();                                        \
    count = unknown_count;                                          \
    return *this;                                                   \
  }

// The negated forms turn the zero bits past size into ones, so they re-mask the tail; every form
// leaves the count unknown because the words changed wholesale.
DS_BITVEC_ALGEBRA(andeq, a & b, false)
DS_BITVEC_ALGEBRA(oreq, a | b, false)
DS_BITVEC_ALGEBRA(xoreq, a ^ b, false)
DS_BITVEC_ALGEBRA(minus, a & ~b, false)
DS_BITVEC_ALGEBRA(sub, ~a & b, false)
DS_BITVEC_ALGEBRA(nand, ~(a & b), true)
DS_BITVEC_ALGEBRA(nor, ~(a | b), true)
DS_BITVEC_ALGEBRA(nxor, ~(a ^ b), true)
DS_BITVEC_ALGEBRA(nminus, ~a | b, true)
DS_BITVEC_ALGEBRA(nsub, a | ~b, true)
#undef DS_BITVEC_ALGEBRA

ds_bitvec& ds_bitvec::noteq() {
  // Complementing turns the tail's zero bits into ones, so they are masked off before the count is
  // adjusted.
  for (auto& w : words) w = ~w;
  mask_tail();
  // The complement of k members of a size-bit universe has size - k members.
  if (count != unknown_count) count = static_cast<unsigned>(size) - count;
  return *this;
}

ds_bitvec& ds_bitvec::copy(const ds_bitvec& o) {
  // Takes o's words, size and cached count as they are, so no recount is needed.
  words = o.words;
  size = o.size;
  count = o.count;
  return *this;
}

ds_bitvec& ds_bitvec::ncopy(const ds_bitvec& o) {
  // Resizing to o's word count first lets the loop write every word; the count follows the noteq
  // rule, and an unknown count stays unknown.
  words.resize(o.words.size());
  for (std::size_t j = 0; j < words.size(); ++j) words[j] = ~o.words[j];
  size = o.size;
  mask_tail();
  count = o.count != unknown_count ? static_cast<unsigned>(o.size) - o.count : unknown_count;
  return *this;
}

ds_bitvec& ds_bitvec::restrict(const ds_bitvec& src, int from) {
  if (from < 0) FATAL("Negative start " << from << " of a bit vector restriction");
  // Splits the start into a word offset and a bit shift: from 40 gives q = 1 and r = 8, so word j
  // is source word q + j shifted down 8 with the low 8 bits of the next source word on top.
  const std::size_t q = static_cast<std::size_t>(from) / 32;
  const unsigned r = static_cast<unsigned>(from) % 32;
  // Bits that src does not have read as 0.
  for (std::size_t j = 0; j < words.size(); ++j) {
    // A zero shift is handled apart because shifting a 32-bit word by 32 - 0 is undefined.
    if (r == 0) {
      words[j] = src.word_or_zero(q + j);
    } else {
      words[j] = (src.word_or_zero(q + j) >> r) | (src.word_or_zero(q + j + 1) << (32 - r));
    }
  }
  // The last source word can bring bits past this vector's size, hence the mask; the count of the
  // copied range is not known without a recount.
  mask_tail();
  count = unknown_count;
  return *this;
}

ds_bitvec& ds_bitvec::embed(int at, const ds_bitvec& src) {
  if (at < 0) FATAL("Negative position " << at << " of a bit vector embedding");
  // Every word is zeroed first because the loop ORs parts into them.
  std::fill(words.begin(), words.end(), 0u);
  const std::size_t q = static_cast<std::size_t>(at) / 32;
  const unsigned r = static_cast<unsigned>(at) % 32;
  // Source bits that would land past this vector's last word are dropped.
  for (std::size_t j = 0; j < src.words.size(); ++j) {
    const uint32_t w = src.words[j];
    if (q + j < words.size()) words[q + j] |= r == 0 ? w : (w << r);
    // Each source word splits over two target words: its low 32 - r bits shifted up into word q +
    // j, its high r bits down into word q + j + 1. Word q + j + 1 is still zero here and gets its
    // other part, the next source word's low bits, only in the following round, so plain
    // assignment works.
    if (r != 0 && q + j + 1 < words.size()) words[q + j + 1] = w >> (32 - r);
  }
  // The cached count carries over unless some of src's bits fell off the end.
  count = static_cast<long long>(at) + src.size <= size ? src.count : unknown_count;
  mask_tail();
  return *this;
}

bool ds_bitvec::operator<=(const ds_bitvec& o) const {
  // Only this vector's words are walked; a member of this past o's last word meets a zero from
  // word_or_zero and makes the result false.
  for (std::size_t j = 0; j < words.size(); ++j)
    if (words[j] & ~o.word_or_zero(j)) return false;
  return true;
}

bool ds_bitvec::operator==(const ds_bitvec& o) const {
  // Because only the left words are walked, a == b and b == a can differ when the longer operand
  // has members past the shorter one's words.
  for (std::size_t j = 0; j < words.size(); ++j)
    if (words[j] != o.word_or_zero(j)) return false;
  return true;
}

unsigned ds_bitvec::hash() const {
  uint32_t h = 0;
  // Equal bit sets with the same word count hash alike; the empty vector hashes to 0.
  for (uint32_t w : words) h += w;
  return h;
}

std::ostream& operator<<(std::ostream& os, const ds_bitvec& v) {
  if (v.on_bits() == 0) return os << "empty ";
  for (ds_bitvec_iter it(v); it.valid; ++it) os << int(it) << " ";
  return os;
}

// ---- iterator ----

int ds_bitvec_iter::first(int i) {
  // A start at or past size ends the walk at once with -1.
  if (i >= vec->size) {
    valid = false;
    return -1;
  }
  // From 0 the iterator stands on bit 0 and steps forward only when bit 0 is clear; an empty
  // vector is invalid since it has no word 0 to read.
  if (i == 0) {
    word = bit = 0;
    valid = vec->size != 0;
    if (valid && !(vec->words[0] & 1u)) ++*this;
  } else {
    // Other starts are positioned by seek, then checked with get_ind, which is fatal for a
    // negative start, and advanced when that bit is not a member.
    seek(i);
    if (!vec->get_ind(i)) ++*this;
  }
  // The iterator converts to the found member, or -1 when none remains.
  return *this;
}

int ds_bitvec_iter::last() {
  const int nwords = static_cast<int>(vec->words.size());
  // The iterator is placed one bit past the last valid bit so that operator-- finds the highest
  // member: size 33 gives word 1, bit 1; a multiple of 32 gives the word past the end with bit 0,
  // which operator-- leaves at once for the previous word.
  if (vec->size % 32 == 0) {
    word = nwords;
    bit = 0;
  } else {
    word = nwords - 1;
    bit = vec->size - 32 * word;
  }
  valid = true;
  return --*this;
}

void ds_bitvec_iter::seek(int i) {
  // -1 is what the walk yields when no member remains, so seeking to it makes the iterator
  // invalid.
  if (i == -1) {
    valid = false;
    return;
  }
  word = i / 32;
  bit = i - 32 * word;
  valid = true;
}

int ds_bitvec_iter::operator++() {
  if (!valid) FATAL_AT("ds/BitVecIter", 87, "Invalid iterator value at ++ operator");
  const int nwords = static_cast<int>(vec->words.size());
  const int next = bit + 1;
  // Shifting by 32 is undefined, so the rest of the current word is read only while the next bit
  // still lies inside it.
  if (next < 32) {
    const uint32_t rest = vec->words[word] >> next;
    if (rest != 0) {
      // Example: on bit 3 of a word holding bits 3 and 7, the word shifted right by 4 has three
      // trailing zeros, so bit becomes 4 + 3 = 7.
      bit = next + std::countr_zero(rest);
      return word * 32 + bit;
    }
  }
  // Zero words are skipped; running out of words leaves valid false and returns -1.
  for (++word; word < nwords; ++word) {
    const uint32_t w = vec->words[word];
    if (w != 0) {
      bit = std::countr_zero(w);
      return word * 32 + bit;
    }
  }
  valid = false;
  return -1;
}

int ds_bitvec_iter::operator--() {
  if (!valid) FATAL("Invalid iterator value at -- operator");
  // Bit 0 has nothing below it in its word, and a shift by 32 would be undefined, so that case
  // goes straight to the earlier words.
  if (bit != 0) {
    // Shifting left by 32 - bit keeps only the bits below the current one, moved to the top: on
    // bit 5 a member at bit 2 moves to bit 29, and 29 - 27 gives back 2.
    const uint32_t below = vec->words[word] << (32 - bit);
    if (below != 0) {
      bit = find_set_bit_rev(below) - (32 - bit);
      return word * 32 + bit;
    }
  }
  for (--word; word >= 0; --word) {
    const uint32_t w = vec->words[word];
    if (w != 0) {
      bit = find_set_bit_rev(w);
      return word * 32 + bit;
    }
  }
  valid = false;
  return -1;
}
