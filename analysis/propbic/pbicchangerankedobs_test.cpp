// Ranked-layer observer: affinity bins, threshold choice, score and derivatives against SciPy's
// hypergeom.logpmf, countdowns, keys and the counter check.
#include "analysis/propbic/pbicchangerankedobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "analysis/propbic/pbicgreedy_testing.h"

using namespace propbic_test;

namespace {

constexpr float kNone = 3.4028235e38f;

std::string ranked_scope(int bins, int first_min, float thresh_f, float deriv_f, int min_genes,
                         float min_log_pv) {
  return "[R]\nAddPropFactor = 1\nDelPropFactor = 2\nLogit = 0\nNumOfAffinBins = " +
         std::to_string(bins) + "\nFirstBinMinSize = " + std::to_string(first_min) +
         "\nThreshUpdateFactor = " + std::to_string(thresh_f) +
         "\nScoreDerivUpdateFactor = " + std::to_string(deriv_f) +
         "\nMinNumOfGenes = " + std::to_string(min_genes) +
         "\nMinLogPV = " + std::to_string(min_log_pv) + "\n";
}

// One ranked property node (node 0) over G genes (gene node of gene v: 1 + v), one gene bin.
struct RankedWorld {
  World w;
  PDynBiclust bic;
  CompHeap<HeapBin> heap;
  PBicChangeRankedObs obs;
  std::string log;

  RankedWorld(int G, const std::vector<float>& affinities, const std::string& scope_text)
      : w(0, 1, G, 1, 1, 0.0, 1, false, scope_text), bic(w.g, w.s, nullptr, nullptr) {
    bic.m_ranked_layers = {0, 1};
    log = stderr_of([&] { obs.attach(bic, heap, 0, 2, affinities, w.o, "R"); });
    heap.reset(-1);
    stderr_of([&] { bic.reset(); });
  }
  void add_genes(int from, int to) {
    stderr_of([&] {
      for (int v = from; v < to; ++v) bic.add_var_node(1 + v);
    });
  }
};

std::vector<float> padded(std::vector<float> a, int n) {
  a.resize(n, kNone);
  return a;
}

}  // namespace

