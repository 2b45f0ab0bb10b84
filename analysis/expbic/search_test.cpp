// Weighted gene sets, the neighbourhood hash, the keeper instance and the hash-seeded search.
#include "analysis/expbic/hashbic.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <random>
#include <sstream>
#include <unordered_set>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expbic_testing.h"
#include "analysis/expbic/greedy.h"
#include "stdalg/alg/random.h"

namespace {

using expbic_test::RandomBicGraph;
using expbic_test::SmallData;
using expbic_test::stderr_of;
using expbic_test::TableScheme;

TEST(WeightedVarSetTest, InlineGeneSetsAndDeepCopies) {
  WeightedVarSet empty, other_empty;
  EXPECT_TRUE(empty == other_empty);
  WeightedVarSet inl;
  inl.add_var(4);
  // A single gene is held in m_single_var without allocating a set.
  EXPECT_EQ(inl.m_vars, nullptr);
  EXPECT_EQ(inl.m_single_var, 4);
  std::set<int> one{4};
  WeightedVarSet owned(one, 9.0f);
  EXPECT_TRUE(inl == owned);  // weights are not compared
  inl.add_var(4);             // the lone gene again: moved into a set of one
  ASSERT_NE(inl.m_vars, nullptr);
  EXPECT_EQ(*inl.m_vars, (std::set<int>{4}));
  WeightedVarSet ab;
  ab.add_var(7);
  ab.add_var(2);
  EXPECT_EQ(ab.get_vars(), (std::set<int>{2, 7}));
  EXPECT_EQ(ab.m_single_var, -1);
  EXPECT_TRUE(empty.get_vars().empty());
  EXPECT_TRUE(empty == other_empty);
  // The copy owns its own set: adding 9 to it leaves ab with two genes.
  WeightedVarSet copy(ab), inline_copy;
  copy.add_var(9);
  EXPECT_EQ(ab.get_vars().size(), 2u);
  WeightedVarSet src;
  src.add_var(3);
  // After copying an inline gene and adding to the copy, the source still holds its one gene
  // inline.
  inline_copy = src;
  inline_copy.add_var(5);
  EXPECT_EQ(src.size(), 1u);
  EXPECT_EQ(src.m_single_var, 3);
}

TEST(NBestBiclustTest, KeeperTakesScoresAtOrAboveItsThreshold) {
  NBestMonotone<ExpVarBiclust*> k(3);
  EXPECT_TRUE(k.attempt_insert(0, nullptr, 5));
  // Once 5 has been taken, a score of 3 is refused.
  EXPECT_FALSE(k.attempt_insert(1, nullptr, 3));
  EXPECT_TRUE(k.attempt_insert(2, nullptr, 7));
  // The worst kept score is 5, and extraction goes upward: 5, then 7.
  EXPECT_EQ(k.get_worst_best(), 5.0f);
  EXPECT_EQ(k.extract_worst_best().score, 5.0f);
  EXPECT_EQ(k.extract_worst_best().score, 7.0f);
  // Deleting from the emptied keeper prints the line with min -1.
  EXPECT_EQ(stderr_of([&] { k.del_worst_best(); }), "del wor Nbest, min -1\n");
}

// The limits are wide, so only the subset size (1 to 3) and the one-node-per-condition rule shape
// the table, and the 1000 MB cap is never reached.
const char* kHashOpts =
    "[H]\nMaxNeigSize = 100\nMinHashDegree = 0\nMaxHashDegree = 1000\nMaxHashSize = 3\n"
    "MinHashSize = 1\nMaxHashSizeMB = 1000\nRandomExpSubsetSize = 0\nShouldRandomizeSubset = 0\n";

TEST(NeigHashTest, PassFromZeroEqualsBruteForceEnumeration) {
  for (unsigned seed : {1u, 2u}) {
    RandomBicGraph r(4, 12, 2, 2, 0.45, seed, false);  // two condition nodes per condition
    options o = options_from_text(kHashOpts);
    NeigHash h(r.g, *r.scheme, o, "H");
    int result = 0;
    stderr_of([&] { result = h.hash(0); });
    EXPECT_EQ(result, -1);
    // Brute force: per gene, every subset of 1 to 3 of its positive in-edges' condition nodes
    // with distinct conditions.
    std::map<std::vector<int>, std::pair<std::set<int>, double>> want;
    // Gene nodes take the ids from max_exp_node up to next_node_id.
    for (int v = r.g.max_exp_node; v < r.g.next_node_id; ++v) {
      std::vector<int> neig;
      for (int c = 0; c < r.g.max_exp_node; ++c) {
        const int e = r.g.get_edge(c, v);
        // Keeps only positive-weight edges, as hash does; with MaxNeigSize 100 nothing is trimmed.
        if (e != -1 && r.scheme->edge_w[e] > 0) neig.push_back(c);
      }
      const int k = static_cast<int>(neig.size());
      // Covers every nonempty subset of the neighbourhood: for example, k = 3 gives masks 1 to 7.
      for (int mask = 1; mask < (1 << k); ++mask) {
        std::vector<int> sub;
        std::set<int> conds;
        double w = 0;
        for (int i = 0; i < k; ++i)
          if (mask >> i & 1) {
            sub.push_back(neig[i]);
            conds.insert(r.g.node_exp_id[neig[i]]);
            w += r.scheme->edge_w[r.g.get_edge(neig[i], v)];
          }
        // Drops subsets larger than 3 and subsets with two nodes of one condition.
        if (sub.size() > 3 || conds.size() != sub.size()) continue;
        auto& entry = want[sub];
        entry.first.insert(v);
        entry.second += w;
      }
    }
    ASSERT_EQ(h.m_hash_table.size(), want.size());
    for (auto& [key, val] : h.m_hash_table) {
      std::vector<int> sub;
      // The key's nodes come out in increasing id order, the same order sub was built in above, so
      // the vectors compare directly.
      for (ds_bitvec_iter c(key); c != -1; ++c) sub.push_back(c);
      auto it = want.find(sub);
      ASSERT_NE(it, want.end());
      WeightedVarSet copy = val;
      EXPECT_EQ(copy.get_vars(), it->second.first);
      // The table sums floats and the brute force sums doubles, hence the tolerance.
      EXPECT_NEAR(val.m_weight, it->second.second, 1e-4);
    }
  }
}

// Fifty conditions (one node each) and two genes joined to all of them with weight 1.5.
struct WideGraph {
  SmallData d{2, 50};
  options none;
  ExpVarGraphBase g{d.univ, d.data, none, "Default"};
  std::unique_ptr<TableScheme> s;
  WideGraph() {
    for (int c = 0; c < 50; ++c) g.add_exp_node_to_group(0, c);
    g.add_var_node_to_group(0, 0);
    g.add_var_node_to_group(0, 1);
    // The gene nodes take ids 50 and 51, after the 50 condition nodes.
    for (int v : {50, 51})
      for (int c = 0; c < 50; ++c) g.add_edge(c, v, 1, 1.0f);
    s = std::make_unique<TableScheme>(52, 1, 50, g.next_edge_id);
    for (int e = 0; e < g.next_edge_id; ++e) s->edge_w[e] = 1.5f;
  }
};

TEST(NeigHashTest, CapStopsNewKeysAndWrappedGenesSinkTheirEntries) {
  WideGraph w;
  // The later section sets MaxHashSizeMB again, to 1.
  options o = options_from_text(std::string(kHashOpts) + "[H]\nMaxHashSizeMB = 1\n");
  NeigHash h(w.g, *w.s, o, "H");
  int r = 0;
  std::string err = stderr_of([&] { r = h.hash(0); });
  // 1000000 / (6 + 72) = 12820 entries.
  const long long cap = 1000000LL / (50 / 8 + 72);
  EXPECT_EQ(h.m_max_hash_table_size, cap);
  // 50 + 1225 + 19600 subsets of 1 to 3 of gene 50's 50 nodes, which exceeds 12820.
  EXPECT_EQ(r, 50);  // gene 50 alone has 20875 subsets
  EXPECT_EQ(static_cast<long long>(h.m_hash_table.size()), cap);
  EXPECT_NE(err.find("hash size 10000\n"), std::string::npos);
  EXPECT_NE(err.find("finish hashing iter at 50\n"), std::string::npos);
  // Gene 51 has the same neighbourhood, so it joins every key gene 50 made and creates none.
  for (auto& [key, val] : h.m_hash_table) EXPECT_EQ(val.size(), 2u);
  // From gene 51: gene 50 lies before the start and joins only existing entries, sinking them.
  stderr_of([&] { r = h.hash(51); });
  // The table is cleared at the pass's start, so gene 51 is hashed first and fills it; gene 50
  // comes at i = 101 >= 52 and counts as wrapped.
  EXPECT_EQ(r, 51);
  for (auto& [key, val] : h.m_hash_table) {
    // Each entry gets gene 51's one to three weights of 1.5 and gene 50's lowered ones, 1.5 -
    // 3.4028234e35 each, so it sits at or below -3.4e35.
    EXPECT_LE(val.m_weight, -3.4e35f);
    EXPECT_EQ(val.size(), 2u);
  }
}

TEST(NeigHashTest, TrimmingDropsLightEdgesFirst) {
  SmallData d(1, 6);
  options none;
  ExpVarGraphBase g(d.univ, d.data, none, "Default");
  for (int c = 0; c < 6; ++c) g.add_exp_node_to_group(0, c);
  g.add_var_node_to_group(0, 0);
  for (int c = 0; c < 6; ++c) g.add_edge(c, 6, 1, 1.0f);
  TableScheme s(7, 1, 6, 6);
  // Odd-numbered nodes get weight 2 and even ones 0.5.
  for (int e = 0; e < 6; ++e) s.edge_w[e] = e % 2 ? 2.0f : 0.5f;
  options o = options_from_text(std::string(kHashOpts) + "[H]\nMaxNeigSize = 3\n");
  NeigHash h(g, s, o, "H");
  for (int seed : {1, 2, 3}) {
    // Each seed gives different draws of u, and the outcome must not depend on them.
    Random::reset(seed);
    stderr_of([&] { h.hash(0); });
    // Trimmed to three, the kept nodes are always the weight-2 ones, because u ln 0.5 is at most 0
    // and u ln 2 is at least 0.
    EXPECT_EQ(h.m_neig.on_bits(), 3u);
    for (int c : {1, 3, 5}) EXPECT_TRUE(h.m_neig.get_ind(c));
  }
}

TEST(NeigHashTest, ConditionFiltersAndTheirLimits) {
  WideGraph w;
  options o = options_from_text(std::string(kHashOpts) + "[H]\nRandomExpSubsetSize = 80\n");
  NeigHash h(w.g, *w.s, o, "H");
  h.randomize_exp_subset();  // more than the 50 condition nodes: all of them
  EXPECT_EQ(std::count(h.m_ignore_exp.begin(), h.m_ignore_exp.end(), 0), 50);
  // 7 is at most n / 2 = 25, so the direct draw path runs.
  h.m_random_exp_subset_size = 7;
  h.randomize_exp_subset();
  EXPECT_EQ(std::count(h.m_ignore_exp.begin(), h.m_ignore_exp.end(), 0), 7);
  std::unique_ptr<ExpClasses> classes;
  stderr_of([&] {
    std::istringstream k("0 a\n"), a("0 0 3\n0 0 9\n");
    classes = std::make_unique<ExpClasses>(k, a, 50, "c.key", "c.assoc");
  });
  // Only the two condition nodes whose condition is of class 0 stay, and node 9 is one of them.
  h.ignore_non_class(*classes, 0);
  EXPECT_EQ(std::count(h.m_ignore_exp.begin(), h.m_ignore_exp.end(), 0), 2);
  EXPECT_EQ(h.m_ignore_exp[9], 0);
  std::unique_ptr<ExpClasses> short_table;
  stderr_of([&] {
    std::istringstream k("0 a\n"), a("");
    short_table = std::make_unique<ExpClasses>(k, a, 10, "c.key", "c.assoc");
  });
  // The table covers 10 conditions but the graph's nodes stand for conditions up to 49, so the
  // bound check stops the run.
  EXPECT_DEATH(h.ignore_non_class(*short_table, 0), "Class table covers 10 conditions");
}

// A graph with a planted block: conditions 0-3 joined to genes 0-7 by heavy edges, sparse light
// background edges, negative non-edge weights.
struct PlantedGraph {
  SmallData d{40, 12};
  options none;
  ExpVarGraphBase g{d.univ, d.data, none, "Default"};
  std::unique_ptr<TableScheme> s;
  PlantedGraph() {
    for (int c = 0; c < 12; ++c) g.add_exp_node_to_group(0, c);
    for (int v = 0; v < 40; ++v) g.add_var_node_to_group(0, v);
    // A fixed seed gives the same background edges on every run.
    std::mt19937 rng(5);
    std::bernoulli_distribution background(0.08);
    for (int c = 0; c < 12; ++c)
      for (int v = 0; v < 40; ++v)
        if ((c < 4 && v < 8) || background(rng)) g.add_edge(c, 12 + v, 1, 1.0f);
    s = std::make_unique<TableScheme>(52, 1, 12, g.next_edge_id);
    for (int c = 0; c < 12; ++c) {
      s->non_edge[0][c] = -0.6f;
      s->full_edge[0][c] = 2.0f;
    }
    for (int e = 0; e < g.next_edge_id; ++e) {
      // In node ids, the block is condition nodes below 4 with gene nodes 12 to 19, which are
      // genes 0 to 7.
      const bool block = g.edge_source(e) < 4 && g.edge_dest(e) < 20;
      s->edge_w[e] = block ? 2.0f : 0.4f;
      s->edge_c[e] = s->edge_w[e] + 0.6f;
    }
  }
  // Jaccard index of the (condition, gene) pairs of a bicluster and the planted block.
  double jaccard(const ExpVarBiclust& b) const {
    long long shared = 0;
    for (ds_bitvec_iter c(b.exp_nodes); c != -1; ++c)
      for (ds_bitvec_iter v(b.var_nodes); v != -1; ++v) shared += (c < 4 && v < 20);
    const long long area = static_cast<long long>(b.exp_nodes.on_bits()) * b.var_nodes.on_bits();
    // The union is area + 32 - shared; the block itself gives 32 / (32 + 32 - 32) = 1.
    return static_cast<double>(shared) / static_cast<double>(area + 32 - shared);
  }
};

// MinHashSize 2 makes every seed hold at least two conditions; a single iteration runs, one
// bicluster is grown, and groups 0 are active.
const char* kSearchOpts =
    "[S]\nMaxNeigSize = 10\nMinHashDegree = 0\nMaxHashDegree = 100\nMaxHashSize = 3\n"
    "MinHashSize = 2\nMaxHashSizeMB = 10\nRandomExpSubsetSize = 0\nShouldRandomizeSubset = 0\n"
    "FocusallExp = 1\nFocusallVar = 1\nDesiredIterNum = 1\nMaxGrowBics = 1\nMinVarSetSize = 2\n"
    "Logit = 0\nActiveExpGroup = { i 1\n0\n}\nActiveVarGroup = { i 1\n0\n}\nNBestEach = 2\n"
    "ShouldRandomHashConds = 0\n"
    "CanDelInitExp = 1\nCanAddExp = 1\nCanDelExp = 1\nCanDelInitVar = 1\n"
    "AddExpCostFactor = 1\nDelExpCostFactor = 1\n";

TEST(HashBiclustTest, PlantedBlockIsFoundWithAndWithoutGrowth) {
  for (int greedy_on : {0, 1}) {
    PlantedGraph p;
    options o = options_from_text(std::string(kSearchOpts) +
                                  "[S]\nShouldGreedy = " + std::to_string(greedy_on) + "\n");
    std::unique_ptr<BicGreedyOpt> opt;
    stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(p.g, *p.s, o, "S", true); });
    std::unique_ptr<HashBiclust> search;
    const std::string err =
        stderr_of([&] { search = std::make_unique<HashBiclust>(p.g, *p.s, *opt, o, "S"); });
    // 52 node ids: 12 condition nodes and 40 genes.
    EXPECT_NE(err.find("tot_nodes 52 des it 1\n"), std::string::npos);
    ASSERT_FALSE(search->bics.empty());
    double best = 0;
    for (const ExpVarBiclust& b : search->bics) best = std::max(best, p.jaccard(b));
    EXPECT_GE(best, 0.5) << "greedy " << greedy_on;
    if (greedy_on) {
      // With growth the block is recovered exactly.
      EXPECT_DOUBLE_EQ(best, 1.0);
    }
    // Every listed bicluster is distinct.
    std::unordered_set<ExpVarBiclust> distinct(search->bics.begin(), search->bics.end());
    EXPECT_EQ(distinct.size(), search->bics.size());
    // Every per-node keeper ends empty once the search is over.
    for (const auto& keeper : search->node_bests) EXPECT_EQ(keeper.get_size(), 0);
  }
}

