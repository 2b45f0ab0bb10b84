// Benchmark of the k-mer-seeded motif regression on a genome-sized case generated with a fixed
// seed: 6,000 genes with random promoters of 1,000 bases; a third of the genes hold 1 to 3 sites
// of TGACTCA, a quarter 1 or 2 sites of CCAATGG (one base mutated in a sixth of the sites), and a
// gene's value is 2 x its TGACTCA sites + 1 x its CCAATGG sites + Gaussian noise of sd 0.5.
//
// BM_KMerCorrMixPssm times one KMerCorrMixPssm::go with K = 7, gaps 0 to 3, 10 bins, MaxSeedMots
// = 5 and ScoreThresh 0 (so all five stages run), the traces going to a file through a buffered
// stream; the counters give the seeds found and the RMS of every stage.
// BM_KMerStats times one KMerMultiStat scan of those settings (one stage's statistics).
// BM_PositionScan times the weight rows of one position of a both-strand seven-column component
// over the 6,000 promoters, by the tabulated scan (arg 1) and by the plain per-window form (arg 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/seqdb/expseqdb.h"
#include "base/options.h"
#include "analysis/pssmreg/kmercorrmixpssm.h"
#include "analysis/pssmreg/kmermultistat.h"
#include "analysis/pssmreg/mixpssmregression.h"
#include "bench/bench_world.h"

namespace {

constexpr int kGenes = 6000, kLength = 1000;

struct Genome {
  Genome() : opts(make_options()), db(opts, "DB", true), genes(kGenes) {
    std::mt19937 rng(20261214);
    std::normal_distribution<double> noise(0.0, 0.5);
    const char* letters = "ACGT";
    db.univ.init_idspace(kGenes);
    db.promoters.m_promoters.resize(kGenes);
    auto plant = [&](std::string& s, std::string site) {
      if (rng() % 6 == 0) site[rng() % site.size()] = letters[rng() % 4];
      s.replace(rng() % (kLength - site.size()), site.size(), site);
    };
    for (int g = 0; g < kGenes; ++g) {
      std::string s = bench::random_dna(kLength, rng);
      const int a = g % 3 == 0 ? 1 + rng() % 3 : 0, b = g % 4 == 1 ? 1 + rng() % 2 : 0;
      for (int k = 0; k < a; ++k) plant(s, "TGACTCA");
      for (int k = 0; k < b; ++k) plant(s, "CCAATGG");
      auto& p = db.promoters.m_promoters[g];
      p.m_seq = DnaSequence(s);
      p.m_gene_var_id = g;
      p.m_empty = false;
      p.m_eff_len = kLength;
      values.push_back(static_cast<float>(2.0 * a + 1.0 * b + noise(rng)));
      genes.set_ind(g);
    }
    double sum = 0, sq = 0;
    for (float v : values) sum += v, sq += double(v) * v;
    avg = static_cast<float>(sum / kGenes);
    var = static_cast<float>(sq / kGenes - (sum / kGenes) * (sum / kGenes));
  }
  static options make_options() {
    options o;
    std::istringstream in(
        "[Mixcor]\nFromRange = 0\nToRange = 1000\nMinGap = 0\nMaxGap = 3\nAggragBinNum = 10\n"
        "K = 7\nEpsilon = -0.001\nScoreThresh = 0\nMinRMSForStar = 0\nNoNegMode = 0\n"
        "FlankMot = \nShouldNormCounts = 0\nNormFactors = 0\nCorrReportThresh = 0.5\n"
        "MaxSeedMots = 5\n");
    o.read(in, false);
    return o;
  }
  options opts;
  ExpSeqDB db;
  ds_bitvec genes;
  std::vector<float> values;
  float avg = 0, var = 0;
};

Genome& genome() {
  static Genome* g = [] {
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    Genome* made = new Genome;
    std::cerr.rdbuf(old);
    return made;
  }();
  return *g;
}

void BM_KMerCorrMixPssm(benchmark::State& state) {
  Genome& g = genome();
  for (auto _ : state) {
    KMerCorrMixPssm k(g.db, g.genes, g.opts, g.values, kGenes, g.avg, g.var);
    {
      bench::TraceToFile trace("pssmreg_bench_trace.txt");
      k.go();
    }
    state.counters["seeds"] = static_cast<double>(k.m_seeds.size());
    for (std::size_t i = 0; i < k.m_rms.size(); ++i)
      state.counters["rms" + std::to_string(i)] = k.m_rms[i];
    std::string seeds;
    for (const auto& s : k.m_seeds) seeds += s + " ";
    state.SetLabel(seeds);
  }
}
BENCHMARK(BM_KMerCorrMixPssm)->Unit(benchmark::kSecond)->Iterations(1);

void BM_KMerStats(benchmark::State& state) {
  Genome& g = genome();
  std::streambuf* old = std::cerr.rdbuf(nullptr);
  for (auto _ : state) {
    KMerMultiStat st(g.db.univ, g.db.promoters, 7, 0, 0, 3, g.genes, 0, 1000, 10, 0, 0.0f, g.values,
                     nullptr);
    benchmark::DoNotOptimize(st.m_kmer_stats.size());
  }
  std::cerr.rdbuf(old);
}
BENCHMARK(BM_KMerStats)->Unit(benchmark::kMillisecond);

void BM_PositionScan(benchmark::State& state) {
  Genome& g = genome();
  MixPssmRegression m(g.db.promoters, 0, 1000, g.genes, g.values, 0.0f, 0, 0.0f, 0);
  m.init_seed("TGACTCA", 1, -1);
  m.m_fast_scan = state.range(0) != 0;
  for (auto _ : state) m.compute_wgts(0, 3);
}
BENCHMARK(BM_PositionScan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
