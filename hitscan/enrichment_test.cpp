// Tests of the hypergeometric and empirical enrichment tests and the correlation permutation test.
#include "hitscan/enrichment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "hitscan/test_util.h"

using hstest::CapturedStreams;
using HG = EnrichmentHyperGeometric;

namespace {

double exactChoose(int n, int k) {
  if (k < 0 || k > n) return 0;
  double r = 1;
  for (int i = 1; i <= k; ++i) r = r * (n - k + i) / i;
  return r;
}

// P(S >= s) by enumerating every t-subset of a population with the given capped counts.
double enumerateTail(const std::vector<int>& capped, int t, int s) {
  const int n = static_cast<int>(capped.size());
  long long total = 0, hit = 0;
  std::vector<int> pick;
  std::function<void(int, int)> rec = [&](int from, int sum) {
    if (static_cast<int>(pick.size()) == t) {
      ++total;
      if (sum >= s) ++hit;
      return;
    }
    for (int q = from; q < n; ++q) {
      pick.push_back(q);
      rec(q + 1, sum + capped[q]);
      pick.pop_back();
    }
  };
  rec(0, 0);
  return static_cast<double>(hit) / total;
}

std::vector<int> population(int h0, int h1, int h2, int h3) {
  std::vector<int> v;
  v.insert(v.end(), h0, 0);
  v.insert(v.end(), h1, 1);
  v.insert(v.end(), h2, 2);
  v.insert(v.end(), h3, 3);
  return v;
}

}  // namespace

TEST(Lchoose, ExactAndStirlingBranches) {
  CapturedStreams cap;
  EXPECT_EQ(HG::lchoose(7, 0), 0.0);
  EXPECT_EQ(HG::lchoose(7, 7), 0.0);
  EXPECT_NEAR(HG::lchoose(5, 2), std::log(10.0), 1e-12);
  EXPECT_NEAR(HG::lchoose(50, 20), std::log(exactChoose(50, 20)), 1e-9);
  EXPECT_NEAR(HG::lchoose(50, 30), std::log(exactChoose(50, 30)), 1e-9);
  // Both k and n - k above 20: Stirling's approximation, within its own error of the truth.
  const double stirling = 50 * std::log(50.0) - 2 * 25 * std::log(25.0) -
                          0.5 * (2 * std::log(25.0) - std::log(50.0)) - 0.9189385326;
  EXPECT_DOUBLE_EQ(HG::lchoose(50, 25), stirling);
  EXPECT_NEAR(HG::lchoose(50, 25), std::log(exactChoose(50, 25)), 0.01);
  EXPECT_EQ(HG::lchoose(3, 5), 0.0);
  EXPECT_EQ(cap.errText(), "ERROR: Illegal input to lchoose(): k=5, n=3\n");
}

TEST(HyperGeometricScore, MatchesExactEnumerationOfSmallPopulations) {
  CapturedStreams cap;
  const int cases[][4] = {{4, 3, 2, 2}, {6, 2, 0, 3}, {3, 5, 1, 0}, {2, 0, 4, 4}, {9, 1, 1, 1}};
  for (const auto& h : cases) {
    const std::vector<int> pop = population(h[0], h[1], h[2], h[3]);
    const int n = static_cast<int>(pop.size());
    for (int t = 1; t <= std::min(n, 6); ++t) {
      for (int s = 0; s <= 3 * t + 1; ++s) {
        SCOPED_TRACE(testing::Message() << "h=" << h[0] << "," << h[1] << "," << h[2] << ","
                                        << h[3] << " t=" << t << " s=" << s);
        EXPECT_NEAR(HG::calcHyperGeometricScore(h[0], h[1], h[2], h[3], t, s),
                    enumerateTail(pop, t, s), 1e-12);
      }
    }
  }
  EXPECT_EQ(cap.errText(), "");
}

TEST(HyperGeometricScore, CapOfOneIsTheClassicUpperTail) {
  // 30 promoters with a hit among 200, 40 drawn: P(X >= x) summed from exact binomials.
  const int h0 = 170, h1 = 30, t = 40;
  for (int x : {0, 3, 6, 10, 15}) {
    double tail = 0;
    for (int y = x; y <= std::min(t, h1); ++y)
      tail += exactChoose(h1, y) * exactChoose(h0, t - y) / exactChoose(h0 + h1, t);
    // Stirling's approximation enters for the large coefficients: agreement to 2 percent.
    EXPECT_NEAR(HG::calcHyperGeometricScore(h0, h1, 0, 0, t, x), tail, 0.02 * tail + 1e-12)
        << "x=" << x;
  }
}