TEST(HashBiclustTest, FiltersAndFocusThatLeaveNothing) {
  PlantedGraph p;
  options o = options_from_text(std::string(kSearchOpts) + "[S]\nShouldGreedy = 1\n");
  std::unique_ptr<BicGreedyOpt> opt;
  stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(p.g, *p.s, o, "S", true); });
  // No gene bit is set, so the gene filter flags every gene.
  ds_bitvec no_genes(40);
  std::unique_ptr<HashBiclust> filtered;
  std::string err = stderr_of(
      [&] { filtered = std::make_unique<HashBiclust>(p.g, *p.s, *opt, no_genes, o, "S"); });
  // This constructor prints nothing because the search runs only in go.
  EXPECT_EQ(err.find("tot_nodes"), std::string::npos);  // nothing runs before go
  stderr_of([&] { filtered->go(o, "S"); });
  EXPECT_TRUE(filtered->bics.empty());
  EXPECT_EQ(filtered->seed_num, 0);
  std::unique_ptr<ExpClasses> classes;
  stderr_of([&] {
    std::istringstream k("0 a\n1 b\n"), a("0 1 0\n0 1 1\n");
    classes = std::make_unique<ExpClasses>(k, a, 12, "c.key", "c.assoc");
  });
  std::unique_ptr<HashBiclust> focused;
  stderr_of([&] {
    focused = std::make_unique<HashBiclust>(p.g, *p.s, *opt, *classes, 0, o, "S");
    focused->go(o, "S");
  });
  EXPECT_TRUE(focused->bics.empty());  // no condition is of class 0

  options bad = options_from_text(std::string(kSearchOpts) +
                                  "[S]\nShouldGreedy = 1\nActiveVarGroup = { i 1\n1\n}\n");
  // Only group 0 exists, so group 1 is refused for genes here, as it is for conditions below.
  EXPECT_DEATH(HashBiclust(p.g, *p.s, *opt, bad, "S"), "ActiveVarGroup 1 is not one of the 1 gene groups");
  options negative = options_from_text(std::string(kSearchOpts) +
                                       "[S]\nShouldGreedy = 1\nDesiredIterNum = -1\n");
  EXPECT_DEATH(HashBiclust(p.g, *p.s, *opt, negative, "S"), "DesiredIterNum -1 is negative");
  options past = options_from_text(std::string(kSearchOpts) +
                                   "[S]\nShouldGreedy = 1\nActiveExpGroup = { i 1\n1\n}\n");
  EXPECT_DEATH(HashBiclust(p.g, *p.s, *opt, past, "S"), "ActiveExpGroup 1 is not one of the 1 condition groups");
}

