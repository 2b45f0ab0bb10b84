// Benchmark of the propagation of property biclusters over a species tree with the joint greedy
// optimiser, on a case generated with a fixed seed.
//
// The case: 4 species of 6,000 genes on the tree ((0,1),(2,3)); every species graph has 200
// conditions, each as an "up" and a "down" property node, and one gene node per gene. Genes form
// ortholog families (gene g of species 0 has one ortholog per other species under a random id,
// scores 1 to 5); 300,000 homology rows in all, the rest weak random hits (scores 20 to 100) and
// paralogue pairs (scores 11 to 19), both past MinThresh 10. 50 modules of 40 families respond to 10 conditions in every
// species (edges with probability 0.8); besides, every gene has edges to 5% of the property nodes.
// The weight scheme gives an edge 1 and a missing edge -0.3, in one degree bin. BM_Propagate
// times MophyPropogate::optimize on 50 seeds of species 0 (10 module genes and 3 of the module's
// conditions each) and reports the mean seconds per propagation, with the number of seeds
// propagated, the clusters made per run and the genes grown at the other three leaves per run. Trace lines go to a discarding
// stream buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/expbic/varbins.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "analysis/xspecies/mophypropogate.h"
#include "analysis/xspecies/multipropvargraph.h"
#include "analysis/xspecies/speciesconservtree.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

namespace {

constexpr int kSpecies = 4;
constexpr int kGenes = 6000;
constexpr int kConds = 200;
constexpr int kRows = 300000;
constexpr int kModules = 50;
constexpr int kModGenes = 40;
constexpr int kModConds = 10;

std::string options_text() {
  std::string scopes, organs;
  for (int s = 0; s < kSpecies; ++s) {
    scopes += "Default\n";
    organs += "O\n";
  }
  return "[MultiGraph]\nRandomize = 0\nGraphScopes = { s 4\n" + scopes + "}\n"
         "[LocaProbValSpace]\nFuncScopes = { s 3\nLow\nMid\nHigh\n}\nLogit = 0\nBinSize = 0.5\n"
         "RangeMax = 2\nZeroState = 1.9\nRangeBase = -2\n"
         "[Low]\nPoints = { f 4\n-1 1 0 0\n}\n[Mid]\nPoints = { f 6\n-1 0 0 1 1 0\n}\n"
         "[High]\nPoints = { f 8\n0 0 1 1 3 1 4 1\n}\n" +
         bench::prop_greedy_options(1, "0.5") +
         "[M]\nMinThresh = 10\nCanDelInitProp = 1\nMinGeneToAddProp = 3\nMinPropToAddGene = 1\n"
         "ForceClade = 0\nIgnoreParalouges = 0\nForceAllOcParalouges = 0\n"
         "MaxBlockedOutOfClade = 50\nEGapForOCEdge = 3\nLogit = 0\nOrganScopes = { s 4\n" +
         organs + "}\n[P]\nGreedyScope = M\nMinMaxConservCount = 3\nForceClade = 0\n"
                  "CanAddWhenGoingUp = 1\nLogit = 0\n";
}

struct Case {
  std::unique_ptr<SpeciesPhylogeny> phylo;
  options opts;
  std::unique_ptr<MultiPropVarGraph> graph;
  std::vector<std::unique_ptr<bench::FlatScheme>> schemes;
  std::unique_ptr<SpeciesConservTree> tree;
  std::vector<std::vector<int>> family;  // [species][family] -> gene id
  std::vector<std::vector<int>> module_fams;
  std::vector<std::vector<int>> module_conds;

