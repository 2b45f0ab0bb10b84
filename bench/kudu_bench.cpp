// Benchmarks of the kudu program: a real genome-scale case and a generated one.
//
// The real case (BM_KuduReal*) is made by bench/make_kudu_genome.sh from the human gene annotation
// database of Debian's r-bioc-org.hs.eg.db into $KUDU_GENOME_DIR (default /tmp/kudu_genome); the
// benchmarks say so and skip when it is missing. About 20,700 chip genes, 23,000 gene-ontology
// classes with every gene annotated to all ancestor terms (2.1 million memberships), classes of 5
// to 500 genes tested; two target-set files: the 214 pathway gene sets of the package (10 to 1,130
// genes; their enriched classes overlap, which loads the redundancy filter) and the chip genes of
// the 272 cytogenetic regions of 10 to 1,500 of them. BM_KuduRealRun times whole runs, wall-clock,
// with arguments (set file: 0 pathways, 1 regions; bootstrap rounds B; threads);
// BM_KuduRealRound one bootstrap round's scoring of the pathway sets through the counter.
//
// The generated case, made with a fixed seed: 20,000 chip genes, 20,000 annotation classes whose sizes follow a truncated Pareto law
// (median about 11, four in five under 50, a few hundred at the cap of 2,000; about 100 classes per
// gene on average), and 200 target sets of 20 to 300 genes, each with a planted share of one
// class so that the report is not empty. BM_KuduGenomeRun times the whole program with
// B = 1,000 bootstrap iterations on the hardware's threads (reading the files, the bootstrap, annotate and the report) and
// the parameters a genome-wide gene-ontology run would take (classes of 3 to 2,000 genes, at least
// 2 set genes in a class, redundancy threshold 0.05); the two BM_BestPval benchmarks compare one
// bootstrap iteration's set scoring by the bit-vector path and by the gene-to-classes counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kudu/enrich.h"
#include "kudu/kudu.h"
#include "kudu/varclasses.h"
#include "stdalg/alg/random.h"

