// Expression biclustering: building the condition-gene graph of a genome-scale data set, its gene
// degree bins and the group in-degree weights.
//
// Data: 20,000 genes x 300 conditions, values N(0, 0.5) with 2% missing cells and 20 planted
// biclusters (200 genes x 15 conditions shifted by +-2.5), seeded. A probabilistic value space of
// three states (zero, up, down) discretises them; cardinality 2 with both orientations gives 600
// condition nodes and 40,000 gene nodes.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "analysis/expbic/acograph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/options.h"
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
    "[G]\nLogit = 0\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\nAllowConditionOrientation = 1\n"
    "AllowVarOrientation = 1\nExpCardinality = 2\nVarCardinality = 2\nFactors = { f 1\n2\n}\n"
    "StateOfGroupPair = { i 12\n0 0 1 0 1 2 1 0 2 1 1 1\n}\nBuildEdgesFromFile = 0\n"
    "[W]\nBinningScope = B\nMinimumPU = 0.001\nLogit = 0\nLimitNegPosRatio = 1\n"
    "MinNegWeightRatio = 0.5\nUseSeriesFactor = 0\nUseExpWeight = 0\nMaxPatchPU = 0.5\n"
    "[B]\nMaxGroupBins = 10\nMinGroupInterval = 2\n";

struct BenchData {
  options opts;
  std::unique_ptr<ValSpaceProb> space;
  std::unique_ptr<VarUniverse> univ;
  std::unique_ptr<StateDataSetReal> data;
  std::unique_ptr<ArrayVarEC> ec;

  BenchData() {
    std::istringstream in(kOptions);
    opts.read(in, false);
    std::streambuf* old = std::cerr.rdbuf(nullptr);  // construction trace lines
    space = std::make_unique<ValSpaceProb>(opts, "VS", false);
    univ = std::make_unique<VarUniverse>(space.get());
    univ->init_idspace(20000);
    data = std::make_unique<StateDataSetReal>(univ.get());
    data->set_max_eid(300, 0.0f);
    std::mt19937 rng(2026);
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::bernoulli_distribution missing(0.02);
    for (int v = 0; v < 20000; ++v)
      for (int c = 0; c < 300; ++c) data->m_vals[v][c] = noise(rng);
    std::uniform_int_distribution<int> gene(0, 19999), cond(0, 299);
    for (int b = 0; b < 20; ++b) {
      const float shift = b % 2 ? -2.5f : 2.5f;
      std::vector<int> conds(15);
      for (int& c : conds) c = cond(rng);
      for (int k = 0; k < 200; ++k) {
        const int v = gene(rng);
        for (int c : conds) data->m_vals[v][c] += shift;
      }
    }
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

// Runs f with standard error silenced.
template <class F>
void quiet(F&& f) {
  std::streambuf* old = std::cerr.rdbuf(nullptr);
  f();
  std::cerr.rdbuf(old);
}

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

}  // namespace

BENCHMARK_MAIN();
