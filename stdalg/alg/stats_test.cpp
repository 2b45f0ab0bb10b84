// Tests of the rank, histogram and Kolmogorov-Smirnov statistics. Reference correlations,
// p-values and Kolmogorov tails were computed once with an independent statistics package.
#include "stdalg/alg/stats.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stdalg/alg/random.h"
#include "stdalg/ds/bitvec.h"

namespace {

// M shortens the missing marker in test data.
const float M = stat_missing_value;

// Ids 0..n-1 in increasing value, stable for ties. A missing value comes first, since the marker
// is the lowest float.
std::list<int> sorted_order(const std::vector<float>& v) {
  std::list<int> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  order.sort(IndirectSort<float>(v));
  return order;
}

TEST(IndirectSort, StableListSortByIndexedValues) {
  std::vector<float> v{3.0f, 1.0f, 2.0f, 1.0f, 0.5f};
  std::list<int> order = sorted_order(v);
  // The values in order are 0.5 (id 4), 1 (ids 1 and 3), 2 (id 2) and 3 (id 0).
  EXPECT_EQ(order, (std::list<int>{4, 1, 3, 2, 0}));  // tied ids 1 and 3 keep their order
  IndirectSort<float> less(v);
  EXPECT_TRUE(less(1, 0));
  // The comparison is strict, so equal values are not less.
  EXPECT_FALSE(less(1, 3));
}

TEST(IndirectSort, MatrixColumnAndVectorElementOrdersAreStable) {
  Matrix<float> m(4, 2);
  const float col1[4] = {2.0f, 1.0f, 2.0f, 0.0f};
  for (int r = 0; r < 4; ++r) m[r][1] = col1[r];
  std::list<int> order{0, 1, 2, 3};
  order.sort(IndirectMatSort<float>(m, 1));
  // Column 1 holds 2, 1, 2, 0. The tied ids 0 and 2 keep their input order.
  EXPECT_EQ(order, (std::list<int>{3, 1, 0, 2}));

  // Element 1 of each vector; 65535 sorts last as an unsigned value.
  const std::vector<std::vector<unsigned short>> v{{0, 65535}, {9, 3}, {9, 1}, {0, 3}};
  std::list<int> ids{0, 1, 2, 3};
  ids.sort(IndirectVecVecSort<unsigned short>(v, 1));
  // Element 1 holds 65535, 3, 1 and 3, so the order is 2, then the tied 1 and 3, then 0.
  EXPECT_EQ(ids, (std::list<int>{2, 1, 3, 0}));
}

TEST(MidRanking, TiesShareTheMeanPositionAndMissingAreMarked) {
  std::vector<float> v{3.0f, 1.0f, 2.0f, 2.0f};
  std::vector<float> ranks(4, 0.0f);
  mid_ranking(ranks, sorted_order(v), v);
  // The order 1, 2, 3, 0 takes positions 1 to 4. The tied ids 2 and 3 share (2 + 3) / 2.
  EXPECT_EQ(ranks, (std::vector<float>{4.0f, 1.0f, 2.5f, 2.5f}));

  std::vector<float> w{3.0f, 1.0f, 2.0f, M};
  mid_ranking(ranks, sorted_order(w), w);
  // Missing id 3 sorts first but takes no position, so the others still rank 1 to 3.
  EXPECT_EQ(ranks, (std::vector<float>{3.0f, 1.0f, 2.0f, M}));

  // A missing id between equal values does not split their run.
  std::vector<float> vals{5.0f, 5.0f, 1.0f, 5.0f};
  std::list<int> order{2, 0, 1, 3};
  std::vector<float> other{0.0f, M, 0.0f, 0.0f};
  cond_mid_ranking(ranks, order, vals, other);
  // Positions: id 2 is 1, id 0 is 2 and id 3 is 3. Id 1 is missing through other, so ids 0 and 3
  // form one run at 2.5.
  EXPECT_EQ(ranks, (std::vector<float>{2.5f, M, 1.0f, 2.5f}));

  std::vector<float> short_ranks(2);
  // room is 2. The sorted order 1, 2, 3, 0 fails at id 2.
  EXPECT_DEATH(mid_ranking(short_ranks, sorted_order(v), v),
               "Rank id [0-9] outside the 2 values and ranks given");
  // Ids at either end just outside [0, room).
  std::vector<float> three{1.0f, 2.0f, 3.0f};
  // -1 and 2 are the ids just below and at room.
  for (int id : {-1, 2})
    EXPECT_DEATH(mid_ranking(short_ranks, std::list<int>{0, id}, three),
                 "Rank id " + std::to_string(id) + " outside the 2 values and ranks given");
}

TEST(Spearman, MatchesReferenceCorrelationAndPValue) {
  struct Case {
    std::vector<float> x, y;
    double rho, p;
  } cases[] = {
      {{1.5f, 2.1f, 0.3f, 4.4f, 3.3f, 2.2f, 5.9f, 0.7f, 1.1f, 6.2f, 3.0f, 2.5f},
       {2.0f, 1.9f, 0.5f, 3.8f, 4.1f, 2.4f, 5.0f, 1.2f, 0.4f, 5.5f, 2.9f, 3.1f},
       0.95804195804195824, 9.5435818268382817e-07},
      {{1, 2, 2, 3, 4, 5, 5, 5, 6, 7}, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}, 0.38199494615621404,
       0.27601437549888191}};
  for (const Case& c : cases) {
    std::vector<float> rx, ry;
    double p = -1.0;
    float rho = spearman(c.x, c.y, rx, ry, p);
    EXPECT_NEAR(rho, c.rho, 1e-6);
    // The tolerance is relative, with a small absolute floor.
    EXPECT_NEAR(p, c.p, 1e-5 * c.p + 1e-9);
  }
}

