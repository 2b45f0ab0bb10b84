// Benchmarks of the conserved responses of two species on cases generated with a fixed seed.
//
// BM_PairCalc: two species of 10,000 genes and 300 conditions each, 10,000 pair DOCs (one gene of
// each species); condition c of both species follows a hidden profile over the DOCs for c < 100
// (plus noise), the other conditions are noise. Times PairConservedResp::calc: the 90,000
// condition correlations, the pairing and the DOC correlation table.
// BM_OneSpeciesBestCorr: 5,000 genes of one species in 5,000 pair DOCs, 100 chosen condition pairs
// without missing values; times calc_one_sp_best_corr (12.5 million rank correlations).
// Trace lines go to a discarding stream buffer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/pairconservedresp.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/dataset.h"
#include "model/phylogeny.h"

namespace {

using bench::uniform;

using Case = bench::SpeciesFuncCase;

// Two species of `genes` genes and `conds` conditions; DOC k = {x_k, y_k} for k < docs.
std::unique_ptr<Case> make_case(int genes, int conds, int docs, int shared, uint64_t seed) {
  auto c = std::make_unique<Case>();
  std::mt19937_64 rng(seed);
  const std::string dir = "/tmp/xspecies_conserv_case";
  std::filesystem::create_directories(dir);
  std::ostringstream table;
  for (int s = 0; s < 2; ++s) {
    std::string vars = dir;
    vars += "/vars";
    vars += std::to_string(s);
    vars += '_';
    vars += std::to_string(genes);
    vars += ".txt";
    bench::add_leaf_species(table, s, vars, genes, 2);
  }
  table << "2 root 1 x -1 1 0.1 0.2 w none\n";
  c->phylo = std::make_unique<SpeciesPhylogeny>(nullptr);
  std::istringstream tin(table.str());
  c->phylo->read_tables(tin);
  c->db = std::make_unique<SpeciesFuncDB>(*c->phylo);
  c->univ = std::make_unique<DorthoUniverse>(*c->phylo, c->opts, "Docs");
  std::ostringstream doc_table;
  for (int k = 0; k < docs; ++k) doc_table << k << " 0 " << k << " 0 0\n" << k << " 1 " << k << " 0 0\n";
  std::istringstream din(doc_table.str());
  c->univ->read_tab(din, "docs.tab");
  c->univ->analyze();
  for (int s = 0; s < 2; ++s) {
    c->db->dsets_[s]->set_max_eid(conds, 0.0f);
    for (int e = 0; e < conds; ++e) {
      std::string name = "c";
      name += std::to_string(e);
      c->db->dsets_[s]->m_exp_names.push_back(name);
    }
  }
  for (int e = 0; e < conds; ++e) {
    std::vector<float> profile(genes);
    for (float& v : profile) v = (float)uniform(rng);
    for (int s = 0; s < 2; ++s)
      for (int g = 0; g < genes; ++g) {
        const float noise = (float)uniform(rng);
        c->db->dsets_[s]->set_var_s_state(e, g, e < shared ? profile[g] + 0.5f * noise : noise);
      }
  }
  std::istringstream oin("[P]\nMaxPropVal = 1\nMaxCorPV = 0.05\nMinPropCount = 9\n"
                         "FullPairLog = 0\nDumpPairs = 0\nDocorTabFile = " + dir + "/docor\n"
                         "PairTabFile = " + dir + "/pairs\n");
  c->opts.read(oin, false);
  return c;
}

void BM_PairCalc(benchmark::State& state) {
  bench::NullBuf null;
  std::streambuf* err = std::cerr.rdbuf(&null);
  auto c = make_case(10000, 300, 10000, 100, 20261214);
  std::cerr.rdbuf(err);
  for (auto _ : state) {
    err = std::cerr.rdbuf(&null);
    PairConservedResp pcr(0, 1, *c->db, *c->univ, c->opts, "P");
    pcr.calc();
    std::cerr.rdbuf(err);
    state.counters["candidates"] = (double)pcr.cand_resps_.size();
    state.counters["chosen_pairs"] = (double)pcr.best_resps_.size();
  }
}
BENCHMARK(BM_PairCalc)->Iterations(1)->Unit(benchmark::kSecond);

void BM_OneSpeciesBestCorr(benchmark::State& state) {
  bench::NullBuf null;
  std::streambuf* err = std::cerr.rdbuf(&null);
  auto c = make_case(5000, 100, 5000, 0, 4343);
  PairConservedResp pcr(0, 1, *c->db, *c->univ, c->opts, "P");
  pcr.fill_rvecs();
  for (int e = 0; e < 100; ++e) {
    pcr.best_resps_.emplace_back();
    pcr.best_resps_.back().init(0, 1, e, e, 0.001, 0.5f, 5000);
  }
  std::cerr.rdbuf(err);
  for (auto _ : state) {
    err = std::cerr.rdbuf(&null);
    std::ostringstream out, dump;
    pcr.calc_one_sp_best_corr(out, 0, dump);
    std::cerr.rdbuf(err);
    benchmark::DoNotOptimize(out.str().size());
  }
}
BENCHMARK(BM_OneSpeciesBestCorr)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
