// Change observers, separation trackers and observers, and the greedy optimisers.
#include "analysis/expbic/greedy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>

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

// Eight conditions: 0, 2 and 5 in class 0 (the focus), 1, 3 and 6 in class 1, 4 and 7 in none.
std::unique_ptr<ExpClasses> four_classes_of_eight() {
  std::unique_ptr<ExpClasses> c;
  stderr_of([&] {
    std::istringstream k("0 a\n1 b\n"), a("0 0 0\n0 1 1\n0 0 2\n0 1 3\n0 0 5\n0 1 6\n");
    c = std::make_unique<ExpClasses>(k, a, 8, "c.key", "c.assoc");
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

// FNV-1a over a byte range, chained through h.
std::uint64_t fnv(std::uint64_t h, const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

// Writes every change of a bicluster: "+c3" a condition node added, "-g20" a gene node deleted.
// A growth that makes more changes than moves_left is stopped by an exception.
struct MoveLog {
  const DynBiclust* bic;
  std::ostringstream out;
  int moves_left = INT_MAX;
  void on(int code) {
    if (--moves_left < 0) throw std::runtime_error("the growth went on past its bound");
    const bool gene = code == 1 || code == 3;
    out << (code <= 2 ? '+' : '-') << (gene ? 'g' : 'c')
        << (gene ? bic->last_var_node : bic->last_exp_node) << ' ';
  }
};

// A world whose weights are multiples of 0.25, so that many moves tie and the heap's order of
// equal keys decides: 8 conditions and 40 genes in two groups each, 3 gene bins.
struct TieRichWorld : RandomBicGraph {
  explicit TieRichWorld(bool node_weights) : RandomBicGraph(8, 40, 2, 3, 0.35, 21, false) {
    expbic_test::TableScheme& s = *scheme;
    std::mt19937 rng(5);
    for (float& x : s.non_edge.data)
      x = 0.25f * static_cast<float>(static_cast<int>(rng() % 8) - 5);
    for (int e = 0; e < g.next_edge_id; ++e) {
      s.edge_c[e] = 0.25f * static_cast<float>(rng() % 9);
      const int bin = s.get_var_node_bin(g.edge_dest(e));
      s.edge_w[e] = s.non_edge[bin][g.edge_source(e)] + s.edge_c[e];
    }
    if (node_weights)
      for (int v = g.max_exp_node; v < g.next_node_id; ++v)
        s.node_w[v] = 0.25f * static_cast<float>(static_cast<int>(rng() % 5) - 2);
  }
};

// Grows six random kernels (two conditions, five genes) with opt, once quietly and once with
// the trace on. The record: per kernel the changes of the quiet growth, then the final weight's
// bits and a hash of the trace of the second growth (its gains, moves and states).
std::string growth_record(const RandomBicGraph& r, BicGreedyOpt& opt) {
  MoveLog log{&opt.dyn_bic, {}};
  int handles[5];
  for (int code = 1; code <= 4; ++code)
    handles[code] = subscribe_handler(opt.dyn_bic, code, log, &MoveLog::on);
  std::mt19937 rng(9);
  std::ostringstream out;
  for (int trial = 0; trial < 6; ++trial) {
    ExpVarBiclust start(r.g, *r.scheme);
    while (start.exp_nodes.on_bits() < 2) {
      const int c = static_cast<int>(rng() % r.g.max_exp_node);
      if (!start.exp_nodes.get_ind(c)) start.add_exp_node(c);
    }
    while (start.var_nodes.on_bits() < 5) {
      const int genes = r.g.next_node_id - r.g.max_exp_node;
      const int v = r.g.max_exp_node + static_cast<int>(rng() % genes);
      if (!start.var_nodes.get_ind(v)) start.add_var_node(v);
    }
    ExpVarBiclust b = start;
    log.out.str("");
    stderr_of([&] { opt.grow(b); });
    const std::string moves = log.out.str();
    const float weight = b.weight;
    b = start;
    opt.logit = true;
    const std::string trace = stderr_of([&] { opt.grow(b); });
    opt.logit = false;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &weight, sizeof bits);
    out << moves << std::hex << bits << ' '
        << fnv(14695981039346656037ull, trace.data(), trace.size()) << std::dec << "\n";
  }
  for (int code = 1; code <= 4; ++code) opt.dyn_bic.dispatcher.unsubscribe(code, handles[code]);
  return out.str();
}

// The changes, final weights and traces of growths on a tie-rich world by every optimiser, as
// recorded from the per-observer implementation: a faster event path must not change them.
TEST(BicGreedyOptTest, GrowthMovesAndTracesStayAsRecorded) {
  options o = options_from_text(std::string(kGreedyOpts) +
                                "[O]\nAddExpCostFactor = 1\nDelExpCostFactor = 1\n");
  TieRichWorld r(false);
  auto classes = four_classes_of_eight();
  ds_bitvec focus(40);
  for (int v = 0; v < 40; v += 3) focus.set_ind(v);
  std::unique_ptr<BicGreedyOpt> plain_opt, focused_opt, cls_opt, var_opt;
  stderr_of([&] {
    plain_opt = std::make_unique<BicGreedyOpt>(r.g, *r.scheme, o, "O", true);
    focused_opt = std::make_unique<BicGreedyOpt>(r.g, *r.scheme, &focus, o, "O", true);
    cls_opt = std::make_unique<BicSeperGreedy>(r.g, *r.scheme, *classes, 0, o, "O");
    var_opt = std::make_unique<BicVarSeperGreedy>(r.g, *r.scheme, focus, o, "O");
  });
  TieRichWorld w(true);
  std::unique_ptr<BicGreedyOpt> by_class;
  stderr_of([&] {
    by_class = std::make_unique<BicGreedyOpt>(w.g, *w.scheme, *classes, 0, o, "O", true);
  });
  const std::string plain =
      "+c12 +c14 +g24 +g30 +g38 +g43 +g53 +c2 +g50 +c13 +g42 +c0 +g67 +g69 +g62 +c9 +g56 "
      "+g46 +c15 +g44 +g36 +g23 +g94 +g26 +g73 +g51 +g34 +g18 +g25 +g92 +g45 +g77 +g71 +g55 "
      "+g40 +g68 +g59 -g30 42ed0000 abba1074c38417bb\n"
      "+c6 +c13 +g17 +g20 +g27 +g54 +g88 +c11 +g41 +c2 +g25 +g33 +g50 +g58 +g19 +g78 -c6 "
      "+g92 +g56 +g68 +g37 +g32 +g46 +g24 +g62 +g69 +c0 +g42 +c12 +g34 +g23 +g36 +g26 +g83 "
      "+g51 +c1 +g45 +g70 +g93 +g49 +g84 +g35 +g87 +g95 +g21 +g71 -g20 +g40 -g88 42c10000 "
      "608c233a36861af6\n"
      "+c1 +c10 +g17 +g27 +g29 +g40 +g85 +g75 +c5 +g90 +g87 +c4 +g65 +g81 +g21 +c3 +g92 "
      "+g68 +g49 +g77 +g78 +c14 +g46 +g72 +g91 +g43 +g16 -g27 +g39 +g48 +g30 +g82 +g67 +c0 "
      "+g23 +g34 +g93 +g64 +g22 +g20 +g36 +g26 +g94 +g95 +g31 +g44 +g58 +g73 42f50000 "
      "33ae0652c2ae7897\n"
      "+c0 +c12 +g28 +g56 +g58 +g59 +g62 +c13 +g42 +g67 +g38 +g69 +c2 +g50 +g24 +c9 +g23 "
      "+g36 +c15 +g46 +g93 +g94 +g26 +g51 +g83 +g70 +g44 +c14 +g73 +g34 +g25 +g92 +g45 +g77 "
      "+g40 +g55 +g71 -g28 42f60000 14d86405c8474525\n"
      "+c8 +c13 +g24 +g26 +g44 +g76 +g78 +c12 +g50 +c2 +g42 +g67 +g83 +g69 +c15 +g46 +g56 "
      "+c14 +g62 +g18 +g73 +g93 +g51 +g63 +g34 +g59 +g41 +g55 +g37 +g45 +g94 +g68 +c1 +g70 "
      "+g47 +g52 +g71 +g40 +g25 +g75 +g88 42b70000 b748ce4cdb7fa6e9\n"
      "+c2 +c6 +g24 +g81 +g83 +g88 -c6 +c12 +g50 +c13 +g38 +g42 +c0 +g67 +g69 +g56 +g23 "
      "+g36 +g26 +g22 +g94 +c15 +g93 +g46 +g51 +c1 +g77 +g70 +g34 +g45 +g84 +g68 +g25 +c14 "
      "+g73 +g18 +g52 +g71 +g55 +g40 +g59 +g35 +g47 43034000 62f2a25446965da7\n";
  const std::string focused =
      "+c12 +c14 +g24 +g30 +g38 +g43 +g53 +c2 +c9 +g92 +g62 +c13 +g56 +g46 +c0 +g25 +g34 "
      "+c3 +g77 +g68 +g40 +c15 +g55 +g71 +g49 +g59 42610000 aebcca2ca1f0ef78\n"
      "+c6 +c13 +g17 +g20 +g27 +g54 +g88 +c11 -c6 +g56 +c2 +g25 +c14 +g68 +g46 +g92 +g59 "
      "+g62 +g43 +c0 +g95 +g34 +g37 +g49 +c1 +c4 +g40 42630000 b565d96070e63d73\n"
      "+c1 +c10 +g17 +g27 +g29 +g40 +g85 +c5 +g68 +g49 +c11 +g25 +c0 +g77 +g22 +c4 +g92 "
      "+g34 +g46 +c14 +g43 +g56 +g95 +g31 +g19 426c0000 6392ba8099b0000d\n"
      "+c0 +c12 +g28 +g56 +g58 +g59 +g62 +c13 +c14 +g46 +c11 +g25 +c2 +g34 +g43 +g37 +g92 "
      "+g95 +g49 -c12 +c9 +g80 423c0000 e4a5b36f0587c14\n"
      "+c8 +c13 +g24 +g26 +g44 +g76 +g78 +c12 +g83 +g56 +c14 +g62 +c2 +g46 +c15 +c9 +g34 "
      "+g92 +g55 +g59 +g77 +g71 +g40 +g68 -c8 +g25 +c11 +g49 42520000 151ddaa64abdfb17\n"
      "+c2 +c6 +g24 +g81 +g83 +g88 -c6 +c12 +g34 +c0 +g22 +g25 +c5 +g56 +g49 +c11 +g92 +c14 "
      "+g68 +g46 +g77 +c1 +g95 +g80 +g31 427b0000 f44caf580876d41b\n";
  const std::string by_cond_class =
      "+c12 +c14 +g24 +g30 +g38 +g43 +g53 +c2 +c13 +c0 -g30 +c15 +g74 +g50 41b40000 "
      "1e996cff2af2ae21\n"
      "+c6 +c13 +g17 +g20 +g27 +g54 +g88 -g17 +g40 +c2 -g20 +c8 -g88 +g42 +c12 +g88 -g88 "
      "40a80000 f137c843943718c5\n"
      "+c1 +c10 +g17 +g27 +g29 +g40 +g85 +c5 +c4 +c0 +g78 413c0000 998c9aef3da9b3ef\n"
      "+c0 +c12 +g28 +g56 +g58 +g59 +g62 +c13 +g42 +c2 +g38 +g83 +g34 +g50 +g93 +c15 +g69 "
      "+g33 +g76 -g59 -g62 +g85 +g94 +g84 +g55 +g46 +g26 +g22 -g28 +g40 +g71 +g37 429b8000 "
      "82aa8b361c9bda44\n"
      "+c8 +c13 +g24 +g26 +g44 +g76 +g78 +c12 -g78 +c15 +c2 +g33 +g55 -g44 +g83 +g22 +g40 "
      "+g74 +g42 +g69 +g41 +g85 +g53 +g37 42220000 2b67a35371b3ba6a\n"
      "+c2 +c6 +g24 +g81 +g83 +g88 +c12 +c13 -g88 -g24 +g40 +c0 -g81 +c7 +g54 40c80000 "
      "a45173aaccc8c10f\n";
  const std::string by_gene_set =
      "+c12 +c14 +g24 +g30 +g38 +g43 +g53 +g46 +g56 -c12 -c14 0 8e1ae5f93bc4cfe6\n"
      "+c6 +c13 +g17 +g20 +g27 +g54 +g88 -c13 -c6 0 97dc817f46c0fe19\n"
      "+c1 +c10 +g17 +g27 +g29 +g40 +g85 +g68 +g65 -c10 -c1 0 90797c793c1086e4\n"
      "+c0 +c12 +g28 +g56 +g58 +g59 +g62 -c0 -c12 0 76e458bffc1cc8e1\n"
      "+c8 +c13 +g24 +g26 +g44 +g76 +g78 +g83 +g59 +g62 +g56 +g28 +g74 +g37 -c8 -c13 0 "
      "a445a160f7d6df1e\n"
      "+c2 +c6 +g24 +g81 +g83 +g88 +g34 +g92 +g40 +g25 -c2 -c6 0 619893713f60d1ab\n";
  const std::string class_observed =
      "+c12 +c14 +g24 +g30 +g38 +g43 +g53 +c2 +g50 +c13 +g42 +c0 +g67 +g62 +g69 +g25 +g56 "
      "+g36 +g23 +g46 +c15 +g94 +g73 +g26 +g34 +g18 +g44 +g51 +g45 +g77 +g59 +g40 +g95 +g92 "
      "+g68 -g30 +g71 +g88 +g81 42ec0000 c7e95eb4e7f6a88d\n"
      "+c6 +c13 +g17 +g20 +g27 +g54 +g88 -g20 +c2 +g50 +g92 +g38 +g41 +g25 +c0 +g22 +g42 "
      "+c12 +g24 +g69 +g36 +g23 +g26 +g34 +g40 +g84 +g56 +g83 -g17 +g70 +g93 +c15 +g46 +g73 "
      "+g51 +g45 +g71 +g77 +g18 -g88 -g27 +g35 +g55 +g59 -g54 42a20000 6a0259226d568d5\n"
      "+c1 +c10 +g17 +g27 +g29 +g40 +g85 +g75 +c5 +g90 +g87 +c4 +g65 +g81 +g92 +g82 +g21 "
      "+g49 +g78 +g68 +g72 +g30 +g77 +g26 +g23 +c0 +g22 +g93 +g34 +g94 +g43 +g36 +g64 +g46 "
      "+g84 +g79 +g51 +g56 +g48 -g27 +g31 +g95 +g20 +g58 42d30000 db2e5b36ba5db284\n"
      "+c0 +c12 +g28 +g56 +g58 +g59 +g62 +c13 +g67 +g42 +g38 +g50 +c2 +g24 +g69 +g23 +g36 "
      "+g94 +c15 +g46 +g93 +g26 +g34 +g83 +g70 +g51 +g25 +g45 +g77 +g84 +g73 +g40 +g55 +g71 "
      "+g92 -g58 +g41 -g28 42e48000 32422a068712af79\n"
      "+c8 +c13 +g24 +g26 +g44 +g76 +g78 +c12 +g50 +c2 +g67 +g42 +g83 +g69 +c15 +g46 +g56 "
      "+g62 +g93 +g51 +g41 +g34 +g23 +g45 +g94 +g37 +g55 +g59 +g18 +g33 +g40 +g70 +g71 +g92 "
      "-g78 429c0000 c8ad3ad8728c8cd4\n"
      "+c2 +c6 +g24 +g81 +g83 +g88 +c12 +g50 +c13 +g38 +g67 +c0 +g42 +g22 +g69 +g94 +g26 "
      "+g36 +c15 +g23 +g46 +g93 +g34 +g40 +g56 +g84 +g70 +g73 +g51 +g25 +g45 +g71 +g77 +g18 "
      "-g88 +g35 -g81 +g55 +g59 42b68000 341d569780fb8a0d\n";
  EXPECT_EQ(growth_record(r, *plain_opt), plain);
  EXPECT_EQ(growth_record(r, *focused_opt), focused);
  EXPECT_EQ(growth_record(r, *cls_opt), by_cond_class);
  EXPECT_EQ(growth_record(r, *var_opt), by_gene_set);
  EXPECT_EQ(growth_record(w, *by_class), class_observed);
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

// Growths from a frozen start (CanDelInitExp or CanDelInitVar 0) in hand worlds whose weights are
// multiples of 0.25, so every margin is exact. Conditions are nodes 0..conds-1, gene k is node
// conds + k in a bin of its own; a pair without an edge weighs the non-edge weight of (condition,
// bin), 0 unless listed. Each world reaches the guard that keeps a start node's margin from
// turning negative: a move refused because it would (by an edge, or by the non-edge weight of an
// addition), and a move allowed because it leaves the margin at exactly 0. A deletion is weighed
// only against the start nodes it has an edge to, so a start node may still come to be worth
// deleting: that deletion is refused with its trace word and the node stays. Expected moves and
// margins were worked out by hand and checked with an exact-arithmetic model of the rule.
TEST(BicGreedyOptTest, FrozenStartNodesAreGuardedAndStay) {
  struct Case {
    const char* what;
    bool frozen_conds, frozen_genes;
    int conds, genes;
    std::vector<int> start_conds, start_genes;       // condition ids, gene ids
    std::vector<std::tuple<int, int, float>> edges;  // (condition, gene, weight)
    std::vector<std::tuple<int, int, float>> non_edges;  // (condition, bin, weight)
    const char* moves;  // the kernel's rebuild, then the growth's moves
    std::vector<const char*> refusals;  // trace lines of refused moves
  };
  const Case cases[] = {
      // Start {c0, c1; g0} (margins 2, 2), then +c2. Gene 1 would bring c0 to 2 - 3 by its edge,
      // gene 2 to 2 - 2.25 by the non-edge weight: refused. Gene 3 brings c0 to 0 by its edge
      // (its non-edge weight -5 does not count), gene 4 brings c1 to 0 by its non-edge weight.
      {"gene additions, start conditions frozen", true, false, 3, 5, {0, 1}, {0},
       {{0, 0, 2}, {1, 0, 2}, {2, 0, 4}, {0, 1, -3}, {2, 1, 4.5f}, {2, 2, 3.5f}, {0, 3, -2},
        {2, 3, 3}, {0, 4, 0.5f}, {2, 4, 2.25f}},
       {{0, 2, -2.25f}, {0, 3, -5}, {1, 4, -2}},
       "+c0 +c1 +g3 +c2 +g6 +g7 ",
       {"BicGreed: best gain -1.5 best oper 4\n",
        "BicGreed: best gain -1.25 best oper 5will turn 0 bad 2 -2.25\n\n"}},
      // Start {c0, c2; g0, g1, g2}: c0 has margin 0.25, gene 1 margin -1; deleting gene 1 would
      // take its edge 2 from c0: refused. +c1 brings gene 2 to -1.5; its deletion takes its edge
      // 1.5 from c2 (margin 1.5): allowed, and c0 loses the non-edge 0.5 it does not weigh, to
      // -0.25. Deleting c0 is then the best move: refused, c0 stays.
      {"gene deletions, start conditions frozen", true, false, 3, 3, {0, 2}, {0, 1, 2},
       {{0, 0, -2.25f}, {0, 1, 2}, {2, 0, 3}, {2, 2, 1.5f}, {1, 0, 7}, {1, 1, -3}},
       {{0, 2, 0.5f}, {2, 1, -3}, {1, 2, -3.5f}},
       "+c0 +c2 +g3 +g4 +g5 +c1 -g5 ",
       {"BicGreed: best gain -1 best oper 4\n",
        "BicGreed: best gain -0.25 best oper 0 frozen init exp\n"}},
      // The gene-addition world, conditions and genes swapped: start {c0; g0, g1}, then +g2. Gene
      // 0's margin is its edges' corrections plus its bin's non-edge weights (here -1 from c0).
      {"condition additions, start genes frozen", false, true, 5, 3, {0}, {0, 1},
       {{0, 0, 2}, {0, 1, 2}, {0, 2, 4}, {1, 0, -3}, {1, 2, 4.5f}, {2, 2, 3.5f}, {3, 0, -2},
        {3, 2, 3}, {4, 0, 0.5f}, {4, 2, 2.25f}},
       {{0, 0, -1}, {2, 0, -2.25f}, {3, 0, -5}, {4, 1, -2}},
       "+c0 +g5 +g6 +g7 +c3 +c4 ",
       {"BicGreed: best gain -1.5 best oper 1 will turn bad\n",
        "BicGreed: best gain -1.25 best oper 2will turn 5 bad!\n will turn bad\n"}},
      // The gene-deletion world, conditions and genes swapped: start {c0, c1, c2; g0, g2}; gene 0
      // comes to -0.25 and stays.
      {"condition deletions, start genes frozen", false, true, 3, 3, {0, 1, 2}, {0, 2},
       {{0, 0, -2.25f}, {1, 0, 2}, {0, 2, 3}, {2, 2, 1.5f}, {0, 1, 7}, {1, 1, -3}},
       {{2, 0, 0.5f}, {1, 2, -3}, {2, 1, -3.5f}},
       "+c0 +c1 +c2 +g3 +g5 +g4 -c2 ",
       {"BicGreed: best gain -1 best oper 1 will turn bad\n",
        "BicGreed: best gain -0.25 best oper 3 frozen init var\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expbic_test::SmallData d(c.genes, c.conds);
    options none;
    ExpVarGraphBase g(d.univ, d.data, none, "Default");
    for (int k = 0; k < c.conds; ++k) g.add_exp_node_to_group(0, k);
    for (int k = 0; k < c.genes; ++k) g.add_var_node_to_group(0, k);
    for (const auto& [e, v, w] : c.edges) g.add_edge(e, c.conds + v, 1, 1.0f);
    expbic_test::TableScheme s(g.next_node_id, c.genes, c.conds, g.next_edge_id);
    for (int k = 0; k < c.genes; ++k) s.bin_table.m_var_node_bin[c.conds + k] = k;
    for (const auto& [e, b, w] : c.non_edges) s.non_edge[b][e] = w;
    for (const auto& [e, v, w] : c.edges) {
      const int id = g.get_edge(e, c.conds + v);
      s.edge_w[id] = w;
      s.edge_c[id] = w - s.non_edge[v][e];
    }
    options o = options_from_text(
        std::string(kGreedyOpts) + "[O]\nAddExpCostFactor = 1\nDelExpCostFactor = 1\nLogit = 1\n" +
        "CanDelInitExp = " + (c.frozen_conds ? "0" : "1") + "\nCanDelInitVar = " +
        (c.frozen_genes ? "0" : "1") + "\n");
    MoveLog log{nullptr, {}, 30};
    std::unique_ptr<BicGreedyOpt> opt;
    stderr_of([&] { opt = std::make_unique<BicGreedyOpt>(g, s, o, "O", true); });
    log.bic = &opt->dyn_bic;
    for (int code = 1; code <= 4; ++code)
      subscribe_handler(opt->dyn_bic, code, log, &MoveLog::on);
    ExpVarBiclust bic(g, s);
    for (int e : c.start_conds) bic.add_exp_node(e);
    for (int v : c.start_genes) bic.add_var_node(c.conds + v);
    const ExpVarBiclust start = bic;
    bool ended = true;
    const std::string trace = stderr_of([&] {
      try {
        opt->grow(bic);
      } catch (const std::runtime_error&) {
        ended = false;
      }
    });
    ASSERT_TRUE(ended) << log.out.str();
    EXPECT_EQ(log.out.str(), c.moves);
    for (const char* line : c.refusals) EXPECT_NE(trace.find(line), std::string::npos) << line;
    EXPECT_NE(trace.find("done greedy weight = "), std::string::npos);
    auto keeps = [](const ds_bitvec& now, const ds_bitvec& before) {
      for (ds_bitvec_iter n(before); n != -1; ++n)
        if (!now.get_ind(n)) return false;
      return true;
    };
    EXPECT_TRUE(!c.frozen_conds || keeps(bic.exp_nodes, start.exp_nodes));
    EXPECT_TRUE(!c.frozen_genes || keeps(bic.var_nodes, start.var_nodes));
  }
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
