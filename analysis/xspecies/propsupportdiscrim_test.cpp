// Property support discrimination: thresholds and scores against log-hypergeometric values
// computed outside the code, a brute-force scan with the stride rule, single-gene deltas, masks,
// ties between the two ends and the limit's strictness.
#include "analysis/xspecies/propsupportdiscrim.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "analysis/xspecies/proprankings.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "model/dataset.h"
#include "model/varuniverse.h"
#include "stdalg/ds/bitvec.h"

using xsp_testing::stderr_of;

namespace {

// 20 genes: property 0 ranks gene g at g, property 1 at 19 - g, property 2 ranks genes 0..9 at g.
// With tied values instead: property 0 holds genes 0..5 tied at its low end, property 1 genes
// 14..19 tied at its high end, property 2 genes 0..9 in runs of three equal values (9 alone).
struct Fixture {
  VarUniverse univ{nullptr};
  std::unique_ptr<StateDataSetReal> ds;
  std::unique_ptr<PropRankings> ranks;
  PropSupportDiscrim discrim;
  explicit Fixture(float limit, int step = 0, bool tied = false) {
    univ.init_idspace(20);
    ds = std::make_unique<StateDataSetReal>(&univ);
    ds->set_max_eid(3, 0.0f);
    for (int g = 0; g < 20; ++g) {
      if (tied) {
        ds->set_var_s_state(0, g, g < 6 ? 1.0f : (float)g);
        ds->set_var_s_state(1, g, g < 14 ? (float)g : 50.0f);
        ds->set_var_s_state(2, g, g < 10 ? (float)(g / 3) : -FLT_MAX);
        continue;
      }
      ds->set_var_s_state(0, g, (float)g);
      ds->set_var_s_state(1, g, (float)(19 - g));
      ds->set_var_s_state(2, g, g < 10 ? (float)g : -FLT_MAX);
    }
    ds_bitvec all(3);
    all.set(true);
    stderr_of([&] { ranks = std::make_unique<PropRankings>(*ds, all, 0); });
    discrim.init(*ranks, 0, limit, step);
  }
  float reset(const std::vector<int>& genes, const ds_bitvec* props = nullptr) {
    ds_bitvec set(20);
    for (int g : genes) set.set_ind(g);
    return discrim.reset(set, props);
  }
};

// ln of the hypergeometric point probability, zero when the overlap is below its expectation.
double log_hg(int N, int n, int K, int k) {
  if ((double)n * K / N > k) return 0;
  auto lnc = [](int a, int b) { return std::lgamma(a + 1.0) - std::lgamma(b + 1.0) - std::lgamma(a - b + 1.0); };
  return lnc(K, k) + lnc(N - K, n - k) - lnc(N, n);
}

}  // namespace

TEST(PropSupportDiscrimTest, ResetFindsTheBestThresholdAtEitherEnd) {
  // Set {1, 3, 4, 6, 15}; best values from lgamma in double (as scipy's hypergeom.logpmf).
  Fixture f(-1.0f);
  const float score = f.reset({1, 3, 4, 6, 15});
  EXPECT_NEAR(score, 2 * 3.5285559 + 1.7917595, 1e-4);
  EXPECT_EQ(f.discrim.sig_props_, (std::list<int>{0, 1, 2}));
  struct Want {
    int N, K, m, k, mode;
    double best;
  };
  const Want want[3] = {{20, 7, 5, 4, 1, -3.5285559}, {20, 7, 5, 4, -1, -3.5285559},
                        {10, 7, 4, 4, 1, -1.7917595}};
  for (int p = 0; p < 3; ++p) {
    const auto& st = f.discrim.states_[p];
    EXPECT_EQ(st.univ_size_, want[p].N) << p;
    EXPECT_EQ(st.thresh_, want[p].K) << p;
    EXPECT_EQ(st.set_size_, want[p].m) << p;
    EXPECT_EQ(st.inter_, want[p].k) << p;
    EXPECT_EQ(st.mode_, want[p].mode) << p;
    EXPECT_NEAR(st.sig_, -want[p].best / std::log(10.0), 1e-5) << p;
  }
  EXPECT_EQ(f.discrim.sorted_sets_[2], (std::list<int>{1, 3, 4, 6, 15}));
  EXPECT_EQ(f.discrim.sorted_sets_[1], (std::list<int>{15, 6, 4, 3, 1}));

  // A stricter limit drops property 2.
  Fixture g(-2.0f);
  EXPECT_NEAR(g.reset({1, 3, 4, 6, 15}), 2 * 3.5285559, 1e-4);
  EXPECT_EQ(g.discrim.states_[2].thresh_, -1);
}

