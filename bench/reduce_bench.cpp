// Bicluster-set cover: the greedy cover of 1,000 focus properties by 2,000 property biclusters over
// 6,000 genes and 2,000 properties (fixed seed). Goal: under 10 s on one core.
//
// PSSM reduction: 6,000 genes x 300 conditions, 1,000-base random promoters, 120 biclusters of 40
// genes x 12 conditions (values N(0, 0.5), shifted by +2 in the bicluster's cells; a random
// 8-mer planted in 80% of its genes' promoters between positions 400 and 900, its pattern and
// range). 100 score above MinScore, 20 below. Statistics from a 50-sample assessment. Goals on one
// core: both phases under 10 min, the second under 1 min. BM_PssmReduce reports the first phase
// (made once, shared) and times the second with each entry's ranking reused;
// BM_PssmReduceFullRescoring (REDUCE_BENCH_FULL=1 only) times the second phase with every reduced
// scoring scanning the promoters again, and reports whether its tables and entries equal the
// reused-ranking run's.
//
// Properties are 1,000 numbers in two groups (the lower group in focus, so every upper-group
// property of a bicluster implies its lower partner); each property node has edges to 150 random
// gene nodes. A bicluster holds 1-4 properties and 40-200 genes, half of them drawn from the
// members of its first property. Edge pairs weigh 1.0, non-edge pairs -0.3; every tenth bicluster
// carries a prior cost of 0.2 of its initial gain.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <list>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "analysis/bicscore/expassess.h"
#include "analysis/bicscore/pssmreduce.h"
#include "analysis/bicscore/setcover.h"
#include "analysis/expbic/bicset.h"
#include "analysis/seqdb/expseqdb.h"
#include "analysis/expbic/varbins.h"
#include "analysis/propbic/pbicset.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/varuniverse.h"
#include "stdalg/alg/random.h"

