// The gene provision network and k-means clustering of genes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis/expbic/expbic_testing.h"
#include "analysis/expbic/kmeans.h"
#include "analysis/expbic/provision.h"
#include "model/genesim.h"
#include "stdalg/alg/maxflow.h"

namespace {

using expbic_test::SmallData;
using expbic_test::stderr_of;

// Each xor pair is worth IntegerFactor 5, the same 5 per pair that the brute force below uses.
const char* kProvisOpts = "[P]\nLogit = 0\nIntegerFactor = 5\n";

// The network with a maximum flow for the current capacities.
std::unique_ptr<GeneSimProvisNet> provision_net(const GeneSimMat& a, const GeneSimMat& b,
                                                float cap, options& o) {
  std::unique_ptr<GeneSimProvisNet> net;
  // The constructor writes its edge lines on standard error; they are captured and dropped. The
  // thresholds 0.5, 0.3 and 0.2 match the pair test in the first test.
  stderr_of([&] { net = std::make_unique<GeneSimProvisNet>(a, b, cap, 0.5f, 0.3f, 0.2f, o, "P"); });
  MaxFlowSuccSp flow(*net);
  flow.init();
  // The solver goes out of scope, but the flow it found stays on the network, where get_provision
  // reads it.
  flow.maxflow();
  return net;
}

TEST(GeneSimProvisNetTest, ProvisionIsTheSmallestBestGeneSet) {
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    SmallData d(6, 1);
    GeneSimMat a(d.univ), b(d.univ);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> sim(-1.0f, 1.0f);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < 6; ++i)
      for (int j = i + 1; j < 6; ++j) {
        // Each pair gets a similarity in a, in b, in both or in neither, at random.
        if (rng() % 2) a.similar[{i, j}] = sim(rng);
        if (rng() % 2) b.similar[{i, j}] = sim(rng);
        auto get = [&](GeneSimMat& m) {
          auto it = m.similar.find({i, j});
          // An absent pair counts as 0, and signs are dropped.
          return it == m.similar.end() ? 0.0f : std::fabs(it->second);
        };
        const float s1 = get(a), s2 = get(b);
        // A pair counts when its strength in a reaches 0.5, its strength in b stays at most 0.3,
        // and the two differ by at least 0.2.
        if (s1 >= 0.5f && s2 <= 0.3f && std::fabs(s1 - s2) >= 0.2f) pairs.emplace_back(i, j);
      }
    for (int cap : {0, 1, 2, 3, 6}) {
      options o = options_from_text(kProvisOpts);
      auto net = provision_net(a, b, static_cast<float>(cap), o);
      ds_bitvec prov(6);
      int xor_num = -1;
      ASSERT_TRUE(net->get_provision(prov, xor_num));
      // Brute force: the intersection of every gene set of best value 5 x pairs - cap x genes.
      int best = -1 << 30;
      // Starts as all six genes and is narrowed by each tie.
      unsigned meet = 0x3f;
      for (unsigned s = 0; s < 64; ++s) {
        int taken = 0;
        for (auto [i, j] : pairs) taken += (s >> i & 1) && (s >> j & 1);
        const int value = 5 * taken - cap * std::popcount(s);
        // A strictly better set restarts the intersection, and a tie narrows it. One pair at cap 2
        // scores 5 - 4 = 1 against 0 for the empty set, so meet is the pair; at cap 3 the pair
        // scores -1, so meet is 0.
        if (value > best) best = value, meet = s;
        else if (value == best) meet &= s;
      }
      unsigned got = 0;
      for (int g = 0; g < 6; ++g) got |= prov.get_ind(g) ? 1u << g : 0u;
      EXPECT_EQ(got, meet) << seed << " cap " << cap;
      int pairs_in = 0;
      for (auto [i, j] : pairs) pairs_in += (meet >> i & 1) && (meet >> j & 1);
      // xor_num counts the pairs with both genes in the provision.
      EXPECT_EQ(xor_num, pairs_in);
    }
  }
}

// The genes of a provision as a mask (6 genes at most).
unsigned provision_mask(const GeneSimProvisNet& net, int& xor_num) {
  ds_bitvec prov(6);
  xor_num = -1;
  // ~0u has bits above the six gene bits, so it never equals a provision mask.
  if (!net.get_provision(prov, xor_num)) return ~0u;
  unsigned got = 0;
  for (int g = 0; g < 6; ++g) got |= prov.get_ind(g) ? 1u << g : 0u;
  return got;
}

