// Benchmark of the cross-species annotation modules on a genome-scale case generated with a fixed
// seed.
//
// The case: 3 species of 20,000 genes, each with a property data set of 300 conditions (uniform
// noise); 10,000 annotation terms, each present in a species with probability 0.8, with class
// sizes from a Pareto law (x_min 3, shape 1.1, capped at 700, so some classes exceed
// MaxClassSize 500); one term in 20 is planted: its genes sit at the top of 10 conditions in every
// species. 15,000 DOCs of one gene per species, 3,000 of them over planted class genes.
// BM_AnnotationModules times building the rankings from the database and init_from_annots with
// ScoreThreshEachStep 0; the counters give the two stages' seconds and the modules written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/xspecies/crospmodset.h"
#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/proprankings.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/dataset.h"
#include "model/phylogeny.h"

#include <filesystem>
#include <fstream>

namespace {

constexpr int kSpecies = 3;
constexpr int kGenes = 20000;
constexpr int kConds = 300;
constexpr int kTerms = 10000;
constexpr int kDocs = 15000;

using bench::uniform;
using bench::uniform_int;

using Case = bench::SpeciesFuncCase;

Case& modules_case() {
  static Case c;
  if (c.db) return c;
  std::mt19937_64 rng(20261214);
  const std::string dir = "/tmp/xspecies_modules_case";
  std::filesystem::create_directories(dir);
  std::ostringstream table;
  for (int s = 0; s < kSpecies; ++s)
    bench::add_leaf_species(table, s, dir + "/vars" + std::to_string(s) + ".txt", kGenes,
                            s < 2 ? 3 : 4);
  table << "3 n3 1 x 4 1 0.1 0.2 w none\n4 root 1 x -1 2 0.1 0.2 w none\n";
  bench::NullBuf null;
  std::streambuf* err = std::cerr.rdbuf(&null);
  c.phylo = std::make_unique<SpeciesPhylogeny>(nullptr);
  std::istringstream tin(table.str());
  c.phylo->read_tables(tin);
  c.db = std::make_unique<SpeciesFuncDB>(*c.phylo);
  options none;
  c.univ = std::make_unique<DorthoUniverse>(*c.phylo, none, "Docs");

  // Annotation terms and their classes.
  std::ostringstream annots;
  std::vector<std::ostringstream> keys(kSpecies), members(kSpecies);
  std::vector<std::vector<int>> planted_genes(kSpecies);
  for (int t = 0; t < kTerms; ++t) {
    annots << t << "\tGO:" << t << "\tx\tterm " << t << "\t1\n";
    const bool planted = t % 20 == 0;
    const int size = std::min(700, (int)(3.0 / std::pow(1.0 - uniform(rng), 1.0 / 1.1)));
    for (int s = 0; s < kSpecies; ++s) {
      if (!planted && uniform(rng) >= 0.8) continue;
      keys[s] << t << "\tGO:" << t << "\tterm\t1\n";
      for (int k = 0; k < size; ++k) {
        const int g = uniform_int(rng, kGenes);
        members[s] << t << " " << g << "\n";
        if (planted) planted_genes[s].push_back(g);
      }
    }
  }
  std::istringstream ain(annots.str());
  c.db->annots_key_.read(ain, "annots.txt");
  for (int s = 0; s < kSpecies; ++s) {
    std::istringstream k(keys[s].str()), m(members[s].str());
    c.db->classes_[s].read(k, m, kGenes, nullptr);
    StateDataSetReal& ds = *c.db->dsets_[s];
    ds.set_max_eid(kConds, 0.0f);
    for (int g = 0; g < kGenes; ++g)
      for (int e = 0; e < kConds; ++e) ds.set_var_s_state(e, g, (float)uniform(rng));
    for (int g : planted_genes[s])
      for (int e = 0; e < 10; ++e) ds.set_var_s_state(e, g, 1.0f + (float)uniform(rng));
  }

  // DOCs: one gene per species; the first 3,000 over planted class genes.
  std::ostringstream docs;
  for (int d = 0; d < kDocs; ++d)
    for (int s = 0; s < kSpecies; ++s) {
      const std::vector<int>& pool = planted_genes[s];
      const int g = d < 3000 && !pool.empty() ? pool[uniform_int(rng, (int)pool.size())]
                                              : uniform_int(rng, kGenes);
      docs << d << " " << s << " " << g << " 0 0\n";
    }
  std::istringstream din(docs.str());
  c.univ->read_tab(din, "docs.tab");
  c.univ->analyze();
  std::istringstream oin("[Mod]\nMaxGok = -1\nMinGok = 0\nMaxClassSize = 500\nLogit = 0\n"
                         "SigLogPV = -3\nScoreThreshEachStep = 0\nSupLogit = 0\n");
  c.opts.read(oin, false);
  std::cerr.rdbuf(err);
  return c;
}

void BM_AnnotationModules(benchmark::State& state) {
  Case& c = modules_case();
  bench::NullBuf null;
  for (auto _ : state) {
    std::streambuf* err = std::cerr.rdbuf(&null);
    auto t0 = std::chrono::steady_clock::now();
    PropRankings rankings(*c.db);
    const double rank_s = bench::seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    CrosPModSet set(*c.db, *c.univ, c.opts, "Mod");
    std::ostringstream heads, docs, props;
    set.init_from_annots(heads, docs, props);
    const double modules_s = bench::seconds_since(t0);
    std::cerr.rdbuf(err);
    int modules = 0;
    for (char ch : heads.str()) modules += ch == '\n';
    state.counters["rankings_s"] = rank_s;
    state.counters["modules_s"] = modules_s;
    state.counters["modules"] = modules;
    benchmark::DoNotOptimize(rankings.rank_counts_.size());
  }
}
BENCHMARK(BM_AnnotationModules)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
