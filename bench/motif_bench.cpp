// Motif discovery in bicluster promoters: the seed loop of the seed-to-PSSM driver and the motif
// taboo search, on a genome-sized promoter set.
//
// Data (fixed seed): 6,000 promoters of 1,000 random bases; a 10-base motif planted, each copy
// with one substitution and on a random strand, in 40 of 60 focus genes. The seed loop refines 20
// seeds of 6 to 8 letters (three of them pieces of the motif) with MaxPatLength 12 and MaxPad 4;
// the taboo search runs 20 iterations from a piece of the motif over a 300-condition graph of the
// same genes whose planted genes carry raised edge weights, the search indexed by 5-mers. Goal:
// each under 30 s on one core, the seed loop accepting the motif. Most of the taboo time goes to
// the pattern search's rescans of degenerate patterns, not to the taboo logic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "analysis/bicscore/motifseed.h"
#include "analysis/bicscore/motiftaboo.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/options.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"
#include "nucbox/kmerindex.h"
#include "nucbox/test_genome.h"

namespace {

constexpr int kGenes = 6000;
constexpr int kLen = 1000;
constexpr int kFocus = 60;
constexpr int kPlanted = 40;
const std::string kMotif = "GATTACAGCT";

std::string revcomp(const std::string& s) {
  std::string r(s.rbegin(), s.rend());
  for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
  return r;
}

struct Genome {
  std::vector<std::string> seqs;
  Genome() {
    std::mt19937 rng(2026);
    const char* bases = "ACGT";
    for (int g = 0; g < kGenes; ++g) {
      std::string t(kLen, 'A');
      for (char& c : t) c = bases[rng() % 4];
      if (g < kPlanted) {
        std::string site = kMotif;
        const size_t at = rng() % site.size();
        char sub;
        do sub = bases[rng() % 4]; while (sub == site[at]);
        site[at] = sub;
        if (rng() % 2) site = revcomp(site);
        t.replace(rng() % (kLen - 20), site.size(), site);
      }
      seqs.push_back(t);
    }
  }
};

const Genome& genome() {
  static const Genome g;
  return g;
}

void BM_SeedLoop(benchmark::State& state) {
  const std::string dir = "/tmp/motif_bench_";
  DnaSeqGenomePromoters<DnaSequence> proms;
  proms.m_promoters.resize(kGenes);
  for (int g = 0; g < kGenes; ++g) {
    proms.m_promoters[g].m_seq = DnaSequence(genome().seqs[g]);
    proms.m_promoters[g].m_empty = false;
  }
  ds_bitvec relevant(kGenes);
  relevant.set(true);
  ds_bitvec focus(kGenes);
  for (int g = 0; g < kFocus; ++g) focus.set_ind(g);
  std::istringstream text("[Seed]\nPriorMultip = { f 4\n1 1 1 1\n}\nMaxPosEntropy = 1.0\n"
                          "ThreshScore = 4\nMaxVars = 2000\nMaxPatLength = 12\nMaxPad = 4\n"
                          "MinMotifBicFrac = 0.2\nFpThreshScore = 10\nLogit = 0\n"
                          "out_motfps = " + dir + "motfps\nout_pssmk = " + dir + "pssmk\n"
                          "out_pssmd = " + dir + "pssmd\nGenPosRpt = 1\npos_rpt = " + dir +
                          "pos\nGenFlank = 0\nFlankReportBP = 10\nFlankRptDir = " + dir + "\n");
  options opts;
  opts.read(text, false);
  std::vector<std::string> seeds = {"GATTACA", "TACAGCT", "ATTACAGC"};
  std::mt19937 rng(7);
  while (seeds.size() < 20) {
    std::string s(6 + rng() % 3, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    seeds.push_back(s);
  }
  for (auto _ : state) {
    BicMotifSeedToPssms drv(proms, relevant, 0, kLen, 1, opts, "Seed");
    std::streambuf* old = getenv("MOTIF_BENCH_TRACE") ? std::cerr.rdbuf() : std::cerr.rdbuf(nullptr);
    drv.optimize(0, focus, seeds);
    std::cerr.rdbuf(old);
    // Found: an accepted PSSM whose strongest letters hold a 7-letter piece of the motif (or of
    // its reverse complement) and whose matches cover most planted genes.
    int found = 0;
    for (const DnaPSSM& p : drv.m_pssms) {
      std::string strongest;
      for (const DnaProbVec& c : p.m_cols)
        strongest += "ACGT"[std::max_element(c.m_prob, c.m_prob + 4) - c.m_prob];
      for (size_t i = 0; i + 7 <= kMotif.size(); ++i)
        if (strongest.find(kMotif.substr(i, 7)) != std::string::npos ||
            strongest.find(revcomp(kMotif).substr(i, 7)) != std::string::npos) {
          found = 1;
          break;
        }
    }
    int masked_planted = 0;
    for (int g = 0; g < kPlanted; ++g)
      masked_planted += std::count(drv.m_masks[g].begin(), drv.m_masks[g].end(), 1) > 0;
    state.counters["accepted"] = static_cast<double>(drv.m_pssms.size());
    state.counters["motif_found"] = found;
    state.counters["planted_masked"] = masked_planted;
  }
}
BENCHMARK(BM_SeedLoop)->Unit(benchmark::kSecond)->Iterations(1);

// Every value a sure zero state; the graph below gets its edges by hand.
class ZeroSpace : public ValSpaceBase {
 public:
  ZeroSpace() { max_state_id = 3; }
  float get_val_state_prob(int state, float) const override { return state == 0 ? 1.0f : 0.0f; }
  int get_state_of_val(float) const override { return 0; }
};

// A weight scheme of two gene bins with per-condition non-edge and per-edge weights.
class BenchScheme : public WgtSchemeBase {
 public:
  BenchScheme(int nodes, int exp_nodes, int edges)
      : non_edge(2, exp_nodes, 0.0f), edge_w(edges, 0.0f), edge_c(edges, 0.0f) {
    bins.m_bins_num = 2;
    bins.m_var_node_bin.assign(nodes, 0);
  }
  float get_edge_weight(int e) override { return edge_w[e]; }
  float get_edge_cnc(int e) override { return edge_c[e]; }
  float get_edge_exp_weight(int n, int b) override { return non_edge[b][n] + 1.0f; }
  float get_non_edge_exp_weight(int n, int b) override { return non_edge[b][n]; }
  float get_edge_exp_cnc(int, int) override { return 1.0f; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int v) const override { return bins.m_var_node_bin[v]; }
  float get_var_node_weight(int) const override { return 0.0f; }

  VarNodesBinsBase bins;
  Matrix<float> non_edge;
  std::vector<float> edge_w, edge_c;
};

// 300 conditions over the genome's genes: random edges of density 0.05, and edges from the first
// 30 conditions to every planted gene, with high weights.
struct BenchGraph {
  ZeroSpace space;
  VarUniverse univ{&space};
  StateDataSetReal data{&univ};
  options o;
  std::unique_ptr<ExpVarGraphBase> g;
  std::unique_ptr<BenchScheme> scheme;
  BenchGraph() {
    univ.init_idspace(kGenes);
    data.set_max_eid(300, 0.0f);
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    g = std::make_unique<ExpVarGraphBase>(univ, data, o, "Default");
    std::cerr.rdbuf(old);
    for (int c = 0; c < 300; ++c) g->add_exp_node_to_group(0, c);
    for (int v = 0; v < kGenes; ++v) g->add_var_node_to_group(0, v);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> w;
    for (int n = 0; n < g->max_exp_node; ++n)
      for (int v = 0; v < kGenes; ++v) {
        const bool planted = v < kPlanted && n < 30;
        if (planted || unit(rng) < 0.05f) {
          g->add_edge(n, g->max_exp_node + v, 1, 0.0f);
          w.push_back(planted ? 2.0f : unit(rng));
        }
      }
    scheme = std::make_unique<BenchScheme>(g->next_node_id, g->max_exp_node, g->next_edge_id);
    for (int v = g->max_exp_node; v < g->next_node_id; ++v)
      scheme->bins.m_var_node_bin[v] = static_cast<int>(rng() % 2);
    for (int b = 0; b < 2; ++b)
      for (int n = 0; n < g->max_exp_node; ++n) scheme->non_edge[b][n] = -0.1f * unit(rng);
    for (int e = 0; e < g->next_edge_id; ++e) {
      const int n = g->edge_source(e);
      const int b = scheme->bins.m_var_node_bin[g->edge_dest(e)];
      scheme->edge_w[e] = w[static_cast<size_t>(e)];
      scheme->edge_c[e] = w[static_cast<size_t>(e)] - scheme->non_edge[b][n];
    }
  }
};

void BM_Taboo20(benchmark::State& state) {
  TestGenome t(genome().seqs);
  BenchGraph graph;
  // Statistics of random sets: mean 0, maxima growing with the set size.
  const std::string stats = "/tmp/motif_bench_taboo_stats";
  {
    std::ofstream out(stats);
    for (int c = 0; c < 300; ++c)
      for (int k = 0; k < 50; ++k)
        out << c << ' ' << k << ' ' << 0 << ' ' << 1.0 + 0.3 * k << ' ' << 0.8 + 0.25 * k << '\n';
  }
  std::istringstream text(
      "[T]\nPatIterScope = I\nMinNumberOfGenes = 20\nScoreScope = P\nTabooMaxTime = 20\n"
      "TabooPeriod = 5\nVerifyScore = 0\nVerifyAssoc = 0\nLogit = 0\nEpsilon = 0.01\n"
      "[I]\nMaxGap = 2\nRangeStep = 100\nMaxRange = 1000\n"
      "[P]\nNumOfScoreConds = 20\nVarGroup = 0\nAssessMaxVars = 50\nCacheCondScores = 0\n"
      "Logit = 0\n[Tables]\nscore_tab = " + stats + "\nglob_score_tab = " + stats + "\n");
  options opts;
  opts.read(text, false);
  options idx_opts;
  std::streambuf* old = std::cerr.rdbuf(nullptr);
  KMerAggragator<DnaSequence> index(t.univ, t.letters, 5, 0, 0, 0, all_genes(kGenes), idx_opts,
                                    "", 0, -1, nullptr);
  AssocPatternHashDense search(t.dense, index, 5);
  search.match(pattern_of<Dna8MerPattern>("GATTACAG"));
  BicMotifTaboo taboo(*graph.g, *graph.scheme, search, opts, "T");
  std::cerr.rdbuf(old);
  for (auto _ : state) {
    old = getenv("MOTIF_BENCH_TRACE") ? std::cerr.rdbuf() : std::cerr.rdbuf(nullptr);
    taboo.optimize();
    std::cerr.rdbuf(old);
  }
  int planted = 0;
  for (int g = 0; g < kPlanted; ++g) planted += taboo.glob_best_genes.get_ind(g);
  state.counters["best_score"] = taboo.glob_best_score;
  state.counters["best_genes"] = taboo.glob_best_genes.on_bits();
  state.counters["planted_in_best"] = planted;
  std::cout << "best pattern " << taboo.glob_best_pat.m_str << "\n";
}
BENCHMARK(BM_Taboo20)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
