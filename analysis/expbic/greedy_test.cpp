// Change observers, separation trackers and observers, and the greedy optimisers.
#include "analysis/expbic/greedy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <random>
#include <sstream>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expbic_testing.h"
#include "analysis/expbic/sepergreedy.h"

namespace {

using expbic_test::RandomBicGraph;
using expbic_test::stderr_of;

const char* kGreedyOpts =
    "[O]\nCanDelInitExp = 1\nCanAddExp = 1\nCanDelExp = 1\nCanDelInitVar = 1\nLogit = 0\n"
    "AddExpCostFactor = 1.5\nDelExpCostFactor = 0.5\nVarTrackLogit = 0\n";

// Four conditions: 0 in class 0 (the focus), 1 and 3 in class 1, 2 in none.
std::unique_ptr<ExpClasses> four_classes() {
  std::unique_ptr<ExpClasses> c;
  stderr_of([&] {
    std::istringstream k("0 a\n1 b\n"), a("0 0 0\n0 1 1\n0 1 3\n");
    c = std::make_unique<ExpClasses>(k, a, 4, "c.key", "c.assoc");
  });
  return c;
}

// Brute-force margins against the members of the other kind: pair weights only.
double cond_score(const RandomBicGraph& r, const ExpVarBiclust& b, int c) {
  double s = 0;
  for (ds_bitvec_iter v(b.var_nodes); v != -1; ++v) s += r.pair(c, v);
  return s;
}
double gene_score(const RandomBicGraph& r, const ExpVarBiclust& b, int v) {
  double s = 0;
  for (ds_bitvec_iter c(b.exp_nodes); c != -1; ++c) s += r.pair(c, v);
  return s;
}

// A random change of the bicluster: add or delete a random node, sometimes a reset.
void random_change(std::mt19937& rng, const RandomBicGraph& r, DynBiclust& b) {
  if (rng() % 40 == 0) {
    b.reset();
    return;
  }
  const int n = static_cast<int>(rng() % r.g.next_node_id);
  if (n < r.g.max_exp_node)
    b.exp_nodes.get_ind(n) ? b.del_exp_node(n) : b.add_exp_node(n);
  else
    b.var_nodes.get_ind(n) ? b.del_var_node(n) : b.add_var_node(n);
}

template <class List, class Values>
void expect_sorted_members(const List& list, const Values& values, const ds_bitvec& members) {
  std::vector<int> nodes;
  float last = -FLT_MAX;
  for (const auto& t : list) {
    EXPECT_GE(values[t.node], last);
    last = values[t.node];
    nodes.push_back(t.node);
  }
  std::vector<int> want;
  for (ds_bitvec_iter n(members); n != -1; ++n) want.push_back(n);
  std::sort(nodes.begin(), nodes.end());
  EXPECT_EQ(nodes, want);
}

TEST(BicObserversTest, KeysSumsAndTrackersFollowRandomChanges) {
  for (unsigned seed : {1u, 2u, 3u}) {
    RandomBicGraph r(4, 10, 2, 3, 0.35, seed, true);
    auto classes = four_classes();
    ds_bitvec focus(10);
    for (int v : {0, 3, 4, 7}) focus.set_ind(v);
    options o = options_from_text(kGreedyOpts);
    std::unique_ptr<BicGreedyOpt> opt;
    stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(r.g, *r.scheme, o, "O", true); });
    DynBiclust& b = opt->dyn_bic;
    AllCondSeperTrack cond_track;
    AllVarSeperTrack var_track;
    cond_track.attach(b, *classes, 0);
    var_track.attach(b, focus);
    const int B = 3, M = r.g.max_exp_node;
    std::mt19937 rng(seed);
    stderr_of([&] { b.reset(); });
    float cond_seper = 0, var_seper = 0;
    for (int step = 0; step < 150; ++step) {
      random_change(rng, r, b);
      ASSERT_NEAR(b.weight, [&] {
        double t = 0;
        for (ds_bitvec_iter v(b.var_nodes); v != -1; ++v) t += r.scheme->node_w[v];
        for (ds_bitvec_iter c(b.exp_nodes); c != -1; ++c) t += cond_score(r, b, c);
        return t;
      }(), 1e-3);
      for (int c = 0; c < M; ++c) {
        const double m = cond_score(r, b, c);
        const bool in = b.exp_nodes.get_ind(c);
        EXPECT_NEAR(opt->exp_obs[c].sum, m, 1e-4);
        EXPECT_NEAR(opt->opt_heap.value(2 * B, c), in ? 0.5 * m : -1.5 * m, 1e-4);
        EXPECT_NEAR(cond_track.values[c], m, 1e-4);
      }
      for (int v = M; v < r.g.next_node_id; ++v) {
        const double m = gene_score(r, b, v);  // margin without node weight; init_sum is 0
        const int bin = r.scheme->get_var_node_bin(v);
        const bool in = b.var_nodes.get_ind(v);
        EXPECT_EQ(opt->opt_heap.is_used(2 * bin + (in ? 0 : 1), v), false);
        EXPECT_NEAR(opt->opt_heap.value(2 * bin + (in ? 1 : 0), v), in ? m : -m, 1e-4);
        EXPECT_NEAR(var_track.values[v], m, 1e-4);
      }
      expect_sorted_members(cond_track.in_list, cond_track.values, b.exp_nodes);
      expect_sorted_members(var_track.in_list, var_track.values, b.var_nodes);
      // Separations: members' lowest minus the comparison nodes' highest; kept while no member.
      if (!cond_track.in_list.empty()) {
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (ds_bitvec_iter c(b.exp_nodes); c != -1; ++c) lo = std::min(lo, cond_score(r, b, c));
        for (int c : {1, 3, 5, 7}) hi = std::max(hi, cond_score(r, b, c));
        cond_seper = static_cast<float>(lo - hi);
      }
      EXPECT_NEAR(cond_track.seper, cond_seper, 1e-4);
      if (!var_track.in_list.empty()) {
        double lo = DBL_MAX, hi = -DBL_MAX;
        for (ds_bitvec_iter v(b.var_nodes); v != -1; ++v) lo = std::min(lo, gene_score(r, b, v));
        for (int v = M; v < r.g.next_node_id; ++v)
          if (!focus.get_ind(r.g.node_var_id[v])) hi = std::max(hi, gene_score(r, b, v));
        var_seper = static_cast<float>(lo - hi);
      }
      EXPECT_NEAR(var_track.seper, var_seper, 1e-4);
    }
  }
}

