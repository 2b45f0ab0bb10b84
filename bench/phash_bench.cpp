// Property biclustering: the hash-seeded search over the expression layer of a genome-scale study,
// growing every focus node's best seed with the greedy optimiser.
//
// Data: 20,000 genes in two gene groups; 300 conditions whose values are near 0 in about 70% of the
// cells and +-1.2..3 elsewhere (cardinality 3 with orientation: 1,200 condition nodes). Search:
// every property node a focus node, subsets of 2 and 3 of each gene's 10 best condition nodes, a
// 64 MB table (4,000,000 entries), 3 seeds kept per node, 1 grown per node. The steps of `go` are
// run one by one so that hashing, seeding and growth are timed apart (seconds, as counters).
// Seeded.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/phashbiclust.h"
#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

namespace {

const std::string kOptions =
    std::string(bench::kValSpaceOptions) + bench::kPropLayerOptions +
    bench::prop_greedy_options(1, "0.5") +
    "[S]\nMinHashDegree = 1\nMaxHashDegree = 100000\nMaxHashSize = 3\nMinHashSize = 2\n"
    "MaxHashSizeMB = 64\nTopValNonForcedNeigToSamp = 10\nRandomPropSubsetSize = 0\n"
    "FocusallProp = 1\nFocusallVar = 0\nMaxGrowBics = 1\nMinVarSetSize = 5\nShouldLocal = 1\n"
    "ShouldRandConds = 0\nHashCandTotPThresh = 0\nLogit = 0\nNBestEach = 3\n"
    "ActivePropGroup = { i 4\n0 1 2 3\n}\nActiveVarGroup = { i 2\n0 1\n}\n"
    "ForcePropGroup = { i 0\n}\n";

constexpr int kGenes = 20000, kConds = 300;

using bench::quiet;

void BM_PHashSearchGreedy(benchmark::State& state) {
  bench::ExpressionWorld w;
  w.read_options(kOptions);
  std::unique_ptr<PropVarLayerACO> expr;
  std::unique_ptr<PropVarGraphLayers> graph;
  std::unique_ptr<PropWgtSchemeGroupIndeg> scheme;
  quiet([&] {
    w.make_data(kGenes, kConds);
    std::mt19937 rng(2026);
    w.fill_mostly_zero(rng);
    w.ec = std::make_unique<ArrayVarEC>(*w.data);
    expr = std::make_unique<PropVarLayerACO>(*w.data, w.opts, "A");
    graph = std::make_unique<PropVarGraphLayers>(*w.univ, w.opts, "G");
    graph->layers = {expr.get()};
    graph->build_layers();
    scheme = std::make_unique<PropWgtSchemeGroupIndeg>(*graph, *w.ec, w.opts, "W", true);
  });

  for (auto _ : state) {
    std::unique_ptr<PBicGreedyOpt> greedy;
    std::unique_ptr<PHashBiclust> search;
    double hash_s = 0.0, seed_s = 0.0, grow_s = 0.0;
    int chunks = 0;
    std::size_t entries = 0;
    quiet([&] {
      greedy =
          std::make_unique<PBicGreedyOpt>(*graph, *scheme, w.opts, "O", nullptr, nullptr, true);
      search = std::make_unique<PHashBiclust>(*graph, *scheme, *greedy, w.opts, "S");
      PHashBiclust& h = *search;
      // The steps of go.
      h.m_seed_count = 0;
      h.m_node_n_bests.assign(graph->nodes_id_space_size(),
                              NBestMonotone<std::shared_ptr<PropVarBiclust>>(3));
      int start = 0;
      do {
        auto t0 = std::chrono::steady_clock::now();
        const int next = h.m_neig_hash.hash(start);
        hash_s += bench::seconds_since(t0);
        ++chunks;
        entries += h.m_neig_hash.m_hash_table.size();
        t0 = std::chrono::steady_clock::now();
        h.gen_n_bests();
        seed_s += bench::seconds_since(t0);
        start = next == start && next != -1 ? next + 1 : next;
      } while (start != -1);
      h.m_neig_hash.m_hash_table.clear();
      h.m_seed_done = ds_bitvec(h.m_seed_count);
      const auto t0 = std::chrono::steady_clock::now();
      h.grow_biclusts();
      grow_s = bench::seconds_since(t0);
    });
    state.counters["hash_s"] = hash_s;
    state.counters["seed_s"] = seed_s;
    state.counters["grow_s"] = grow_s;
    state.counters["chunks"] = chunks;
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["seeds"] = search->m_seed_count;
    state.counters["biclusters"] = static_cast<double>(search->m_result_bics.size());
    state.counters["prop_nodes"] = graph->num_prop_nodes;
    state.counters["gene_nodes"] = graph->num_var_nodes;
  }
}
BENCHMARK(BM_PHashSearchGreedy)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