TEST(PropSupportDiscrimTest, LimitEqualToTheBestValueDoesNotSupport) {
  // The score of property 2 alone is its negated best value; that value as the limit fails.
  Fixture f(0.0f);
  ds_bitvec only2(3);
  only2.set_ind(2);
  const float score = f.reset({1, 3, 4, 6, 15}, &only2);
  ASSERT_GT(score, 0);
  f.discrim.init(*f.ranks, 0, -score, 0);
  EXPECT_EQ(f.reset({1, 3, 4, 6, 15}, &only2), 0.0f);
  EXPECT_TRUE(f.discrim.sig_props_.empty());
}

TEST(PropSupportDiscrimTest, DeltaScoresAreTheChangeOfMinusLnPAtStoredThresholds) {
  Fixture f(-1.0f);
  f.reset({1, 3, 4, 6, 15});
  // Per property: -ln p with the gene added (or removed) less -ln p of the set, in double.
  EXPECT_NEAR(f.discrim.delta_score_gene(0, true), 2 * 1.4271164 + 0.6931472, 1e-4);
  EXPECT_NEAR(f.discrim.delta_score_gene(10, true), 2 * -0.8754687, 1e-4);
  EXPECT_NEAR(f.discrim.delta_score_gene(3, false), 2 * 1.1631508 + 0.5596158, 1e-4);
  EXPECT_NEAR(f.discrim.delta_score_gene(15, false), 2 * -1.4017985, 1e-4);

  // The same from the formula in this test for every gene, added or removed.
  for (int g = 0; g < 20; ++g) {
    const bool add = !(g == 1 || g == 3 || g == 4 || g == 6 || g == 15);
    double want = 0;
    for (int p = 0; p < 3; ++p) {
      const auto& st = f.discrim.states_[p];
      const int r = f.ranks->gene_ranks_[0][p][g];
      if (r == PropRankings::kNoRank) continue;
      const int N = st.univ_size_, K = st.thresh_, m = st.set_size_, k = st.inter_;
      const int d = (st.mode_ == 1 ? r < K : r >= N - K) ? 1 : 0;
      const double base = -log_hg(N, m, K, k);
      want += add ? -log_hg(N, m + 1, K, k + d) - base : base + log_hg(N, m - 1, K, k - d);
    }
    EXPECT_NEAR(f.discrim.delta_score_gene(g, add), want, 2e-4) << g;
  }

  // A set that no property supports leaves every state none: every delta is 0.
  f.reset({});
  EXPECT_EQ(f.discrim.delta_score_gene(0, true), 0.0f);
}

TEST(PropSupportDiscrimTest, ScanWithStrideMatchesBruteForce) {
  // Tried positions count over both scans: position t (1 .. 2m, high end after low end) is tried
  // when t is a multiple of step + 1.
  std::mt19937 rng(4242);
  for (int round = 0; round < 60; ++round) {
    const int step = round % 3;
    Fixture f(-0.5f, step);
    std::vector<int> genes;
    for (int g = 0; g < 20; ++g)
      if (rng() % 4 == 0) genes.push_back(g);
    ds_bitvec only0(3);
    only0.set_ind(0);
    const float score = f.reset(genes, &only0);
    const int m = (int)genes.size(), N = 20;
    double best = 0;
    int best_K = 0, mode = 1;
    for (int t = 1; t <= 2 * m; ++t) {
      if (t % (step + 1) != 0) continue;
      const bool low = t <= m;
      const int i = low ? t : t - m;
      const int r = low ? genes[i - 1] : genes[m - i];  // property 0 ranks gene g at g
      const int K = low ? r + 1 : N - r;
      const double v = log_hg(N, m, K, i);
      if (v < best - 1e-6) {
        best = v;
        best_K = K;
        mode = low ? 1 : -1;
      }
    }
    if (best < -0.5) {
      EXPECT_NEAR(score, -best, 1e-4) << "round " << round;
      EXPECT_EQ(f.discrim.states_[0].thresh_, best_K) << "round " << round;
      EXPECT_EQ(f.discrim.states_[0].mode_, mode) << "round " << round;
    } else {
      EXPECT_EQ(score, 0.0f) << "round " << round;
    }
  }
}

TEST(PropSupportDiscrimTest, TiesMasksEmptySetsAndTraces) {
  // {0, 19} scores the same at both ends of property 0: the low end stays.
  Fixture f(-0.1f);
  ds_bitvec only0(3);
  only0.set_ind(0);
  f.reset({0, 19}, &only0);
  EXPECT_EQ(f.discrim.states_[0].mode_, 1);
  EXPECT_EQ(f.discrim.states_[0].thresh_, 1);
  EXPECT_EQ(f.discrim.sorted_sets_[1], (std::list<int>{}));

  EXPECT_EQ(f.reset({}), 0.0f);
  EXPECT_TRUE(f.discrim.sig_props_.empty());

  Fixture t(-1.0f);
  t.discrim.logit_ = true;
  ds_bitvec only1(3);
  only1.set_ind(1);
  const std::string err = stderr_of([&] { t.reset({1, 3, 4, 6, 15}, &only1); });
  EXPECT_EQ(err, "prop 1 sig at -1.53243 n 20 m 5 th 7 at gid 6 k 4 mode -1\n");
  // Mode -1, N 20, K 7: rank 13 (gene 6) lies inside, rank 12 (gene 7) does not.
  const std::string d_in = stderr_of([&] { t.discrim.delta_score_gene(6, false); });
  EXPECT_EQ(d_in.find("will delta 6 0\nscore on pid 1 dinter 1 accum "), 0u) << d_in;
  const std::string d_out = stderr_of([&] { t.discrim.delta_score_gene(7, true); });
  EXPECT_EQ(d_out.find("will delta 7 1\nscore on pid 1 dinter 0 accum "), 0u) << d_out;
}

