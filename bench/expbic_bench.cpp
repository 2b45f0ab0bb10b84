// Expression biclustering: building the condition-gene graph of a genome-scale data set, its gene
// degree bins and the group in-degree weights; greedy growths with the plain optimiser and the two
// separation optimisers.
//
// Data: 20,000 genes x 300 conditions, values N(0, 0.5) with 2% missing cells and 20 planted
// biclusters (200 genes x 15 conditions shifted by +-2.5), seeded. A probabilistic value space of
// three states (zero, up, down) discretises them; cardinality 2 with both orientations gives 600
// condition nodes and 40,000 gene nodes.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "analysis/expbic/acograph.h"
#include "analysis/expbic/classes.h"
#include "analysis/expbic/hashbic.h"
#include "analysis/expbic/sepergreedy.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

namespace {

const std::string kOptions =
    std::string(bench::kValSpaceOptions) + bench::kExpGraphOptions + bench::kExpWeightOptions +
    "[O]\nCanDelInitExp = 1\nCanAddExp = 1\nCanDelExp = 1\nCanDelInitVar = 1\nLogit = 0\n"
    "AddExpCostFactor = 1\nDelExpCostFactor = 1\nVarTrackLogit = 0\n"
    "[S]\nFocusallExp = 1\nFocusallVar = 1\nMaxNeigSize = 10\nMinHashSize = 2\nMaxHashSize = 3\n"
    "NBestEach = 2\nMaxGrowBics = 1\nMaxHashSizeMB = 1000\nMinHashDegree = 0\n"
    "MaxHashDegree = 100000\nRandomExpSubsetSize = 0\nShouldRandomizeSubset = 0\n"
    "DesiredIterNum = 1\nMinVarSetSize = 5\nShouldGreedy = 1\nLogit = 0\n"
    "ActiveExpGroup = { i 2\n0 1\n}\nActiveVarGroup = { i 2\n0 1\n}\n"
    // The same search with condition nodes as the only focus (at most one growth per condition).
    "[S2]\nFocusallExp = 1\nFocusallVar = 0\nMaxNeigSize = 10\nMinHashSize = 2\nMaxHashSize = 3\n"
    "NBestEach = 2\nMaxGrowBics = 1\nMaxHashSizeMB = 1000\nMinHashDegree = 0\n"
    "MaxHashDegree = 100000\nRandomExpSubsetSize = 0\nShouldRandomizeSubset = 0\n"
    "DesiredIterNum = 1\nMinVarSetSize = 5\nShouldGreedy = 1\nLogit = 0\n"
    "ActiveExpGroup = { i 2\n0 1\n}\nActiveVarGroup = { i 2\n0 1\n}\n";

using bench::Planted;

struct BenchData : bench::ExpressionWorld {
  std::vector<Planted> planted;

