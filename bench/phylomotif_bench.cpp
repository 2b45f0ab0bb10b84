// Benchmark of the conserved-site scan on a synthetic genome-scale case generated with a fixed
// seed: 6,000 reference promoters of 1,000 bases over a tree of 6 leaf species.
//
// The other five species copy the reference with 20% of its bases redrawn and every promoter
// carries five planted 8-base words that all species keep (shifted by one position in half of
// them, within the scan's window). The scan uses a plain 8-base pattern, one allowed mismatch, a
// window of 20 and a background table of all 4^8 words (log probabilities spread around -11.1);
// positions whose mean surprise reaches 12 nats and whose cost per species stays below 0.25
// are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "nucbox/phylomotif/conservsite.h"

namespace {

constexpr int kPromoters = 6000;
constexpr int kLength = 1000;
constexpr int kLeaves = 6;
constexpr int kSpan = 8;

// Leaves 0 .. 5; 6 = (0, 1), 7 = (2, 3), 8 = (4, 5), 9 = (6, 7), root 10 = (8, 9).
const char* kTree =
    "0 6 0 0.1 s0\n1 6 0 0.1 s1\n2 7 0 0.2 s2\n3 7 0 0.2 s3\n4 8 0 0.3 s4\n5 8 0 0.3 s5\n"
    "6 9 1 0.1 n6\n7 9 1 0.1 n7\n8 10 1 0.2 n8\n9 10 1 0.2 n9\n10 -1 1 0 root\n";

struct Case {
  DistTree tree;
  KMerDistrib background;
  std::vector<std::vector<std::string>> seqs;  // [promoter][tree node], empty for inner nodes

  Case() {
    std::istringstream t(kTree);
    std::streambuf* saved = std::cerr.rdbuf(nullptr);
    tree.read(t, "tree.tab");
    std::cerr.rdbuf(saved);
    std::mt19937 rng(20261214);
    const char bases[4] = {'A', 'C', 'G', 'T'};
    // Word probabilities around 4^-8 with a spread, so that some words are rare.
    std::string w(kSpan, 'A');
    std::lognormal_distribution<double> spread(0.0, 1.0);
    for (int code = 0; code < (1 << (2 * kSpan)); ++code) {
      for (int i = 0; i < kSpan; ++i) w[i] = bases[(code >> (2 * i)) & 3];
      background.log_probs[w] = static_cast<float>(std::log(spread(rng) / 65536.0));
    }
    seqs.resize(kPromoters);
    for (auto& p : seqs) {
      p.assign(tree.node_count(), std::string());
      std::string ref(kLength, 'A');
      for (char& c : ref) c = bases[rng() & 3u];
      std::vector<int> plants;
      for (int k = 0; k < 5; ++k) plants.push_back(static_cast<int>(rng() % (kLength - 2 * kSpan)) + 1);
      p[0] = ref;
      for (int s = 1; s < kLeaves; ++s) {
        std::string o = ref;
        for (char& c : o)
          if (rng() % 5 == 0) c = bases[rng() & 3u];
        for (int at : plants) {
          const int shift = (s % 2 == 0) ? 1 : 0;
          for (int i = 0; i < kSpan; ++i) o[at + shift + i] = ref[at + i];
        }
        p[s] = o;
      }
    }
  }
};

void BM_ConservSiteScan(benchmark::State& state) {
  static Case c;
  options opts;
  std::istringstream o(
      "[Scan]\nMaxDegen = 1\nWinSize = 20\nNoShowParsimCost = 1\nAssessDist = 1\n"
      "ParsimBinSize = 0.25\nSupriseBinSize = 1\nMaxParsim = 3\nLogit = 0\n");
  opts.read(o, false);
  std::size_t lines = 0;
  for (auto _ : state) {
    FindConservSiteTree scan(c.tree, c.background, std::vector<int>(kSpan, 1), opts, "Scan");
    scan.report_thresholds.assign(40, 0.0f);
    for (int b = 12; b < 40; ++b) scan.report_thresholds[b] = 1.0f;
    std::ostringstream out;
    std::streambuf* saved = std::cerr.rdbuf(nullptr);  // one "active spids" line per promoter
    std::vector<const std::string*> ptrs(c.tree.node_count());
    for (int g = 0; g < kPromoters; ++g) {
      for (int n = 0; n < c.tree.node_count(); ++n)
        ptrs[n] = n < kLeaves ? &c.seqs[g][n] : nullptr;
      scan.calc(0, g, ptrs, out);
    }
    std::cerr.rdbuf(saved);
    const std::string text = out.str();
    lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    benchmark::DoNotOptimize(lines);
  }
  state.counters["reported"] = static_cast<double>(lines);
}
BENCHMARK(BM_ConservSiteScan)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