// A memory budget of 0 MB or less leaves a hash table that holds nothing: every iteration filled
// at its own start node and go never ended. Every constructor refuses it.
TEST(HashBiclustTest, NoHashTableBudgetIsRefusedByEveryConstructor) {
  PlantedGraph p;
  options o = options_from_text(std::string(kSearchOpts) + "[S]\nShouldGreedy = 1\n");
  std::unique_ptr<BicGreedyOpt> opt;
  stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(p.g, *p.s, o, "S", true); });
  std::unique_ptr<ExpClasses> classes;
  stderr_of([&] {
    std::istringstream k("0 a\n1 b\n"), a("0 1 0\n0 1 1\n");
    classes = std::make_unique<ExpClasses>(k, a, 12, "c.key", "c.assoc");
  });
  ds_bitvec all(40);
  all.set(true);
  // Zero, a small negative value and a value near the int minimum are all refused with the same
  // message.
  for (int mb : {0, -1, -2147483647}) {
    options bad = options_from_text(std::string(kSearchOpts) + "[S]\nShouldGreedy = 1\n" +
                                    "MaxHashSizeMB = " + std::to_string(mb) + "\n");
    const std::string msg = "MaxHashSizeMB " + std::to_string(mb) +
                            " is not positive: the hash table would hold no entry";
    EXPECT_DEATH(HashBiclust(p.g, *p.s, *opt, bad, "S"), msg);
    // The filtered constructor and the class constructor make the same check.
    EXPECT_DEATH(HashBiclust(p.g, *p.s, *opt, all, bad, "S"), msg);
    EXPECT_DEATH(HashBiclust(p.g, *p.s, *opt, *classes, 0, bad, "S"), msg);
  }
}

