// Benchmark of homology over the species tree and the local evolutionary modes, on a case
// generated with a fixed seed: 10 species of 20,000 genes each under a binary tree of levels 1 to
// 4, and 2,000,000 homology rows between genes of two different species (four in five join the
// genes of one family, the same gene index; the rest join random genes), scores uniform in
// (-180, 0]. Times, in one run: building the conservation tree (threshold 0), reading the table
// from a file, recalc, and CalcLocEvoModes::calc (MinEScore -200, GapSize 5) with every trace line
// written to a file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "analysis/xspecies/calclocevomodes.h"
#include "analysis/xspecies/speciesconservtree.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/phylogeny.h"

namespace {

constexpr int kSpecies = 10;
constexpr int kGenes = 20000;
constexpr int kRows = 2000000;
const char* const kDir = "/tmp/xspecies_homology_case";

// Species table and variable tables; returns the species table text.
std::string write_tree() {
  std::filesystem::create_directories(kDir);
  std::ostringstream table;
  const int parent[kSpecies] = {10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
  for (int s = 0; s < kSpecies; ++s)
    bench::add_leaf_species(table, s, std::string(kDir) + "/vars" + std::to_string(s) + ".txt",
                            kGenes, parent[s]);
  // Inner nodes: id, parent, level.
  const int inner[9][3] = {{10, 15, 1}, {11, 15, 1}, {12, 16, 1}, {13, 16, 1}, {14, 18, 1},
                           {15, 17, 2}, {16, 17, 2}, {17, 18, 3}, {18, -1, 4}};
  for (const auto& n : inner)
    table << n[0] << " in" << n[0] << " 1 x " << n[1] << " " << n[2] << " 0.1 0.2 w none\n";
  return table.str();
}

std::string write_rows() {
  const std::string path = std::string(kDir) + "/homology.txt";
  std::mt19937_64 rng(20261214);
  std::ofstream out(path);
  for (int k = 0; k < kRows; ++k) {
    const int i = rng() % kSpecies;
    int j = rng() % (kSpecies - 1);
    if (j >= i) ++j;
    const int g1 = rng() % kGenes;
    const int g2 = rng() % 5 == 0 ? (int)(rng() % kGenes) : g1;
    const int score = -(int)(rng() % 1800);
    out << i << " " << g1 << " " << j << " " << g2 << " " << score / 10.0 << "\n";
  }
  return path;
}

void BM_HomologyTreeAndModes(benchmark::State& state) {
  const std::string tree_text = write_tree();
  const std::string rows = write_rows();
  std::filebuf trace;
  trace.open(std::string(kDir) + "/trace.txt", std::ios::out | std::ios::trunc);
  for (auto _ : state) {
    std::streambuf* err = std::cerr.rdbuf(&trace);
    std::cerr.unsetf(std::ios::unitbuf);
    SpeciesPhylogeny phylo(nullptr);
    std::istringstream tin(tree_text);
    phylo.read_tables(tin);
    SpeciesConservTree tree(phylo, 0.0f);
    std::ifstream in(rows);
    tree.read_table(in, "homology.tab");
    tree.recalc();
    options opts;
    std::istringstream oin("[M]\nMinEScore = -200\nGapSize = 5\n");
    opts.read(oin, false);
    CalcLocEvoModes modes(tree, opts, "M");
    modes.calc();
    std::cerr.flush();
    std::cerr.setf(std::ios::unitbuf);
    std::cerr.rdbuf(err);
    state.counters["nodes"] = (double)modes.parent.size();
    state.counters["modes"] = (double)modes.modes.size();
  }
}
BENCHMARK(BM_HomologyTreeAndModes)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
