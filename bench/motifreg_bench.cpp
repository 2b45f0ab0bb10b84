// Benchmark of the TF-activity models on a compendium-sized case generated with a fixed seed:
// 6,000 genes over 200 conditions, 50 factors of about 300 targets each in 4 affinity bins (at most
// 6 factors per gene), ResponseCard 3, DoseCard 5, ExpressionCard 3, DSetPerVarBits 2, "MInfo".
// Each gene's expression level follows the summed activity of its factors plus noise, so the fits
// have something to find.
//
// BM_SiteGeneFit times, once: the optimiser's construction, then one exact dose-threshold re-fit
// (DarOptiGraph::reoptimize) and one one-factor descent (Tfac1op::reoptimize) per factor. The
// classes' trace lines (millions) go to a file through a buffered stream; the phases are reported
// as counters in seconds, with the model cost before and after.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "bench/bench_world.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"
#include "nucbox/motifreg/sitegeneopti.h"
#include "nucbox/motifreg/tfac1op.h"
#include "nucbox/motifreg/tfactivities.h"
#include "nucbox/motifreg/tfgeneaffin.h"

namespace {

constexpr int kGenes = 6000, kConds = 200, kTfs = 50, kTargets = 300, kMaxPerGene = 6;

void BM_SiteGeneFit(benchmark::State& state) {
  std::mt19937 rng(20261214);
  VarUniverse univ(nullptr);
  univ.init_idspace(kGenes);
  std::vector<int> genes(kGenes), tfs(kTfs);
  for (int g = 0; g < kGenes; ++g) genes[g] = g;
  for (int t = 0; t < kTfs; ++t) tfs[t] = t;

  TfGeneAffinAParam affin(tfs, genes, 4, 0.0f);
  std::vector<int> degree(kGenes, 0);
  std::uniform_int_distribution<int> pick(0, kGenes - 1);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int t = 0; t < kTfs; ++t) {
    for (int g = 0; g < kGenes; ++g) affin.m_affin[t][g] = unit(rng);
    for (int n = 0, tries = 0; n < kTargets && tries < 100 * kTargets; ++tries) {
      const int g = pick(rng);
      if (affin.m_signif[t][g] || degree[g] == kMaxPerGene) continue;
      affin.m_signif[t][g] = 1;
      affin.m_affin[t][g] += 1.0f;  // targets are the genes of highest affinity
      ++degree[g];
      ++n;
    }
  }

  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::ostringstream tab;
  std::vector<std::vector<float>> act(kTfs, std::vector<float>(kConds));
  for (int t = 0; t < kTfs; ++t)
    for (int c = 0; c < kConds; ++c) {
      act[t][c] = normal(rng);
      tab << t << ' ' << c << ' ' << act[t][c] << '\n';
    }
  StateDataSetReal data(&univ);
  data.set_max_eid(kConds, 0.0f);
  for (int g = 0; g < kGenes; ++g)
    for (int c = 0; c < kConds; ++c) {
      float s = normal(rng);
      for (int t = 0; t < kTfs; ++t)
        if (affin.m_signif[t][g]) s += act[t][c];
      data.set_var_s_state(c, g, s < -0.7f ? 0.5f : s < 0.7f ? 1.5f : 2.5f);
    }

  options opts;
  std::istringstream text(
      "[Site]\nResponseCard = 3\nDoseCard = 5\nExpressionCard = 3\nDSetPerVarBits = 2\n"
      "MaxPossibIndeg = 7\nLocEvalScope = Eval\nLocEvalType = MInfo\nPosCostConst = -1\n"
      "Logit = 0\n[Eval]\nLogit = 0\n");
  opts.read(text, false);
  ValSpaceK space(opts, "Site", 2);
  const std::string trace =
      (std::filesystem::temp_directory_path() / "motifreg_bench_trace.txt").string();

  for (auto _ : state) {
    TfActivities activ(5);
    TfGeneAffinAParam params = affin;
    double construct = 0, graphs = 0, descent = 0, fit0 = 0, fit1 = 0, fit2 = 0;
    std::streamoff bytes = 0;
    {
      bench::TraceToFile to_file(trace);
      auto t0 = std::chrono::steady_clock::now();
      std::istringstream in(tab.str());
      activ.read_activ_tab(in, "activity table");
      activ.init_dose_id_spaces();
      params.generate_bins();
      SiteGeneModelDiscOpti model(univ, params, genes, tfs, data, activ, space, opts, "Site");
      construct = bench::seconds_since(t0);
      fit0 = model.m_fit;
      t0 = std::chrono::steady_clock::now();
      for (DarOptiGraph& g : model.m_tf_graphs) g.reoptimize();
      graphs = bench::seconds_since(t0);
      fit1 = model.m_fit;
      t0 = std::chrono::steady_clock::now();
      for (int t = 0; t < kTfs; ++t) {
        Tfac1op op(&model, model.m_loc_eval, t, model.m_pos_cost_const);
        op.reoptimize();
      }
      descent = bench::seconds_since(t0);
      fit2 = model.m_fit;
      std::cerr.flush();
      bytes = to_file.bytes();
    }
    state.counters["construct_s"] = construct;
    state.counters["darograph_s"] = graphs;
    state.counters["tfac1op_s"] = descent;
    state.counters["fit_start"] = fit0;
    state.counters["gain_graphs"] = fit0 - fit1;
    state.counters["gain_descent"] = fit1 - fit2;
    state.counters["trace_MB"] = (double)bytes / 1e6;
  }
}
BENCHMARK(BM_SiteGeneFit)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
