// Speed of the log hypergeometric point probability on a large universe (N = 20,000, the size of
// the enrichment program's gene universe), far beyond the 100 x 100 memo of the table: every
// query needs ln Gamma at three or more integers outside the table, memoised or not.
#include <algorithm>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "stdalg/alg/random.h"
#include "stdalg/alg/numfunc.h"

namespace {

struct Query {
  int N, n, K, k;
};

// Random queries with n and K up to 2,000 and k at or above its expectation (the scored side).
std::vector<Query> make_queries(int count) {
  Random::reset(20000);
  std::vector<Query> q;
  const int N = 20000;
  while (static_cast<int>(q.size()) < count) {
    int n = 1 + rand_index(2000), K = 1 + rand_index(2000);
    int lo = static_cast<int>(std::ceil(static_cast<double>(n) * K / N));
    int hi = std::min(n, K);
    if (lo > hi) continue;
    q.push_back({N, n, K, lo + rand_index(hi - lo + 1)});
  }
  return q;
}

template <class F>
void run(benchmark::State& state, bool memo, F query) {
  const std::vector<Query> queries = make_queries(4096);
  BinomFuncTable table(100, 100);
  table.set_gamma_memo(memo);
  std::size_t i = 0;
  for (auto _ : state) {
    const Query& q = queries[i++ & 4095];
    benchmark::DoNotOptimize(query(table, q));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LogHg(benchmark::State& state) {
  run(state, state.range(0) != 0,
      [](BinomFuncTable& t, const Query& q) { return t.log_hg(q.N, q.n, q.K, q.k); });
}
BENCHMARK(BM_LogHg)->ArgName("memo")->Arg(1)->Arg(0);

void BM_DblLogHg(benchmark::State& state) {
  run(state, state.range(0) != 0,
      [](BinomFuncTable& t, const Query& q) { return t.dbl_log_hg(q.N, q.n, q.K, q.k); });
}
BENCHMARK(BM_DblLogHg)->ArgName("memo")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
