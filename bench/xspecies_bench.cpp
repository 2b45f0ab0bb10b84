// Benchmark of the domain-ortholog cluster pipeline on a genome-scale case generated with a fixed
// seed.
//
// The case: 5 species of 20,000 genes each (protein lengths 100 to 600) on the tree
// ((0,1),(2,(3,4))). Genes form ortholog families across the species (each species keeps a family
// member with probability 0.95, under its own random gene id); every gene has about 10 hits per
// partner species, its own species included, in 25 hit files of 5 million rows: full-length hits
// of identity near the family's level to its family members, and partial weak hits to random
// genes. BM_DocPipeline times one run of: reading the hit directory, the edge-seeded builder
// (MapDorthoClusts), the transitive builder with its gluing report (MapHDocs), writing the DOC
// table, reading it into a DOC universe and analyse. The per-stage seconds are reported as
// counters. Trace lines go to a discarding stream buffer, so the figures time the work, not the
// terminal.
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
#include "analysis/xspecies/mapdorthoclusts.h"
#include "analysis/xspecies/maphdocs.h"
#include "analysis/xspecies/speciesdorthograph.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/phylogeny.h"

namespace {

constexpr int kSpecies = 5;
constexpr int kGenes = 20000;
constexpr int kHits = 10;

using bench::uniform;
using bench::uniform_int;

std::string gene_name(int s, int g) {
  std::string name = "s";
  name += std::to_string(s);
  name += 'g';
  name += std::to_string(g);
  return name;
}

// Writes the case's files once and returns the species table.
const std::string& doc_case() {
  static std::string table;
  if (!table.empty()) return table;
  const std::string dir = "/tmp/xspecies_bench_case";
  std::filesystem::create_directories(dir + "/hits");
  std::mt19937_64 rng(20261214);

  // family_gene[s][f]: the gene of family f in species s, or -1; gene_family the inverse.
  std::vector<std::vector<int>> family_gene(kSpecies), gene_family(kSpecies);
  std::vector<std::vector<int>> len(kSpecies, std::vector<int>(kGenes));
  std::vector<double> family_level(kGenes);
  for (double& l : family_level) l = 60.0 + 30.0 * uniform(rng);
  std::ostringstream species;
  for (int s = 0; s < kSpecies; ++s) {
    std::vector<int> perm(kGenes);
    for (int g = 0; g < kGenes; ++g) perm[g] = g;
    std::shuffle(perm.begin(), perm.end(), rng);
    family_gene[s].assign(kGenes, -1);
    gene_family[s].assign(kGenes, -1);
    for (int f = 0; f < kGenes; ++f)
      if (uniform(rng) < 0.95) {
        family_gene[s][f] = perm[f];
        gene_family[s][perm[f]] = f;
      }
    const std::string vars = dir + "/vars" + std::to_string(s) + ".txt";
    const std::string plen = dir + "/plen" + std::to_string(s) + ".txt";
    std::ofstream v(vars), p(plen);
    for (int g = 0; g < kGenes; ++g) {
      len[s][g] = 100 + uniform_int(rng, 501);
      v << g << " " << gene_name(s, g) << " gene 0 0 A" << gene_name(s, g) << " S"
        << gene_name(s, g) << " c\n";
      p << g << " " << len[s][g] << "\n";
    }
    const int parent = s < 2 ? 5 : (s == 2 ? 7 : 6);
    species << s << " sp" << s << " 0 " << vars << " " << parent << " 0 0.1 0.2 w " << plen << "\n";
  }
  species << "5 n5 1 x 8 1 0.1 0.2 w none\n6 n6 1 x 7 1 0.1 0.2 w none\n"
          << "7 n7 1 x 8 2 0.1 0.2 w none\n8 root 1 x -1 3 0.1 0.2 w none\n";

  for (int i = 0; i < kSpecies; ++i)
    for (int j = 0; j < kSpecies; ++j) {
      std::ofstream out(dir + "/hits/sp" + std::to_string(i) + "sp" + std::to_string(j) +
                        ".fixed");
      std::string buf;
      for (int g = 0; g < kGenes; ++g) {
        const int f = gene_family[i][g];
        const int partner = f >= 0 && i != j ? family_gene[j][f] : -1;
        int hits = 0;
        auto row = [&](int h, double ident, int qs, int qe, int ss, int se, double ev) {
          for (const std::string& field :
               {gene_name(i, g), gene_name(j, h), std::to_string((int)ident),
                std::to_string(qe - qs + 1), std::string("5"), std::string("1"),
                std::to_string(qs), std::to_string(qe), std::to_string(ss), std::to_string(se)}) {
            buf += field;
            buf += '\t';
          }
          if (ev == 0) {
            buf += "0\n";
          } else {
            buf += "1e-";
            buf += std::to_string((int)-ev);
            buf += '\n';
          }
          ++hits;
        };
        if (partner >= 0)
          row(partner, family_level[f] + 6.0 * uniform(rng) - 3.0, 1 + uniform_int(rng, 3),
              len[i][g] - uniform_int(rng, 3), 1 + uniform_int(rng, 3),
              len[j][partner] - uniform_int(rng, 3), 0);
        while (hits < kHits) {
          const int h = uniform_int(rng, kGenes);
          const int qs = 1 + uniform_int(rng, len[i][g] / 2);
          const int ss = 1 + uniform_int(rng, len[j][h] / 2);
          row(h, 20.0 + 30.0 * uniform(rng), qs, qs + 20 + uniform_int(rng, len[i][g] / 3), ss,
              ss + 20 + uniform_int(rng, len[j][h] / 3), -(5 + uniform_int(rng, 40)));
        }
        if (buf.size() > (1 << 20)) {
          out << buf;
          buf.clear();
        }
      }
      out << buf;
    }
  table = species.str();
  return table;
}

void BM_DocPipeline(benchmark::State& state) {
  const std::string& table = doc_case();
  bench::NullBuf null;
  for (auto _ : state) {
    std::streambuf* err = std::cerr.rdbuf(&null);
    SpeciesPhylogeny phylo(nullptr);
    std::istringstream tin(table);
    phylo.read_tables(tin);
    options opts;
    std::istringstream oin(
        "[Doc]\nMaxDomDelta = 20\nWgtMargin = 5\nMaxParalouges = 3\nHugeParalouges = 20\n"
        "MaxDocSize = 50\nOnlyComplete = 1\nLogit = 0\n");
    opts.read(oin, false);

    auto t0 = std::chrono::steady_clock::now();
    SpeciesDorthoGraph graph(phylo, 1e-5f, 10);
    graph.read_blast_dir("/tmp/xspecies_bench_case/hits");
    const double read_s = bench::seconds_since(t0);

    t0 = std::chrono::steady_clock::now();
    MapDorthoClusts edge_builder(graph, opts, "Doc");
    edge_builder.calc();
    const double edge_s = bench::seconds_since(t0);

    t0 = std::chrono::steady_clock::now();
    MapHDocs builder(graph, opts, "Doc");
    builder.calc();
    std::stringstream doc_table;
    builder.dump_table(doc_table);
    const double trans_s = bench::seconds_since(t0);

    t0 = std::chrono::steady_clock::now();
    DorthoUniverse universe(phylo, opts, "Doc");
    universe.read_tab(doc_table, "docs.tab");
    universe.analyze();
    const double univ_s = bench::seconds_since(t0);
    std::cerr.rdbuf(err);

    state.counters["read_s"] = read_s;
    state.counters["edge_builder_s"] = edge_s;
    state.counters["transitive_builder_s"] = trans_s;
    state.counters["universe_s"] = univ_s;
    state.counters["edge_docs"] = (double)edge_builder.docs.size();
    state.counters["transitive_docs"] = (double)builder.docs.size();
    size_t indep = 0;
    for (const auto& l : universe.indep_docs) indep += l.size();
    state.counters["indep_entries"] = (double)indep;
  }
}
BENCHMARK(BM_DocPipeline)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
