// Property biclustering: building the layered property-gene graph of a genome-scale study (an
// expression layer and an annotation layer) and its weight scheme (degree bins and the tables).
//
// Data: 20,000 genes in two gene groups; 300 conditions whose values are near 0 in about 70% of the
// cells and +-1.2..3 elsewhere (cardinality 3 with orientation: 1,200 condition nodes); 5,000
// annotation classes of heavy-tailed sizes (weights 1 / (k + 1)^0.8), about 20 classes per gene.
// Seeded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "base/options.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

namespace {

const char* kOptions =
    "[VS]\nFuncScopes = { s 3\nZero\nUp\nDown\n}\nLogit = 0\nBinSize = 0.05\nRangeMax = 5\n"
    "ZeroState = 0\nRangeBase = -5\n"
    "[Zero]\nPoints = { f 6\n-2 0 0 1 2 0\n}\n"
    "[Up]\nPoints = { f 4\n0 0 2 1\n}\n"
    "[Down]\nPoints = { f 4\n-2 1 0 0\n}\n"
    "[G]\nLogit = 0\nVarCardinality = 3\nVarOrientation = 0\n"
    "[A]\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\nAllowCondOrientation = 1\nPropCardinality = 3\n"
    "Logit = 0\nStateOfGroupPair = { i 24\n0 0 1 1 0 2 2 0 2 3 0 1 0 1 2 1 1 1 2 1 1 3 1 2\n}\n"
    "VarMaxGroupId = 2\n"
    "[W]\nBinningScope = B\nModelP = { f 3\n0.6\n0.6\n0.6\n}\nMaxPU = { f 3\n0.5\n0.5\n0.5\n}\n"
    "MinimumPU = 0.001\nLogit = 0\nLimitNegPosRatio = 1\nMinNegWeightRatio = 0.5\n"
    "UseExpWeight = 0\n"
    "[B]\nMaxGroupBins = 5\nMinGroupInterval = 2\n";

constexpr int kGenes = 20000, kConds = 300, kClasses = 5000;

struct BenchData {
  options opts;
  std::unique_ptr<ValSpaceProb> space;
  std::unique_ptr<VarUniverse> univ;
  std::unique_ptr<StateDataSetReal> data;
  std::unique_ptr<ArrayVarEC> ec;
  VarClasses classes;

  BenchData() {
    std::istringstream in(kOptions);
    opts.read(in, false);
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    space = std::make_unique<ValSpaceProb>(opts, "VS", false);
    univ = std::make_unique<VarUniverse>(space.get());
    univ->init_idspace(kGenes);
    data = std::make_unique<StateDataSetReal>(univ.get());
    data->set_max_eid(kConds, 0.0f);
    std::mt19937 rng(2026);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::bernoulli_distribution off(0.3), sign(0.5);
    std::uniform_real_distribution<float> size(1.2f, 3.0f);
    for (int v = 0; v < kGenes; ++v)
      for (int c = 0; c < kConds; ++c)
        data->m_vals[v][c] = off(rng) ? (sign(rng) ? 1.0f : -1.0f) * size(rng) : noise(rng);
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

template <class F>
void quiet(F&& f) {
  std::streambuf* old = std::cerr.rdbuf(nullptr);
  f();
  std::cerr.rdbuf(old);
}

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

}  // namespace

BENCHMARK_MAIN();
