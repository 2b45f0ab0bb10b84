// Gene-node observers, together with the property, bin and ranked observers, against sums and heap
// entries recomputed from scratch after every move of random move sequences.
#include "analysis/propbic/pbicchangevarobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "analysis/propbic/binrelcost.h"
#include "analysis/propbic/pbicchangerankedobs.h"
#include "analysis/propbic/pbicgreedy_testing.h"

using namespace propbic_test;

namespace {

// Every observer of a world, attached the way the optimiser attaches them.
struct Observed {
  World& w;
  const int B;
  PDynBiclust bic;
  CompHeap<HeapBin> heap;
  std::unique_ptr<BinRelGlobNodeCost> cost;
  std::vector<std::unique_ptr<PBicChangePropObs>> props;
  std::vector<std::unique_ptr<PBicChangeRankedObs>> ranked;
  std::vector<const PBicChangeRankedObs*> ranked_list;
  std::vector<PBicChangeVarObs> vars;
  std::vector<PBicChangeVarBinObs> bins;

  Observed(World& world, int P0, const std::vector<std::vector<float>>& affinities)
      : w(world),
        B(world.s.bins.m_bins_num),
        bic(world.g, world.s, world.rel.get(), world.rel_s.get()) {
    bic.m_ranked_layers = {0, 1};
    if (w.rel) stderr_of([&] { cost = std::make_unique<BinRelGlobNodeCost>(bic, w.o, "C"); });
    const int N = w.g.num_nodes;
    ranked_list.assign(w.P, nullptr);
    props.resize(w.P);
    ranked.resize(w.P);
    stderr_of([&] {
      for (int p = 0; p < w.P; ++p) {
        if (p < P0) {
          props[p] = std::make_unique<PBicChangePropObs>();
          props[p]->attach(bic, heap, p, 2 * B, 1.0f, 1.0f);
        } else {
          ranked[p] = std::make_unique<PBicChangeRankedObs>();
          ranked[p]->attach(bic, heap, p, 2 * B, affinities[p - P0], w.o, "RankedObs");
          ranked_list[p] = ranked[p].get();
        }
      }
    });
    vars.resize(N);
    for (int v = w.P; v < N; ++v) {
      const int b = w.s.get_var_node_bin(v);
      vars[v].attach(bic, heap, v, 2 * b, 2 * b + 1, 0.0f, cost.get());
      vars[v].ranked_obs = &ranked_list;
    }
    bins.resize(B);
    for (int b = 0; b < B; ++b) bins[b].attach(bic, heap, b, 2 * b, 2 * b + 1);
  }
};

// The ranked term every gene node had at the last code 7: the sum over the ranked properties in
// the bicluster of posder (gene inside the threshold) or negder.
struct RankedSnapshot {
  Observed& ob;
  std::vector<float> term;
  explicit RankedSnapshot(Observed& o) : ob(o), term(o.w.g.num_nodes, 0.0f) {
    subscribe_handler(o.bic, 7, *this, &RankedSnapshot::on_ranked);
    subscribe_handler(o.bic, 0, *this, &RankedSnapshot::on_reset);
  }
  void on_reset(int) { std::fill(term.begin(), term.end(), 0.0f); }
  void on_ranked(int) {
    for (int v = ob.w.P; v < ob.w.g.num_nodes; ++v) {
      double r = 0.0;
      const int gene = ob.w.g.node_vid[v];
      for (const PBicChangeRankedObs* o : ob.ranked_list) {
        if (!o || o->is_out) continue;
        const int b = o->gene_bin[gene];
        r += (b >= 0 && b <= o->thresh_bin) ? o->posder : o->negder;
      }
      term[v] = static_cast<float>(r);
    }
  }
};

// Relation announcements between gene g and member genes: one per global edge, self-loops aside.
int relation_count(const World& w, const PDynBiclust& bic, int gene) {
  const GraphWeb& glob = w.rel->get_glob_graph();
  if (gene >= glob.nodes_id_space_size() || !glob.node_use(gene)) return 0;
  int c = 0;
  const Web<2>& web = glob.web();
  for (int axis = 0; axis < 2; ++axis)
    for (int e = web.root_head(axis, gene); e != -1; e = web.next_node(axis, e)) {
      const int h = web.node_root(1 - axis, e);
      if (h != gene && bic.m_br_genes.get_ind(h)) ++c;
    }
  return c;
}

void check_all(Observed& ob, const RankedSnapshot& snap, int step) {
  World& w = ob.w;
  PDynBiclust& bic = ob.bic;
  const int B = ob.B;
  // Bin observers: the member properties' non-edge weights of the bin, as sub-heap weights.
  for (int b = 0; b < B; ++b) {
    double s = 0.0;
    for (int p = 0; p < w.P; ++p)
      if (bic.m_prop_nodes.get_ind(p)) s += w.s.get_non_edge_prop_weight(p, b);
    ASSERT_NEAR(ob.bins[b].sum, s, 1e-4) << step;
    ASSERT_NEAR(ob.heap.get_subheap_wgt(2 * b + 1), s, 1e-4) << step;
    ASSERT_NEAR(ob.heap.get_subheap_wgt(2 * b), -s, 1e-4) << step;
  }
  // Property observers: the property's margin; key by state.
  for (int p = 0; p < w.P; ++p) {
    const bool in = bic.m_prop_nodes.get_ind(p);
    if (ob.props[p]) {
      const float m = bic.get_prop_margin(p);
      ASSERT_NEAR(ob.props[p]->sum, m, 1e-4) << step;
      ASSERT_NEAR(ob.heap.value(2 * B, p), in ? m : -m, 1e-4) << step;
    } else {
      const PBicChangeRankedObs& r = *ob.ranked[p];
      ASSERT_EQ(r.is_out, in ? 0 : 1);
      std::vector<int> members(r.num_bins, 0);
      int inside = 0;
      for (ds_bitvec_iter v(bic.m_var_nodes); static_cast<int>(v) != -1; ++v) {
        const int b = r.gene_bin[w.g.node_vid[v]];
        if (b >= 0) ++members[b];
        if (b >= 0 && b <= r.thresh_bin) ++inside;
      }
      ASSERT_EQ(r.bin_members, members) << step;
      ASSERT_EQ(r.thresh_in, inside) << step;
      ASSERT_FLOAT_EQ(static_cast<float>(ob.heap.value(2 * B, p)),
                      in ? 2.0f * r.score : -r.score);
    }
  }
  // Gene observers: edge corrections from member properties + relation cost + ranked term.
  for (int v = w.P; v < w.g.num_nodes; ++v) {
    const bool in = bic.m_var_nodes.get_ind(v);
    double s = 0.0;
    w.g.for_in_edges(v, [&](int e, int p) {
      if (bic.m_prop_nodes.get_ind(p)) s += w.s.get_edge_cnc(e);
    });
    const int gene = w.g.node_vid[v];
    if (w.rel) {
      const int c = relation_count(w, bic, gene);
      ASSERT_EQ(ob.vars[v].br_neighbours, c) << step;
      s += ob.cost->get_node_cost(gene, c, in);
    }
    s += snap.term[v];
    ASSERT_NEAR(ob.vars[v].sum, s, 1e-3) << step << " gene node " << v;
    const int b = w.s.get_var_node_bin(v);
    ASSERT_TRUE(ob.heap.is_used(in ? 2 * b + 1 : 2 * b, v));
    ASSERT_FALSE(ob.heap.is_used(in ? 2 * b : 2 * b + 1, v));
    const double T = ob.bins[b].sum;
    ASSERT_NEAR(ob.heap.value(in ? 2 * b + 1 : 2 * b, v), in ? s + T : -(s + T), 1e-3) << step;
  }
}

std::vector<std::vector<float>> random_affinities(int props, int genes, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<std::vector<float>> a(props, std::vector<float>(genes));
  for (auto& row : a)
    for (float& x : row) {
      const float u = unit(rng);
      x = u < 0.15f ? 3.4028235e38f : u < 0.2f ? NAN : std::floor(u * 6.0f);  // ties, no affinity
    }
  return a;
}

}  // namespace

