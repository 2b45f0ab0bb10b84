// Benchmark of one re-estimation iteration of the regulatory phylogeny on a synthetic set made
// with a fixed seed: promoters of 500 aligned columns in 5 species (9 tree nodes), a motif of
// width 10, ChIP sensors on the leaves. Per promoter: reinit_indels, init, two rounds of base
// passes over every position and a regulation pass, accum_params; then normalize.
//
// The species copy a random reference with 10% of the bases redrawn, a gap run of 6 columns in
// one species in every fourth promoter, and a planted motif site in every second promoter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "model/phylogeny.h"
#include "nucbox/pssm.h"
#include "nucbox/regphylo/multialign.h"
#include "nucbox/regphylo/regdists.h"
#include "nucbox/regphylo/regobserved.h"
#include "nucbox/regphylo/regparams.h"
#include "nucbox/regphylo/regphylobn.h"
#include "nucbox/regphylo/treevarinfer.h"

namespace {

constexpr int kLength = 500;
constexpr int kSpecies = 5;
constexpr int kWidth = 10;

struct Case {
  SpeciesPhylogeny tree{nullptr};
  std::vector<ContextSub1Model> models;
  DnaPSSM motif;
  options opts;
  std::unique_ptr<RegPhyloObserved> obs;

  explicit Case(int promoters) {
    // Species 0 .. 4; 5 = (0, 1), 6 = (2, 3), 7 = (5, 6), root 8 = (7, 4).
    tree.m_parent = {5, 5, 6, 6, 8, 7, 7, 8, -1};
    tree.m_left = {-1, -1, -1, -1, -1, 0, 2, 5, 7};
    tree.m_right = {-1, -1, -1, -1, -1, 1, 3, 6, 4};
    tree.m_root_node = 8;
    tree.m_univs.assign(kSpecies, nullptr);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> u(0.05f, 1.0f);
    models.resize(9);
    for (auto& m : models)
      for (int d = -1; d < 4; ++d)
        for (int c = -1; c < 4; ++c)
          for (int b = -1; b < 4; ++b) {
            float p[4], s = 0;
            for (int a = 0; a < 4; ++a) s += p[a] = u(rng) + (a == b ? 3.0f : 0.0f);
            for (int a = 0; a < 4; ++a) m.set_logp(a, b, c, d, logf(p[a] / s));
          }
    motif.resize(kWidth);
    std::string consensus;
    for (int k = 0; k < kWidth; ++k) {
      const int top = static_cast<int>(rng() % 4);
      for (int b = 0; b < 4; ++b) motif.m_cols[k].m_prob[b] = b == top ? 0.7f : 0.1f;
      consensus += "ACGT"[top];
    }
    std::istringstream o(
        "[SingReg]\nGamma = 0.8\nRho = 0.05\nEpsilon = 0.01\nLambda = 0.1\nNeu = 0.99\n"
        "NoRegPrior = 0.7\n[Chip]\nTP = 0.8\nTN = 0.8\nPoints = {f 4\n0\n0.05\n1\n0.95\n}\n");
    opts.read(o, false);

    obs = std::make_unique<RegPhyloObserved>(&tree);
    std::vector<std::string> names;
    for (int s = 0; s < kSpecies; ++s) names.push_back(std::string(1, 's').append(std::to_string(s)));
    MultiAlign align(names);
    obs->chip_evidence.assign(kSpecies, std::vector<float>(promoters));
    for (int p = 0; p < promoters; ++p) {
      std::string ref(kLength, 'A');
      for (char& c : ref) c = "ACGT"[rng() % 4];
      if (p % 2 == 0) ref.replace(200 + p % 100, kWidth, consensus);
      obs->bases.emplace_back(kSpecies);
      obs->present.emplace_back(kSpecies, 1);
      for (int s = 0; s < kSpecies; ++s) {
        std::string row = ref;
        if (s > 0)
          for (char& c : row)
            if (rng() % 10 == 0) c = "ACGT"[rng() % 4];
        if (p % 4 == 0 && s == 1 + p % 4) row.replace(100, 6, "------");
        align.seqs[s] = row;
        align.has_seq[s] = true;
        for (char c : row) obs->bases[p][s].push_back(static_cast<char>(regphylo_letter_code(c)));
        obs->chip_evidence[s][p] = p % 2 == 0 ? 0.8f : 0.2f;
      }
      obs->indels.emplace_back();
      obs->indels[p].init(&tree, &align);
    }
  }
};

void BM_RegPhyloIteration(benchmark::State& st) {
  const int promoters = static_cast<int>(st.range(0));
  std::streambuf* err = std::cerr.rdbuf(nullptr);  // the classes' progress lines
  Case c(promoters);
  RegPhyloBN bn(c.tree, c.models, c.motif, kLength, c.opts);
  ChIPStatModel chip(c.opts, "Chip");
  for (int s = 0; s < kSpecies; ++s) bn.add_sensor(s, chip);
  RegPhyloTreeVarInfer inf(bn, *c.obs);
  for (auto _ : st) {
    RegPhyloParams params(4, kWidth, 9);
    for (int p = 0; p < promoters; ++p) {
      bn.reinit_indels(c.obs->indels[p]);
      inf.init(p);
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < inf.n_starts + kWidth - 1; ++i) inf.reopti_pos_i_poster(i);
        inf.reopti_reg_poster();
      }
      inf.accum_params(params);
    }
    params.normalize();
    benchmark::DoNotOptimize(params.back_sub.data());
  }
  std::cerr.rdbuf(err);
  st.counters["promoters"] = promoters;
}

}  // namespace

BENCHMARK(BM_RegPhyloIteration)->Arg(5)->Arg(20)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