TEST(PBicChangeRankedObs, AffinityBinsOfNearEqualSizeKeepOpeningTiesWhole) {
  struct Case {
    std::vector<float> affinities;
    int bins, first_min;
    std::vector<int> sizes;
  };
  const std::vector<float> ten = {9, 3, 5, 0, 1, 8, 2, 7, 6, 4};
  const Case cases[] = {
      {ten, 3, 0, {4, 3, 3}},
      {ten, 3, 6, {6, 2, 2}},
      {ten, 3, 20, {10, 0, 0}},
      {padded({2, 1, 3}, 10), 5, 0, {1, 1, 1, 0, 0}},
      {padded({1, 1, 1, 1, 2, 3}, 10), 3, 0, {4, 1, 1}},
      {padded({1, 2, 2, 2, 3, 4}, 10), 3, 0, {2, 2, 2}},
      {padded({NAN, 3.5e37f}, 10), 3, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    RankedWorld r(10, c.affinities, ranked_scope(c.bins, c.first_min, 0.5f, 0.5f, 2, 0.0f));
    EXPECT_EQ(r.obs.bin_sizes, c.sizes);
    EXPECT_NE(r.log.find("will init bins, prop node 0\nRANKED gen bin size 10\n"),
              std::string::npos);
    EXPECT_NE(r.log.find("RANKED max ser "), std::string::npos);
  }
  // The split run of 2s: bin 0 holds 1 and the first 2 (lowest gene id), bin 1 the other two.
  RankedWorld split(10, padded({1, 2, 2, 2, 3, 4}, 10), ranked_scope(3, 0, 0.5f, 0.5f, 2, 0.0f));
  EXPECT_EQ(split.obs.gene_bin, (std::vector<int>{0, 0, 1, 1, 2, 2, -1, -1, -1, -1}));
  RankedWorld none(10, padded({}, 10), ranked_scope(3, 0, 0.5f, 0.5f, 1, 0.0f));
  none.add_genes(0, 5);
  EXPECT_EQ(none.obs.thresh_bin, -100.0f);
  EXPECT_EQ(none.obs.score, 0.0f);
}

TEST(PBicChangeRankedObs, ThresholdScoreAndDerivativesFollowTheHypergeometric) {
  // 100 genes of distinct affinities in 5 bins of 20; members: 5 genes of bin 0, 5 of bin 4.
  std::vector<float> aff(100);
  for (int g = 0; g < 100; ++g) aff[g] = static_cast<float>(g);
  RankedWorld r(100, aff, ranked_scope(5, 0, 0.5f, 0.5f, 1000, 0.5f));
  r.add_genes(0, 5);
  r.add_genes(80, 85);
  r.obs.update_thresh();
  // -hypergeom.logpmf(I, N, A, k) of SciPy: S(20, 10, 5), S(40, 10, 5), S(20, 11, 6), S(20, 11, 5).
  const double s0 = 3.838239694959632, s1 = 1.5721147615284954;
  const double pos = 5.023863360617372, neg = 3.4144254481832688;
  EXPECT_NEAR(r.obs.overlap_score(40, 10, 5), s1, 1e-9);
  EXPECT_EQ(r.obs.thresh_bin, 0.0f);
  EXPECT_EQ(r.obs.thresh_in, 5);
  EXPECT_EQ(r.obs.thresh_all, 20);
  EXPECT_NEAR(r.obs.score, s0 - 0.5, 1e-5);
  EXPECT_NEAR(r.obs.posder, pos - s0, 1e-5);
  EXPECT_NEAR(r.obs.negder, neg - s0, 1e-5);
  EXPECT_TRUE(r.bic.m_ranked_changed);
  // A floor equal to the best score does not qualify: no threshold, everything 0.
  r.obs.min_log_pv = static_cast<float>(s0);
  r.obs.update_thresh();
  EXPECT_EQ(r.obs.thresh_bin, -100.0f);
  EXPECT_EQ(r.obs.thresh_in, 0);
  EXPECT_EQ(r.obs.score, 0.0f);
  // Equal scores (empty bins after the last gene repeat the cumulative counts): the lower bin.
  RankedWorld tie(10, padded({0, 1, 2}, 10), ranked_scope(5, 0, 0.5f, 0.5f, 1000, 0.0f));
  tie.add_genes(0, 3);
  tie.obs.update_thresh();
  EXPECT_EQ(tie.obs.thresh_bin, 2.0f);
  EXPECT_EQ(tie.obs.thresh_all, 3);
}

TEST(PBicChangeRankedObs, CountdownsTruncateTheFloatProduct) {
  std::vector<float> aff(40);
  for (int g = 0; g < 40; ++g) aff[g] = static_cast<float>(g % 8);
  // 0.5 x 7 members gives 3: three first-order moves, the fourth updates again.
  RankedWorld half(40, aff, ranked_scope(4, 0, 0.5f, 100.0f, 7, 0.0f));
  half.add_genes(0, 6);
  EXPECT_LT(half.obs.thresh_countdown, 0);
  half.add_genes(6, 7);
  EXPECT_EQ(half.obs.thresh_countdown, 3);
  half.add_genes(7, 10);
  EXPECT_EQ(half.obs.thresh_countdown, 0);
  half.add_genes(10, 11);
  EXPECT_EQ(half.obs.thresh_countdown, 5);
  // 0.7 (stored slightly below 0.7) x 10 gives 6.
  RankedWorld seven(40, aff, ranked_scope(4, 0, 0.7f, 100.0f, 10, 0.0f));
  seven.add_genes(0, 10);
  EXPECT_EQ(seven.obs.thresh_countdown, 6);
}

TEST(PBicChangeRankedObs, KeysByStateAndTheMembershipLine) {
  RankedWorld r(10, std::vector<float>(10, 1.0f), ranked_scope(2, 0, 0.5f, 0.5f, 1000, 0.0f));
  EXPECT_TRUE(std::signbit(r.heap.bins[2].value(0)));  // key -0.0 after the reset
  r.obs.score = 3.5f;
  std::string in = stderr_of([&] { r.bic.add_prop_node(0); });
  EXPECT_NE(in.find("RANKED , change prop node 0 pid 0 mode 1\n"), std::string::npos);
  EXPECT_FLOAT_EQ(static_cast<float>(r.heap.value(2, 0)), 7.0f);
  std::string out = stderr_of([&] { r.bic.del_prop_node(0); });
  EXPECT_NE(out.find("mode 0\n"), std::string::npos);
  EXPECT_FLOAT_EQ(static_cast<float>(r.heap.value(2, 0)), -3.5f);
  // An entry taken out follows the moves without coming back until the property moves.
  r.heap.remove(2, 0);
  r.add_genes(0, 3);
  EXPECT_FALSE(r.heap.is_used(2, 0));
}

TEST(PBicChangeRankedObsDeathTest, MoreMembersInsideThanGenesIsFatal) {
  RankedWorld add(10, std::vector<float>(10, 1.0f), ranked_scope(2, 0, 0.5f, 0.5f, 1000, 0.0f));
  add.obs.thresh_bin = 5.0f;
  EXPECT_DEATH(add.bic.add_var_node(1), "PBicChangeRankedObs\\(195\\): Invalid counters 1 0");
  RankedWorld del(10, std::vector<float>(10, 1.0f), ranked_scope(2, 0, 0.5f, 0.5f, 1000, 0.0f));
  del.add_genes(0, 1);
  del.obs.thresh_bin = 5.0f;
  del.obs.thresh_all = -2;
  EXPECT_DEATH(del.bic.del_var_node(1), "PBicChangeRankedObs\\(252\\): Invalid counters -1 -2");
}