  Case() {
    std::mt19937_64 rng(20261214);
    const std::string dir = "/tmp/xgrow_bench_case";
    std::ostringstream table;
    std::filesystem::create_directories(dir);
    for (int s = 0; s < kSpecies; ++s) {
      const std::string vars = dir + "/sp" + std::to_string(s) + ".txt";
      std::ofstream v(vars);
      for (int g = 0; g < kGenes; ++g)
        v << g << " s" << s << "g" << g << " gene 0 0 s" << s << "a" << g << " s" << s << "s"
          << g << " c\n";
      table << s << " s" << s << " 0 " << vars << " " << (s < 2 ? 4 : 5) << " 0 0.1 0.2 w none\n";
    }
    table << "4 in4 1 x 6 1 0.1 0.2 w none\n5 in5 1 x 6 1 0.1 0.2 w none\n"
          << "6 in6 1 x -1 2 0.1 0.2 w none\n";
    std::istringstream oin(options_text());
    opts.read(oin, false);
    phylo = std::make_unique<SpeciesPhylogeny>(nullptr);
    std::istringstream tin(table.str());
    phylo->read_tables(tin);
    graph = std::make_unique<MultiPropVarGraph>(*phylo, opts);

    family.assign(kSpecies, std::vector<int>(kGenes));
    for (int s = 0; s < kSpecies; ++s) {
      for (int f = 0; f < kGenes; ++f) family[s][f] = f;
      if (s > 0) std::shuffle(family[s].begin(), family[s].end(), rng);
    }
    std::vector<int> fams(kGenes);
    for (int f = 0; f < kGenes; ++f) fams[f] = f;
    std::shuffle(fams.begin(), fams.end(), rng);
    module_fams.resize(kModules);
    module_conds.resize(kModules);
    for (int m = 0; m < kModules; ++m) {
      module_fams[m].assign(fams.begin() + m * kModGenes, fams.begin() + (m + 1) * kModGenes);
      for (int c = 0; c < kModConds; ++c) module_conds[m].push_back(static_cast<int>(rng() % kConds));
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int s = 0; s < kSpecies; ++s) {
      PropVarGraphLayers& g = *graph->graphs[s];
      bench::add_two_prop_groups(g, kConds, kGenes);
      g.prop_group_layer = {0, 0};
      g.layers = {nullptr};
      const int P = 2 * kConds;
      std::vector<std::vector<char>> linked(P, std::vector<char>(kGenes, 0));
      for (int m = 0; m < kModules; ++m)
        for (int f : module_fams[m])
          for (int c : module_conds[m])
            if (unit(rng) < 0.8) linked[c][family[s][f]] = 1;
      for (int p = 0; p < P; ++p)
        for (int v = 0; v < kGenes; ++v)
          if (linked[p][v] || unit(rng) < 0.05) g.add_edge(p, P + v, 1.0f, 1.0f);
      schemes.push_back(std::make_unique<bench::FlatScheme>(g.num_nodes));
      graph->wgt_schemes[s] = schemes.back().get();
    }

    std::ostringstream rows;
    int n = 0;
    for (int f = 0; f < kGenes; ++f)
      for (int a = 0; a < kSpecies; ++a)
        for (int b = a + 1; b < kSpecies; ++b, ++n)
          rows << a << " " << family[a][f] << " " << b << " " << family[b][f] << " "
               << 1.0 + 4.0 * unit(rng) << "\n";
    for (; n < kRows; ++n) {
      const int a = static_cast<int>(rng() % kSpecies), b = static_cast<int>(rng() % kSpecies);
      const bool paralogue = a == b && n % 10 == 0;
      rows << a << " " << rng() % kGenes << " " << b << " " << rng() % kGenes << " "
           << (paralogue ? 11.0 + 8.0 * unit(rng) : 20.0 + 80.0 * unit(rng)) << "\n";
    }
    tree = std::make_unique<SpeciesConservTree>(*phylo, 100.0f);
    std::istringstream hin(rows.str());
    tree->read_table(hin, "homology.tab");
    tree->recalc();
  }
};

void BM_Propagate(benchmark::State& state) {
  bench::NullBuf null;
  std::streambuf* old = std::cerr.rdbuf(&null);
  Case c;
  MophyPropogate mp(*c.graph, *c.tree, c.opts, "P");
  const int P = 2 * kConds;
  double seconds = 0.0;
  int runs = 0, propagated = 0;
  long clusters = 0, genes = 0;
  for (auto _ : state) {
    for (int m = 0; m < kModules; ++m) {
      PropVarBiclust bic(*c.graph->graphs[0], *c.graph->wgt_schemes[0], nullptr, nullptr);
      for (int i = 0; i < 10; ++i) bic.add_var_node(P + c.family[0][c.module_fams[m][i]]);
      for (int i = 0; i < 3; ++i) bic.add_prop_node(c.module_conds[m][i]);
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = mp.optimize(bic, 0);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ++runs;
      if (ok) ++propagated;
      clusters += static_cast<long>(mp.mophy.oclusts.size());
      for (int s = 1; s < kSpecies; ++s) genes += mp.mophy.sp_genes[s].on_bits();
    }
  }
  std::cerr.rdbuf(old);
  state.counters["s_per_propagation"] = seconds / runs;
  state.counters["propagated"] = propagated;
  state.counters["clusters_per_run"] = static_cast<double>(clusters) / runs;
  state.counters["leaf_genes_per_run"] = static_cast<double>(genes) / runs;
}
BENCHMARK(BM_Propagate)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
