// PSSM scanning throughput: one PSSM of width 12 scanned on both strands over 20,000 promoters
// of 1,000 bases, the per-candidate cost of motif discovery and PSSM scoring over a genome.
// Promoters and the PSSM are generated in memory from a fixed seed.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "nucbox/pssm.h"

namespace {

constexpr int kPromoters = 20000;
constexpr int kLength = 1000;
constexpr int kWidth = 12;

const std::vector<std::string>& promoters() {
  // Built once on the first call and shared by both benchmarks, which keeps sequence generation
  // out of the timed loops; the fixed seed yields the same promoters on every run.
  static const std::vector<std::string> seqs = [] {
    std::mt19937 gen(20261214);
    std::vector<std::string> v(kPromoters, std::string(kLength, 'A'));
    const char bases[] = "ACGT";
    // The mask gen() & 3u gives an index from 0 to 3, so every base is one of A, C, G or T and
    // never the array's terminating null.
    for (std::string& s : v)
      for (char& c : s) c = bases[gen() & 3u];
    return v;
  }();
  return seqs;
}

DnaPSSM make_pssm() {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(0.05f, 1.0f);
  DnaPSSM p;
  p.resize(kWidth);
  for (DnaProbVec& c : p.m_cols) {
    // Weights are drawn from [0.05, 1) before normalising, so no base in any column gets zero
    // weight.
    for (float& x : c.m_prob) x = u(gen);
    c.normalize();
  }
  p.m_dir = true;
  return p;
}

void BM_PssmBestWindowBothStrands(benchmark::State& state) {
  const std::vector<std::string>& seqs = promoters();
  const DnaPSSM pssm = make_pssm();
  for (auto _ : state) {
    float total = 0;
    for (const std::string& s : seqs) {
      float best;
      int strand = 0;
      benchmark::DoNotOptimize(pssm.max_like_match(s, best, strand));
      // Summing each promoter's best score and passing the total to DoNotOptimize keeps the
      // scoring from being optimised away.
      total += best;
    }
    benchmark::DoNotOptimize(total);
  }
  // Counts bases scanned: 20,000 promoters × 1,000 bases is 20 million items per iteration.
  state.SetItemsProcessed(state.iterations() * kPromoters * static_cast<int64_t>(kLength));
}
BENCHMARK(BM_PssmBestWindowBothStrands)->Unit(benchmark::kMillisecond);

void BM_PssmRescoreAllWindowsBothStrands(benchmark::State& state) {
  const std::vector<std::string>& seqs = promoters();
  const DnaPSSM pssm = make_pssm();
  // Buffers hold one entry per base, are allocated once outside the timed loop, and are reused for
  // every promoter.
  std::vector<float> like(kLength), delta(kLength);
  std::vector<signed char> strand(kLength);
  for (auto _ : state) {
    for (const std::string& s : seqs) pssm.update_like_vec(s, like, delta, strand);
    benchmark::DoNotOptimize(like.data());
  }
  state.SetItemsProcessed(state.iterations() * kPromoters * static_cast<int64_t>(kLength));
}
BENCHMARK(BM_PssmRescoreAllWindowsBothStrands)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
