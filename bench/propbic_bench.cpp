// Property biclustering: building the layered property-gene graph of a genome-scale study (an
// expression layer and an annotation layer) and its weight scheme (degree bins and the tables),
// then the greedy optimiser over them: its construction (every observer attached) and the mean
// time of growing 500 seeds, each three random properties sharing a random gene, with the genes
// positive to all three.
//
// Data: 20,000 genes in two gene groups; 300 conditions whose values are near 0 in about 70% of the
// cells and +-1.2..3 elsewhere (cardinality 3 with orientation: 1,200 condition nodes); 5,000
// annotation classes of heavy-tailed sizes (weights 1 / (k + 1)^0.8), about 20 classes per gene.
// Seeded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

namespace {

const std::string kOptions = std::string(bench::kValSpaceOptions) + bench::kPropLayerOptions +
                            bench::prop_greedy_options(3, "0.1");

constexpr int kGenes = 20000, kConds = 300, kClasses = 5000;

struct BenchData : bench::ExpressionWorld {
  VarClasses classes;

  BenchData() {
    read_options(kOptions);
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    make_data(kGenes, kConds);
    std::mt19937 rng(2026);
    fill_mostly_zero(rng);
    ec = std::make_unique<ArrayVarEC>(*data);
    double total = 0;
    for (int k = 0; k < kClasses; ++k) total += 1.0 / std::pow(k + 1.0, 0.8);
    std::uniform_int_distribution<int> gene(0, kGenes - 1);
    for (int k = 0; k < kClasses; ++k) {
      ds_bitvec m(kGenes);
      const int n = std::max(1, static_cast<int>(20.0 * kGenes / std::pow(k + 1.0, 0.8) / total));
      for (int i = 0; i < n; ++i) m.set_ind(gene(rng));
      classes.m_members.push_back(m);
    }
    std::cerr.rdbuf(old);
  }
};

BenchData& bench_data() {
  static BenchData d;
  return d;
}

using bench::quiet;

struct Built {
  std::unique_ptr<PropVarLayerACO> expr;
  std::unique_ptr<PropVarLayerAnnot> annot;
  std::unique_ptr<PropVarGraphLayers> graph;
};

Built build_graph(BenchData& d) {
  Built b;
  quiet([&] {
    b.expr = std::make_unique<PropVarLayerACO>(*d.data, d.opts, "A");
    b.annot = std::make_unique<PropVarLayerAnnot>(d.classes, d.opts, "X");
    b.graph = std::make_unique<PropVarGraphLayers>(*d.univ, d.opts, "G");
    b.graph->layers = {b.expr.get(), nullptr, b.annot.get()};
    b.graph->build_layers();
  });
  return b;
}

void BM_PropGraphConstruction(benchmark::State& state) {
  BenchData& d = bench_data();
  for (auto _ : state) {
    Built b = build_graph(d);
    state.counters["prop_nodes"] = b.graph->num_prop_nodes;
    state.counters["gene_nodes"] = b.graph->num_var_nodes;
    state.counters["edges"] = b.graph->edges_num();
  }
}
BENCHMARK(BM_PropGraphConstruction)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PropWeightScheme(benchmark::State& state) {
  BenchData& d = bench_data();
  Built b = build_graph(d);
  for (auto _ : state) {
    std::unique_ptr<PropWgtSchemeGroupIndeg> w;
    quiet([&] {
      w = std::make_unique<PropWgtSchemeGroupIndeg>(*b.graph, *d.ec, d.opts, "W", true);
    });
    state.counters["bins"] = w->bins.m_bins_num;
  }
}
BENCHMARK(BM_PropWeightScheme)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Scored {
  Built b;
  std::unique_ptr<PropWgtSchemeGroupIndeg> w;
};

Scored& scored_graph() {
  static Scored s = [] {
    BenchData& d = bench_data();
    Scored r;
    r.b = build_graph(d);
    quiet([&] {
      r.w = std::make_unique<PropWgtSchemeGroupIndeg>(*r.b.graph, *d.ec, d.opts, "W", true);
    });
    return r;
  }();
  return s;
}

std::unique_ptr<PBicGreedyOpt> make_optimiser(Scored& s) {
  std::unique_ptr<PBicGreedyOpt> opt;
  quiet([&] {
    opt = std::make_unique<PBicGreedyOpt>(*s.b.graph, *s.w, bench_data().opts, "O", nullptr,
                                          nullptr, true);
  });
  return opt;
}

void BM_PropGreedyConstruction(benchmark::State& state) {
  Scored& s = scored_graph();
  for (auto _ : state) {
    auto opt = make_optimiser(s);
    state.counters["bins"] = s.w->bins.m_bins_num;
  }
}
BENCHMARK(BM_PropGreedyConstruction)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PropGreedyGrowth(benchmark::State& state) {
  Scored& s = scored_graph();
  const PropVarGraphLayers& g = *s.b.graph;
  auto opt = make_optimiser(s);
  // Seeds: a random gene node with at least three properties, three of them at random.
  std::mt19937 rng(34);
  std::uniform_int_distribution<int> gene(g.num_prop_nodes, g.num_nodes - 1);
  std::vector<SmallPropSet> seeds;
  // PROPBIC_GREEDY_SEEDS overrides the count for profiling runs.
  const char* env = std::getenv("PROPBIC_GREEDY_SEEDS");
  const std::size_t count = env ? std::strtoul(env, nullptr, 10) : 500;
  while (seeds.size() < count) {
    const int v = gene(rng);
    std::vector<int> props;
    g.for_in_edges(v, [&](int, int p) { props.push_back(p); });
    if (props.size() < 3) continue;
    std::shuffle(props.begin(), props.end(), rng);
    std::sort(props.begin(), props.begin() + 3);
    SmallPropSet set;
    for (int k = 0; k < 3; ++k) set.slots[k] = static_cast<uint16_t>(props[k]);
    seeds.push_back(set);
  }
  double genes = 0.0, props = 0.0, seconds = 0.0, cpu_seconds = 0.0;
  for (auto _ : state) {
    genes = props = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    quiet([&] {
      for (const SmallPropSet& set : seeds) {
        PropVarBiclust bic(g, *s.w, nullptr, nullptr);
        bic.init_prop_set_clique(set, 0.0f);
        opt->grow(bic);
        genes += bic.m_var_nodes.on_bits();
        props += bic.m_prop_nodes.on_bits();
      }
    });
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu_seconds = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  }
  const double n = static_cast<double>(seeds.size());
  state.counters["growth_ms"] = 1000.0 * seconds / n;
  // Processor time: on a busy machine the wall time also counts waits for the core.
  state.counters["growth_cpu_ms"] = 1000.0 * cpu_seconds / n;
  state.counters["mean_genes"] = genes / n;
  state.counters["mean_props"] = props / n;
}
BENCHMARK(BM_PropGreedyGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
