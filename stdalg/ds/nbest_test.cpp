// Best-N keepers: small offer sequences of both keepers, the threshold of NBestHeapSum when it
// first fills, values that are not numbers, and a random sequence checking that NBestHeapSum's
// sum is that of the N largest current values.
#include "stdalg/ds/nbest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>

namespace {

std::vector<float> kept_scores(const NBestMonotone<int>& k) {
  std::vector<float> s;
  for (const auto& r : k) s.push_back(r.score);
  return s;
}

TEST(NBestMonotone, KeepsTheBestScoresAndEvictsTheLowest) {
  NBestMonotone<int> three(3);
  EXPECT_EQ(three.get_worst_best(), -FLT_MAX);
  EXPECT_TRUE(three.attempt_insert(1, 10, 5));
  EXPECT_FALSE(three.attempt_insert(2, 20, 3));  // below the lowest kept score
  EXPECT_TRUE(three.attempt_insert(3, 30, 7));
  EXPECT_EQ(kept_scores(three), (std::vector<float>{5, 7}));
  EXPECT_EQ(three.get_worst_best(), 5);

  NBestMonotone<int> two(2);
  two.attempt_insert(1, 0, 5);
  two.attempt_insert(2, 0, 7);
  two.attempt_insert(3, 0, 9);  // evicts 5, takes its slot
  EXPECT_EQ(kept_scores(two), (std::vector<float>{9, 7}));
  EXPECT_TRUE(two.attempt_insert(4, 0, 7));  // equal to the threshold: accepted, evicts a 7
  EXPECT_EQ(two.get_size(), 2);
  EXPECT_EQ(two.extract_worst_best().score, 7);
  EXPECT_EQ(two.extract_worst_best().score, 9);
  EXPECT_EQ(two.get_size(), 0);

  NBestMonotone<int> k(2);
  k.attempt_insert(1, 100, 4);
  k.attempt_insert(2, 200, 6);
  const NBestScoredVal<int> worst = k.extract_worst_best();
  EXPECT_EQ(worst.id, 1);
  EXPECT_EQ(worst.val, 100);
  EXPECT_EQ(k.get_size(), 1);
  EXPECT_EQ(k.slots[0].id, 2);
  EXPECT_EQ(k.get_worst_best(), 4);  // not refreshed by extraction
  EXPECT_TRUE(k.attempt_insert(3, 300, 5));
  EXPECT_EQ(k.slots[1].id, 3);
  EXPECT_EQ(k.get_worst_best(), 5);

  testing::internal::CaptureStderr();
  k.del_worst_best();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "del wor Nbest, min 1\n");
  EXPECT_EQ(k.get_size(), 1);
  k.reset();
  testing::internal::CaptureStderr();
  k.del_worst_best();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "del wor Nbest, min -1\n");
  EXPECT_EQ(k.get_worst_best(), -FLT_MAX);
}

TEST(NBestMonotone, DrainsInScoreOrderAndCopiesValues) {
  std::mt19937 rng(2);
  NBestMonotone<ds_bitvec> k(5);
  EXPECT_EQ(k.slots[0].id, -1);
  EXPECT_EQ(k.slots[0].val.size, 0);
  std::vector<float> accepted;
  for (int i = 0; i < 40; ++i) {
    ds_bitvec v(64);
    v.set_ind(i);
    const float s = std::uniform_int_distribution<int>(0, 100)(rng);
    if (k.attempt_insert(i, v, s)) accepted.push_back(s);
  }
  NBestMonotone<ds_bitvec> copy(k);
  std::sort(accepted.rbegin(), accepted.rend());
  accepted.resize(5);
  std::vector<float> drained;
  while (copy.get_size() > 0) {
    const auto r = copy.extract_worst_best();
    EXPECT_TRUE(r.val.get_ind(r.id));
    drained.push_back(r.score);
  }
  std::sort(accepted.begin(), accepted.end());
  EXPECT_EQ(drained, accepted);
  EXPECT_EQ(k.get_size(), 5);  // the original is untouched by the copy's draining

  ds_bitvec a(8);
  NBestMonotone<ds_bitvec const*> p(1);
  p.attempt_insert(0, &a, 1);
  EXPECT_EQ(p.begin()->val, &a);
}

TEST(NBestHeapSum, SumsTheBestNAndTracksItsThreshold) {
  NBestHeapSum k(2);
  EXPECT_TRUE(k.set_value(0, 1));  // a
  EXPECT_TRUE(k.set_value(1, 2));  // b
  EXPECT_EQ(k.sum, 3);
  EXPECT_TRUE(k.set_value(2, 3));  // c evicts a
  EXPECT_EQ(k.sum, 5);
  EXPECT_EQ(k.kept_min, 2);
  EXPECT_EQ(k.rest_max, 1);
  EXPECT_EQ(k.slot_of[0], -1);
  EXPECT_FALSE(k.set_value(1, 0.5f));  // b falls below a: they change places
  EXPECT_EQ(k.sum, 4);
  EXPECT_NE(k.slot_of[0], -1);
  EXPECT_NE(k.slot_of[2], -1);
  EXPECT_EQ(k.slot_of[1], -1);
}