TEST(PropSupportDiscrimTest, TiedGenesAtEitherEndCountTogetherAtTheirThreshold) {
  // A threshold at a gene takes every gene of its value: K and k count all genes at or beyond it.
  // Reference values: scipy.stats.hypergeom.logpmf(k, N, K, m) over every threshold "value <= v"
  // and "value >= v" at a set gene's value v, the smallest kept (0 below the expectation).
  struct Case {
    std::vector<int> set;
    double best[3];
    int K[3], k[3], m[3], mode[3];
  };
  const Case cases[] = {
      // The six tied genes at the low end of property 0; three runs of property 2.
      {{0, 1, 2, 3, 4, 5},
       {-10.5651441, -10.5651441, -5.3471075},
       {6, 6, 6}, {6, 6, 6}, {6, 6, 6}, {1, 1, 1}},
      // The six tied genes at the high end of property 1 with three low genes.
      {{0, 1, 2, 14, 15, 16, 17, 18, 19},
       {-6.1343273, -6.1343273, -4.7874917},
       {6, 6, 3}, {6, 6, 3}, {9, 9, 3}, {-1, -1, 1}},
      // Part of a tied run at the high end: the run counts whole in K.
      {{0, 1, 2, 3, 4, 5, 15, 17},
       {-7.2329396, -7.2329396, -5.3471075},
       {6, 6, 6}, {6, 6, 6}, {8, 8, 6}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    Fixture f(-1.0f, 0, true);
    const float score = f.reset(c.set);
    EXPECT_NEAR(score, -(c.best[0] + c.best[1] + c.best[2]), 1e-4) << c.set.size();
    for (int p = 0; p < 3; ++p) {
      const auto& st = f.discrim.states_[p];
      EXPECT_EQ(st.thresh_, c.K[p]) << c.set.size() << " property " << p;
      EXPECT_EQ(st.inter_, c.k[p]) << c.set.size() << " property " << p;
      EXPECT_EQ(st.set_size_, c.m[p]) << c.set.size() << " property " << p;
      EXPECT_EQ(st.mode_, c.mode[p]) << c.set.size() << " property " << p;
      EXPECT_NEAR(st.sig_, -c.best[p] / std::log(10.0), 1e-5) << c.set.size() << " property " << p;
    }
    // Every stride tries a subset of the same thresholds: a stored state is one of them.
    for (int step = 1; step <= 2; ++step) {
      Fixture g(-1.0f, step, true);
      g.reset(c.set);
      for (const auto& st : g.discrim.states_) {
        if (st.thresh_ == -1) continue;
        EXPECT_NEAR(st.sig_ * std::log(10.0),
                    -log_hg(st.univ_size_, st.set_size_, st.thresh_, st.inter_), 1e-4);
      }
    }
  }

  // Deltas against tied thresholds (reference values from the same logpmf): gene 15 lies inside
  // the high-end runs of properties 0 and 1; gene 6 lies inside no threshold.
  Fixture f(-1.0f, 0, true);
  f.reset({0, 1, 2, 14, 15, 16, 17, 18, 19});
  EXPECT_NEAR(f.discrim.delta_score_gene(15, false), 4.1588831, 1e-4);
  EXPECT_NEAR(f.discrim.delta_score_gene(6, true), -3.2188758, 1e-4);
}

TEST(PropSupportDiscrimDeathTest, MaskShorterThanThePropertiesIsFatal) {
  Fixture f(-1.0f);
  ds_bitvec short_mask(2);
  short_mask.set(true);
  EXPECT_DEATH(f.reset({1}, &short_mask), "Bit index 2 out of bounds");
}

TEST(PropSupportDiscrimDeathTest, BindingToASpeciesWithoutRankTablesIsFatal) {
  Fixture f(-1.0f);
  PropSupportDiscrim d;
  EXPECT_DEATH(d.init(*f.ranks, 1, -1.0f, 0), "Species 1 has no rank tables");
  EXPECT_DEATH(d.init(*f.ranks, -1, -1.0f, 0), "Species -1 has no rank tables");
}
