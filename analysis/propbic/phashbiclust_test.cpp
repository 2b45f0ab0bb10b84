// Hash-seeded property bicluster search: construction, seeding of the keepers, growth and
// duplicates on a planted bicluster, the overlap reduction and the correlation filter.
#include "analysis/propbic/phashbiclust.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/phash_testing.h"
#include "analysis/propbic/proppaircorr.h"

using namespace phash_test;

namespace {

using Keeper = NBestMonotone<std::shared_ptr<PropVarBiclust>>;

const char* kDriverOpts =
    "[S]\nMinHashDegree = 1\nMaxHashDegree = 100\nMaxHashSize = 3\nMinHashSize = 2\n"
    "MaxHashSizeMB = 1\nTopValNonForcedNeigToSamp = 10\nRandomPropSubsetSize = 0\n"
    "FocusallProp = 1\nFocusallVar = 0\nMaxGrowBics = 1\nMinVarSetSize = 2\nShouldLocal = 0\n"
    "ShouldRandConds = 0\nHashCandTotPThresh = 1\nLogit = 0\nNBestEach = 2\n"
    "ActivePropGroup = { i 1\n0\n}\nActiveVarGroup = { i 1\n0\n}\nForcePropGroup = { i 0\n}\n";

// Layers that only report a property count.
class CountLayer : public PropVarLayerBase {
 public:
  explicit CountLayer(int n) : n(n) {}
  const char* get_type_name() const override { return "Count"; }
  int get_property_number(int p) const override { return p; }
  float get_prop_weight(int) const override { return 1.0f; }
  void build_layer_nodes(PropVarGraphLayers&, int) override {}
  void build_layer_edges(PropVarGraphLayers&, int) override {}
  int get_property_count() const override { return n; }
  int n;
};

// Eight properties, thirty genes; properties 0-3 with genes 0-9 form a full bicluster of edge
// weight 1 (non-edges weigh -1.5). Every other gene has one edge to a planted property, properties
// 4-7 are joined to two in five of the other genes, and property 4 to genes 0 and 1.
struct Planted {
  EdgeWorld w{30};
  CountLayer layer{8};
  std::vector<int> props, genes;
  Planted() {
    for (int p = 0; p < 8; ++p) props.push_back(w.prop(0, p));
    for (int v = 0; v < 30; ++v) genes.push_back(w.gene(0, v));
    for (int p = 0; p < 8; ++p)
      for (int v = 0; v < 30; ++v) {
        const bool planted = p < 4 && v < 10;
        const bool outside = v >= 10 && (p < 4 ? v % 4 == p : (v * 7 + p * 3) % 5 < 2);
        if (planted || outside || (p == 4 && v < 2)) w.edge(props[p], genes[v], 1.0f);
      }
    w.finish(-1.5f);
    w.g.layers = {&layer};
    read_options_text(w.o, kDriverOpts);
  }
  bool is_planted(const PropVarBiclust& b) const {
    if (b.m_prop_nodes.on_bits() != 4 || b.m_var_nodes.on_bits() != 10) return false;
    for (int p = 0; p < 4; ++p)
      if (!b.m_prop_nodes.get_ind(props[p])) return false;
    for (int v = 0; v < 10; ++v)
      if (!b.m_var_nodes.get_ind(genes[v])) return false;
    return true;
  }
};

TEST(PHashBiclust, ConstructionReadsTheGroupListsAndHashesNothing) {
  Planted pl;
  MarginClimber opt;
  read_options_text(pl.w.o, "[S]\nForcePropGroup = { i 2\n0 0\n}\n");
  std::unique_ptr<PHashBiclust> h;
  const std::string log = stderr_of([&] { h = std::make_unique<PHashBiclust>(pl.w.g, pl.w.s, opt, pl.w.o, "S"); });
  EXPECT_EQ(log, "will force grp 0\nwill force grp 0\n");
  EXPECT_EQ(h->m_hash_cand_loc_tot_p_thresh, 60.0f);
  EXPECT_EQ(h->m_neig_hash.m_restrict_prop_groups, 1);
  EXPECT_TRUE(h->m_neig_hash.m_active_prop_groups.get_ind(0));
  EXPECT_TRUE(h->m_neig_hash.m_forced_prop_groups.get_ind(0));
  EXPECT_TRUE(h->m_result_bics.empty());
  EXPECT_EQ(h->m_masked_props.size, 0);

  // The gene-filter form: no group restriction, no announcement, the location threshold required.
  ds_bitvec some(30);
  some.set_ind(3);
  EXPECT_DEATH(PHashBiclust(pl.w.g, pl.w.s, opt, some, pl.w.o, "S"),
               "option does not exists: S::HashCandLocTotPThresh");
  read_options_text(pl.w.o, "[S]\nHashCandLocTotPThresh = 2.5\n");
  std::unique_ptr<PHashBiclust> f;
  EXPECT_EQ(stderr_of([&] { f = std::make_unique<PHashBiclust>(pl.w.g, pl.w.s, opt, some, pl.w.o, "S"); }), "");
  EXPECT_EQ(f->m_hash_cand_loc_tot_p_thresh, 2.5f);
  EXPECT_EQ(f->m_neig_hash.m_restrict_prop_groups, 0);
  EXPECT_EQ(f->m_neig_hash.m_var_excluded[pl.genes[3]], 0);
  EXPECT_EQ(f->m_neig_hash.m_var_excluded[pl.genes[4]], 1);

  read_options_text(pl.w.o, "[S]\nActivePropGroup = { i 1\n5\n}\n");
  EXPECT_DEATH(PHashBiclust(pl.w.g, pl.w.s, opt, pl.w.o, "S"),
               "ActivePropGroup id 5 is not one of the 1 property groups");
  read_options_text(pl.w.o, "[S]\nActivePropGroup = { i 1\n0\n}\nActiveVarGroup = { i 1\n-1\n}\n");
  EXPECT_DEATH(PHashBiclust(pl.w.g, pl.w.s, opt, pl.w.o, "S"),
               "ActiveVarGroup id -1 is not one of the 1 gene groups");
  read_options_text(pl.w.o, "[S]\nActiveVarGroup = { i 1\n0\n}\nNBestEach = 0\n");
  PHashBiclust zero(pl.w.g, pl.w.s, opt, pl.w.o, "S");
  EXPECT_DEATH(zero.go(pl.w.o, "S"), "A best-N keeper needs N >= 1, not 0");
  read_options_text(pl.w.o, "[S]\nNBestEach = 1\nActiveVarGroup = { i 1\n1\n}\n");
  EXPECT_DEATH(PHashBiclust(pl.w.g, pl.w.s, opt, pl.w.o, "S"),
               "ActiveVarGroup id 1 is not one of the 1 gene groups");
}

// The clique weight of a set over the planted world: every gene positive to all of S adds |S|.
TEST(PHashBiclust, WithoutLocalGrowthTheResultsAreCliquesWeighedByTheirScores) {
  Planted pl;
  MarginClimber opt;
  PHashBiclust h(pl.w.g, pl.w.s, opt, pl.w.o, "S");
  stderr_of([&] { h.go(pl.w.o, "S"); });
  EXPECT_EQ(opt.calls, 0);
  ASSERT_FALSE(h.m_result_bics.empty());
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (const PropVarBiclust& b : h.m_result_bics) {
    ds_bitvec common(pl.w.g.nodes_id_space_size());
    common.set(true);
    for (ds_bitvec_iter p(b.m_prop_nodes); static_cast<int>(p) != -1; ++p)
      common.andeq(pl.w.s.pos[p]);
    EXPECT_TRUE(common == b.m_var_nodes);
    EXPECT_FLOAT_EQ(b.m_weight, static_cast<float>(b.m_prop_nodes.on_bits() * b.m_var_nodes.on_bits()));
    EXPECT_GE(b.m_var_nodes.on_bits(), 2u);
    EXPECT_TRUE(seen.insert({b.m_prop_nodes.hash(), b.m_var_nodes.hash()}).second);
  }
  // Every keeper was drained, and no seed outlives the search.
  for (const Keeper& k : h.m_node_n_bests) {
    EXPECT_EQ(k.get_size(), 0);
    for (const auto& slot : k.slots) EXPECT_EQ(slot.val, nullptr);
  }
  EXPECT_TRUE(h.m_neig_hash.m_hash_table.empty());
}

TEST(PHashBiclust, LocalGrowthFindsThePlantedBiclusterOnceAndASecondGoAppends) {
  Planted pl;
  MarginClimber opt;
  PHashBiclust h(pl.w.g, pl.w.s, opt, pl.w.o, "S");
  stderr_of([&] { h.go(pl.w.o, "S"); });
  const std::vector<PropVarBiclust> cliques(h.m_result_bics.begin(), h.m_result_bics.end());

  h.m_should_local = true;
  const std::string log = stderr_of([&] { h.go(pl.w.o, "S"); });
  EXPECT_GT(opt.calls, 0);
  ASSERT_GT(h.m_result_bics.size(), cliques.size());
  auto it = h.m_result_bics.begin();
  for (const PropVarBiclust& c : cliques) EXPECT_TRUE(*it++ == c);  // kept, in order
  int planted = 0;
  for (const PropVarBiclust& b : h.m_result_bics) planted += pl.is_planted(b);
  EXPECT_EQ(planted, 1);
  EXPECT_NE(log.find("HASHBIC bic exists in hash\n"), std::string::npos);
  for (const PropVarBiclust& b : h.m_result_bics)
    if (pl.is_planted(b)) {
      EXPECT_FLOAT_EQ(b.m_weight, 40.0f);
    }

  // The same search again finds only duplicates.
  const std::size_t before = h.m_result_bics.size();
  stderr_of([&] { h.go(pl.w.o, "S"); });
  EXPECT_EQ(h.m_result_bics.size(), before);
}

TEST(PHashBiclust, WithTheGreedyOptimiserThePlantedBiclusterIsFound) {
  Planted pl;
  read_options_text(pl.w.o,
                    "[O]\nCanDelInitProp = 1\nCanAddProp = 1\nCanDelProp = 1\nCanDelInitVar = 1\n"
                    "IsPropRankedLayer = { i 1\n0\n}\nPSSMPruneFactor = 0.5\nLogit = 0\n"
                    "AddPropCostFactor = 1\nDelPropCostFactor = 1\n"
                    "[S]\nShouldLocal = 1\n");
  std::unique_ptr<PBicGreedyOpt> greedy;
  stderr_of([&] {
    greedy = std::make_unique<PBicGreedyOpt>(pl.w.g, pl.w.s, pl.w.o, "O", nullptr, nullptr, true);
  });
  PHashBiclust h(pl.w.g, pl.w.s, *greedy, pl.w.o, "S");
  const std::string log = stderr_of([&] { h.go(pl.w.o, "S"); });
  int planted = 0;
  for (const PropVarBiclust& b : h.m_result_bics) {
    planted += pl.is_planted(b);
    EXPECT_TRUE(b.verify());
  }
  EXPECT_EQ(planted, 1);
  EXPECT_NE(log.find("HASHBIC bic exists in hash\n"), std::string::npos);
}

TEST(PHashBiclust, AnEntryFillingTheTableAloneDoesNotStopTheSearch) {
  Planted pl;
  MarginClimber opt;
  PHashBiclust h(pl.w.g, pl.w.s, opt, pl.w.o, "S");
  h.m_neig_hash.m_entries_per_mb = 1;  // capacity 1: every gene fills the table
  const std::string log = stderr_of([&] { h.go(pl.w.o, "S"); });
  EXPECT_NE(log.find("hash table filled by node " + std::to_string(pl.genes[0]) +
                     " alone, going on from node " + std::to_string(pl.genes[1]) + "\n"),
            std::string::npos);
  EXPECT_FALSE(h.m_result_bics.empty());
}

// Seeding by hand-filled tables, one slot per keeper.
TEST(PHashBiclust, PropertyPassRefusesEqualScoresWhereTheGenePassAcceptsThem) {
  Planted pl;
  MarginClimber opt;
  PHashBiclust h(pl.w.g, pl.w.s, opt, pl.w.o, "S");
  const int N = pl.w.g.nodes_id_space_size();
  h.m_node_n_bests.assign(N, Keeper(1));
  h.m_seed_count = 0;
  EXPECT_EQ(stderr_of([&] { h.gen_n_bests(); }), "will gen n best, foc all var 0\n");

  auto set_of = [](std::initializer_list<int> ids) {
    SmallPropSet s;
    int k = 0;
    for (int id : ids) s.slots[k++] = static_cast<uint16_t>(id);
    return s;
  };
  const int p0 = pl.props[0], p1 = pl.props[1];
  h.m_neig_hash.m_hash_table = {{set_of({p0, p1}), 5.0f}};
  stderr_of([&] { h.gen_n_bests(); });
  EXPECT_EQ(h.m_seed_count, 1);
  EXPECT_EQ(h.m_node_n_bests[p0].slots[0].id, 0);
  EXPECT_EQ(h.m_node_n_bests[p1].slots[0].val, h.m_node_n_bests[p0].slots[0].val);  // one object
  EXPECT_EQ(h.m_node_n_bests[p0].slots[0].val->m_var_nodes.on_bits(), 10u);

  // The same score again: refused by both property keepers, no seed id spent.
  h.m_neig_hash.m_hash_table = {{set_of({p1, p0}), 5.0f}};
  stderr_of([&] { h.gen_n_bests(); });
  EXPECT_EQ(h.m_seed_count, 1);

  // The gene pass takes equal scores, evicting the kept record.
  h.m_focus_all_var = true;
  stderr_of([&] { h.gen_n_bests(); });
  EXPECT_EQ(h.m_seed_count, 2);
  EXPECT_EQ(h.m_node_n_bests[pl.genes[0]].slots[0].id, 1);
  stderr_of([&] { h.gen_n_bests(); });
  EXPECT_EQ(h.m_seed_count, 3);
  EXPECT_EQ(h.m_node_n_bests[pl.genes[0]].slots[0].id, 2);
  EXPECT_EQ(h.m_node_n_bests[pl.genes[10]].get_size(), 0);

  // Too few genes: no keeper takes it, yet the clique built in the property pass spends an id.
  h.m_focus_all_var = false;
  h.m_min_var_set_size = 11;
  h.m_neig_hash.m_hash_table = {{set_of({pl.props[2], pl.props[3]}), 9.0f}};
  stderr_of([&] { h.gen_n_bests(); });
  EXPECT_EQ(h.m_seed_count, 4);
  EXPECT_EQ(h.m_node_n_bests[pl.props[2]].get_size(), 0);

  // Growth: a seed kept by several nodes is grown once; MaxGrowBics 0 grows nothing.
  h.m_should_local = true;
  h.m_seed_done = ds_bitvec(h.m_seed_count);
  stderr_of([&] { h.grow_biclusts(); });
  EXPECT_EQ(opt.calls, 2);  // seed 0 through p0 (also held by p1), seed 2 through the genes
  h.m_node_n_bests.assign(N, Keeper(1));
  h.m_max_grow_bics = 0;
  h.m_min_var_set_size = 2;
  h.m_neig_hash.m_hash_table = {{set_of({p0, p1}), 5.0f}};
  stderr_of([&] { h.gen_n_bests(); });
  const std::string log = stderr_of([&] { h.grow_biclusts(); });
  EXPECT_EQ(opt.calls, 2);
  EXPECT_NE(log.find("del wor Nbest, min 0\n"), std::string::npos);
}

TEST(PHashBiclust, SeedingAndGrowthLimitsTakeAValueAtTheLimit) {
  struct Case {
    const char* what;
    bool focus_var;
    int min_var_set_size, max_grow_bics;
    std::vector<std::pair<std::vector<int>, float>> entries;  // planted property ids, score
    int seeds, grown;
  };
  // Each clique of planted properties holds the ten planted genes.
  const std::vector<Case> cases = {
      {"MinVarSetSize equal to the clique's genes, property pass", false, 10, 1,
       {{{0, 1}, 5.0f}}, 1, 1},
      {"MinVarSetSize equal to the clique's genes, gene pass", true, 10, 1, {{{0, 1}, 5.0f}}, 1, 1},
      // After the first seed the focus threshold is the lowest focus, 0: a score of 0 still seeds.
      {"score equal to the focus threshold", false, 2, 1, {{{0, 1}, 0.0f}, {{2, 3}, 0.0f}}, 2, 2},
      {"MaxGrowBics equal to the kept seeds", false, 2, 1, {{{0, 1}, 5.0f}}, 1, 1},
  };
  for (const Case& c : cases) {
    Planted pl;
    MarginClimber opt;
    PHashBiclust h(pl.w.g, pl.w.s, opt, pl.w.o, "S");
    h.m_node_n_bests.assign(pl.w.g.nodes_id_space_size(), Keeper(1));
    h.m_seed_count = 0;
    h.m_focus_all_var = c.focus_var;
    h.m_focus_all_prop = !c.focus_var;
    h.m_min_var_set_size = c.min_var_set_size;
    h.m_max_grow_bics = c.max_grow_bics;
    h.m_should_local = true;
    h.m_neig_hash.m_hash_table.clear();
    for (const auto& [ids, v] : c.entries) {
      SmallPropSet set;
      for (std::size_t k = 0; k < ids.size(); ++k)
        set.slots[k] = static_cast<uint16_t>(pl.props[ids[k]]);
      h.m_neig_hash.m_hash_table[set] = v;
    }
    stderr_of([&] { h.gen_n_bests(); });
    EXPECT_EQ(h.m_seed_count, c.seeds) << c.what;
    h.m_seed_done = ds_bitvec(h.m_seed_count);
    const std::string log = stderr_of([&] { h.grow_biclusts(); });
    EXPECT_EQ(opt.calls, c.grown) << c.what;
    EXPECT_EQ(log.find("del wor Nbest"), std::string::npos) << c.what;
  }
}

// Biclusters over properties of two groups sharing property ids 0-3, and six genes.
struct ReduceWorld {
  Planted pl;  // unused search graph for the driver's hash
  EdgeWorld w{6};
  std::vector<std::vector<int>> p;  // [group][pid]
  std::vector<int> v;
  ReduceWorld() : p(2) {
    for (int g = 0; g < 2; ++g)
      for (int k = 0; k < 4; ++k) p[g].push_back(w.prop(g, k));
    for (int k = 0; k < 6; ++k) v.push_back(w.gene(0, k));
    w.finish(-1.0f);
    read_options_text(w.o, kDriverOpts);
  }
  // Properties given as (group, pid), genes by gene id.
  PropVarBiclust bic(std::vector<std::pair<int, int>> props, std::vector<int> genes, float wt) {
    PropVarBiclust b(w.g, w.s, nullptr, nullptr);
    for (auto [g, k] : props) b.m_prop_nodes.set_ind(p[g][k]);
    for (int k : genes) b.m_var_nodes.set_ind(v[k]);
    b.m_weight = wt;
    return b;
  }
};

TEST(PHashBiclust, ReductionDropsTheLighterOfTwoBiclustersOverlappingTooMuch) {
  ReduceWorld r;
  MarginClimber opt;
  PHashBiclust h(r.w.g, r.w.s, opt, r.w.o, "S");
  EXPECT_EQ(stderr_of([&] { h.reduce_bic_set(0.5f); }),
            "max prop id was 4\ninto reduction, size = 0\ndone reduction, size = 0\n");

  struct Case {
    const char* what;
    std::vector<PropVarBiclust> list;
    float threshold;
    std::vector<int> kept;  // positions in the list
  };
  // A and B share half of their union: 2 of 4 cells.
  auto A = [&](float wt) { return r.bic({{0, 0}}, {0, 1, 2}, wt); };
  auto B = [&](float wt) { return r.bic({{0, 0}}, {1, 2, 3}, wt); };
  const std::vector<Case> cases = {
      {"ratio equal to the threshold", {A(1), B(2)}, 0.5f, {0, 1}},
      {"ratio above: lighter goes", {A(3), B(2)}, 0.49f, {0}},
      {"equal weights: earlier goes", {A(2), B(2)}, 0.49f, {1}},
      {"same property id in another group", {r.bic({{0, 1}}, {4}, 1), r.bic({{1, 1}}, {4}, 2)},
       0.9f, {1}},
      {"no cells on either side", {r.bic({}, {0}, 1), r.bic({}, {1}, 2)}, -1.0f, {0, 1}},
      {"negative threshold leaves the heaviest, the last of equals",
       {r.bic({{0, 0}}, {0}, 1), r.bic({{0, 1}}, {1}, 3), r.bic({{0, 2}}, {2}, 3),
        r.bic({{0, 3}}, {3}, 2)},
       -0.1f,
       {2}},
  };
  for (const Case& c : cases) {
    h.m_result_bics.assign(c.list.begin(), c.list.end());
    stderr_of([&] { h.reduce_bic_set(c.threshold); });
    std::vector<int> kept;
    for (const PropVarBiclust& b : h.m_result_bics)
      for (std::size_t i = 0; i < c.list.size(); ++i)
        if (b == c.list[i] && b.m_weight == c.list[i].m_weight) kept.push_back(static_cast<int>(i));
    EXPECT_EQ(kept, c.kept) << c.what;
  }
  h.m_result_bics.assign(cases[2].list.begin(), cases[2].list.end());
  EXPECT_EQ(stderr_of([&] { h.reduce_bic_set(0.49f); }),
            "max prop id was 4\ninto reduction, size = 2\ncount = 0\ninto b2 loop\n"
            "count = 2\ninto b2 loop\ndone reduction, size = 1\n");
}

// ---- the correlation filter

// The masked experiments after prepare_prop_corr_filter over the given pairs (i, j, r).
struct CorrCase {
  int E;
  std::vector<std::tuple<int, int, float>> pairs;
};

std::pair<std::vector<int>, std::string> masked_by(const CorrCase& c, float min_corr) {
  Planted pl;
  MarginClimber opt;
  PHashBiclust h(pl.w.g, pl.w.s, opt, pl.w.o, "S");
  SmallData d(c.E, c.E);
  PropPairCorr corr(d.data, c.E, 0.5f, 1, 0);
  for (auto [i, j, r] : c.pairs) corr.m_high_corrs[i].emplace_back(j, r);
  const std::string log = stderr_of([&] { h.prepare_prop_corr_filter(corr, min_corr); });
  EXPECT_EQ(h.m_masked_props.size, c.E);
  std::vector<int> m;
  for (int i = 0; i < c.E; ++i)
    if (h.m_masked_props.get_ind(i)) m.push_back(i);
  return {m, log};
}

TEST(PHashBiclust, CorrelationFilterKeepsGreedyRepresentativesOfCorrelatedGroups) {
  EXPECT_EQ(masked_by({3, {{0, 1, 0.5f}, {1, 2, 0.4f}}}, 0.5f).first, std::vector<int>{});
  const auto pair = masked_by({3, {{0, 1, 0.9f}}}, 0.5f).first;
  EXPECT_TRUE(pair == std::vector<int>{0} || pair == std::vector<int>{1});
  // Star around 2 (pairs stored under the lower number) and an uncorrelated 5.
  EXPECT_EQ(masked_by({6, {{0, 2, 0.9f}, {1, 2, 0.8f}, {2, 3, 0.7f}, {2, 4, 0.95f}}}, 0.5f).first,
            (std::vector<int>{0, 1, 3, 4}));
  const auto [path3, log3] = masked_by({3, {{0, 1, 0.9f}, {1, 2, 0.9f}}}, 0.5f);
  EXPECT_EQ(path3, (std::vector<int>{0, 2}));
  EXPECT_NE(log3.find("edge 0 1\nedge 1 2\nMASK orig eid 0 deg 1\nMASK orig eid 1 deg 2\n"
                      "MASK orig eid 2 deg 1\nMASK next in heap is 1 deg 3\n"),
            std::string::npos);
  EXPECT_NE(log3.find("MASK masking out eid 0\n"), std::string::npos);
  // A path of four: the ends start at 2, the middle at 3, and which middle goes first is the
  // heap's choice; either way the first end is masked and the second middle stays.
  const auto [path4, log4] = masked_by({4, {{0, 1, 0.9f}, {1, 2, 0.9f}, {2, 3, 0.9f}}}, 0.5f);
  if (log4.find("MASK next in heap is 1 deg 3\n") != std::string::npos) {
    EXPECT_TRUE(path4 == (std::vector<int>{0, 3}) || path4 == (std::vector<int>{0})) << log4;
  } else {
    EXPECT_TRUE(path4 == (std::vector<int>{0, 3}) || path4 == (std::vector<int>{3})) << log4;
  }
  Planted pl;
  MarginClimber opt;
  PHashBiclust h(pl.w.g, pl.w.s, opt, pl.w.o, "S");
  SmallData d(2, 2);
  PropPairCorr corr(d.data, 2, 0.5f, 1, 0);
  corr.m_high_corrs[0].emplace_back(2, 0.9f);
  EXPECT_DEATH(h.prepare_prop_corr_filter(corr, 0.5f), "Correlation partner 2 of experiment 0");
}

// Expression groups 0-3 (two levels, two orientations) over 3 experiments, an annotation group 4
// of 5 properties (the widest), location groups 5 and 6 over 2 locations.
struct FilterWorld {
  EdgeWorld w{2};
  CountLayer expr{3}, annot{5}, loc{2};
  std::vector<std::vector<int>> n;  // [group][pid]
  FilterWorld() : n(7) {
    const int count[7] = {3, 3, 3, 3, 5, 2, 2};
    for (int g = 0; g < 7; ++g)
      for (int k = 0; k < count[g]; ++k) n[g].push_back(w.prop(g, k));
    w.gene(0, 0);
    w.finish(-1.0f);
    w.g.prop_group_layer = {0, 0, 0, 0, 2, 3, 3};
    w.g.layers = {&expr, nullptr, &annot, &loc};
    // Totals: experiment 0 best in group 2 (pass 0), none above 1 in pass 1; experiment 1 ties
    // in pass 0; location 0 best in group 6, location 1 none above 1.
    const float exp_tot[4][3] = {{5, 4, 9}, {0.5f, 2, 9}, {3, 4, 9}, {0.8f, 7, 9}};
    for (int g = 0; g < 4; ++g)
      for (int k = 0; k < 3; ++k) w.g.node_degree[n[g][k]] = exp_tot[g][k];
    w.g.node_degree[n[5][0]] = 2.0f;
    w.g.node_degree[n[6][0]] = 1.5f;
    w.g.node_degree[n[5][1]] = 0.2f;
    w.g.node_degree[n[6][1]] = 0.3f;
    read_options_text(w.o, kDriverOpts);
    read_options_text(w.o, "[S]\nHashCandLocTotPThresh = 1\n");
  }
  std::vector<int> allowed(PHashBiclust& h, std::string* log = nullptr) {
    const std::string l = stderr_of([&] { h.gen_prop_filter(); });
    if (log) *log = l;
    std::vector<int> a;
    for (std::size_t p = 0; p < h.m_neig_hash.m_prop_excluded.size(); ++p)
      if (h.m_neig_hash.m_prop_excluded[p] == 0) a.push_back(static_cast<int>(p));
    return a;
  }
};

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(PHashBiclust, PropertyFilterSamplesOneNodePerExperimentPassAndLocation) {
  FilterWorld f;
  MarginClimber opt;
  PHashBiclust h(f.w.g, f.w.s, opt, f.w.o, "S");
  std::string log;
  EXPECT_EQ(f.allowed(h, &log), sorted({f.n[2][0], f.n[1][0], f.n[0][1], f.n[1][1], f.n[0][2],
                                        f.n[1][2], f.n[6][0], f.n[5][1]}));
  EXPECT_NE(log.find("max exp grp is 4\n"), std::string::npos);
  EXPECT_NE(log.find("eid 0 to samp \nen = " + std::to_string(f.n[0][0]) + " totp 5\nen = " +
                     std::to_string(f.n[2][0]) + " totp 3\nmark node " +
                     std::to_string(f.n[2][0]) + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("base loc grp 5\n"), std::string::npos);
  EXPECT_NE(log.find("total pnodes to samp 8\n"), std::string::npos);
  EXPECT_EQ(log.find("eid 3 "), std::string::npos);  // the annotation layer is wider: not sampled

  // A masked experiment is skipped in both passes.
  h.m_masked_props = ds_bitvec(3);
  h.m_masked_props.set_ind(2);
  EXPECT_EQ(f.allowed(h), sorted({f.n[2][0], f.n[1][0], f.n[0][1], f.n[1][1], f.n[6][0], f.n[5][1]}));

  // No location layer; a location layer without groups; a single expression group.
  f.w.g.layers.resize(3);
  EXPECT_EQ(f.allowed(h, &log), sorted({f.n[2][0], f.n[1][0], f.n[0][1], f.n[1][1]}));
  EXPECT_EQ(log.find("base loc grp"), std::string::npos);
  f.w.g.layers.push_back(&f.loc);
  f.w.g.prop_group_layer = {0, 2, 2, 2, 2, 2, 2};
  EXPECT_EQ(f.allowed(h, &log), sorted({f.n[0][0], f.n[0][1]}));
  EXPECT_NE(log.find("base loc grp 7\n"), std::string::npos);
}

}  // namespace
