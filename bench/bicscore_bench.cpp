// Bicluster scoring: the expression score assessment and the PSSM score of a gene set at genome
// scale.
//
// Data: 6,000 genes x 300 conditions, values N(0, 0.5) with 20 planted biclusters (100 genes x 15
// conditions shifted by +-2.5), seeded; a probabilistic three-state value space; cardinality 2 with
// both orientations (600 condition nodes, 12,000 gene nodes) and the group in-degree weights. The
// assessment samples every condition with AssessMaxVars 200 and 1,000 draw sequences per stage;
// the PSSM score ranks 6,000 random promoters of 1,000 bases by a width-12 PSSM and walks the
// ranking up to 300 genes.
#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "analysis/bicscore/expassess.h"
#include "analysis/bicscore/kelpcalc.h"
#include "analysis/bicscore/pssmscore.h"
#include "analysis/expbic/acograph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/options.h"
#include "bench/bench_world.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"
#include "nucbox/pssm.h"
#include "stdalg/alg/random.h"

namespace {

const std::string kOptions =
    std::string(bench::kValSpaceOptions) + bench::kExpGraphOptions + bench::kExpWeightOptions +
    "[A]\nNumAssessSamp = 1000\nNumGlobAssessSamp = 1000\nAssessMaxVars = 200\n"
    "GeneGroups = { i 2\n0 1\n}\nExpGroupForTypic = 0\nLogit = 0\n"
    "StatTable = /tmp/bicscore_bench.stat\nGlobStatTable = /tmp/bicscore_bench.glob\n"
    // Quick statistics for the PSSM score.
    "[A2]\nNumAssessSamp = 50\nNumGlobAssessSamp = 0\nAssessMaxVars = 200\n"
    "GeneGroups = { i 2\n0 1\n}\nExpGroupForTypic = 0\nLogit = 0\n"
    "StatTable = /tmp/bicscore_bench2.stat\nGlobStatTable = /tmp/bicscore_bench2.glob\n"
    "[K]\nVarGroup = 0\nAssessMaxVars = 200\nNodeMaxScore = 3\nLogit = 0\n"
    "[E]\nMaxVars = 300\nMinVars = 5\nUseMaxCondScore = 0\nLogit = 0\n";

constexpr int kGenes = 6000;

using bench::quiet;

struct Setup : bench::ExpressionWorld {
  std::unique_ptr<ExpVarGraphACO> graph;
  std::unique_ptr<WgtSchemeGroupIndeg> scheme;
  ds_bitvec all{kGenes};

  Setup() {
    read_options(kOptions);
    quiet([&] {
      make_data(kGenes, 300);
      std::mt19937 rng(2026);
      fill_normal(0.5f, rng);
      plant_biclusters(20, 15, 100, 2.5f, rng);
      ec = std::make_unique<ArrayVarEC>(*data);
      graph = std::make_unique<ExpVarGraphACO>(*univ, *data, opts, "G", true);
      scheme = std::make_unique<WgtSchemeGroupIndeg>(*graph, *ec, opts, "W", 0.9f, true);
    });
    all.set(true);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_ExpScoreAssess(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    Random::reset(7);
    quiet([&] { BicExpScoreAssess a(*s.graph, *s.scheme, s.all, s.opts, "A"); });
  }
}
BENCHMARK(BM_ExpScoreAssess)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PssmScore(benchmark::State& state) {
  Setup& s = setup();
  std::unique_ptr<BicExpScoreAssess> assess;
  quiet([&] {
    Random::reset(7);
    assess = std::make_unique<BicExpScoreAssess>(*s.graph, *s.scheme, s.all, s.opts, "A2");
  });
  DnaSeqGenomePromoters<DnaSequence> proms;
  proms.m_promoters.resize(kGenes);
  std::mt19937 rng(99);
  for (auto& p : proms.m_promoters) p.m_seq = DnaSequence(bench::random_dna(1000, rng));
  DnaPSSM pssm;
  pssm.resize(12);
  std::uniform_real_distribution<float> unit(0.05f, 1.0f);
  for (auto& col : pssm.m_cols) {
    for (float& p : col.m_prob) p = unit(rng);
    col.normalize();
  }
  pssm.m_dir = true;
  KELPCalc calc(*s.graph, *s.scheme, s.opts, "K", nullptr);
  calc.init_from_assess(*assess);
  std::unique_ptr<BicPssmScore> score;
  quiet([&] { score = std::make_unique<BicPssmScore>(calc, proms, s.all, s.opts, "E"); });
  for (auto _ : state) quiet([&] { score->score(pssm); });
  state.counters["chosen"] = static_cast<double>(score->bic_genes.size());
}
BENCHMARK(BM_PssmScore)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