namespace {

constexpr int kGenes = 6000;
constexpr int kNums = 1000;
constexpr int kBics = 2000;
constexpr int kEdgesPerProp = 150;

struct CoverData {
  VarUniverse univ{nullptr};
  int sized = (univ.init_idspace(kGenes), kGenes);  // before the graph reads the gene count
  options opts;
  PropVarGraphBase graph{univ, opts, "Default"};
  bench::FlatScheme scheme;
  PBicSet set{graph, scheme};
  std::vector<bool> prior;
  ds_bitvec focus;
  CoverData() {
    std::mt19937 rng(2026);
    std::ostringstream quiet;
    std::streambuf* old = std::cerr.rdbuf(quiet.rdbuf());
    graph.allocate_max_prop_group(2, kNums);
    bench::add_two_prop_groups(graph, kNums, kGenes);
    const int P = 2 * kNums;
    std::vector<std::vector<int>> members(P);
    for (int p = 0; p < P; ++p)
      for (int e = 0; e < kEdgesPerProp; ++e) {
        const int v = P + static_cast<int>(rng() % kGenes);
        if (graph.get_edge(p, v) != -1) continue;
        graph.add_edge(p, v, 1.0f, 1.0f);
        members[p].push_back(v);
      }
    std::cerr.rdbuf(old);
    for (int b = 0; b < kBics; ++b) {
      PropVarBiclust& bic = set.add_bic();
      bic.m_prop_nodes.set_size(graph.num_nodes);
      bic.m_var_nodes.set_size(graph.num_nodes);
      const int np = 1 + static_cast<int>(rng() % 4);
      int first = -1;
      for (int i = 0; i < np; ++i) {
        const int p = static_cast<int>(rng() % P);
        if (first < 0) first = p;
        bic.m_prop_nodes.set_ind(p);
      }
      const int ng = 40 + static_cast<int>(rng() % 161);
      for (int i = 0; i < ng; ++i) {
        const int v = (i % 2 == 0 && !members[first].empty())
                          ? members[first][rng() % members[first].size()]
                          : P + static_cast<int>(rng() % kGenes);
        bic.m_var_nodes.set_ind(v);
      }
      prior.push_back(b % 10 == 0);
    }
    focus = ds_bitvec(graph.nodes_id_space_size());
    for (int k = 0; k < kNums; ++k) focus.set_ind(k);
  }
};

void BM_SetCover(benchmark::State& state) {
  CoverData d;
  for (auto _ : state) {
    BicSetCoverGreedy cover(d.graph, d.scheme, d.set, d.prior, 0.2f, false, false);
    std::ostringstream quiet;
    std::streambuf* old = std::cerr.rdbuf(quiet.rdbuf());
    cover.optimize(d.focus);
    std::cerr.rdbuf(old);
    std::list<PropVarBiclust> chosen;
    std::vector<int> ids;
    cover.get_active_list(chosen, ids);
    state.counters["chosen"] = static_cast<double>(chosen.size());
  }
}
BENCHMARK(BM_SetCover)->Unit(benchmark::kSecond)->Iterations(1);

constexpr int kConds = 300;
constexpr int kPromLen = 1000;
constexpr int kRedBics = 120;
constexpr int kAbove = 100;

const std::string kReduceOptions =
    std::string(bench::kValSpaceOptions) +
    "[G]\nLogit = 0\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\nAllowConditionOrientation = 1\n"
    "AllowVarOrientation = 1\nExpCardinality = 2\nVarCardinality = 2\nVarOrientation = 0\n"
    "Factors = { f 1\n2\n}\n"
    "StateOfGroupPair = { i 12\n0 0 1 0 1 2 1 0 2 1 1 1\n}\nBuildEdgesFromFile = 0\n" +
    bench::kExpWeightOptions +
    "[DB]\nValSpaceScope = VS\nGraphScope = G\nPU = 0.9\nWgtCalcScope = W\n"
    "[ProbValSpace]\nUseAutomaticDiscretization = 0\n"
    "[A]\nNumAssessSamp = 50\nNumGlobAssessSamp = 0\nAssessMaxVars = 200\n"
    "GeneGroups = { i 2\n0 1\n}\nExpGroupForTypic = 0\nLogit = 0\n"
    "[KELP]\nVarGroup = 0\nAssessMaxVars = 200\nNodeMaxScore = 3\nLogit = 0\n"
    "[EM]\nMaxVars = 200\nMinVars = 5\nUseMaxCondScore = 0\nLogit = 0\n"
    "PriorMultip = { f 4\n1 1 1 1\n}\nMaxPosEntropy = 1.3\nRangeStep = 100\nMaxRange = 1000\n"
    "[R]\nMinPForMatch = 0.2\nMinAvgPForMatch = 0.8\nIsSamePssmFrac = 0.5\nMinScore = 1\n"
    "MinReduceScore = 0\nMaxGeneOverlap = 0.5\nMaxReduceFactor = 0.3\nMinCondReduceScore = 0\n"
    "PaddingString = \n";

// What the second phase leaves behind.
struct ReduceOut {
  std::string tables;
  std::list<std::pair<float, int>> order;
  std::vector<ds_bitvec> cond_sets;
  bool operator==(const ReduceOut& o) const {
    return tables == o.tables && order == o.order && cond_sets == o.cond_sets;
  }
};

struct ReduceData {
  options opts;
  std::unique_ptr<ExpSeqDB> db;
  std::unique_ptr<BicSetPssmizeReduce> red;
  double phase1_s = 0.0;
  // The entries' state after the first phase, restored before each second phase.
  std::list<std::pair<float, int>> order;
  std::vector<ds_bitvec> cond_sets;
  ReduceOut reused;
  bool have_reused = false;