TEST(BicObserversTest, SeparationObserversPriceMovesByTheSeparationChange) {
  for (unsigned seed : {4u, 5u}) {
    RandomBicGraph r(4, 10, 2, 3, 0.35, seed, false);
    auto classes = four_classes();
    ds_bitvec focus(10);
    for (int v : {1, 2, 5, 8}) focus.set_ind(v);
    std::unique_ptr<DynBiclust> b;
    stderr_of([&] { b = std::make_unique<DynBiclust>(r.g, *r.scheme); });
    CompHeap<HeapBin> heap;
    AllCondSeperTrack cond_track;
    AllVarSeperTrack var_track;
    cond_track.attach(*b, *classes, 0);
    var_track.attach(*b, focus);
    const int M = r.g.max_exp_node, N = r.g.next_node_id;
    std::vector<BicChangeVarSepeObs> gene_obs(N);
    std::vector<BicChangeExpSepeObs> cond_obs(N);
    for (int v = M; v < N; ++v) gene_obs[v].attach(*b, heap, &cond_track, v, 0, 1, 0.0f, false);
    for (int c = 0; c < M; ++c)
      cond_obs[c].attach(*b, heap, &var_track, c, 2, 1.5f, 0.5f, 0.0f, false);
    std::vector<int> cond_cmp{1, 3, 5, 7};
    std::mt19937 rng(seed);
    b->reset();
    int checked = 0;
    for (int step = 0; step < 120; ++step) {
      random_change(rng, r, *b);
      // Separation of one kind after adding (sign 1) or removing (-1) node x's pair weights.
      auto seper_with = [&](bool genes_kind, int x, double sign, bool& defined) {
        double lo = DBL_MAX, hi = -DBL_MAX;
        const int from = genes_kind ? M : 0, to = genes_kind ? N : M;
        defined = false;
        for (int y = from; y < to; ++y) {
          const bool member = genes_kind ? b->var_nodes.get_ind(y) : b->exp_nodes.get_ind(y);
          const bool cmp = genes_kind ? !focus.get_ind(r.g.node_var_id[y])
                                      : std::count(cond_cmp.begin(), cond_cmp.end(), y) > 0;
          const double s = (genes_kind ? gene_score(r, *b, y) : cond_score(r, *b, y)) +
                           sign * (genes_kind ? r.pair(x, y) : r.pair(y, x));
          if (member) lo = std::min(lo, s), defined = true;
          if (cmp) hi = std::max(hi, s);
        }
        return lo - hi;
      };
      for (int v = M; v < N; ++v) {
        BicChangeVarSepeObs& ob = gene_obs[v];
        EXPECT_NEAR(ob.sum, gene_score(r, *b, v), 1e-4);
        const bool in = b->var_nodes.get_ind(v);
        in ? ob.in_bic_recalc_seper() : ob.out_of_bic_recalc_seper();
        bool defined;
        const double want = seper_with(false, v, in ? -1 : 1, defined) - cond_track.seper;
        if (!defined) continue;
        EXPECT_NEAR(ob.delta, want, 1e-3) << seed << " step " << step << " gene " << v;
        EXPECT_NEAR(heap.value(in ? 1 : 0, v), -want, 1e-3);
        ++checked;
      }
      for (int c = 0; c < M; ++c) {
        BicChangeExpSepeObs& ob = cond_obs[c];
        EXPECT_NEAR(ob.sum, cond_score(r, *b, c), 1e-4);
        const bool in = b->exp_nodes.get_ind(c);
        in ? ob.in_bic_recalc_seper() : ob.out_of_bic_recalc_seper();
        bool defined;
        const double want = seper_with(true, c, in ? -1 : 1, defined) - var_track.seper;
        if (!defined) continue;
        EXPECT_NEAR(ob.delta, want, 1e-3) << seed << " step " << step << " cond " << c;
        EXPECT_NEAR(heap.value(2, c), -(in ? 0.5 : 1.5) * want, 1e-3);
        ++checked;
      }
    }
    EXPECT_GT(checked, 500);
    // Observers die before the bicluster.
    gene_obs.clear();
    cond_obs.clear();
  }
}

