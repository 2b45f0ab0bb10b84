// Bicluster-set cover: the greedy cover of 1,000 focus properties by 2,000 property biclusters over
// 6,000 genes and 2,000 properties (fixed seed). Goal: under 10 s on one core.
//
// Properties are 1,000 numbers in two groups (the lower group in focus, so every upper-group
// property of a bicluster implies its lower partner); each property node has edges to 150 random
// gene nodes. A bicluster holds 1-4 properties and 40-200 genes, half of them drawn from the
// members of its first property. Edge pairs weigh 1.0, non-edge pairs -0.3; every tenth bicluster
// carries a prior cost of 0.2 of its initial gain.
#include <benchmark/benchmark.h>

#include <iostream>
#include <list>
#include <random>
#include <sstream>
#include <vector>

#include "analysis/bicscore/setcover.h"
#include "analysis/expbic/varbins.h"
#include "analysis/propbic/pbicset.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/options.h"
#include "model/varuniverse.h"

namespace {

constexpr int kGenes = 6000;
constexpr int kNums = 1000;
constexpr int kBics = 2000;
constexpr int kEdgesPerProp = 150;

class FlatScheme : public PropWgtSchemeBase {
 public:
  float get_edge_weight(int) const override { return 1.0f; }
  float get_edge_cnc(int) const override { return 1.3f; }
  float get_edge_prop_weight(int, int) const override { return 1.0f; }
  float get_non_edge_prop_weight(int, int) const override { return -0.3f; }
  float get_edge_prop_cnc(int, int) const override { return 1.3f; }
  const ds_bitvec& get_pos_genes(int) const override { return none; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int) const override { return 0; }
  VarNodesBinsBase bins;
  ds_bitvec none;
};

struct CoverData {
  VarUniverse univ{nullptr};
  int sized = (univ.init_idspace(kGenes), kGenes);  // before the graph reads the gene count
  options opts;
  PropVarGraphBase graph{univ, opts, "Default"};
  FlatScheme scheme;
  PBicSet set{graph, scheme};
  std::vector<bool> prior;
  ds_bitvec focus;
  CoverData() {
    std::mt19937 rng(2026);
    std::ostringstream quiet;
    std::streambuf* old = std::cerr.rdbuf(quiet.rdbuf());
    graph.allocate_max_prop_group(2, kNums);
    for (int grp = 0; grp < 2; ++grp)
      for (int k = 0; k < kNums; ++k) graph.add_prop_node_to_group(grp, k);
    for (int v = 0; v < kGenes; ++v) graph.add_var_node_to_group(0, v);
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

}  // namespace

BENCHMARK_MAIN();
