// Benchmark of one full hitscan run with both tests on a realistic-sized input: a fingerprints
// file of 2,000 factors over 30,000 promoters and 50 target sets of 50 to 500 promoters, generated
// with a fixed seed in a temporary directory before timing.
//
// Hits per promoter follow a Poisson law whose mean differs by factor (0.05 to 1 hits, log-
// uniform); one factor per target set has its mean tripled inside the set, so some pairs are
// significant and the empirical test draws its full count of subsets for them. Besides the full
// run, the two tests are timed alone.
// HITSCAN_BENCH_KEEP=1 in the environment keeps the generated inputs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hitscan/driver.h"

namespace {

constexpr int kFactors = 2000;
constexpr int kPromoters = 30000;
constexpr int kSets = 50;

std::string g_dir;

double uniform(std::mt19937_64& rng) { return (rng() >> 11) * (1.0 / 9007199254740992.0); }

// Poisson draw by inversion (exact enough for means below 5).
int poisson(std::mt19937_64& rng, double mean) {
  double u = uniform(rng), p = std::exp(-mean), cdf = p;
  int k = 0;
  while (u > cdf && k < 60) {
    ++k;
    p *= mean / k;
    cdf += p;
  }
  return k;
}

void generate() {
  char tmpl[] = "/tmp/hitscan_bench_XXXXXX";
  g_dir = mkdtemp(tmpl);
  std::mt19937_64 rng(20261214);

  // Target sets first, so that their planted factors are known while writing the hits.
  std::vector<std::vector<int>> setOf(kPromoters);  // sets of each promoter
  std::vector<std::vector<int>> planted(kSets);
  std::string tar;
  for (int s = 0; s < kSets; ++s) {
    const int size = 50 + static_cast<int>(uniform(rng) * 451);
    for (int q = 0; q < 1; ++q) planted[s].push_back(static_cast<int>(uniform(rng) * kFactors));
    std::vector<bool> in(kPromoters, false);
    for (int q = 0; q < size;) {
      const int p = static_cast<int>(uniform(rng) * kPromoters);
      if (in[p]) continue;
      in[p] = true;
      setOf[p].push_back(s);
      tar += "PROM" + std::to_string(p) + "\t" + std::to_string(s + 1) + "\n";
      ++q;
    }
  }
  FILE* f = fopen((g_dir + "/targets.txt").c_str(), "w");
  fwrite(tar.data(), 1, tar.size(), f);
  fclose(f);

  std::vector<double> mean(kFactors);
  std::vector<int> len(kFactors);
  f = fopen((g_dir + "/fingerprints.txt").c_str(), "w");
  fprintf(f, "%d PWMs:\n", kFactors);
  for (int k = 0; k < kFactors; ++k) {
    mean[k] = std::exp(std::log(0.05) + uniform(rng) * (std::log(1.0) - std::log(0.05)));
    len[k] = 6 + static_cast<int>(uniform(rng) * 15);
    fprintf(f, " TF%04d ; length: %d ; threshold: %.2f ; species: human\n", k, len[k],
            0.7 + 0.25 * uniform(rng));
  }
  fprintf(f, "%d fingerprints:\n", kPromoters);
  std::string line;
  std::vector<double> boost(kFactors, 1.0);
  std::vector<int> pos;
  for (int p = 0; p < kPromoters; ++p) {
    const int e1 = 1001 + 50 + static_cast<int>(uniform(rng) * 300);
    const int i1 = e1 + 100 + static_cast<int>(uniform(rng) * 400);
    const int e2 = i1 + 50 + static_cast<int>(uniform(rng) * 200);
    const int i2 = e2 + 100 + static_cast<int>(uniform(rng) * 300);
    char head[512];
    snprintf(head, sizeof head,
             "ENSG%011d LLid=%d orgDBsym=GENE%d ExternalId=NM_%06d TranscriptId=ENST%011d chr=%d "
             "Location=%d Strand=%d GeneLength=%d nExons=%d UpstreamStart=1 UpstreamEnd=1000 "
             "Exon1Start=1001 Exon1End=%d Intron1Start=%d Intron1End=%d Exon2Start=%d Exon2End=%d "
             "Intron2Start=%d Intron2End=%d CdsStart=%d CdsEnd=%d",
             p, 1000 + p, p, p, p, 1 + p % 22, 100000 + 5000 * p, p % 2 ? 1 : -1, i2 - 1000,
             2 + p % 6, e1, e1 + 1, i1, i1 + 1, e2, e2 + 1, i2, 1040, e2 - 20);
    // The benchmark's promoter names are PROM<n>: the ensid column carries them.
    line = "PROM" + std::to_string(p) + std::string(head).substr(std::string(head).find(' '));
    for (int s : setOf[p])
      for (int k : planted[s]) boost[k] = 3.0;
    for (int k = 0; k < kFactors; ++k) {
      const int n = poisson(rng, mean[k] * boost[k]);
      line += ' ';
      if (n == 0) {
        line += '-';
      } else {
        pos.clear();
        for (int q = 0; q < n; ++q) pos.push_back(1 + static_cast<int>(uniform(rng) * i2));
        std::sort(pos.begin(), pos.end());
        for (int q = 0; q < n; ++q) {
          if (q) line += ',';
          line += std::to_string(pos[q]);
        }
      }
      line += '/';
      line += std::to_string(i2 - len[k] + 1);
    }
    for (int s : setOf[p])
      for (int k : planted[s]) boost[k] = 1.0;
    line += '\n';
    fwrite(line.data(), 1, line.size(), f);
  }
  fclose(f);
}

// One run of the program with default settings and the given test list.
void runHitscan(benchmark::State& state, const char* tests) {
  const std::string fp = g_dir + "/fingerprints.txt", tar = g_dir + "/targets.txt";
  const std::string res = g_dir + "/results.txt", msg = g_dir + "/messages.txt";
  std::vector<std::string> args = {"hitscan", "-fpFile", fp,  "-tarFile", tar,  "-outFile",
                                   res,       "-stdout", msg, "-tests",   tests};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  for (auto _ : state) {
    const int rc = hitscanMain(static_cast<int>(argv.size()), argv.data(), stdout, stderr);
    if (rc != 0) state.SkipWithError("hitscan run failed");
  }
}
void BM_HitscanFullRun(benchmark::State& state) { runHitscan(state, "all"); }
void BM_HitscanHyperGeometricOnly(benchmark::State& state) { runHitscan(state, "hg"); }
void BM_HitscanEmpiricalOnly(benchmark::State& state) { runHitscan(state, "emp"); }
BENCHMARK(BM_HitscanFullRun)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HitscanHyperGeometricOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HitscanEmpiricalOnly)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  generate();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (getenv("HITSCAN_BENCH_KEEP") != nullptr) {  // keep the inputs for a look at them
    fprintf(stderr, "inputs kept in %s\n", g_dir.c_str());
    return 0;
  }
  for (const char* name : {"fingerprints.txt", "targets.txt", "results.txt", "messages.txt"})
    unlink((g_dir + "/" + name).c_str());
  rmdir(g_dir.c_str());
  return 0;
}