  ReduceData() {
    std::string dir = "/tmp/reduce_bench_XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    std::istringstream text(std::string(kReduceOptions) + "[Tables]\nscore_tab = " + dir +
                            "/score.tab\nglob_score_tab = " + dir + "/score.glob\nbick = " + dir +
                            "/bic.key\nbicd = " + dir + "/bic.dat\nbicm = " + dir +
                            "/bic.bicm\n[A]\nStatTable = " + dir + "/score.tab\nGlobStatTable = " +
                            dir + "/score.glob\n");
    opts.read(text, false);
    std::mt19937 rng(2027);
    std::normal_distribution<float> noise(0.0f, 0.5f);
    std::vector<std::vector<float>> vals(kGenes, std::vector<float>(kConds));
    for (auto& row : vals)
      for (float& v : row) v = noise(rng);
    std::vector<std::string> proms(kGenes);
    for (std::string& p : proms) p = bench::random_dna(kPromLen, rng);
    std::ostringstream key, data, motif;
    for (int b = 0; b < kRedBics; ++b) {
      const std::string pat = bench::random_dna(8, rng);
      key << b << " " << (b < kAbove ? 5.0f + 0.01f * b : 0.5f) << "\n";
      motif << b << " " << pat << " -600 -100\n";
      // Distinct members: a node appears once in a bicluster.
      auto draw = [&](int n, int of) {
        std::vector<int> ids;
        while (static_cast<int>(ids.size()) < n) {
          const int x = static_cast<int>(rng() % of);
          if (std::find(ids.begin(), ids.end(), x) == ids.end()) ids.push_back(x);
        }
        return ids;
      };
      const std::vector<int> conds = draw(12, kConds);
      for (int c : conds) data << b << " 0 " << c << " 0 0\n";
      for (int g : draw(40, kGenes)) {
        data << b << " 1 " << g << " 0 0\n";
        for (int c : conds) vals[g][c] += 2.0f;
        if (rng() % 5 != 0) proms[g].replace(400 + rng() % 492, 8, pat);
      }
    }
    auto put = [&](const std::string& name, const std::string& t) {
      std::ofstream(dir + "/" + name) << t;
    };
    put("bic.key", key.str());
    put("bic.dat", data.str());
    put("bic.bicm", motif.str());
    std::ostringstream mat;
    mat << kGenes << " " << kConds << "\n";
    for (int g = 0; g < kGenes; ++g) {
      mat << "G" << g;
      for (float v : vals[g]) mat << " " << v;
      mat << "\n";
    }
    std::istringstream mat_in(mat.str());
    // Set-up messages stay (a fatal one must show); the reduction's trace is dropped.
    db = std::make_unique<ExpSeqDB>(opts, "DB", true);
    db->full_init_from_matrix(mat_in, false, false, false);
    db->gene_mask = ds_bitvec(kGenes);
    db->gene_mask.set(true);
    db->init_graph();
    db->init_bicset();
    db->promoters.m_promoters.resize(kGenes);
    for (int g = 0; g < kGenes; ++g) db->promoters.m_promoters[g].m_seq = DnaSequence(proms[g]);
    Random::reset(7);
    { BicExpScoreAssess assess(db->exp_graph, *db->exp_wgt_scheme, db->gene_mask, opts, "A"); }
    red = std::make_unique<BicSetPssmizeReduce>(*db, opts, "R");
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    red->pssmize_bics();
    phase1_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cerr.rdbuf(old);
    order = red->pssm_order;
    cond_sets = red->pssm_cond_sets;
  }

  // The second phase from the first phase's state; returns its seconds.
  double second_phase(bool reuse, ReduceOut& out) {
    red->pssm_order = order;
    red->pssm_cond_sets = cond_sets;
    red->reuse_rankings = reuse;
    std::ostringstream key, data, motif, pkey, pdata;
    std::streambuf* old = std::cerr.rdbuf(nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    red->reduce_pssms(key, data, motif, pkey, pdata);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::cerr.rdbuf(old);
    out.tables = key.str() + data.str() + motif.str() + pkey.str() + pdata.str();
    out.order = red->pssm_order;
    out.cond_sets = red->pssm_cond_sets;
    return s;
  }
};

ReduceData& reduce_data() {
  static ReduceData d;
  return d;
}

void BM_PssmReduce(benchmark::State& state) {
  ReduceData& d = reduce_data();
  for (auto _ : state) {
    const double s = d.second_phase(true, d.reused);
    d.have_reused = true;
    state.SetIterationTime(d.phase1_s + s);
    state.counters["phase1_s"] = d.phase1_s;
    state.counters["phase2_s"] = s;
  }
  state.counters["entries"] = static_cast<double>(d.order.size());
  state.counters["kept"] = static_cast<double>(d.reused.order.size());
}
BENCHMARK(BM_PssmReduce)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

// Each of the reduction's ~5,000 reduced scorings scans every promoter: tens of minutes, so it
// runs only with REDUCE_BENCH_FULL=1 in the environment.
void BM_PssmReduceFullRescoring(benchmark::State& state) {
  const char* full_on = getenv("REDUCE_BENCH_FULL");
  if (!full_on || std::string(full_on) != "1") {
    state.SkipWithError("set REDUCE_BENCH_FULL=1 to run the full rescoring");
    for (auto _ : state) {
    }
    return;
  }
  ReduceData& d = reduce_data();
  if (!d.have_reused) d.second_phase(true, d.reused);
  for (auto _ : state) {
    ReduceOut full;
    const double s = d.second_phase(false, full);
    state.SetIterationTime(s);
    state.counters["phase2_s"] = s;
    state.counters["same"] = full == d.reused ? 1.0 : 0.0;
  }
}
BENCHMARK(BM_PssmReduceFullRescoring)->Unit(benchmark::kSecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
