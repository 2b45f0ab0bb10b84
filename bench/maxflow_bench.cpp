// Max-flow solvers on random flow networks of n nodes and 10 n edges (uniform node pairs,
// capacities 1..100, node 0 the source, node 1 the sink), each solve from zero flow; the flow
// value found is reported as a counter. Successive shortest paths runs up to the full size of
// 100,000 nodes and 1,000,000 edges. The highest-label preflow-push solver has no gap or global
// relabelling: excess that cannot reach the sink climbs one label at a time past the source's
// label (2n) before it returns, so its time grows faster than n^2 on these networks (about 5 s at
// n = 3,000 and 2 minutes at n = 10,000); it is run only on the small sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>

#include "stdalg/alg/maxflow.h"
#include "stdalg/ds/network.h"

namespace {

// Networks of n nodes and 10 n edges, built once per size.
constexpr int kEdgesPerNode = 10;

// A fixed xorshift stream, so every run solves the same network.
uint64_t next(uint64_t& s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

Network& network(int nodes) {
  static std::map<int, std::unique_ptr<Network>> nets;
  std::unique_ptr<Network>& n = nets[nodes];
  if (!n) {
    const int edges = kEdgesPerNode * nodes;
    n = std::make_unique<Network>(edges);
    n->net_data->source = 0;
    n->net_data->sink = 1;
    for (int v = 0; v < nodes; ++v) n->insert_node(v);
    uint64_t s = 0x9E3779B97F4A7C15ull;
    for (int e = 0; e < edges; ++e) {
      int a = (int)(next(s) % nodes), b = (int)(next(s) % nodes);
      int cap = 1 + (int)(next(s) % 100);
      n->insert_net_edge(a, b, e, cap, 0);
    }
  }
  return *n;
}

void BM_MaxFlowHighestLabel(benchmark::State& state) {
  Network& net = network((int)state.range(0));
  int value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    net.net_data->clear_flow();
    state.ResumeTiming();
    MaxFlowPFHLabel solver(net);
    solver.init();
    value = solver.maxflow();
    benchmark::DoNotOptimize(value);
  }
  state.counters["flow"] = value;
}

void BM_MaxFlowSuccessivePaths(benchmark::State& state) {
  Network& net = network((int)state.range(0));
  int value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    net.net_data->clear_flow();
    state.ResumeTiming();
    MaxFlowSuccSp solver(net);
    value = solver.maxflow();
    benchmark::DoNotOptimize(value);
  }
  state.counters["flow"] = value;
}

BENCHMARK(BM_MaxFlowHighestLabel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Arg(1000)
    ->Arg(3000);
BENCHMARK(BM_MaxFlowSuccessivePaths)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