TEST(BicGreedyOptTest, GrowthEndsWithNoMoveGainingMoreThanTheStopGain) {
  for (unsigned seed : {6u, 7u, 8u, 9u}) {
    RandomBicGraph r(8, 30, 1, 3, 0.3, seed, false);
    options o = options_from_text(std::string(kGreedyOpts) +
                                  "[O]\nAddExpCostFactor = 1\nDelExpCostFactor = 1\n");
    std::unique_ptr<BicGreedyOpt> opt;
    stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(r.g, *r.scheme, o, "O", true); });
    ExpVarBiclust bic(r.g, *r.scheme);
    std::mt19937 rng(seed);
    for (int k = 0; k < 3; ++k) {
      const int c = static_cast<int>(rng() % 8);
      if (!bic.exp_nodes.get_ind(c)) bic.add_exp_node(c);
    }
    for (int k = 0; k < 4; ++k) {
      const int v = 8 + static_cast<int>(rng() % 30);
      if (!bic.var_nodes.get_ind(v)) bic.add_var_node(v);
    }
    const std::string err = stderr_of([&] { opt->grow(bic); });
    EXPECT_NE(err.find("done greedy weight = "), std::string::npos);
    EXPECT_TRUE(bic.verify());
    for (int c = 0; c < 8; ++c) {
      const double m = cond_score(r, bic, c);
      EXPECT_LE(bic.exp_nodes.get_ind(c) ? -m : m, 1e-4) << seed << " cond " << c;
    }
    for (int v = 8; v < 38; ++v) {
      const double m = gene_score(r, bic, v);
      EXPECT_LE(bic.var_nodes.get_ind(v) ? -m : m, 1e-4) << seed << " gene " << v;
    }
  }
}

TEST(BicGreedyOptTest, EmptyKernelStopsAtOnce) {
  RandomBicGraph r(3, 5, 1, 2, 0.4, 3, false);
  options o = options_from_text(kGreedyOpts);
  std::unique_ptr<BicGreedyOpt> opt;
  stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(r.g, *r.scheme, o, "O", true); });
  ExpVarBiclust bic(r.g, *r.scheme);
  EXPECT_EQ(stderr_of([&] { opt->grow(bic); }), "done greedy weight = 0 v size 0\n");
  std::vector<float> out;
  opt->score(bic, out);
  EXPECT_EQ(out, std::vector<float>(3, 0.0f));
}