// New gene capacities on a solved network, then a maximum flow again with a new solver of either
// kind: the provision is the one a fresh network of those capacities gives. The old flows used to
// stay (cut to a lowered capacity, out of balance) and the second flow read a wrong cut: one xor
// pair, gene capacity 3 then 1, gave {} instead of {0, 1}.
TEST(GeneSimProvisNetTest, ResolvingAfterNewGeneCapacitiesReadsTheirCut) {
  auto solve = [](GeneSimProvisNet& net, int kind) {
    std::unique_ptr<MaxFlowBase> f;
    // Kind 0 solves with MaxFlowSuccSp, kind 1 with MaxFlowPFHLabel.
    if (kind == 0) f = std::make_unique<MaxFlowSuccSp>(net);
    else f = std::make_unique<MaxFlowPFHLabel>(net);
    f->init();
    f->maxflow();
  };
  struct Case {
    unsigned seed;  // 0: the single pair (0, 1)
    std::vector<int> caps;
  };
  // The first capacity builds the network; each later one is applied to that same network, which
  // is then solved again.
  const Case cases[] = {{0, {3, 1}},       {0, {1, 3, 0, 1}},    {1, {0, 6, 1, 3, 2, 0}},
                        {2, {6, 0, 3, 1}}, {3, {2, 1, 6, 0, 3}}, {4, {3, 0, 2, 6, 1}}};
  for (int kind : {0, 1})
    for (const Case& c : cases) {
      SmallData d(6, 1);
      GeneSimMat a(d.univ), b(d.univ);
      if (c.seed == 0) {
        // A single pair with nothing in b has strength 0.9 against 0, so it passes all three
        // thresholds.
        a.similar[{0, 1}] = 0.9f;
      } else {
        std::mt19937 rng(c.seed);
        std::uniform_real_distribution<float> sim(-1.0f, 1.0f);
        for (int i = 0; i < 6; ++i)
          for (int j = i + 1; j < 6; ++j) {
            if (rng() % 2) a.similar[{i, j}] = sim(rng);
            if (rng() % 2) b.similar[{i, j}] = sim(rng);
          }
      }
      options o = options_from_text(kProvisOpts);
      std::unique_ptr<GeneSimProvisNet> net;
      stderr_of([&] { net = std::make_unique<GeneSimProvisNet>(a, b, static_cast<float>(c.caps[0]), 0.5f, 0.3f, 0.2f, o, "P"); });
      solve(*net, kind);
      for (std::size_t k = 1; k < c.caps.size(); ++k) {
        net->adjust_capacities(static_cast<float>(c.caps[k]));
        solve(*net, kind);
        EXPECT_EQ(net->is_feasible(), -1);
        int xor_num = 0, fresh_xor = 0;
        const unsigned got = provision_mask(*net, xor_num);
        // A network built fresh at the same capacity is the reference.
        const unsigned want = provision_mask(*provision_net(a, b, static_cast<float>(c.caps[k]), o), fresh_xor);
        ASSERT_NE(want, ~0u);
        EXPECT_EQ(got, want) << "solver " << kind << " seed " << c.seed << " step " << k;
        EXPECT_EQ(xor_num, fresh_xor);
        if (c.seed == 0) {
          // The pair is worth 5 and its two genes cost 2 x cap: cap 1 or 2 leaves 3 or 1, so genes
          // 0 and 1 (mask 3); cap 3 leaves -1, so no gene.
          EXPECT_EQ(got, c.caps[k] <= 2 ? 3u : 0u);
        }
      }
    }
}

