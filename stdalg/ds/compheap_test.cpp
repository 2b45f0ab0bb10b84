// Composite heap: bin choice over key + weight, bin creation, the out-parameter forms, a random
// sequence against a multimap of (key + weight), and the fatal bin checks.
#include "stdalg/ds/compheap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// On an empty heap every bin lookup fails: extract_min gives -1, value gives -1.0, and the
// out-parameter form returns before writing its key.
TEST(CompHeap, EmptyHeapSubheapWeightsAndExtraction) {
  CompHeap<HeapBin> h;
  EXPECT_EQ(h.extract_min(), -1);
  EXPECT_EQ(h.value(0, 5), -1.0);
  float untouched = 4.25f;
  EXPECT_EQ(h.extract_min(untouched), -1);
  EXPECT_EQ(untouched, 4.25f);

  // Naming bin 3 creates bins 0 to 3 at once. Each new bin has an id table, and every weight is 0
  // except the one just set.
  h.set_subheap_wgt(3, 1.0f);
  ASSERT_EQ(h.bins.size(), 4u);
  EXPECT_EQ(h.weights, (std::vector<float>{0, 0, 0, 1.0f}));
  EXPECT_TRUE(h.bins[2].use_table);

  // Minima 2.0 and 1.5 with weights 0 and 0.5 tie at 2.0: the lower bin wins.
  CompHeap<HeapBin> t;
  t.insert(0, 10, 2.0);
  t.insert(1, 11, 1.5f);
  t.set_subheap_wgt(1, 0.5f);
  // get_min_heap replaces its choice only on a strictly smaller sum, so bin 1's equal 2.0 does not
  // displace bin 0.
  EXPECT_EQ(t.get_min_heap(), 0);
  EXPECT_EQ(t.value(1, 11), 2.0);
  EXPECT_EQ(t.peek_min(), 10);

  // The int form truncates the key, adds the weight and truncates again: 2 + 0.6 -> 2.
  CompHeap<HeapBin> w;
  w.insert(0, 1, 2.7);
  w.set_subheap_wgt(0, 0.6f);
  int ik = 0;
  EXPECT_EQ(w.peek_min(ik), 1);
  EXPECT_EQ(ik, 2);
  double dk = 0;
  EXPECT_EQ(w.peek_min(dk), 1);
  // The double form keeps the fraction: 2.7 plus the float 0.6 widened to double, about 3.3, where
  // the int form gave 2.
  EXPECT_DOUBLE_EQ(dk, 2.7 + 0.6f);
  EXPECT_EQ(w.extract_min(ik), 1);
  EXPECT_EQ(ik, 2);
  // Bin 0 held only id 1, so the heap is now empty and returns -1.
  EXPECT_EQ(w.extract_min(ik), -1);
}

TEST(CompHeap, RaisingAWeightMovesAWholeBinBehindTheOthers) {
  CompHeap<HeapBin> h;
  for (int i = 0; i < 5; ++i) {
    h.insert(0, i, i * 1.0);
    h.insert(1, i, i * 1.0 + 0.5);
  }
  // Weight 100000 lifts bin 0's sums to 100000 and above, far over bin 1's sums of 0.5 to 4.5. Bin
  // 1 must therefore drain completely before bin 0 yields anything.
  h.set_subheap_wgt(0, 100000.0f);
  EXPECT_EQ(h.change(0, 4, 7.0), 4.0);  // stored keys stay without the weight
  EXPECT_EQ(h.remove(0, 3), 3.0);
  EXPECT_TRUE(h.is_used(0, 4));
  EXPECT_FALSE(h.is_used(0, 3));
  EXPECT_FALSE(h.is_used(7, 0));
  std::vector<std::pair<int, int>> order;
  // extract_min returns only the id, so the bin is read from get_min_heap first; the loop ends
  // when that returns -1.
  for (int bin = h.get_min_heap(); bin != -1; bin = h.get_min_heap()) {
    order.emplace_back(bin, h.extract_min());
  }
  // Id 3 was removed, and id 4, re-keyed to 7, still comes last in bin 0.
  const std::vector<std::pair<int, int>> want{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4},
                                              {0, 0}, {0, 1}, {0, 2}, {0, 4}};
  EXPECT_EQ(order, want);
  h.reset(0);
  EXPECT_EQ(h.weights[0], 100000.0f);
  EXPECT_EQ(h.extract_min(), -1);
}

// Ops 0 and 1 insert, 2 re-keys, 3 sets a weight from -10 to 10, 4 extracts, and 5 only runs the
// check. Integer keys and integer weights keep every sum exact, so the double comparisons can use
// plain equality.
TEST(CompHeap, RandomOperationsAgreeWithMultimap) {
  std::mt19937 rng(5);
  CompHeap<HeapBin> h;
  std::map<std::pair<int, int>, double> stored;  // (bin, id) -> key without weight
  std::vector<float> wgt;
  for (int step = 0; step < 1500; ++step) {
    const int op = std::uniform_int_distribution<int>(0, 5)(rng);
    const int bin = std::uniform_int_distribution<int>(0, 4)(rng);
    const int id = std::uniform_int_distribution<int>(0, 30)(rng);
    const double key = std::uniform_int_distribution<int>(0, 40)(rng);
    const auto k = std::make_pair(bin, id);
    if (op <= 1 && !stored.count(k)) {
      h.insert(bin, id, key);
      stored[k] = key;
    } else if (op == 2 && stored.count(k)) {
      EXPECT_EQ(h.change(bin, id, key), stored[k]);
      stored[k] = key;
    } else if (op == 3) {
      h.set_subheap_wgt(bin, std::uniform_int_distribution<int>(-10, 10)(rng) * 1.0f);
    } else if (op == 4 && !stored.empty()) {
      double got = 0;
      const int b = h.get_min_heap();
      const int out = h.extract_min(got);
      double best = 1e300;
      // Only the extracted sum is compared with the smallest stored sum; on a tie any entry
      // holding that sum is accepted, as long as (b, out) was stored.
      for (auto& [bk, v] : stored) best = std::min(best, v + h.weights[bk.first]);
      ASSERT_EQ(got, best);
      ASSERT_TRUE(stored.count({b, out}));
      stored.erase({b, out});
    }
    wgt = h.weights;
    // After every step, each stored entry must report its key plus the current weight of its bin.
    for (auto& [bk, v] : stored) ASSERT_EQ(h.value(bk.first, bk.second), v + wgt[bk.first]);
  }
}

// Inserting into bin 1 creates bins 0 and 1 only. For -1, has_bin's cast to size_t makes the index
// huge, so it is reported as a missing bin rather than a negative one.
TEST(CompHeapDeath, RemoveOrChangeInAMissingBinIsFatal) {
  CompHeap<HeapBin> h;
  h.insert(1, 0, 1.0);
  EXPECT_DEATH(h.remove(2, 0), "Trying to remove from non existent bin 2");
  EXPECT_DEATH(h.change(5, 0, 1.0f), "Trying to change from non existent bin 5");
  EXPECT_DEATH(h.remove(-1, 0), "Trying to remove from non existent bin -1");
}

}  // namespace