TEST(HyperGeometricScore, AgreesWithTheTermByTermTripleSum) {
  // The plain sum over (i, j, k), i + 2j + 3k >= s, of exp(lchoose(h1,i) + lchoose(h2,j) +
  // lchoose(h3,k) + lchoose(h0,t-i-j-k) - lchoose(N,t)), with the same lchoose (Stirling branch
  // included): the grouped computation must agree to rounding.
  auto tripleSum = [](int h0, int h1, int h2, int h3, int t, int s) {
    const double L = HG::lchoose(h0 + h1 + h2 + h3, t);
    double sum = 0;
    for (int i = 0; i <= std::min(t, h1); ++i)
      for (int j = 0; j <= std::min(t - i, h2); ++j)
        for (int k = std::max(0, t - i - j - h0); k <= std::min(t - i - j, h3); ++k)
          if (i + 2 * j + 3 * k >= s)
            sum += std::exp(HG::lchoose(h1, i) + HG::lchoose(h2, j) + HG::lchoose(h3, k) +
                            HG::lchoose(h0, t - i - j - k) - L);
    return std::min(sum, 1.0);
  };
  const int cases[][6] = {{400, 120, 40, 25, 60, 30}, {400, 120, 40, 25, 60, 75},
                          {400, 120, 40, 25, 60, 110}, {900, 60, 30, 10, 45, 12},
                          {50, 70, 40, 30, 80, 150}, {300, 0, 0, 40, 50, 30}};
  for (const auto& c : cases) {
    const double want = tripleSum(c[0], c[1], c[2], c[3], c[4], c[5]);
    EXPECT_NEAR(HG::calcHyperGeometricScore(c[0], c[1], c[2], c[3], c[4], c[5]), want,
                1e-12 * want)
        << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << " t=" << c[4] << " s=" << c[5];
  }
}

TEST(HyperGeometricScore, EdgeCases) {
  EXPECT_EQ(HG::calcHyperGeometricScore(1, 1, 1, 1, 5, 0), -1);  // more draws than promoters
  EXPECT_EQ(HG::calcHyperGeometricScore(-1, 1, 1, 1, 1, 0), -1);
  EXPECT_EQ(HG::calcHyperGeometricScore(3, 1, 1, 1, 0, 1), 0);
  EXPECT_NEAR(HG::calcHyperGeometricScore(3, 1, 1, 1, 0, 0), 1.0, 1e-12);
  EXPECT_NEAR(HG::calcHyperGeometricScore(30, 10, 5, 5, 12, 0), 1.0, 1e-9);  // observed sum 0
  EXPECT_NEAR(HG::calcHyperGeometricScore(3, 2, 2, 2, 9, 12), 1.0, 1e-12);  // whole background
  EXPECT_EQ(HG::calcHyperGeometricScore(3, 2, 2, 2, 9, 13), 0.0);  // above the largest sum
}

namespace {

// One factor column over six promoters and two target sets, attached to a test.
struct SmallTables {
  NamedIdsSet tfIds, promIds;
  TargetSets sets{10, 1000};
  Fingerprints fps;
  SmallTables(const std::vector<std::vector<int>>& hitsByFactor,
              const std::vector<std::vector<double>>& valuesByFactor,
              const std::vector<std::vector<int>>& targetSets) {
    const int nTF = static_cast<int>(hitsByFactor.size());
    const int nProm = static_cast<int>(hitsByFactor[0].size());
    tfIds.init(10);
    promIds.init(1000);
    fps.init(nTF, nProm);
    fps.setNProms(nProm);
    for (int f = 0; f < nTF; ++f) tfIds.addNamedId(("TF" + std::to_string(f)).c_str());
    for (int r = 0; r < nProm; ++r) {
      promIds.addNamedId(("P" + std::to_string(r)).c_str());
      for (int f = 0; f < nTF; ++f) {
        fps.setHits(r, f, hitsByFactor[f][r]);
        if (!valuesByFactor.empty()) fps.setValue(r, f, valuesByFactor[f][r]);
      }
    }
    sets.init();
    for (size_t j = 0; j < targetSets.size(); ++j)
      for (int m : targetSets[j]) sets.addPromToTarSet(m, "P", static_cast<int>(j) + 1);
  }
};

}  // namespace

