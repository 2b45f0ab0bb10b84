// Benchmarks of the core data structures: the bit-vector intersection counts of the enrichment
// run (word by word, and through the byte list of a sparse set) on 20,000-bit vectors, and
// binomial-heap insert / extract-min of 1,000,000 entries.
#include <benchmark/benchmark.h>

#include <random>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/bitvec_testing.h"
#include "stdalg/ds/heap.h"

namespace {

constexpr int kBits = 20000;

ds_bitvec random_vector(std::mt19937& rng, int n, int members) {
  ds_bitvec v(n);
  std::uniform_int_distribution<int> pick(0, n - 1);
  while (static_cast<int>(v.on_bits()) < members) v.set_ind(pick(rng));
  return v;
}

void BM_OnBitsAnd(benchmark::State& state) {
  std::mt19937 rng(1);
  const ds_bitvec a = random_vector(rng, kBits, static_cast<int>(state.range(0)));
  const ds_bitvec b = random_vector(rng, kBits, kBits / 2);
  for (auto _ : state) benchmark::DoNotOptimize(a.on_bits_and(b));
  state.SetItemsProcessed(state.iterations() * (kBits / 32));
}
BENCHMARK(BM_OnBitsAnd)->Arg(100)->Arg(kBits / 2);

// The same count through the four byte lookups per word of the `ones` table, for comparison.
void BM_OnBitsAndByteTable(benchmark::State& state) {
  std::mt19937 rng(1);
  const ds_bitvec a = random_vector(rng, kBits, kBits / 2);
  const ds_bitvec b = random_vector(rng, kBits, kBits / 2);
  for (auto _ : state) {
    int c = 0;
    for (std::size_t j = 0; j < a.words.size(); ++j) {
      const uint32_t w = a.words[j] & b.words[j];
      if (w == 0) continue;
      c += ds_bitvec::ones[w & 0xFF] + ds_bitvec::ones[(w >> 8) & 0xFF] +
           ds_bitvec::ones[(w >> 16) & 0xFF] + ds_bitvec::ones[w >> 24];
    }
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations() * (kBits / 32));
}
BENCHMARK(BM_OnBitsAndByteTable);

void BM_OnBitsAndPointers(benchmark::State& state) {
  std::mt19937 rng(2);
  const ds_bitvec sparse = random_vector(rng, kBits, 100);
  const auto sel = byte_list(sparse);
  const ds_bitvec dense = random_vector(rng, kBits, kBits / 2);
  for (auto _ : state) benchmark::DoNotOptimize(dense.on_bits_and_pointers(sel));
  state.counters["pairs"] = static_cast<double>(sel.size());
}
BENCHMARK(BM_OnBitsAndPointers);

void BM_HeapInsertExtractMin(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 rng(3);
  std::vector<double> keys(n);
  for (double& k : keys) k = std::uniform_real_distribution<double>(0, 1)(rng);
  HeapBin h(true);
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) h.insert(i, keys[i]);
    double k = 0;
    while (h.extract_min(k) != -1) benchmark::DoNotOptimize(k);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HeapInsertExtractMin)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