TEST(Spearman, SmallSamplesAndMissingPairs) {
  std::vector<float> x{1, 2, 3, 4, 5, 6, 7, 8, 9}, rx, ry;
  double p;
  // Identical series with 9 pairs give rho 1 and a tiny p.
  EXPECT_NEAR(spearman(x, x, rx, ry, p), 1.0f, 1e-6);
  EXPECT_LT(p, 1e-6);
  std::vector<float> x8(x.begin(), x.begin() + 8);
  // 8 pairs fall under the 9-pair limit, so p is 1.
  spearman(x8, x8, rx, ry, p);
  EXPECT_EQ(p, 1.0);

  // Pairs with a missing side are left out of both rank vectors and the correlation.
  std::vector<float> a{1.5f, 2.1f, M, 0.3f, 4.4f, 3.3f, 2.2f, 5.9f, 0.7f, 1.1f, 7.0f, 6.2f, 3.0f, 2.5f};
  std::vector<float> b{2.0f, 1.9f, 8.0f, 0.5f, 3.8f, 4.1f, 2.4f, 5.0f, 1.2f, 0.4f, M, 5.5f, 2.9f, 3.1f};
  double pm;
  float rho = spearman(a, b, rx, ry, pm);
  EXPECT_EQ(rx[2], M);
  EXPECT_EQ(ry[2], M);
  EXPECT_EQ(rx[10], M);
  EXPECT_EQ(ry[10], M);
  EXPECT_NEAR(rho, 0.95804195804195824, 1e-6);
  EXPECT_NEAR(pm, 9.5435818268382817e-07, 1e-11);

  std::vector<float> none{M, M}, nr, nr2;
  // With no complete pair, rho is 0 and p is 1.
  EXPECT_EQ(spearman(none, none, nr, nr2, p), 0.0f);
  EXPECT_EQ(p, 1.0);
}

TEST(Select, FindsTheKthSmallest) {
  // arr[0] is unused; the 2nd smallest of {5, 1, 3} is 3.
  float arr[] = {0.0f, 5.0f, 1.0f, 3.0f};
  EXPECT_EQ(select(2, 3, arr), 3.0f);
  Random::reset(17);
  for (int n : {1, 2, 3, 7, 50, 201}) {
    std::vector<float> base(n + 1);
    for (int i = 1; i <= n; ++i) base[i] = static_cast<float>(rand_index(n / 2 + 1));  // ties
    std::vector<float> sorted(base.begin() + 1, base.end());
    std::sort(sorted.begin(), sorted.end());
    for (int k = 1; k <= n; ++k) {
      // Each k gets a fresh copy, since select rearranges the array.
      std::vector<float> work = base;
      ASSERT_EQ(select(k, n, work.data()), sorted[k - 1]) << "n " << n << " k " << k;
    }
  }
}

TEST(SelectDeathTest, RankOutsideTheArrayIsFatal) {
  float arr[] = {0.0f, 1.0f, 2.0f};
  // The rank k = 3 lies above n = 2.
  EXPECT_DEATH(select(3, 2, arr), "select: rank 3 outside 1..2");
}

