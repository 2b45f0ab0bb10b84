// Benchmark of the phylogenetic motif EM on a synthetic case generated with a fixed seed: 100
// orthologous genes in 4 species (tree ((0,1),(2,3))), promoters of 500 bases, a planted motif of
// width 10 (every species keeps it near position 250, species copies with 10% of their bases
// redrawn), TuplesPerPos 5, background order 2.
//
// InitUncached builds the background models and every gene's alignment tuples (and writes both
// caches); InitCached reads them back; Optimize runs the EM from a cached init. Progress lines go
// to a null stream while timed (PM_LOUD=1 keeps them). The peak_rss_mb counter is the process's peak
// resident set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "bench/bench_world.h"
#include "nucbox/phylomotif/phylomotifem.h"

namespace {

constexpr int kGenes = 100;
constexpr int kLen = 500;
const std::string kMotif = "TGACGTCATG";

struct Quiet {
  bench::NullBuf null;
  std::streambuf* old;
  Quiet() : old(std::getenv("PM_LOUD") ? std::cerr.rdbuf() : std::cerr.rdbuf(&null)) {}
  ~Quiet() { std::cerr.rdbuf(old); }
};

struct Case {
  std::string dir;
  SpeciesPhyloPromo pp{nullptr};
  options opts;
  std::vector<int> genes;
  PhyloMotif seed;

  Case() {
    std::string templ = (std::filesystem::temp_directory_path() / "pm_em_bench_XXXXXX").string();
    dir = mkdtemp(templ.data());
    std::string vars;
    for (int g = 0; g < kGenes; ++g)
      vars += std::to_string(g) + " g" + std::to_string(g) + " gene 0 0 a" + std::to_string(g) +
              " s" + std::to_string(g) + " c\n";
    std::ofstream(dir + "/vars.txt") << vars;
    std::istringstream tab("0 s0 0 " + dir + "/vars.txt 4 0 0 0 w none\n1 s1 -1 map 4 0 0 0 w none\n"
                           "2 s2 -1 map 5 0 0 0 w none\n3 s3 -1 map 5 0 0 0 w none\n"
                           "4 n4 1 x 6 0 0 0 w none\n5 n5 1 x 6 0 0 0 w none\n6 r 1 x -1 0 0 0 w none\n");
    Quiet q;
    pp.read_tables(tab);
    std::mt19937 gen(2024);
    pp.promoters.resize(4);
    for (auto& p : pp.promoters) p.m_promoters.resize(kGenes);
    for (int g = 0; g < kGenes; ++g) {
      const std::string base = bench::random_dna(kLen, gen);
      for (int s = 0; s < 4; ++s) {
        std::string seq = base;
        for (char& c : seq)
          if (gen() % 10 == 0) c = "ACGT"[gen() % 4];
        seq.replace(245 + gen() % 10, kMotif.size(), kMotif);
        auto& rec = pp.promoters[s].m_promoters[g];
        rec.m_seq = DnaSequence(seq);
        rec.m_gene_var_id = g;
        rec.m_empty = false;
      }
      genes.push_back(g);
    }
    PairAlignParams params;
    params.m_mm_lp = logf(0.9f);
    params.m_mg_lp = logf(0.04f);
    params.m_gg_lp = logf(0.5f);
    params.m_gm_lp = logf(0.45f);
    params.m_mf_lp = logf(0.02f);
    params.m_gf_lp = logf(0.05f);
    for (int a = 0; a < 4; ++a)
      for (int b = 0; b < 4; ++b) params.m_subs_lp[a * 4 + b] = logf(a == b ? 0.2f : 0.2f / 12);
    pp.pair_params.assign(16, params);
    std::istringstream o("[EM]\nBackgroundK = 2\nMinRange = 0\nMaxRange = 500\nMultiABaseDir = " +
                         dir + "\nMotPrior = 0.1\nIsRegP = 0.5\nRhoCompEpsilon = 0.1\nLogit = 0\n"
                         "[ProbMAlign]\nTuplesPerPos = 5\nPairSuboptiFactor = -2.3\nLogit = 0\n");
    opts.read(o, false);
    for (int s = 0; s < 4; ++s) {
      DnaPSSM m;
      m.resize(kMotif.size());
      for (std::size_t c = 0; c < kMotif.size(); ++c) {
        std::vector<float> prior(4, 0.1f);
        prior[std::string("ACGT").find(kMotif[c])] = 0.7f;
        m.m_cols[c].reset(prior);
      }
      m.m_dir = true;
      seed.mots.push_back(m);
    }
    seed.rhos.assign(14, logf(1.0f / 8));
    seed.full_diverg_p = logf(1.0f / 8);
  }
  ~Case() { std::filesystem::remove_all(dir); }

  void clear_caches() {
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename() != "vars.txt") std::filesystem::remove(e.path());
  }
};

Case& the_case() {
  static Case c;
  return c;
}

void report_rss(benchmark::State& state) {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_mb"] = u.ru_maxrss / 1024.0;
}

void BM_PhyloMotifEM_InitUncached(benchmark::State& state) {
  Case& c = the_case();
  for (auto _ : state) {
    state.PauseTiming();
    c.clear_caches();
    state.ResumeTiming();
    Quiet q;
    PhyloMotifEM em(c.pp, c.opts, "EM");
    em.init(c.genes, c.seed);
    state.counters["tot_like"] = benchmark::Counter(static_cast<double>(em.tot_like));
  }
  report_rss(state);
}

// One untimed init writes the caches; then each iteration inits from them, and with `optimize`
// runs the EM too.
void run_cached(benchmark::State& state, bool optimize) {
  Case& c = the_case();
  {
    Quiet q;
    PhyloMotifEM warm(c.pp, c.opts, "EM");
    warm.init(c.genes, c.seed);
  }
  for (auto _ : state) {
    Quiet q;
    PhyloMotifEM em(c.pp, c.opts, "EM");
    em.init(c.genes, c.seed);
    if (optimize) em.optimize();
    state.counters["tot_like"] = benchmark::Counter(static_cast<double>(em.tot_like));
  }
  report_rss(state);
}

void BM_PhyloMotifEM_InitCached(benchmark::State& state) { run_cached(state, false); }

void BM_PhyloMotifEM_CachedInitAndOptimize(benchmark::State& state) { run_cached(state, true); }

}  // namespace

BENCHMARK(BM_PhyloMotifEM_InitUncached)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PhyloMotifEM_InitCached)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PhyloMotifEM_CachedInitAndOptimize)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