TEST(PBicChangeVarObs, EveryObserverMatchesItsRecomputationAlongRandomMoves) {
  for (unsigned seed : {3u, 17u}) {
    const int P0 = 4, P1 = 2, G = 30;
    World w(P0, P1, G, 1, 3, 0.35, seed, true);
    Observed ob(w, P0, random_affinities(P1, G, seed + 1));
    RankedSnapshot snap(ob);
    std::mt19937 rng(seed);
    ob.heap.reset(-1);
    stderr_of([&] { ob.bic.reset(); });
    // After a reset every key is -0.0 and every gene is out with no relation neighbours.
    for (int n = 0; n < w.g.num_nodes; ++n) {
      const int sh = n < w.P ? 2 * ob.B : 2 * w.s.get_var_node_bin(n);
      ASSERT_TRUE(ob.heap.is_used(sh, n));
      EXPECT_TRUE(std::signbit(ob.heap.bins[sh].value(n))) << n;
      EXPECT_EQ(ob.heap.bins[sh].value(n), 0.0);
    }
    std::string err = stderr_of([&] {
      for (int step = 0; step < 400; ++step) {
        const int n = static_cast<int>(rng() % w.g.num_nodes);
        if (n < w.P) {
          if (ob.bic.m_prop_nodes.get_ind(n)) ob.bic.del_prop_node(n); else ob.bic.add_prop_node(n);
        } else if (ob.bic.m_var_nodes.get_ind(n)) {
          ob.bic.del_var_node(n);
        } else {
          ob.bic.add_var_node(n);
        }
        check_all(ob, snap, step);
        if (HasFatalFailure()) return;
      }
    });
    ASSERT_FALSE(HasFatalFailure()) << err.substr(0, 2000);
    // The ranked observers found thresholds along the way, so the ranked terms were exercised.
    bool threshold = false;
    for (int p = P0; p < w.P; ++p) threshold |= ob.ranked[p]->thresh_bin >= 0;
    EXPECT_TRUE(threshold);
  }
}

TEST(PBicChangeVarObs, RelationCostChangesOnlyWhenItDiffersAndCopiesAreUnsubscribed) {
  World w(2, 0, 12, 1, 2, 0.3, 5, true);
  Observed ob(w, 2, {});
  ob.heap.reset(-1);
  stderr_of([&] { ob.bic.reset(); });
  PBicChangeVarObs& o = ob.vars[w.P + 3];
  // An unchanged cost leaves sum and the heap alone; a new cost enters by its difference.
  o.last_br_cost = 1.5f;
  o.sum = 4.0f;
  o.update_br_cost();  // the cost of a gene without members around is 0
  EXPECT_FLOAT_EQ(o.sum, 2.5f);
  EXPECT_EQ(o.last_br_cost, 0.0f);
  o.update_br_cost();
  EXPECT_FLOAT_EQ(o.sum, 2.5f);
  // A copy shares no subscription: destroying it leaves the original subscribed.
  { PBicChangeVarObs copy(o); EXPECT_FALSE(copy.subscribed); }
  stderr_of([&] { ob.bic.reset(); });
  EXPECT_EQ(o.sum, 0.0f);
  EXPECT_TRUE(ob.heap.is_used(2 * w.s.get_var_node_bin(w.P + 3), w.P + 3));
}