TEST(BinnedDistrib, FrequencyInfoAndNormalisation) {
  // Equal bins set max_freq to 1 but leave top_bin at -1.
  binned_distrib flat(std::vector<float>{1, 1, 1});
  flat.update_freq();
  EXPECT_EQ(flat.max_freq, 1.0f);
  EXPECT_EQ(flat.top_bin, -1);
  EXPECT_FALSE(flat.have_info());
  binned_distrib peak(std::vector<float>{0, 2, 2});
  peak.update_freq();
  // Bins 1 and 2 tie at 2; the first wins.
  EXPECT_EQ(peak.top_bin, 1);
  EXPECT_TRUE(peak.have_info());
  EXPECT_FALSE(peak.is_null());
  EXPECT_TRUE(binned_distrib(3).is_null());
  EXPECT_FALSE(binned_distrib(0).have_info());

  binned_distrib h(std::vector<float>{1, 3});
  h.normalize();
  EXPECT_EQ(h.bins, (std::vector<float>{0.25f, 0.75f}));
  binned_distrib z(2);
  // All-zero bins stay zero.
  z.normalize();
  EXPECT_EQ(z.bins, (std::vector<float>{0.0f, 0.0f}));
}

TEST(BinnedDistrib, CompareGivesTheChanceOfTheSameBin) {
  binned_distrib half(std::vector<float>{0.5f, 0.5f}), one(std::vector<float>{1, 0}),
      other(std::vector<float>{0, 1}), r;
  // s = 0.5 * 0.5 + 0.5 * 0.5 = 0.5.
  r.compare(half, half);
  EXPECT_EQ(r.bins, (std::vector<float>{0.5f, 0.5f}));
  // Disjoint histograms give s = 0, so compare yields (1, 0).
  r.compare(one, other);
  EXPECT_EQ(r.bins, (std::vector<float>{1.0f, 0.0f}));
  r.ncompare(one, other);
  EXPECT_EQ(r.bins, (std::vector<float>{0.0f, 1.0f}));
  // a has 3 bins and b only 2.
  EXPECT_DEATH(r.compare(binned_distrib(3), one), "Cannot compare a histogram of 3 bins");
}

TEST(BinnedDistrib, TextFormRoundTrips) {
  std::ostringstream os;
  os << binned_distrib(std::vector<float>{0.5f, 2.0f});
  // Bins print in the default format, each with a trailing blank.
  EXPECT_EQ(os.str(), "0.5 2 ");
  binned_distrib in(3);
  // The preset max_freq shows that the read resets it.
  in.max_freq = 7.0f;
  std::istringstream is("0.25 1 4");
  is >> in;
  EXPECT_EQ(in.bins, (std::vector<float>{0.25f, 1.0f, 4.0f}));
  EXPECT_EQ(in.max_freq, -1.0f);
}

TEST(KsPval, MatchesKolmogorovTail) {
  struct Case {
    int na, nb;
    float d;
    double p;
  } cases[] = {{70, 30, 1.0f, 7.8753562462315746e-20}, {90, 10, 0.9f, 1.9516610519965212e-07},
               {50, 50, 0.2f, 0.24079199341891797},    {100, 37, 0.25f, 0.056773548926845677},
               {1000, 800, 0.05f, 0.21082480564092643}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.na);
    // The tolerance is relative to the expected tail.
    EXPECT_NEAR(ks_pval(c.na, c.nb, c.d), c.p, 2e-5 * c.p + 1e-7 * c.p);
  }
  // The effective sample size na nb / (na + nb) is a real number: 7 * 3 / 10 is 2.1, not 2
  // (which would give 0.307); 50000 * 50000 would overflow a 32-bit product.
  EXPECT_NEAR(ks_pval(7, 3, 0.6f), 0.28416661460112197, 1e-5);
  // A 32-bit product of 50000 * 50000 would overflow, which the double product avoids.
  EXPECT_NEAR(ks_pval(50000, 50000, 0.01f), 0.013373374874548939, 1e-6);
  // d = 0 never meets the series' stopping test, so the 100-term fallback of 1 is returned.
  EXPECT_EQ(ks_pval(10, 10, 0.0f), 1.0f);
}

