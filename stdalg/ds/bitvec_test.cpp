// Bit-vector set: random operation sequences against std::vector<bool>, empty and odd-sized vectors,
// operands of different lengths, hashing and the fatal paths.
#include "stdalg/ds/bitvec.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "stdalg/ds/bitvec_testing.h"

namespace {

using Ref = std::vector<bool>;

// Structural invariant plus agreement with the reference set.
void expect_same(const ds_bitvec& v, const Ref& r, const char* where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(v.size, static_cast<int>(r.size()));
  ASSERT_EQ(v.words.size(), (r.size() + 31) / 32);
  if (v.size % 32 != 0) {
    // Bits past size in the last word must be 0, since counting and comparison read whole words.
    ASSERT_EQ(v.words.back() >> (v.size % 32), 0u) << "bits past size";
  }
  unsigned n = 0;
  for (int i = 0; i < v.size; ++i) {
    ASSERT_EQ(v.get_ind(i), r[i]) << "bit " << i;
    n += r[i];
  }
  // A cached count, when present, must match the members; on_bits then checks the recount path
  // too.
  if (v.count != ds_bitvec::unknown_count) {
    ASSERT_EQ(v.count, n) << "cached count";
  }
  ASSERT_EQ(v.on_bits(), n);
  // Forward and backward walks give exactly the members.
  std::vector<int> fwd, bwd, want;
  for (int i = 0; i < v.size; ++i)
    if (r[i]) want.push_back(i);
  for (ds_bitvec_iter it(v); it.valid; ++it) fwd.push_back(it);
  ds_bitvec_iter back(v);
  // The backward walk starts from last and inserts at the front, so both walks are compared in
  // increasing order.
  for (back.last(); back.valid; --back) bwd.insert(bwd.begin(), int(back));
  ASSERT_EQ(fwd, want);
  ASSERT_EQ(bwd, want);
}

ds_bitvec from_ref(const Ref& r) {
  // Built through set_ind, so the cached count stays exact as bits are added.
  ds_bitvec v(static_cast<int>(r.size()));
  for (std::size_t i = 0; i < r.size(); ++i)
    if (r[i]) v.set_ind(static_cast<int>(i));
  return v;
}

Ref random_ref(std::mt19937& rng, int n, double density) {
  std::bernoulli_distribution b(density);
  Ref r(n);
  for (int i = 0; i < n; ++i) r[i] = b(rng);
  return r;
}

TEST(BitVec, RandomOperationsAgreeWithVectorOfBool) {
  std::mt19937 rng(7);
  // Sizes sit on both sides of the 32-bit word boundaries, plus the empty vector, to exercise the
  // tail mask.
  for (int n : {0, 1, 31, 32, 33, 63, 64, 65, 200}) {
    SCOPED_TRACE(n);
    Ref r(n);
    ds_bitvec v(n);
    for (int step = 0; step < 300; ++step) {
      // Draws from 0..21 while the switch handles 0..18, so some steps only recheck the counts.
      const int op = std::uniform_int_distribution<int>(0, 21)(rng);
      // With n = 0 no index exists, and the single-bit cases are guarded by n.
      const int i = n ? std::uniform_int_distribution<int>(0, n - 1)(rng) : 0;
      // A fresh operand of the same size each step, about 40 percent set.
      const Ref o = random_ref(rng, n, 0.4);
      const ds_bitvec ov = from_ref(o);
      auto apply = [&](auto f) {
        for (int k = 0; k < n; ++k) r[k] = f(bool(r[k]), bool(o[k]));
      };
      switch (op) {
        case 0: if (n) { v.set_ind(i); r[i] = true; } break;
        case 1: if (n) { v.clr_ind(i); r[i] = false; } break;
        // flip_ind returns the new bit value, which must match the flipped reference.
        case 2: if (n) { r[i] = !r[i]; ASSERT_EQ(v.flip_ind(i), bool(r[i])); } break;
        case 3: v.set(true); r.assign(n, true); break;
        case 4: v.clear(); r.assign(n, false); break;
        case 5: v.andeq(ov); apply([](bool a, bool b) { return a && b; }); break;
        case 6: v.oreq(ov); apply([](bool a, bool b) { return a || b; }); break;
        case 7: v.xoreq(ov); apply([](bool a, bool b) { return a != b; }); break;
        case 8: v.minus(ov); apply([](bool a, bool b) { return a && !b; }); break;
        case 9: v.sub(ov); apply([](bool a, bool b) { return !a && b; }); break;
        case 10: v.nand(ov); apply([](bool a, bool b) { return !(a && b); }); break;
        case 11: v.nor(ov); apply([](bool a, bool b) { return !(a || b); }); break;
        case 12: v.nxor(ov); apply([](bool a, bool b) { return a == b; }); break;
        case 13: v.nminus(ov); apply([](bool a, bool b) { return !a || b; }); break;
        case 14: v.nsub(ov); apply([](bool a, bool b) { return a || !b; }); break;
        case 15: v.noteq(); r.flip(); break;
        case 16: v.ncopy(ov); r = o; r.flip(); break;
        case 17: v.copy(ov); r = o; break;
        case 18: {  // shrink or grow and come back
          // Cutting to m and growing back to n must leave the dropped bits clear, as the resized
          // reference does; m above n grows first instead.
          const int m = std::uniform_int_distribution<int>(0, n + 40)(rng);
          v.set_size(m);
          r.resize(m, false);
          v.set_size(n);
          r.resize(n, false);
          break;
        }
        default: break;  // counting only
      }
      expect_same(v, r, "after operation");
      int both = 0, only = 0;
      bool subset = true;
      for (int k = 0; k < n; ++k) {
        both += r[k] && o[k];
        only += r[k] && !o[k];
        subset = subset && (!r[k] || o[k]);
      }
      // Counting, subset and equality are checked after every step, including the count-only ones.
      ASSERT_EQ(v.on_bits_and(ov), both);
      ASSERT_EQ(v.on_bits_minus(ov), only);
      ASSERT_EQ(v.on_bits_and_pointers(byte_list(ov)), both);
      ASSERT_EQ(v <= ov, subset);
      ASSERT_EQ(ov >= v, subset);
      // Both operands have n bits here, so the left-side word walk of == agrees with comparing the
      // reference sets.
      ASSERT_EQ(v == ov, r == o);
    }
  }
}

TEST(BitVec, RestrictAndEmbedMoveBitRanges) {
  std::mt19937 rng(3);
  for (int src_n : {1, 32, 70, 130}) {
    const Ref s = random_ref(rng, src_n, 0.5);
    const ds_bitvec sv = from_ref(s);
    // Starts step by 5 across the source, with lengths 0, 1 and the rest of the source;
    // combinations running past its end are skipped.
    for (int from = 0; from <= src_n; from += 5) {
      for (int n : {0, 1, src_n - from}) {
        if (n < 0 || from + n > src_n) continue;
        ds_bitvec part(sv, from, n);
        Ref want(s.begin() + from, s.begin() + from + n);
        // A restriction never carries a cached count.
        EXPECT_EQ(part.count, ds_bitvec::unknown_count);
        expect_same(part, want, "restrict");
        // Placing the part back at the same offset of a src-sized vector.
        ds_bitvec back(src_n, from, part);
        Ref placed(src_n, false);
        for (int k = 0; k < n; ++k) placed[from + k] = want[k];
        expect_same(back, placed, "embed");
      }
    }
  }
}

TEST(BitVec, EmptyAndOddSizedVectors) {
  ds_bitvec empty(0);
  EXPECT_TRUE(empty.words.empty());
  EXPECT_EQ(empty.on_bits(), 0u);
  // Filling an empty vector leaves it without words and with count 0.
  empty.set(true);
  EXPECT_EQ(empty.count, 0u);
  EXPECT_FALSE(ds_bitvec_iter(empty).valid);
  std::ostringstream e;
  e << empty;
  EXPECT_EQ(e.str(), "empty ");

  ds_bitvec v33(33);
  v33.set(true);
  // The second word of a 33-bit vector keeps only bit 32 after the tail mask.
  EXPECT_EQ(v33.words[1], 0x00000001u);
  EXPECT_EQ(v33.count, 33u);
  v33.noteq();
  EXPECT_EQ(v33.count, 0u);  // complemented without a recount
  EXPECT_EQ(v33.words[0], 0u);
  EXPECT_EQ(v33.words[1], 0u);

  ds_bitvec v40(40);
  v40.set(true);
  // 32 % 32 selects the mask that keeps the whole word, so all 32 bits survive, while the count
  // goes stale because the size shrank.
  v40.set_size(32);
  EXPECT_EQ(v40.words.size(), 1u);
  EXPECT_EQ(v40.words[0], 0xFFFFFFFFu);
  EXPECT_EQ(v40.count, ds_bitvec::unknown_count);
  ds_bitvec v32(32);
  v32.set_ind(3);
  // Growing keeps the cached count since the new bits are clear.
  v32.set_size(40);
  EXPECT_EQ(v32.count, 1u);

  ds_bitvec s(10);
  s.set_ind(4);
  // Setting a set bit or clearing a clear one leaves the count unchanged.
  s.set_ind(4);
  s.clr_ind(5);
  EXPECT_EQ(s.count, 1u);
  EXPECT_TRUE(s.flip_ind(5));
  EXPECT_FALSE(s.flip_ind(5));
  EXPECT_EQ(s.count, 1u);

  // Equality reads the left operand's words only.
  ds_bitvec a(10), b(40);
  for (int i : {1, 5}) { a.set_ind(i); b.set_ind(i); }
  b.set_ind(35);
  // a reads only its own word, where b agrees; b also reads its word 1, whose bit 35 meets a zero,
  // so the reverse test fails.
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(b == a);
  ds_bitvec c(10);
  c.set_ind(1); c.set_ind(5);
  // An unknown cached count does not affect equality.
  c.count = ds_bitvec::unknown_count;
  EXPECT_TRUE(a == c);

  ds_bitvec full(50);
  full.set(true);
  ds_bitvec cleared(50);
  ds_bitvec m(50);
  for (int i : {0, 7, 31, 32, 49}) m.set_ind(i);
  EXPECT_EQ(m.on_bits_minus(m), 0);
  EXPECT_EQ(m.on_bits_minus(cleared), static_cast<int>(m.on_bits()));
  EXPECT_EQ(m.on_bits_and(full), static_cast<int>(m.on_bits()));

  ds_bitvec f(40);
  f.set_ind(7);
  // A start equal to the size returns -1; a start on a member returns it, and a start past the
  // last member finds none.
  EXPECT_EQ(ds_bitvec_iter(f).first(40), -1);
  EXPECT_EQ(ds_bitvec_iter(f).first(7), 7);
  EXPECT_EQ(ds_bitvec_iter(f, 1), 7);
  EXPECT_EQ(ds_bitvec_iter(f, 8), -1);
  ds_bitvec top(32);
  top.set_ind(31);
  // A size of exactly 32 takes last's word-past-the-end path and steps back to bit 31.
  ds_bitvec_iter it(top);
  EXPECT_EQ(it.last(), 31);
  EXPECT_EQ(ds_bitvec_iter::find_set_bit_rev(0x80000000u), 31);
  EXPECT_EQ(ds_bitvec_iter::find_set_bit_rev(1u), 0);

  ds_bitvec p(64);
  for (int i : {3, 17, 40}) p.set_ind(i);
  std::ostringstream os;
  os << p;
  EXPECT_EQ(os.str(), "3 17 40 ");
}

TEST(BitVec, IteratorSurvivesClearingTheCurrentBit) {
  ds_bitvec v(100);
  for (int i : {2, 40, 41, 99}) v.set_ind(i);
  std::vector<int> seen;
  for (ds_bitvec_iter it(v); it.valid; ++it) {
    seen.push_back(it);
    // Clearing the current member does not disturb the walk, because the next step rereads the
    // word and searches only above the current bit.
    v.clr_ind(it);
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 40, 41, 99}));
  EXPECT_EQ(v.on_bits(), 0u);
}