TEST(BicGreedyOptTest, DuplicateKernelGenesKeepTheSmallerGroupButGroupZeroGivesWay) {
  // Gene 0 has nodes 1 (group 2), 2 (group 1), 3 (group 2), 4 and 5 (group 3), 6 (group 0) and
  // 7 (group 3). Every weight is negative, so the growth changes nothing else.
  expbic_test::SmallData d(1, 1);
  options none;
  ExpVarGraphBase g(d.univ, d.data, none, "Default");
  g.add_exp_node_to_group(0, 0);
  for (int grp : {2, 1, 2, 3, 3, 0, 3}) g.add_var_node_to_group(grp, 0);
  expbic_test::TableScheme s(8, 1, 1, 0);
  s.non_edge[0][0] = -1.0f;
  s.full_edge[0][0] = 1.0f;
  options o = options_from_text(kGreedyOpts);
  std::unique_ptr<BicGreedyOpt> opt;
  stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(g, s, o, "O", true); });
  const struct {
    int first, second, stays;
  } cases[] = {{1, 2, 2}, {2, 3, 2}, {4, 5, 4}, {6, 7, 7}};
  for (const auto& c : cases) {
    ExpVarBiclust bic(g, s);
    bic.add_var_node(c.first);
    bic.add_var_node(c.second);
    const std::string err = stderr_of([&] { opt->grow(bic); });
    EXPECT_EQ(err.rfind("Double var 0 in bic kernel\n", 0), 0u) << err;
    EXPECT_EQ(bic.var_nodes.on_bits(), 1u);
    EXPECT_TRUE(bic.var_nodes.get_ind(c.stays)) << c.first << "/" << c.second;
  }
}

struct ScoreCheck : BicGreedyOpt {
  using BicGreedyOpt::score_passes;
};

