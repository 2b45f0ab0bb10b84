#include "analysis/pssmreg/randdiffconfidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "analysis/pssmreg/pssmreg_testing.h"

using namespace pssmreg_test;

namespace {

ds_bitvec range_set(int n, int from, int to) {
  ds_bitvec v(n);
  for (int i = from; i < to; ++i) v.set_ind(i);
  return v;
}

// Mutual information of the two memberships from the 2 x 2 table over the ids outside X.
double table_minfo(const ds_bitvec& A, const ds_bitvec& B, const ds_bitvec& X) {
  double cell[2][2] = {{0, 0}, {0, 0}}, n = 0;
  for (int i = 0; i < X.size; ++i) {
    if (X.get_ind(i)) continue;
    cell[A.get_ind(i)][B.get_ind(i)] += 1;
    n += 1;
  }
  double mi = 0;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      const double p = cell[a][b] / n, pa = (cell[a][0] + cell[a][1]) / n,
                   pb = (cell[0][b] + cell[1][b]) / n;
      if (p > 0) mi += p * std::log(p / (pa * pb));
    }
  return mi;
}

}  // namespace

TEST(RandDiffConfidence, IndependenceRatio) {
  std::unique_ptr<RandDiffConfidence> s = std::make_unique<RandDiffConfidenceIndep>();
  const ds_bitvec none(9);
  EXPECT_EQ(s->eval(range_set(9, 0, 2), range_set(9, 0, 5), none), 0.0f);
  EXPECT_EQ(s->eval(range_set(9, 0, 3), range_set(9, 0, 3), none), 3.0f);  // 3 / (9 / 9)
  EXPECT_EQ(s->eval(range_set(9, 0, 3), range_set(9, 3, 7), none), 0.0f);
  // The universe leaves X out: 2 of 3 and 4 in 6 ids give 2 / (3 x 4 / 6) = 1.
  EXPECT_FLOAT_EQ(s->eval(range_set(9, 0, 3), range_set(9, 1, 5), range_set(9, 6, 9)), 1.0f);
}

TEST(RandDiffConfidence, MutualInformationOfTheMemberships) {
  RandDiffConfidenceMInfo s;
  const ds_bitvec none(10);
  const ds_bitvec half = range_set(10, 0, 5), other = range_set(10, 5, 10);
  EXPECT_NEAR(s.eval(half, half, none), std::log(2.0), 1e-6);
  EXPECT_NEAR(s.eval(half, other, none), std::log(2.0), 1e-6);  // a shortfall counts too
  EXPECT_NEAR(s.eval(set_of(4, {0, 1}), set_of(4, {0, 2}), ds_bitvec(4)), 0.0, 1e-6);
  EXPECT_EQ(s.eval(ds_bitvec(10), half, none), 0.0f);
  EXPECT_EQ(s.eval(half, all_of(10), none), 0.0f);
  // A set holding every id outside X has entropy 0 (0 ln 0 = 0), not NaN.
  const float full_outside = s.eval(range_set(10, 0, 8), half, range_set(10, 8, 10));
  EXPECT_FALSE(std::isnan(full_outside));
  EXPECT_NEAR(full_outside, 0.0, 1e-6);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    ds_bitvec A(60), B(60), X(60);
    for (int i = 0; i < 60; ++i) {
      const unsigned r = rng() % 10;
      if (r == 0)
        X.set_ind(i);
      else if (r < 4)
        A.set_ind(i);
      if (r != 0 && rng() % 3 == 0) B.set_ind(i);
      if (r >= 2 && r < 4 && rng() % 2) B.set_ind(i);
    }
    EXPECT_NEAR(s.eval(A, B, X), table_minfo(A, B, X), 2e-6) << "trial " << trial;
  }
}

TEST(RandDiffConfidence, BinomialTailOfTheOverlap) {
  RandDiffConfidenceBinom s;
  // Exact upper tails P(X >= I), the larger of the two: (universe, |A|, |B|, I, score).
  struct Case {
    int n, a, b, inter;
    double want;
  } cases[] = {{20, 5, 6, 3, -0.16943359375},
               {100, 30, 40, 20, -0.006254507420334647},
               {50, 10, 10, 1, -0.8926258215999999},
               {1000, 100, 200, 35, -0.0007843468609124921}};
  for (const auto& c : cases) {
    // A is ids 0..a-1, B the last `inter` of them and b - inter more.
    const ds_bitvec A = range_set(c.n, 0, c.a);
    ds_bitvec B = range_set(c.n, c.a - c.inter, c.a - c.inter + c.b);
    EXPECT_NEAR(s.eval(A, B, ds_bitvec(c.n)), c.want, 1e-6 * (1 + std::fabs(c.want)))
        << c.n << " " << c.a << " " << c.b << " " << c.inter;
  }
  EXPECT_FLOAT_EQ(s.eval(range_set(20, 0, 5), range_set(20, 5, 11), ds_bitvec(20)), -1.0f);
  EXPECT_NEAR(s.eval(range_set(20, 0, 4), range_set(20, 0, 4), ds_bitvec(20)), -std::pow(0.2, 4),
              1e-7);
  EXPECT_EQ(s.eval(ds_bitvec(20), range_set(20, 0, 4), ds_bitvec(20)), 0.0f);
  EXPECT_EQ(s.eval(range_set(20, 0, 4), all_of(20), ds_bitvec(20)), 0.0f);
}