// 100 distinct values in scrambled order; id i holds value (37 i) mod 100.
struct HundredValues : testing::Test {
  HundredValues() : v(100) {
    // 37 and 100 share no factor, so ids 0..99 hold each value 0..99 once.
    for (int i = 0; i < 100; ++i) v[i] = static_cast<float>((37 * i) % 100);
  }
  // The ids of the values >= lowest.
  ds_bitvec top(int lowest) {
    ds_bitvec s(100);
    for (int i = 0; i < 100; ++i)
      if (v[i] >= lowest) s.set_ind(i);
    return s;
  }
  std::vector<float> v;
};

TEST_F(HundredValues, RanksAndValueTable) {
  // One id without a value and one duplicate leave 99 ranked ids with one tie.
  v[5] = M;
  v[6] = v[7];
  SubsetKSStat ks(v);
  EXPECT_EQ(ks.sorted_ids.size(), 99u);
  EXPECT_EQ(ks.rank_of[5], -1);
  EXPECT_EQ(ks.rank_of[6], ks.rank_of[7]);  // ties share the highest rank of their group
  EXPECT_EQ(ks.value_at_rank[ks.rank_of[6]], v[7]);
  // Only the top rank of the tie group holds a value.
  EXPECT_EQ(ks.value_at_rank[ks.rank_of[6] - 1], -1.0f);
}

TEST_F(HundredValues, DenseSubsetOfTheLargest) {
  SubsetKSStat ks(v);
  float d = 0, at = 0;
  // 30 members all lie above the 70 others, giving |d| = 1 and the same p as ks_pval(70, 30, 1).
  float p = ks.compute_pv(top(70), d, at);
  EXPECT_EQ(d, -1.0f);
  EXPECT_EQ(at, 70.0f);  // the 71st smallest value
  EXPECT_NEAR(p, 7.8753562462315746e-20, 1e-24);
}

TEST_F(HundredValues, SparseSubsetOfTheLargest) {
  SubsetKSStat ks(v);
  float d = 0, at = 0;
  // 10 members are below a fifth of 100, which takes the sparse pass; p equals ks_pval(90, 10,
  // 0.9).
  float p = ks.compute_pv(top(90), d, at);
  EXPECT_NEAR(d, -0.9f, 1e-6);
  EXPECT_EQ(at, 90.0f);  // the 91st smallest value
  EXPECT_NEAR(p, 1.9516610519965212e-07, 1e-11);
}

TEST_F(HundredValues, SmallAndFullSubsets) {
  SubsetKSStat ks(v);
  float d = 0.5f, at = 42.0f;
  // Below 6 members d is set to 0 but at_value is left as it was.
  EXPECT_EQ(ks.compute_pv(top(95), d, at), 1.0f);  // 5 members
  EXPECT_EQ(d, 0.0f);
  EXPECT_EQ(at, 42.0f);
  d = 0.5f;
  // Every id is a member, so the rest is empty.
  EXPECT_EQ(ks.compute_pv(top(0), d, at), 1.0f);  // no rest to compare with
  EXPECT_EQ(d, 0.0f);
}

TEST(SubsetKSStat, TiedMembersAreCountedTogether) {
  // Values 0..49; members: three ids tied at 10, then 20, 30, 40. Sparse pass (6 < 0.2 * 52).
  std::vector<float> v(52);
  for (int i = 0; i < 50; ++i) v[i] = static_cast<float>(i);
  v[50] = v[51] = 10.0f;
  ds_bitvec s(52);
  for (int id : {10, 50, 51, 20, 30, 40, 45}) s.set_ind(id);
  SubsetKSStat ks(v);
  float d = 0, at = 0;
  ks.compute_pv(s, d, at);
  // At value 10 (rank 13): subset 3/7, rest (13 - 3)/45; largest positive split.
  EXPECT_NEAR(d, 3.0f / 7 - 10.0f / 45, 1e-6);
  EXPECT_EQ(at, 10.0f);
}

TEST(SubsetKSStatDeathTest, MembersWithoutValueAreFatal) {
  std::vector<float> v{1, 2, 3, 4, 5, 6, 7, M};
  SubsetKSStat ks(v);
  ds_bitvec s(8);
  s.set(true);
  float d, at;
  // Id 7 holds the marker, so it has no rank, yet it is a member.
  EXPECT_DEATH(ks.compute_pv(s, d, at), "Subset member 7 has no value among the 8 ranked ids");
  ds_bitvec past(9);
  past.set_ind(8);
  // Bit 8 lies past the 8 ranked ids.
  EXPECT_DEATH(ks.compute_pv(past, d, at), "Subset member 8 has no value among the 8 ranked ids");
}

}  // namespace