TEST(HyperGeometricTest, ScoresAndStatsFromTheTables) {
  CapturedStreams cap;
  SmallTables tb({{0, 1, 2, 5, 0, 3}, {1, 1, 0, 0, 0, 0}}, {}, {{3, 5}, {0, 1, 2, 3, 4, 5}});
  HG test;
  EXPECT_EQ(test.getMaxHits(), 2);
  ASSERT_TRUE(test.setMaxHits(3));
  EXPECT_FALSE(test.setMaxHits(4));
  EXPECT_FALSE(test.setMaxHits(0));
  EXPECT_EQ(test.getMaxHits(), 3);
  double p = -5;
  EnrichmentStats st{};
  EXPECT_FALSE(test.calcEnrichment(0, 0, &p, &st));  // not attached
  test.init(&tb.tfIds, &tb.promIds, &tb.sets, &tb.fps);

  // Capped counts 0,1,2,3,0,3: the set {3, 5} reaches the largest sum 6, one pair in C(6,2).
  ASSERT_TRUE(test.calcEnrichment(0, 0, &p, &st));
  EXPECT_NEAR(p, 1.0 / 15, 1e-12);
  EXPECT_EQ(st.tarHits, 8);
  EXPECT_EQ(st.tarCoverage, 2);
  EXPECT_EQ(st.tarSize, 2);
  EXPECT_EQ(st.bgHits, 11);
  EXPECT_EQ(st.bgCoverage, 4);
  EXPECT_EQ(st.bgSize, 6);
  // The second factor, then the first again: the per-factor tables must follow the factor.
  ASSERT_TRUE(test.calcEnrichment(0, 1, &p, nullptr));
  EXPECT_NEAR(p, 1.0, 1e-12);
  ASSERT_TRUE(test.calcEnrichment(1, 0, &p, nullptr));
  EXPECT_NEAR(p, 1.0, 1e-12);  // the whole background
  ASSERT_TRUE(test.setMaxHits(1));
  ASSERT_TRUE(test.calcEnrichment(0, 0, &p, nullptr));
  EXPECT_NEAR(p, 6.0 / 15, 1e-12);  // four promoters with a hit, both drawn among them

  EXPECT_FALSE(test.calcEnrichment(2, 0, &p, nullptr));
  EXPECT_FALSE(test.calcEnrichment(0, 2, &p, nullptr));
  EXPECT_FALSE(test.calcEnrichment(-1, 0, &p, nullptr));
  EXPECT_FALSE(test.calcEnrichment(0, 0, nullptr, nullptr));
  EXPECT_EQ(cap.errText(),
            "ERROR: Max. number of hits for hyper-geometric score must be 1-3.\n"
            "ERROR: Max. number of hits for hyper-geometric score must be 1-3.\n");
}

TEST(EmpiricalTest, WholeBackgroundAndUnreachableSets) {
  CapturedStreams cap;
  std::vector<double> values(200);
  for (int r = 0; r < 200; ++r) values[r] = 0.001 * r;
  std::vector<int> all(200);
  for (int r = 0; r < 200; ++r) all[r] = r;
  SmallTables tb({std::vector<int>(200, 0)}, {values}, {all, {196, 197, 198, 199}});
  EnrichmentEmpirical test;
  test.setMaxSets(100000);
  test.init(&tb.tfIds, &tb.promIds, &tb.sets, &tb.fps);
  RandState rng;
  seedRand(&rng, 34);
  test.setRandState(&rng);
  double p = -1;
  EnrichmentStats st{};
  ASSERT_TRUE(test.calcEnrichment(0, 0, &p, &st));
  EXPECT_EQ(p, 1.0);  // every subset is the whole set: 10 exceedances in 10 draws
  EXPECT_EQ(st.tarHits, -1);
  EXPECT_EQ(st.tarSize, 200);
  EXPECT_EQ(st.bgSize, 200);
  // Only the set itself reaches the top four values: 1 in C(200,4) per draw, never met in
  // 100000 draws under this seed, which gives 0 rather than 1/100000.
  ASSERT_TRUE(test.calcEnrichment(1, 0, &p, nullptr));
  EXPECT_EQ(p, 0.0);
}

