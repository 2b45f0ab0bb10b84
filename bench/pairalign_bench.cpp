// Pairwise alignment: the pair-HMM direct alignment of two 1,000-base promoters with counting off
// (the phylogenetic motif analysis runs one per gene and ordered species pair), and the global DP
// aligner on 1,000 pairs of 300-residue proteins, score and alignment. Sequences come from a fixed
// seed. After the benchmarks the protein pairs and our scores go to bench/pairalign_peer.py, which
// runs a reference global aligner (same integer matrix, linear gap) on them, compares the scores
// and times it; it prints one line and stops when the library is absent.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <streambuf>
#include <vector>

#include "bench/bench_world.h"
#include "protein/dynprog.h"
#include "protein/pairhmm.h"

namespace {

constexpr int kPairs = 1000;
constexpr int kProtLen = 300;
constexpr int kGap = -4;
constexpr char kAminoAcids[] = "ACDEFGHIKLMNPQRSTVWY";

// The integer scores the peer script builds the same way.
SymbSubstMat formula_matrix() {
  SymbSubstMat m(24);
  for (int s = 0; s < 24; ++s)
    for (int t = 0; t < 24; ++t) m.m_mat.push_back(s == t ? 4 + s % 5 : ((s + t) * 7 % 11) - 6);
  return m;
}

struct Data {
  Data() {
    std::mt19937 gen(20261214);
    for (int q = 0; q < kPairs; ++q) {
      std::string a, b;
      for (int i = 0; i < kProtLen; ++i) a += kAminoAcids[gen() % 20];
      // The second protein is a mutated copy: substitutions, insertions and deletions.
      for (char c : a) {
        const unsigned r = gen() % 100;
        if (r < 5) continue;
        if (r < 10) b += kAminoAcids[gen() % 20];
        b += r < 40 ? kAminoAcids[gen() % 20] : c;
      }
      letters.push_back({a, b});
      SymbolSequence ca, cb;
      for (char c : a) ca.push_back(ProteinSequence::code_aa(c));
      for (char c : b) cb.push_back(ProteinSequence::code_aa(c));
      prots.push_back({ca, cb});
    }
    const char bases[] = "ACGT";
    const std::string p1 = bench::random_dna(1000, gen);
    std::string p2;
    for (char c : p1) p2 += gen() % 4 == 0 ? bases[gen() % 4] : c;
    std::cerr.rdbuf(&null_buf);
    promo1 = DnaCodeSequence(p1);
    promo2 = DnaCodeSequence(p2);
    params.m_mm_lp = logf(0.9f);
    params.m_mg_lp = logf(0.04f);
    params.m_mf_lp = logf(0.02f);
    params.m_gg_lp = logf(0.6f);
    params.m_gm_lp = logf(0.38f);
    params.m_gf_lp = logf(0.02f);
    for (int s = 0; s < 4; ++s)
      for (int t = 0; t < 4; ++t) params.m_subs_lp[s * 4 + t] = logf(s == t ? 0.2f : 0.05f / 3);
  }
  bench::NullBuf null_buf;
  std::vector<std::pair<std::string, std::string>> letters;
  std::vector<std::pair<SymbolSequence, SymbolSequence>> prots;
  DnaCodeSequence promo1, promo2;
  PairAlignParams params{4};
};

Data& data() {
  static Data d;
  return d;
}

void BM_PairHMMDirect1000x1000(benchmark::State& state) {
  Data& d = data();
  ProfileAlignDirect pa;
  for (auto _ : state) benchmark::DoNotOptimize(pa.direct_prof_align(d.promo1, d.promo2, d.params, d.params, false));
}
BENCHMARK(BM_PairHMMDirect1000x1000)->Unit(benchmark::kMillisecond);

// All 1,000 protein pairs per iteration: score and alignment.
void BM_DynProg1000Pairs300(benchmark::State& state) {
  Data& d = data();
  const SymbSubstMat m = formula_matrix();
  DynProgAlign dp(m, kGap);
  for (auto _ : state) {
    long sum = 0;
    for (const auto& [a, b] : d.prots) {
      SeqAlignment al(a, b);
      dp.align(a, b, al);
      sum += dp.score() + static_cast<long>(al.m_pairs.size());
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_DynProg1000Pairs300)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Data& d = data();
  const SymbSubstMat m = formula_matrix();
  DynProgAlign dp(m, kGap);
  const std::string dump = (std::filesystem::temp_directory_path() / "pairalign_peer_pairs.txt").string();
  {
    std::ofstream out(dump);
    for (int q = 0; q < kPairs; ++q) {
      SeqAlignment al(d.prots[q].first, d.prots[q].second);
      dp.align(d.prots[q].first, d.prots[q].second, al);
      out << d.letters[q].first << " " << d.letters[q].second << " " << dp.score() << "\n";
    }
  }
  const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "pairalign_peer.py";
  const char* py = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::cout << "== peer (the same 1,000 protein pairs)" << std::endl;
  const int rc = std::system((std::string(py) + " " + script.string() + " " + dump + " " + std::to_string(kGap)).c_str());
  std::filesystem::remove(dump);
  return rc == 0 ? 0 : 1;
}