// The first offer after the keeper fills is compared with the smallest kept value.
TEST(NBestHeapSum, FirstOfferAfterFillingMeetsTheRealThreshold) {
  NBestHeapSum k(2);
  k.set_value(0, 1);
  k.set_value(1, 2);
  EXPECT_FALSE(k.set_value(2, 0.5f));
  EXPECT_EQ(k.sum, 3);
  EXPECT_EQ(k.slot_of[2], -1);
}

// A value that is not a number leaves the item outside without a value (the call returns false):
// an outside item leaves the outside heap, a kept one gives its slot to the best outside item or,
// with none, the keeper holds one item fewer and fills again.
TEST(NBestHeapSum, ValueThatIsNotANumberLeavesTheItemOutside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  NBestHeapSum k(2);
  EXPECT_FALSE(k.set_value(7, nan));  // not yet full: still not kept
  EXPECT_EQ(k.size, 0);
  k.set_value(0, 1);  // a
  k.set_value(1, 2);  // b
  EXPECT_FALSE(k.set_value(1, nan));  // kept, nothing outside: one item fewer
  EXPECT_EQ(k.size, 1);
  EXPECT_EQ(k.sum, 1);
  EXPECT_EQ(k.slot_of[1], -1);
  EXPECT_TRUE(k.set_value(1, 2));
  EXPECT_TRUE(k.set_value(2, 3));  // c evicts a
  EXPECT_EQ(k.sum, 5);
  EXPECT_FALSE(k.set_value(2, nan));  // kept: a takes c's slot
  EXPECT_EQ(k.sum, 3);
  EXPECT_NE(k.slot_of[0], -1);
  EXPECT_EQ(k.slot_of[2], -1);
  EXPECT_FALSE(k.rest.is_used(2));
  EXPECT_EQ(k.kept_min, 1);
  k.set_value(2, 3);  // a outside again
  EXPECT_FALSE(k.set_value(0, nan));  // outside: leaves the outside heap
  EXPECT_FALSE(k.rest.is_used(0));
  EXPECT_FALSE(k.set_value(1, 0.5f));  // below the last outside value, but nobody waits
  EXPECT_EQ(k.sum, 3.5);
  EXPECT_NE(k.slot_of[1], -1);
}

// Values that are not numbers (with_nan) count as no value: the sum is that of the N largest
// values among the items that have one.
TEST(NBestHeapSum, SumIsThatOfTheNLargestCurrentValues) {
  for (bool with_nan : {false, true}) {
    std::mt19937 rng(9);
    for (int n : {1, 3, 6}) {
      NBestHeapSum k(n);
      std::map<int, float> cur;
      for (int step = 0; step < 2000; ++step) {
        const int id = std::uniform_int_distribution<int>(0, 12)(rng);
        float v = std::uniform_int_distribution<int>(-50, 50)(rng);
        if (with_nan && v < -40) v = std::numeric_limits<float>::quiet_NaN();
        const bool was_kept = id < static_cast<int>(k.slot_of.size()) && k.slot_of[id] != -1;
        const bool full = k.size == n;
        const bool r = k.set_value(id, v);
        if (std::isnan(v))
          cur.erase(id);
        else
          cur[id] = v;
        const bool now_kept = k.slot_of[id] != -1;
        if (std::isnan(v)) {
          ASSERT_FALSE(r);
          ASSERT_FALSE(now_kept);
        } else if (full) {
          ASSERT_EQ(r, !was_kept && now_kept);
        } else {
          ASSERT_TRUE(r);
        }
        std::vector<float> vals;
        for (auto& [i, x] : cur) vals.push_back(x);
        std::sort(vals.rbegin(), vals.rend());
        const std::size_t top = std::min<std::size_t>(n, vals.size());
        double want = 0;
        for (std::size_t i = 0; i < top; ++i) want += vals[i];
        ASSERT_EQ(k.sum, want) << "n " << n << " step " << step << " nan " << with_nan;
        int kept = 0;
        for (int s : k.slot_of) kept += s != -1;
        ASSERT_EQ(kept, static_cast<int>(top));
      }
    }
  }
}

TEST(NBestDeath, KeepersNeedRoomForOneItem) {
  EXPECT_DEATH(NBestMonotone<int>(0), "A best-N keeper needs N >= 1, not 0");
  EXPECT_DEATH(NBestHeapSum(-2), "A best-N keeper needs N >= 1, not -2");
}

}  // namespace