TEST(EmpiricalTest, DrawsFollowTheSystemGeneratorUnderSeed34) {
  CapturedStreams cap;
  // A second factor with negative values, whose sums are always taken in order.
  const std::vector<std::vector<double>> columns = {
      {0.10, 0.52, 0.31, 0.05, 0.77, 0.20, 0.64, 0.12, 0.43, 0.29},
      {0.10, -0.52, 0.31, 0.05, -0.77, 0.20, 0.64, -0.12, 0.43, 0.29}};
  // Sets of 3, 4 and 5 promoters; the generator and the column carry over from set to set.
  const std::vector<std::vector<int>> sets = {{4, 6, 2}, {1, 5, 9}, {0, 3, 7, 8}, {2, 4, 6, 8, 9}};
  SmallTables tb({std::vector<int>(10, 0), std::vector<int>(10, 0)}, columns, sets);
  EnrichmentEmpirical test;
  test.setMaxSets(5);  // raised to 20
  test.init(&tb.tfIds, &tb.promIds, &tb.sets, &tb.fps);

  // The draws, made independently with the system library's rand(): one partial shuffle of
  // promoter ids per subset, carried over between subsets, r = q + floor((n - q) * rand() / 2^31).
  auto expected = [&](const std::vector<double>& values, const std::vector<int>& set) {
    const int t = static_cast<int>(set.size());
    double observed = 0;
    for (int m : set) observed += values[m];
    std::vector<int> perm(10);
    for (int q = 0; q < 10; ++q) perm[q] = q;
    int draws = 0, exceed = 0;
    while (draws < 20 && exceed < 10) {
      double x = 0;
      for (int q = 0; q < t; ++q) {
        int r = q + static_cast<int>((static_cast<long long>(10 - q) * rand()) >> 31);
        std::swap(perm[q], perm[r]);
        x += values[perm[q]];
      }
      if (x > observed - 1e-13) ++exceed;
      ++draws;
    }
    return static_cast<double>(exceed) / draws;
  };
  srand(34);
  std::vector<double> want;
  for (const std::vector<double>& values : columns)
    for (const std::vector<int>& set : sets) want.push_back(expected(values, set));
  RandState rng;
  seedRand(&rng, 34);
  test.setRandState(&rng);
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < static_cast<int>(sets.size()); ++j) {
      double p = -1;
      ASSERT_TRUE(test.calcEnrichment(j, i, &p, nullptr));
      EXPECT_EQ(p, want[i * sets.size() + j]) << "factor " << i << ", set " << j;
    }
  }
  EXPECT_EQ(want[0], 0.0);  // the system generator under seed 34: 20 draws
  EXPECT_EQ(want[1], 10.0 / 14);
  // The generator stands where rand() stands after the same draws.
  EXPECT_EQ(nextRand(&rng), rand());
}

TEST(RandState, ReproducesTheSystemGeneratorAfterSrand) {
  // 0 is taken as 1; seeds of 2^31 and above start the state from a negative word.
  for (unsigned seed : {0u, 1u, 34u, 12345u, 2147483647u, 2147483648u, 4294967295u}) {
    SCOPED_TRACE(seed);
    RandState rng;
    seedRand(&rng, seed);
    srand(seed);
    int first = -1, differ = 0;
    for (int q = 0; q < 1000000; ++q) {
      if (nextRand(&rng) != rand() && differ++ == 0) first = q;
    }
    EXPECT_EQ(differ, 0) << "first difference at draw " << first;
  }
}

TEST(EmpiricalTest, NoScoreWithoutAGenerator) {
  SmallTables tb({{0, 0, 0}}, {{0.1, 0.2, 0.3}}, {{0, 1}});
  EnrichmentEmpirical test;
  test.setMaxSets(20);
  test.init(&tb.tfIds, &tb.promIds, &tb.sets, &tb.fps);
  double p = -1;
  EXPECT_FALSE(test.calcEnrichment(0, 0, &p, nullptr));
}

TEST(EmpiricalTest, RefusesASetLargerThanTheBackground) {
  CapturedStreams cap;
  SmallTables tb({{0, 0, 0}}, {{0.1, 0.2, 0.3}}, {{0, 1}});
  EnrichmentEmpirical test;
  const int members[] = {0, 1, 2, 0};
  EXPECT_EQ(test.calcEmpiricalScore(&tb.fps, 0, members, 4), -1);
  EXPECT_EQ(cap.errText(), "ERROR: Target-set is larger than number of promoters (4 > 3).\n");
}

TEST(CorrelationTest, ProductSumsAndPermutationShare) {
  double x[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  double y[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(compCorr(x, y, 10), 385.0);
  double dst[10];
  srand(34);
  randPermutation(y, dst, 10);
  double sum = 0;
  for (double d : dst) sum += d;
  EXPECT_EQ(sum, 55.0);
  // Sorted against sorted is the largest product sum: only the identity reaches it.
  srand(34);
  const double p = calcCorrProb(x, y, 10, 50);  // at least 100 permutations
  EXPECT_GE(p, 0.0);
  EXPECT_LE(p, 0.05);
  double z[] = {1, 1, 1, 1};
  EXPECT_EQ(calcCorrProb(z, z, 4, 10), 1.0);  // 10 exceedances in 10 permutations
}

TEST(CorrelationTest, TooLongFingerprintEndsTheProcess) {
  std::vector<double> v(2001, 1.0);
  EXPECT_EXIT(calcCorrProb(v.data(), v.data(), 2001, 100), testing::ExitedWithCode(1),
              "ERROR: Fingerprint is too long \\(2001\\)\\.");
}