  BenchData() {
    read_options(kOptions);
    std::streambuf* old = std::cerr.rdbuf(nullptr);  // construction trace lines
    make_data(20000, 300);
    std::mt19937 rng(2026);
    std::bernoulli_distribution missing(0.02);
    fill_normal(0.5f, rng);
    planted = plant_biclusters(20, 15, 200, 2.5f, rng);
    for (int v = 0; v < 20000; ++v)
      for (int c = 0; c < 300; ++c)
        if (missing(rng)) data->m_vals[v][c] = kMissingVal;
    ec = std::make_unique<ArrayVarEC>(*data);
    std::cerr.rdbuf(old);
  }
};

BenchData& bench_data() {
  static BenchData d;
  return d;
}

using bench::quiet;

void BM_GraphConstruction(benchmark::State& state) {
  BenchData& d = bench_data();
  for (auto _ : state) {
    std::unique_ptr<ExpVarGraphACO> g;
    quiet([&] { g = std::make_unique<ExpVarGraphACO>(*d.univ, *d.data, d.opts, "G", true); });
    state.counters["edges"] = g->edges_num();
    state.counters["nodes"] = g->nodes_num();
  }
}
BENCHMARK(BM_GraphConstruction)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BinsAndWeights(benchmark::State& state) {
  BenchData& d = bench_data();
  std::unique_ptr<ExpVarGraphACO> g;
  quiet([&] { g = std::make_unique<ExpVarGraphACO>(*d.univ, *d.data, d.opts, "G", true); });
  for (auto _ : state) {
    std::unique_ptr<WgtSchemeGroupIndeg> w;
    quiet([&] { w = std::make_unique<WgtSchemeGroupIndeg>(*g, *d.ec, d.opts, "W", 0.9f, true); });
    state.counters["bins"] = w->m_bins.m_bins_num;
  }
}
BENCHMARK(BM_BinsAndWeights)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Reinit(benchmark::State& state) {
  BenchData& d = bench_data();
  std::unique_ptr<ExpVarGraphACO> g;
  std::unique_ptr<WgtSchemeGroupIndeg> w;
  quiet([&] {
    g = std::make_unique<ExpVarGraphACO>(*d.univ, *d.data, d.opts, "G", true);
    w = std::make_unique<WgtSchemeGroupIndeg>(*g, *d.ec, d.opts, "W", 0.9f, false);
  });
  for (auto _ : state) quiet([&] { w->reinit(d.opts, "W", 0.9f); });
}
BENCHMARK(BM_Reinit)->Unit(benchmark::kMillisecond)->Iterations(1);

// The graph and the weights, built once for the growth benchmarks.
struct GrowthSetup {
  std::unique_ptr<ExpVarGraphACO> graph;
  std::unique_ptr<WgtSchemeGroupIndeg> scheme;
  GrowthSetup() {
    BenchData& d = bench_data();
    quiet([&] {
      graph = std::make_unique<ExpVarGraphACO>(*d.univ, *d.data, d.opts, "G", true);
      scheme = std::make_unique<WgtSchemeGroupIndeg>(*graph, *d.ec, d.opts, "W", 0.9f, true);
    });
  }
  // A seed of 5 conditions and 20 genes of planted bicluster k: positive condition nodes, gene
  // nodes of the group whose pair state matches the shift.
  ExpVarBiclust seed(int k) {
    const Planted& p = bench_data().planted[k % 20];
    ExpVarBiclust b(*graph, *scheme);
    for (int i = 0; i < 5; ++i) {
      const int n = graph->exp_node_table[0][p.conds[(i + k) % 15]];
      if (!b.exp_nodes.get_ind(n)) b.add_exp_node(n);
    }
    for (int i = 0; i < 20; ++i) {
      const int n = graph->var_node_table[p.up ? 0 : 1][p.genes[(i + k) % 200]];
      if (!b.var_nodes.get_ind(n)) b.add_var_node(n);
    }
    return b;
  }
};

GrowthSetup& growth_setup() {
  static GrowthSetup s;
  return s;
}

// Counts the change events of a bicluster by kind (1 gene added ... 4 condition deleted).
struct MoveCounter {
  long long counts[5] = {0, 0, 0, 0, 0};
  void on(int code) { ++counts[code]; }
};

void BM_PlainGrowth(benchmark::State& state) {
  GrowthSetup& s = growth_setup();
  std::unique_ptr<BicGreedyOpt> opt;
  quiet([&] { opt = std::make_unique<BicGreedyOpt>(*s.graph, *s.scheme, bench_data().opts, "O", true); });
  MoveCounter moves;
  for (int code = 1; code <= 4; ++code) subscribe_handler(opt->dyn_bic, code, moves, &MoveCounter::on);
  const int growths = static_cast<int>(state.range(0));
  double genes = 0, conds = 0;
  for (auto _ : state) {
    for (int k = 0; k < growths; ++k) {
      ExpVarBiclust b = s.seed(k);
      quiet([&] { opt->grow(b); });
      genes += b.var_nodes.on_bits();
      conds += b.exp_nodes.on_bits();
    }
  }
  state.counters["mean_conds"] = conds / growths;
  state.counters["gene_moves"] = static_cast<double>(moves.counts[1] + moves.counts[3]) / growths;
  state.counters["cond_moves"] = static_cast<double>(moves.counts[2] + moves.counts[4]) / growths;
  state.counters["ms_per_growth"] =
      benchmark::Counter(growths * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["mean_genes"] = genes / growths;
}
BENCHMARK(BM_PlainGrowth)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One reset of the optimiser's heap and observers (an empty kernel): the fixed cost of a growth.
void BM_GrowthReset(benchmark::State& state) {
  GrowthSetup& s = growth_setup();
  std::unique_ptr<BicGreedyOpt> opt;
  quiet([&] { opt = std::make_unique<BicGreedyOpt>(*s.graph, *s.scheme, bench_data().opts, "O", true); });
  ExpVarBiclust empty(*s.graph, *s.scheme);
  std::vector<float> out;
  for (auto _ : state) opt->score(empty, out);
}
BENCHMARK(BM_GrowthReset)->Unit(benchmark::kMillisecond);

void BM_ClassSeperGrowth(benchmark::State& state) {
  GrowthSetup& s = growth_setup();
  BenchData& d = bench_data();
  // Class 0: the 30 conditions of the first two planted biclusters (or the first ones); class 1:
  // the rest.
  std::ostringstream assoc;
  std::vector<int> focus_conds;
  for (int k = 0; focus_conds.size() < 30; ++k)
    for (int c : d.planted[k].conds)
      if (focus_conds.size() < 30 &&
          std::find(focus_conds.begin(), focus_conds.end(), c) == focus_conds.end())
        focus_conds.push_back(c);
  for (int c = 0; c < 300; ++c)
    assoc << "0 "
          << (std::find(focus_conds.begin(), focus_conds.end(), c) != focus_conds.end() ? 0 : 1)
          << " " << c << "\n";
  std::unique_ptr<ExpClasses> classes;
  std::unique_ptr<BicSeperGreedy> opt;
  quiet([&] {
    std::istringstream key("0 focus\n1 rest\n"), a(assoc.str());
    classes = std::make_unique<ExpClasses>(key, a, 300, "bench.key", "bench.assoc");
    opt = std::make_unique<BicSeperGreedy>(*s.graph, *s.scheme, *classes, 0, d.opts, "O");
  });
  const int growths = static_cast<int>(state.range(0));
  for (auto _ : state)
    for (int k = 0; k < growths; ++k) {
      ExpVarBiclust b = s.seed(k % 2);
      quiet([&] { opt->grow(b); });
    }
  state.counters["ms_per_growth"] =
      benchmark::Counter(growths * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClassSeperGrowth)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GeneSeperGrowth(benchmark::State& state) {
  GrowthSetup& s = growth_setup();
  BenchData& d = bench_data();
  // 1,000 focus genes: the genes of the first five planted biclusters.
  ds_bitvec focus(20000);
  for (int k = 0; k < 5; ++k)
    for (int v : d.planted[k].genes) focus.set_ind(v);
  std::unique_ptr<BicVarSeperGreedy> opt;
  quiet([&] { opt = std::make_unique<BicVarSeperGreedy>(*s.graph, *s.scheme, focus, d.opts, "O"); });
  const int growths = static_cast<int>(state.range(0));
  for (auto _ : state)
    for (int k = 0; k < growths; ++k) {
      ExpVarBiclust b = s.seed(k % 5);
      quiet([&] { opt->grow(b); });
    }
  state.counters["focus_genes"] = focus.on_bits();
  state.counters["ms_per_growth"] =
      benchmark::Counter(growths * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GeneSeperGrowth)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

// One hash-seeded search over the whole graph; every planted bicluster should be matched by a
// listed one (Jaccard index of the (condition, gene) pairs at least 0.5).
void BM_HashSearch(benchmark::State& state, const char* scope) {
  GrowthSetup& s = growth_setup();
  BenchData& d = bench_data();
  std::unique_ptr<BicGreedyOpt> opt;
  quiet([&] { opt = std::make_unique<BicGreedyOpt>(*s.graph, *s.scheme, d.opts, "O", true); });
  std::unique_ptr<HashBiclust> search;
  for (auto _ : state)
    quiet([&] { search = std::make_unique<HashBiclust>(*s.graph, *s.scheme, *opt, d.opts, scope); });
  int matched = 0;
  for (const Planted& p : d.planted) {
    // The planted pairs as (condition, gene) ids; a listed bicluster's pairs likewise.
    std::set<std::pair<int, int>> truth;
    for (int c : p.conds)
      for (int v : p.genes) truth.insert({c, v});
    double best = 0;
    for (const ExpVarBiclust& b : search->bics) {
      std::set<std::pair<int, int>> pairs;
      for (ds_bitvec_iter c(b.exp_nodes); c != -1; ++c)
        for (ds_bitvec_iter v(b.var_nodes); v != -1; ++v)
          pairs.insert({s.graph->node_exp_id[c], s.graph->node_var_id[v]});
      long long shared = 0;
      for (const auto& q : pairs) shared += truth.count(q);
      best = std::max(best, static_cast<double>(shared) /
                                static_cast<double>(truth.size() + pairs.size() - shared));
    }
    matched += best >= 0.5;
  }
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["listed"] = static_cast<double>(search->bics.size());
  state.counters["planted_matched"] = matched;
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK_CAPTURE(BM_HashSearch, all_nodes, "S")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_HashSearch, condition_nodes, "S2")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
