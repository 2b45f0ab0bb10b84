// Tests of the normal, uniform and weighted samplers: exact behaviours, and seeded statistical
// checks (mean, variance, Kolmogorov-Smirnov distance) that are deterministic for their seed.
#include "stdalg/alg/sampling.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "stdalg/alg/random.h"

namespace {

constexpr int kSeed = 4242;

// True when f() draws from the generator (seen by the next word after a fixed seed).
template <class F>
bool draws_words(F f) {
  Random::reset(kSeed);
  f();
  unsigned after = Random::bits();
  Random::reset(kSeed);
  return after != Random::bits();
}

// Leaves no spare deviate waiting for type T.
template <class T>
void clear_spare() {
  DistribNormal<T> d(0.0f, 1.0f);
  if (draws_words([&] { d.sample(); })) d.sample();  // a fresh pair left its spare: use it
}

TEST(DistribUni, IntegerValuesCoverTheRange) {
  Random::reset(kSeed);
  DistribUni<int> die(6, 1);
  EXPECT_EQ(die.expectation(), 4);  // 6 / 2 + 1, integer division
  std::vector<int> count(8, 0);
  const int draws = 60000;
  double sum = 0.0;
  for (int i = 0; i < draws; ++i) {
    int v = die.sample();
    ASSERT_GE(v, 1);
    ASSERT_LE(v, 6);
    ++count[v];
    sum += v;
  }
  for (int v = 1; v <= 6; ++v) EXPECT_NEAR(count[v], draws / 6.0, 5 * std::sqrt(draws / 6.0));
  EXPECT_NEAR(sum / draws, 3.5, 0.03);

  DistribUni<short> s(100, -50);
  EXPECT_EQ(s.expectation(), 0);
  for (int i = 0; i < 1000; ++i) {
    short v = s.sample();
    ASSERT_GE(v, -50);
    ASSERT_LT(v, 50);
  }
}

TEST(DistribUni, RealValuesAreUniformOnTheHalfOpenInterval) {
  Random::reset(kSeed);
  DistribUni<float> f(2.0f, -1.0f);
  EXPECT_EQ(f.expectation(), 0.0f);
  DistribUni<double> g(10.0, 5.0);
  EXPECT_EQ(g.expectation(), 10.0);
  const int draws = 20000;
  std::vector<double> xs;
  for (int i = 0; i < draws; ++i) {
    float v = f.sample();
    ASSERT_GT(v, -1.0f);
    ASSERT_LE(v, 1.0f);
    xs.push_back(g.sample());
  }
  // Kolmogorov-Smirnov distance to the uniform distribution on (5, 15].
  std::sort(xs.begin(), xs.end());
  double dmax = 0.0;
  for (int i = 0; i < draws; ++i) {
    double cdf = (xs[i] - 5.0) / 10.0;
    dmax = std::max({dmax, std::fabs(cdf - double(i) / draws), std::fabs(cdf - double(i + 1) / draws)});
  }
  EXPECT_LT(dmax, 1.63 / std::sqrt(draws));  // 1% critical value
}

TEST(DistribUniDeathTest, EmptyIntegerRangeIsFatal) {
  EXPECT_DEATH(DistribUni<int>(0, 3), "DistribUni with an empty range");
}

TEST(DistribNormal, SeededSampleHasNormalMomentsAndShape) {
  Random::reset(kSeed);
  DistribNormal<double> nd(2.0f, 3.0f);
  EXPECT_EQ(nd.expectation(), 2.0);
  const int draws = 20000;
  std::vector<double> xs(draws);
  double sum = 0.0;
  for (double& x : xs) {
    x = nd.sample();
    sum += x;
  }
  double mean = sum / draws, var = 0.0;
  for (double x : xs) var += (x - mean) * (x - mean);
  var /= draws - 1;
  EXPECT_NEAR(mean, 2.0, 4 * 3.0 / std::sqrt(draws));
  EXPECT_NEAR(var, 9.0, 4 * 9.0 * std::sqrt(2.0 / draws));
  std::sort(xs.begin(), xs.end());
  double dmax = 0.0;
  for (int i = 0; i < draws; ++i) {
    double cdf = 0.5 * std::erfc(-(xs[i] - 2.0) / (3.0 * std::sqrt(2.0)));
    dmax = std::max({dmax, std::fabs(cdf - double(i) / draws), std::fabs(cdf - double(i + 1) / draws)});
  }
  EXPECT_LT(dmax, 1.63 / std::sqrt(draws));
}

TEST(DistribNormal, IntegerTypesTruncateTowardZero) {
  DistribNormal<int> ni(0.9f, 0.0f);
  EXPECT_EQ(ni.expectation(), 0);
  DistribNormal<short> ns(-2.7f, 0.0f);
  EXPECT_EQ(ns.expectation(), -2);
  Random::reset(kSeed);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(ni.sample(), 0);
    EXPECT_EQ(ns.sample(), -2);
  }
  DistribNormal<float> nf(1.5f, 0.0f);
  EXPECT_EQ(nf.sample(), 1.5f);
}

TEST(DistribNormal, DeviatesComeInPairsSharedByTheType) {
  clear_spare<double>();
  DistribNormal<double> a(0.0f, 1.0f);
  EXPECT_TRUE(draws_words([&] { a.sample(); }));
  EXPECT_FALSE(draws_words([&] { a.sample(); }));

  // The spare of a pair drawn through one object serves the next call of another object of the
  // same type, rescaled by that object's parameters; init keeps it.
  clear_spare<double>();
  Random::reset(kSeed);
  a.sample();
  double spare = a.sample();
  clear_spare<double>();
  Random::reset(kSeed);
  a.sample();
  DistribNormal<double> b(0.0f, 1.0f);
  b.init(10.0f, 2.0f);
  EXPECT_DOUBLE_EQ(b.sample(), 10.0 + 2.0 * spare);
  EXPECT_EQ(static_cast<float>(spare), spare);  // kept in single precision
}

TEST(DistribWgtSet, DrawsIndicesInProportionToWeight) {
  DistribWgtSet w;
  std::vector<float> weights{0.0f, 3.0f, 1.0f};
  w.init_weights(weights);
  EXPECT_EQ(w.frequent(), 1);
  Random::reset(kSeed);
  int count[3] = {0, 0, 0};
  const int draws = 40000;
  for (int i = 0; i < draws; ++i) ++count[w.sample()];
  EXPECT_EQ(count[0], 0);
  EXPECT_NEAR(count[1], 0.75 * draws, 5 * std::sqrt(draws * 0.75 * 0.25));

  std::vector<float> tied{2.0f, 2.0f, 1.0f};
  w.init_weights(tied);
  EXPECT_EQ(w.frequent(), 0);
}

TEST(DistribWgtSetDeathTest, UnusableWeightsAreFatal) {
  DistribWgtSet w;
  EXPECT_DEATH(w.sample(), "sample from a set of no weight");
  std::vector<float> zero{0.0f, 0.0f};
  w.init_weights(zero);
  EXPECT_DEATH(w.sample(), "sample from a set of no weight");
  std::vector<float> negative{1.0f, -0.5f};
  EXPECT_DEATH(w.init_weights(negative), "bad weight -0.5 at index 1");
}

}  // namespace