TEST(GeneSimProvisNetTest, NetworkLayoutAndFlowState) {
  SmallData d(6, 1);
  GeneSimMat a(d.univ), b(d.univ);
  a.similar[{1, 2}] = -0.9f;  // counts by absolute value
  a.similar[{0, 5}] = 0.75f;  // bounds are inclusive
  b.similar[{0, 5}] = 0.25f;
  a.similar[{2, 3}] = 1.01f;  // above 1
  options o = options_from_text(kProvisOpts);
  std::unique_ptr<GeneSimProvisNet> net;
  const std::string err =
      stderr_of([&] { net = std::make_unique<GeneSimProvisNet>(a, b, 2.9f, 0.75f, 0.25f, 0.5f, o, "P"); });
  // The xor lines list the pair (0, 5) before (1, 2), and (1, 2) shows its strength without the
  // sign.
  EXPECT_NE(err.find("xor edge 0 5 sim1 0.75 sim2 0.25\nxor edge 1 2 sim1 0.9 sim2 0\n"
                     "Num of xor edges is 6\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(net->node_types[8], GeneSimProvisNet::XorNode);
  EXPECT_EQ(net->edge_dest(7), 2);    // first pair node to gene 0's node
  EXPECT_EQ(net->edge_dest(8), 7);    // and to gene 5's node
  EXPECT_EQ(net->edge_source(9), 0);  // second pair's source edge
  EXPECT_EQ(net->net_data->capacity[0], 2);
  ds_bitvec prov(6);
  int xor_num = 0;
  // Without a maximum flow the network has no provision; it reports this and leaves prov empty.
  EXPECT_NE(stderr_of([&] { EXPECT_FALSE(net->get_provision(prov, xor_num)); }).find("dont have it\n"),
            std::string::npos);
  EXPECT_EQ(prov.on_bits(), 0u);
  // A negative gene capacity ends up as capacity 0.
  net->adjust_capacities(-0.5f);
  EXPECT_EQ(net->net_data->capacity[3], 0);
  options big = options_from_text("[P]\nLogit = 0\nIntegerFactor = 107374182\n");
  EXPECT_DEATH(GeneSimProvisNet(a, b, 1.0f, 0.5f, 0.3f, 0.2f, big, "P"), "IntegerFactor 107374182 must be below");
}

const char* kMeansOpts = "[K]\nDEpsilon = 0\nInfoExpThresh = 0\n";

TEST(KMeanClustTest, SeedingFollowsEpsilon) {
  SmallData d(5, 2);
  const float vals[5][2] = {{0, 0}, {10, 10}, {0.1f, 0}, {10, 9.9f}, {5, 5}};
  for (int v = 0; v < 5; ++v)
    for (int e = 0; e < 2; ++e) d.set(v, e, vals[v][e]);
  options zero = options_from_text(kMeansOpts);
  std::unique_ptr<KMeanClust> k;
  EXPECT_EQ(stderr_of([&] { k = std::make_unique<KMeanClust>(5, d.data, 3, zero, "K"); }),
            "m_max_eid = 2\nm_max_vid = 5\n");
  stderr_of([&] { k->init_random(); });
  // With epsilon 0, every gene lands in cluster 1, the near copies and the midpoint gene included.
  EXPECT_EQ(k->m_var_clust, (std::vector<int>{1, 1, 1, 1, 1}));
  // With a wide epsilon, genes 0 and 2 near (0, 0) go to cluster 1 and genes 1 and 3 near (10, 10)
  // go to cluster 2, while cluster 0 stays empty.
  options wide = options_from_text("[K]\nDEpsilon = 1000\nInfoExpThresh = 0\n");
  stderr_of([&] { k = std::make_unique<KMeanClust>(5, d.data, 3, wide, "K"); });
  stderr_of([&] { k->init_random(); });
  EXPECT_EQ(k->m_var_clust[0], 1);
  EXPECT_EQ(k->m_var_clust[1], 2);
  EXPECT_EQ(k->m_var_clust[2], 1);
  EXPECT_EQ(k->m_var_clust[3], 2);
  EXPECT_EQ(k->m_clust_sizes[0], 0);
}

TEST(KMeanClustTest, DescentLeavesEveryGeneNearestItsOwnCluster) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SmallData d(40, 3);
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (int v = 0; v < 40; ++v)
      for (int e = 0; e < 3; ++e) d.set(v, e, noise(rng) + (v % 3) * 3.0f * (e == v % 3));
    // One missing value excludes gene 7, which is left in cluster -1.
    d.set(7, 1, kMissingVal);
    options o = options_from_text("[K]\nDEpsilon = 2\nInfoExpThresh = 0\n");
    std::unique_ptr<KMeanClust> k;
    std::string err = stderr_of([&] { k = std::make_unique<KMeanClust>(40, d.data, 5, o, "K"); });
    EXPECT_NE(err.find("excluded 1 genes with missing values\n"), std::string::npos);
    err = stderr_of([&] { k->go(); });
    EXPECT_NE(err.find("Final clusters :\n"), std::string::npos);
    EXPECT_EQ(k->m_var_clust[7], -1);
    // Fresh distances to the final means.
    auto dist = [&](int v, int c) {
      double s = 0;
      for (int e = 0; e < 3; ++e) {
        const double m = k->m_clust_sums[c][e] / k->m_clust_sizes[c];
        s += (m - k->m_vals[e][v]) * (m - k->m_vals[e][v]);
      }
      return std::sqrt(s);
    };
    for (int v = 0; v < 40; ++v) {
      if (v == 7) continue;
      const int own = k->m_var_clust[v];
      ASSERT_GE(own, 1);
      ASSERT_LT(own, 5);
      // Empty clusters have no mean; the 1e-4 allows for float rounding.
      for (int c = 1; c < 5; ++c)
        if (k->m_clust_sizes[c] > 0) {
          EXPECT_LE(dist(v, own), dist(v, c) + 1e-4) << v << " " << c;
        }
    }
  }
}

TEST(KMeanClustDeathTest, ClusterCountAndGeneCountAreChecked) {
  SmallData d(4, 2);
  options o = options_from_text(kMeansOpts);
  // Fewer than two clusters, or more genes than the data holds, ends the process.
  EXPECT_DEATH(KMeanClust(4, d.data, 1, o, "K"), "K-means needs at least 2 clusters, not 1");
  EXPECT_DEATH(KMeanClust(5, d.data, 3, o, "K"), "K-means over 5 genes, the data set has 4");
}

}  // namespace