// Missing words of the shorter operand read as zero, whichever side is shorter.
TEST(BitVec, OperandsOfDifferentLengthsReadMissingWordsAsZero) {
  ds_bitvec small(10), big(100);
  small.set_ind(1);
  small.set_ind(9);
  big.set_ind(1);
  big.set_ind(70);
  big.set_ind(99);

  // Only bit 1 is common; 70 and 99 lie past small's single word and count as big-only.
  EXPECT_EQ(big.on_bits_and(small), 1);
  EXPECT_EQ(big.on_bits_minus(small), 2);
  EXPECT_FALSE(big <= small);
  EXPECT_FALSE(big == small);
  // An empty vector is a subset of any other, all its words being zero.
  EXPECT_TRUE(ds_bitvec(100) <= small);

  ds_bitvec x = big;
  x.oreq(small);
  EXPECT_EQ(x.on_bits(), 4u);
  x = big;
  x.andeq(small);
  EXPECT_EQ(x.on_bits(), 1u);
  x = big;
  x.minus(small);
  EXPECT_EQ(x.on_bits(), 2u);
  x = big;
  x.nor(small);  // NOT (big OR small) within 100 bits
  // The union members 1, 9, 70 and 99 leave 100 - 4 = 96 after the negation and the tail mask.
  EXPECT_EQ(x.on_bits(), 96u);
  x = big;
  x.sub(small);  // small AND NOT big
  // sub keeps small AND NOT big, which is bit 9 only.
  EXPECT_EQ(x.on_bits(), 1u);

  // Byte offsets beyond the vector count nothing.
  std::list<std::pair<int, unsigned char>> sel{{0, 0x02}, {500, 0xFF}, {-3, 0xFF}};
  // Byte 0 under mask 0x02 selects bit 1; offsets 500 and -3 fall outside and add nothing.
  EXPECT_EQ(small.on_bits_and_pointers(sel), 1);

  // A restriction reaching past the source reads zeros; an embedding past the end drops bits.
  ds_bitvec r(small, 8, 40);
  // Bits 8..47 of small hold only its bit 9, which lands at 1; the rest lie past small's end and
  // read as zero.
  EXPECT_EQ(r.on_bits(), 1u);
  EXPECT_TRUE(r.get_ind(1));
  // big's bits 70 and 99 would land at 85 and 114, past 20 bits, so they are dropped.
  ds_bitvec e(20, 15, big);  // only big's bit 1 lands inside, at 16
  EXPECT_EQ(e.on_bits(), 1u);
  EXPECT_TRUE(e.get_ind(16));
  ds_bitvec e2(80, 60, small);
  // small's bits 1 and 9 move to 61 and 69.
  EXPECT_EQ(e2.on_bits(), 2u);
  EXPECT_TRUE(e2.get_ind(61));
  EXPECT_TRUE(e2.get_ind(69));
}