TEST(BicGreedyOptTest, ScoreCheckAfterConditionMoves) {
  const struct {
    float prev, cur;
    bool passes;
  } cases[] = {
      {10.0f, 9.995f, true},  {10.0f, 9.98f, false}, {-10.0f, -10.005f, true},
      {-10.0f, -10.02f, false}, {5.0f, -1.0f, true},  {10.0f, 12.0f, true},
      {0.0f, 3.0f, true},     {0.0f, 0.0f, true},    {0.0f, -1.0f, false},
      {2.0f, 0.0f, false},    {-2.0f, 0.0f, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScoreCheck::score_passes(c.prev, c.cur), c.passes) << c.prev << " -> " << c.cur;
}

TEST(BicSepeObsTest, WorkedExampleOfAConditionObserver) {
  // Condition node 0; gene nodes 1 and 2 members (scores 1 and 3), 3 and 4 comparison genes
  // (scores -2 and 0.5); an edge of weight 2 from 0 to 1, non-edge weight -1 everywhere.
  expbic_test::SmallData d(4, 1);
  options none;
  ExpVarGraphBase g(d.univ, d.data, none, "Default");
  g.add_exp_node_to_group(0, 0);
  for (int v = 0; v < 4; ++v) g.add_var_node_to_group(0, v);
  g.add_edge(0, 1, 1, 1.0f);
  expbic_test::TableScheme s(5, 1, 1, 1);
  s.non_edge[0][0] = -1.0f;
  s.full_edge[0][0] = 2.0f;
  s.edge_w[0] = 2.0f;
  s.edge_c[0] = 3.0f;
  AllVarSeperTrack track;
  track.values = {0.0f, 1.0f, 3.0f, -2.0f, 0.5f};
  track.in_list = {{&track, 1, 0}, {&track, 2, 0}};
  track.out_list = {{&track, 3, 0}, {&track, 4, 0}};
  track.seper = 0.5f;
  CompHeap<HeapBin> heap;
  BicChangeExpSepeObs ob;
  ob.graph = &g;
  ob.wgt_scheme = &s;
  ob.heap = &heap;
  ob.track = &track;
  ob.node = 0;
  ob.out_heap = ob.in_heap = 0;
  ob.add_cost = 1.0f;
  ob.min_non_edge = -1.0f;
  ob.max_edge = 2.0f;
  ob.adj = ds_bitvec(5);
  ob.adj.set_ind(1);
  ob.out_of_bic_recalc_seper();
  EXPECT_FLOAT_EQ(ob.delta, 2.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(heap.value(0, 0)), -2.0f);
}

// Non-empty slots of the bicluster's dispatcher.
int subscriptions(const DynBiclust& b) {
  int n = 0;
  for (const auto& slots : b.dispatcher.responses)
    for (const auto& f : slots) n += f ? 1 : 0;
  return n;
}

TEST(BicObserversTest, ReattachLeavesOneSubscriptionSetAndDestructionNone) {
  RandomBicGraph r(4, 6, 1, 2, 0.5, 2, false);
  auto classes = four_classes();
  ds_bitvec focus(6);
  focus.set_ind(0);
  std::unique_ptr<DynBiclust> b;
  stderr_of([&] { b = std::make_unique<DynBiclust>(r.g, *r.scheme); });
  CompHeap<HeapBin> heap;
  const struct {
    int per_attach;
    std::function<std::unique_ptr<BicChangeObsBase>()> make;
  } cases[] = {
      {6, [&] {
         auto o = std::make_unique<BicChangeExpObs>();
         for (int k = 0; k < 2; ++k) o->attach(*b, heap, 1, 0, 1.0f, 1.0f);
         return o;
       }},
      {4, [&] {
         auto o = std::make_unique<BicChangeVarObs>();
         for (int k = 0; k < 2; ++k) o->attach(*b, heap, 5, 0, 1, 0.0f);
         return o;
       }},
      {3, [&] {
         auto o = std::make_unique<BicChangeVarBinObs>();
         for (int k = 0; k < 2; ++k) o->attach(*b, heap, 1, 2, 3);
         return o;
       }},
      {8, [&] {
         auto o = std::make_unique<BicChangeExpSepeObs>();
         AllVarSeperTrack* t = nullptr;
         for (int k = 0; k < 2; ++k) o->attach(*b, heap, t, 1, 0, 1.0f, 1.0f, 0.0f, false);
         return o;
       }},
      {8, [&] {
         auto o = std::make_unique<BicChangeVarSepeObs>();
         AllCondSeperTrack* t = nullptr;
         for (int k = 0; k < 2; ++k) o->attach(*b, heap, t, 5, 0, 1, 0.0f, false);
         return o;
       }},
      {5, [&] {
         auto o = std::make_unique<AllCondSeperTrack>();
         o->attach(*b, *classes, 0);
         return o;
       }},
      {5, [&] {
         auto o = std::make_unique<AllVarSeperTrack>();
         o->attach(*b, focus);
         return o;
       }},
  };
  for (const auto& c : cases) {
    auto o = c.make();
    EXPECT_EQ(subscriptions(*b), c.per_attach);
    o.reset();
    EXPECT_EQ(subscriptions(*b), 0);
  }
}

TEST(BicSeperTrackDeathTest, EmptyComparisonSetIsFatal) {
  RandomBicGraph r(4, 6, 1, 2, 0.5, 2, false);
  std::unique_ptr<DynBiclust> b;
  stderr_of([&] { b = std::make_unique<DynBiclust>(r.g, *r.scheme); });
  std::unique_ptr<ExpClasses> one_class;
  stderr_of([&] {
    std::istringstream k("0 a\n"), a("0 0 0\n0 0 1\n");
    one_class = std::make_unique<ExpClasses>(k, a, 4, "c.key", "c.assoc");
  });
  AllCondSeperTrack ct;
  EXPECT_DEATH(ct.attach(*b, *one_class, 0), "Condition separation needs a condition of a class");
  ds_bitvec all(6);
  all.set(true);
  AllVarSeperTrack vt;
  EXPECT_DEATH(vt.attach(*b, all), "Gene separation needs a gene outside the focus gene set");
}

TEST(BicSeperGreedyTest, SeparationGrowthsReportTheirScoreAndKeepFrozenNodes) {
  RandomBicGraph r(4, 20, 2, 3, 0.3, 11, false);
  auto classes = four_classes();
  options o = options_from_text(kGreedyOpts);
  std::unique_ptr<BicSeperGreedy> cls;
  stderr_of([&] { cls = std::make_unique<BicSeperGreedy>(r.g, *r.scheme, *classes, 0, o, "O"); });
  // A condition of another class (node 1, class 1) has no observer and stays.
  ExpVarBiclust bic(r.g, *r.scheme);
  bic.add_exp_node(0);
  bic.add_exp_node(1);
  bic.add_var_node(8);
  std::string err = stderr_of([&] { cls->grow(bic); });
  EXPECT_TRUE(bic.exp_nodes.get_ind(1));
  EXPECT_TRUE(bic.verify());
  EXPECT_NE(err.find("done greedy weight = "), std::string::npos);
  EXPECT_EQ(cls->exp_obs[1].bic, nullptr);
  EXPECT_NE(cls->exp_obs[0].bic, nullptr);

  ds_bitvec focus(20);
  for (int v = 0; v < 10; ++v) focus.set_ind(v);
  std::unique_ptr<BicVarSeperGreedy> var;
  stderr_of([&] { var = std::make_unique<BicVarSeperGreedy>(r.g, *r.scheme, focus, o, "O"); });
  ExpVarBiclust vb(r.g, *r.scheme);
  vb.add_exp_node(2);
  vb.add_var_node(8 + 15);  // gene 15, outside the focus: no observer, stays
  err = stderr_of([&] { var->grow(vb); });
  EXPECT_TRUE(vb.var_nodes.get_ind(23));
  std::ostringstream line;
  line << static_cast<double>(var->var_seper.seper) << "\n";
  EXPECT_NE(err.find(line.str()), std::string::npos);

  options frozen = options_from_text(std::string(kGreedyOpts) + "[O]\nCanDelInitVar = 0\n");
  EXPECT_DEATH(BicSeperGreedy(r.g, *r.scheme, *classes, 0, frozen, "O"),
               "Seper Greedy can work only with can_del_init_var == true");
}

// A separation growth that deletes its last member (every condition of the class growth, every
// gene of the gene-set growth) had every separation-priced gain recomputed at about 3.4e38 and
// added and deleted one node for ever, one score line per move. It now ends there.
TEST(BicSeperGreedyTest, GrowthsThatEmptyTheirMemberListEndThere) {
  auto classes = four_classes();
  options o = options_from_text(kGreedyOpts);
  struct Case {
    unsigned seed;
    bool by_class;  // else by gene set (genes 0..5)
    std::vector<int> conds, gene_nodes;
  };
  const Case cases[] = {
      {2, true, {0, 2}, {7}},        {19, true, {2}, {6, 8}},
      {10, false, {2, 3}, {6, 9}},   {19, false, {0, 2}, {4, 6}},
  };
  for (const Case& c : cases) {
    RandomBicGraph r(4, 12, 1, 2, 0.4, c.seed, c.seed % 2 == 1);
    ExpVarBiclust bic(r.g, *r.scheme);
    for (int e : c.conds) bic.add_exp_node(e);
    for (int v : c.gene_nodes) bic.add_var_node(v);
    std::string err;
    bool empty = false;
    if (c.by_class) {
      std::unique_ptr<BicSeperGreedy> opt;
      stderr_of([&] { opt = std::make_unique<BicSeperGreedy>(r.g, *r.scheme, *classes, 0, o, "O"); });
      err = stderr_of([&] { opt->grow(bic); });
      empty = opt->cond_seper.in_list.empty();
      EXPECT_EQ(bic.exp_nodes.on_bits(), 0u) << c.seed;
    } else {
      ds_bitvec focus(12);
      for (int v = 0; v < 6; ++v) focus.set_ind(v);
      std::unique_ptr<BicVarSeperGreedy> opt;
      stderr_of([&] { opt = std::make_unique<BicVarSeperGreedy>(r.g, *r.scheme, focus, o, "O"); });
      err = stderr_of([&] { opt->grow(bic); });
      empty = opt->var_seper.in_list.empty();
      EXPECT_EQ(bic.var_nodes.on_bits(), 0u) << c.seed;
    }
    EXPECT_TRUE(empty) << c.seed;
    EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 10) << err;
    EXPECT_NE(err.find("done greedy weight = "), std::string::npos);
    EXPECT_TRUE(bic.verify());
  }
}

}  // namespace
