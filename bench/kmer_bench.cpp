// Benchmarks of the k-mer gene index and the association-pattern search on a genome-scale case
// generated with a fixed seed: 20,000 promoters of 1,000 uniformly drawn bases.
//
// BM_Index8mers builds the gene sets of all 8-mers of every promoter (the index that the search
// takes its probes from). BM_ExtendLetter and BM_ExtendPacked time 10,000 incremental extensions
// of an association pattern over the same promoters, with the letter and with the packed search:
// starting from the focus ACGTAC** (about a fifth of the genes match), each extension appends one
// random base (push_back); after eight extensions, or when no gene is left, the search reverts to
// the focus, as a neighbourhood walk does when it leaves a group of moves.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/options.h"
#include "model/varuniverse.h"
#include "nucbox/assocsearch.h"
#include "nucbox/kmerindex.h"
#include "nucbox/promoters.h"

namespace {

constexpr int kGenes = 20000;
constexpr int kLength = 1000;
constexpr int kExtensions = 10000;

struct Genome {
  Genome() : univ(nullptr) {
    univ.init_idspace(kGenes);
    std::mt19937 rng(20261214);
    const char bases[4] = {'A', 'C', 'G', 'T'};
    const unsigned char codes[4] = {1, 4, 2, 8};
    letters.m_promoters.resize(kGenes);
    dense.m_promoters.resize(kGenes);
    for (int g = 0; g < kGenes; ++g) {
      std::string s(kLength, 'A');
      std::vector<unsigned char> c(kLength);
      for (int i = 0; i < kLength; ++i) {
        const unsigned b = rng() & 3u;
        s[i] = bases[b];
        c[i] = codes[b];
      }
      auto& lp = letters.m_promoters[g];
      lp.m_seq = DnaSequence(s);
      lp.m_gene_var_id = g;
      lp.m_empty = false;
      lp.m_eff_len = kLength;
      auto& dp = dense.m_promoters[g];
      dp.m_seq.pack(c);
      dp.m_gene_var_id = g;
      dp.m_empty = false;
      dp.m_eff_len = kLength;
    }
    all = ds_bitvec(kGenes);
    all.set(true);
  }
  VarUniverse univ;
  DnaSeqGenomePromoters<DnaSequence> letters;
  DnaSeqGenomePromoters<DnaDenseSequence> dense;
  ds_bitvec all;
};

Genome& genome() {
  static Genome g;
  return g;
}

KMerAggragator<DnaSequence>& index8() {
  static std::unique_ptr<KMerAggragator<DnaSequence>> idx = [] {
    Genome& g = genome();
    options opts;
    return std::make_unique<KMerAggragator<DnaSequence>>(g.univ, g.letters, 8, 0, 0, 0, g.all,
                                                         opts, "", 0, -1, nullptr);
  }();
  return *idx;
}

void BM_Index8mers(benchmark::State& state) {
  Genome& g = genome();
  KMerAggragator<DnaSequence> idx(g.univ, g.letters);
  for (auto _ : state) {
    idx.init(8, 0, 0, 0, g.all, 0, -1);
    benchmark::DoNotOptimize(idx.get_pat_begin());
  }
  size_t keys = 0;
  for (auto it = idx.get_pat_begin(); it != idx.get_pat_end(); ++it) ++keys;
  state.counters["keys"] = static_cast<double>(keys);
  state.counters["windows/s"] = benchmark::Counter(
      static_cast<double>(kGenes) * (kLength - 7), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Index8mers)->Unit(benchmark::kSecond);

template <class Search, class P>
void extend(benchmark::State& state, DnaSeqGenomePromoters<typename std::conditional<
                                         std::is_same<P, DnaSeqPattern>::value, DnaSequence,
                                         DnaDenseSequence>::type>& promoters) {
  Search search(promoters, index8(), 8);
  P focus;
  focus.init_str("ACGTAC**");
  search.match(focus);
  const double focus_genes = search.get_genes().on_bits();
  search.remember();
  std::mt19937 rng(7);
  long reverts = 0;
  for (auto _ : state) {
    int depth = 0;
    for (int i = 0; i < kExtensions; ++i) {
      search.push_back(DnaSeqDegChar(1 << (rng() & 3u)));
      if (++depth == 8 || search.get_genes().on_bits() == 0) {
        search.revert();
        depth = 0;
        ++reverts;
      }
    }
    search.revert();
  }
  state.counters["focus_genes"] = focus_genes;
  state.counters["reverts"] = static_cast<double>(reverts) / state.iterations();
  state.counters["extensions/s"] =
      benchmark::Counter(kExtensions, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ExtendLetter(benchmark::State& state) {
  extend<AssocPatternLetter, DnaSeqPattern>(state, genome().letters);
}
BENCHMARK(BM_ExtendLetter)->Unit(benchmark::kMillisecond);

void BM_ExtendPacked(benchmark::State& state) {
  extend<AssocPatternDense, Dna8MerPattern>(state, genome().dense);
}
BENCHMARK(BM_ExtendPacked)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