namespace {

// ---- The real genome-scale case.

std::string real_dir() {
  const char* dir = std::getenv("KUDU_GENOME_DIR");
  return dir ? dir : "/tmp/kudu_genome";
}

bool real_case_present(benchmark::State& state) {
  if (std::filesystem::exists(real_dir() + "/kudu.opts")) return true;
  state.SkipWithError(("no case in " + real_dir() + ": run bench/make_kudu_genome.sh").c_str());
  return false;
}

void BM_KuduRealRun(benchmark::State& state) {
  if (!real_case_present(state)) return;
  const std::string dir = real_dir();
  const char* sets = state.range(0) == 0 ? "pathways.txt" : "sets.txt";
  const std::string extra = dir + "/bench_extra.opts", report = dir + "/bench_report.txt";
  {
    std::ofstream out(extra);
    out << "[Kudu]\nBootstrapNum = " << state.range(1) << "\nThreads = " << state.range(2)
        << "\n[Tables]\nSetsOrfs = " << dir << "/" << sets << "\nAnnotReport = " << report << "\n";
  }
  std::string a0 = "kudu", a1 = dir + "/kudu.opts", a2 = extra;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  std::ostringstream sink;
  for (auto _ : state) {
    std::streambuf* old = std::cerr.rdbuf(sink.rdbuf());
    const int rc = kudu_run(3, argv);
    std::cerr.rdbuf(old);
    benchmark::DoNotOptimize(rc);
    sink.str("");
  }
  std::ifstream in(report);
  int lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  state.counters["report_lines"] = lines;
}
BENCHMARK(BM_KuduRealRun)
    ->ArgNames({"pathways0_regions1", "B", "threads"})
    ->Args({0, 0, 1})
    ->Args({0, 1000, 1})
    ->Args({0, 1000, 8})
    ->Args({1, 0, 1})
    ->Args({1, 1000, 1})
    ->Args({1, 1000, 8})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

// The class table and the pathway sets (distinct genes) of the real case.
struct RealScoring {
  VarClasses classes;
  std::vector<std::vector<int>> sets;
  RealScoring() {
    const std::string dir = real_dir();
    std::ifstream genes(dir + "/genes.tab");
    std::map<std::string, int> by_alias;
    int n = 0;
    for (std::string line; std::getline(genes, line); ++n) {
      std::istringstream f(line);
      int id;
      std::string name, alias;
      f >> id >> name >> alias;
      by_alias.emplace(alias, id);
    }
    std::ifstream key(dir + "/classes.key"), data(dir + "/classes.dat");
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    classes.read(key, data, n, nullptr);
    std::cerr.rdbuf(old);
    std::ifstream in(dir + "/pathways.txt");
    std::string alias;
    int s;
    std::vector<std::vector<int>> all;
    while (in >> alias >> s) {
      auto it = by_alias.find(alias);
      if (it == by_alias.end()) continue;
      if (s >= static_cast<int>(all.size())) all.resize(s + 1);
      if (std::find(all[s].begin(), all[s].end(), it->second) == all[s].end())
        all[s].push_back(it->second);
    }
    for (auto& set : all)
      if (!set.empty()) sets.push_back(set);
    n_genes = n;
  }
  int n_genes;
};

// One round: every pathway set relabelled by a fixed shuffle, scored through the counter.
void BM_KuduRealRound(benchmark::State& state) {
  if (!real_case_present(state)) return;
  static RealScoring sc;
  g_min_cls_size = 5;
  g_max_cls_size = 500;
  g_min_inter = 3;
  g_univ_size = sc.n_genes;
  ClassOverlapCounter counter(sc.classes);
  std::vector<int> chip(g_univ_size);
  for (int g = 0; g < g_univ_size; ++g) chip[g] = g;
  Random::reset(1);
  ChipRelabel relabel(chip, g_univ_size);
  relabel.shuffle();
  std::vector<std::vector<int>> mapped = sc.sets;
  for (auto& set : mapped)
    for (int& g : set) g = relabel.image(g);
  for (auto _ : state) {
    float best = 0;
    for (const auto& s : mapped)
      best = std::min(best, counter.best_pval(s.data(), static_cast<int>(s.size())));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_KuduRealRound)->Unit(benchmark::kMillisecond);

// ---- The generated case.

constexpr int kGenes = 20000;
constexpr int kClasses = 20000;
constexpr int kSets = 200;
constexpr int kBootstrap = 1000;

// Uniform double in [0, 1) from the 64-bit Mersenne twister, the same on every platform.
double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }
int uniform_int(std::mt19937_64& rng, int n) { return static_cast<int>(uniform(rng) * n); }

struct Case {
  std::string dir;
  std::string opts;
  std::vector<std::vector<int>> members;  // per class
  std::vector<std::vector<int>> sets;     // per set, distinct genes
};

// Writes the case's files once; later calls return the same case.
const Case& genome_case() {
  static Case c;
  if (!c.dir.empty()) return c;
  std::mt19937_64 rng(20261214);
  c.dir = "/tmp/kudu_bench_case";
  std::filesystem::create_directories(c.dir);

  std::ofstream genes(c.dir + "/genes.tab"), chip(c.dir + "/chip.txt");
  for (int g = 0; g < kGenes; ++g) {
    genes << g << "\tORF" << g << "\tGENE" << g << "\n";
    chip << "ORF" << g << "\n";
  }

  // Class sizes: Pareto with x_min = 4 and shape 0.65, truncated at 2,000.
  std::ofstream key(c.dir + "/classes.key"), data(c.dir + "/classes.dat"),
      types(c.dir + "/types.tab");
  c.members.resize(kClasses);
  std::vector<int> stamp(kGenes, -1);
  for (int k = 0; k < kClasses; ++k) {
    const double u = uniform(rng);
    const int size = static_cast<int>(std::min(2000.0, 4.0 / std::pow(1.0 - u, 1.0 / 0.65)));
    key << k << "\tGO:" << k << "\tterm number " << k << "\t0\n";
    types << "GO:" << k << " " << "PFC"[k % 3] << "\n";
    while (static_cast<int>(c.members[k].size()) < size) {
      const int g = uniform_int(rng, kGenes);
      if (stamp[g] == k) continue;
      stamp[g] = k;
      c.members[k].push_back(g);
      data << k << " " << g << "\n";
    }
  }

  // Target sets: 20 to 300 genes, a third of them (at most half of that class) drawn from one
  // class of at least 30 genes.
  std::ofstream sets(c.dir + "/sets.txt");
  c.sets.resize(kSets);
  std::vector<int> in_set(kGenes, -1);
  for (int s = 0; s < kSets; ++s) {
    const int size = 20 + uniform_int(rng, 281);
    int planted;
    do planted = uniform_int(rng, kClasses);
    while (c.members[planted].size() < 30);
    const std::vector<int>& pm = c.members[planted];
    std::vector<int>& set = c.sets[s];
    while (static_cast<int>(set.size()) < size) {
      const int from_class_want = std::min(size / 3, static_cast<int>(pm.size()) / 2);
      const bool from_class = static_cast<int>(set.size()) < from_class_want;
      const int g = from_class ? pm[uniform_int(rng, static_cast<int>(pm.size()))]
                               : uniform_int(rng, kGenes);
      if (in_set[g] == s) continue;
      in_set[g] = s;
      set.push_back(g);
      sets << "GENE" << g << " " << s << "\n";
    }
  }

  c.opts = c.dir + "/kudu.opts";
  std::ofstream opts(c.opts);
  opts << "[Random]\nSeed = 11\n[Tables]\n"
       << "varob = " << c.dir << "/genes.tab\nChipOrfs = " << c.dir << "/chip.txt\n"
       << "GoTypeTab = " << c.dir << "/types.tab\ngoclskey = " << c.dir << "/classes.key\n"
       << "clsassoc = " << c.dir << "/classes.dat\nSetsOrfs = " << c.dir << "/sets.txt\n"
       << "AnnotReport = " << c.dir << "/report.txt\n"
       << "[Kudu]\nBootstrapNum = " << kBootstrap << "\nMinClsSize = 3\nMaxClsSize = 2000\n"
       << "MinClsInter = 2\nMaxPvToRep = 0.01\nFilterRedPVThres = 0.05\nReportGeneList = 1\n";
  return c;
}

// The whole program, standard error silenced.
void BM_KuduGenomeRun(benchmark::State& state) {
  const Case& c = genome_case();
  std::string a0 = "kudu", a1 = c.opts;
  char* argv[] = {a0.data(), a1.data(), nullptr};
  std::ostringstream sink;
  for (auto _ : state) {
    std::streambuf* old = std::cerr.rdbuf(sink.rdbuf());
    const int rc = kudu_run(2, argv);
    std::cerr.rdbuf(old);
    benchmark::DoNotOptimize(rc);
    sink.str("");
  }
  std::ifstream report(c.dir + "/report.txt");
  int lines = 0;
  for (std::string l; std::getline(report, l);) ++lines;
  state.counters["report_lines"] = lines;
}
BENCHMARK(BM_KuduGenomeRun)->Unit(benchmark::kSecond)->Iterations(1);

// One bootstrap iteration's scoring of the 200 sets (no relabelling), by either path.
struct Scoring {
  VarClasses classes;
  std::vector<ds_bitvec> set_vecs;
  Scoring() {
    const Case& c = genome_case();
    classes.m_gene_classes.resize(kGenes);
    for (int k = 0; k < kClasses; ++k) {
      ds_bitvec v(kGenes);
      for (int g : c.members[k]) {
        v.set_ind(g);
        classes.m_gene_classes[g].push_back(k);
      }
      classes.m_members.push_back(v);
    }
    for (const auto& s : c.sets) {
      ds_bitvec v(kGenes);
      for (int g : s) v.set_ind(g);
      set_vecs.push_back(v);
    }
    g_min_cls_size = 3;
    g_max_cls_size = 2000;
    g_min_inter = 2;
    g_univ_size = kGenes;
  }
};

Scoring& scoring() {
  static Scoring s;
  return s;
}

void BM_BestPvalBitvec(benchmark::State& state) {
  Scoring& sc = scoring();
  for (auto _ : state) {
    float best = 0;
    for (ds_bitvec& v : sc.set_vecs) best = std::min(best, get_best_pval(sc.classes, v));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_BestPvalBitvec)->Unit(benchmark::kMillisecond);

void BM_BestPvalCounter(benchmark::State& state) {
  Scoring& sc = scoring();
  const Case& c = genome_case();
  ClassOverlapCounter counter(sc.classes);
  for (auto _ : state) {
    float best = 0;
    for (const auto& s : c.sets)
      best = std::min(best, counter.best_pval(s.data(), static_cast<int>(s.size())));
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_BestPvalCounter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