TEST(BitVec, HashContainersTreatEqualBitsAsOneKey) {
  ds_bitvec a(70), b(70), c(70);
  for (int i : {0, 33, 69}) { a.set_ind(i); b.set_ind(i); }
  c.set_ind(5);
  // Bits 0, 33 and 69 make words 1, 2 and 32, and the hash is their sum.
  EXPECT_EQ(a.hash(), 1u + 2u + 32u);
  EXPECT_EQ(ds_bitvec(0).hash(), 0u);

  std::unordered_set<ds_bitvec> byval{a, b, c};
  // a and b have equal bits, so the set keeps them as one key.
  EXPECT_EQ(byval.size(), 2u);
  std::unordered_map<const ds_bitvec*, int> byptr;
  byptr[&a] = 1;
  byptr[&b] = 2;
  byptr[&c] = 3;
  EXPECT_EQ(byptr.size(), 2u);
  // Pointer keys hash and compare the pointed-to vectors, so &b finds &a's entry and overwrites
  // its value.
  EXPECT_EQ(byptr[&a], 2);
#ifdef DS_BITVEC_GNU_HASH
  EXPECT_EQ(__gnu_cxx::hash<ds_bitvec>()(a), a.hash());
  EXPECT_EQ(__gnu_cxx::hash<const ds_bitvec*>()(&a), a.hash());
#endif
}

TEST(BitVecDeath, CheckedAccessAndIteratorMisuseAreFatal) {
  ds_bitvec v(40);
  // Checked access reports its tag and the bounds in the message; a negative index dies the same
  // way.
  EXPECT_DEATH(v.get_ind(40), "ds/BitVec\\(124\\): Bit index 40 out of bounds \\[0\\.\\.40\\)");
  EXPECT_DEATH(v.get_ind(-1), "Bit index -1 out of bounds \\[0\\.\\.40\\)");
  // A negative start reaches get_ind inside first and is fatal there.
  EXPECT_DEATH(ds_bitvec_iter(v, -5), "Bit index -5 out of bounds");
  ds_bitvec_iter it(v);
  // v has no members, so the iterator starts invalid and either step on it is fatal.
  ASSERT_FALSE(it.valid);
  EXPECT_DEATH(++it, "ds/BitVecIter\\(87\\): Invalid iterator value at \\+\\+ operator");
  EXPECT_DEATH(--it, "Invalid iterator value at -- operator");
  // A negative size is fatal in word_count, before any word is allocated.
  EXPECT_DEATH(ds_bitvec(-3), "Negative bit vector size -3");
}

}  // namespace