TEST(HashBiclustTest, ReduceRemovesTheLighterOfOverlappingBiclusters) {
  PlantedGraph p;
  options o = options_from_text(std::string(kSearchOpts) + "[S]\nShouldGreedy = 0\n");
  std::unique_ptr<BicGreedyOpt> opt;
  stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(p.g, *p.s, o, "S", true); });
  ds_bitvec all(40);
  all.set(true);
  std::unique_ptr<HashBiclust> h;
  stderr_of([&] { h = std::make_unique<HashBiclust>(p.g, *p.s, *opt, all, o, "S"); });
  auto bic = [&](std::vector<int> conds, std::vector<int> genes, float weight) {
    ExpVarBiclust b(p.g, *p.s);
    for (int c : conds) b.add_exp_node(c);
    for (int v : genes) b.add_var_node(12 + v);
    b.weight = weight;
    return b;
  };
  // 2 x 2 against 2 x 4 sharing 2 x 2: ratio 4 / 8 = 0.5.
  const struct {
    float max_overlap;
    std::vector<float> weights;  // of the two biclusters, in list order
    std::vector<float> kept;
    const char* line;
  } cases[] = {
      {0.5f, {1, 2}, {1, 2}, ""},
      {0.4f, {3, 2}, {3}, "remove b2 \n"},
      {0.4f, {2, 2}, {2}, "remove b1 \n"},
      {0.4f, {1, 5}, {5}, "remove b1 \n"},
  };
  for (const auto& c : cases) {
    h->bics.clear();
    h->bics.push_back(bic({0, 1}, {0, 1}, c.weights[0]));
    h->bics.push_back(bic({0, 1}, {0, 1, 2, 3}, c.weights[1]));
    EXPECT_EQ(stderr_of([&] { h->reduce_bic_set(c.max_overlap); }), c.line);
    std::vector<float> kept;
    for (const auto& b : h->bics) kept.push_back(b.weight);
    EXPECT_EQ(kept, c.kept);
  }
  h->bics.clear();
  // Two empty biclusters share nothing over an area of 0.
  h->bics.push_back(bic({}, {}, 0));
  h->bics.push_back(bic({}, {}, 0));
  stderr_of([&] { h->reduce_bic_set(0.1f); });
  EXPECT_EQ(h->bics.size(), 2u);  // 0 / 0 keeps both
}

}  // namespace
