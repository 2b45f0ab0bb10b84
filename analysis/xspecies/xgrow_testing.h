// Test support for the joint cross-species growth: species a, b, c under ((a,b)3,c)4 (or x, y
// under 2; or a, b, c, d under ((a,b)4,(c,d)5)6; or a lone species a), each with a
// hand-filled property graph (P property nodes of group 0, 2 unless given, then gene node P + g
// for gene g in gene group 0 and, with two groups, P + G + g in group 1), a one-bin hand weight
// scheme (non-edge weight -1 unless given, edges given with their corrections), a homology table
// and the options of the joint optimiser "M" (species scopes "O").
#pragma once

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/propbic/pbicgreedy_testing.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/xspecies/mophy.h"
#include "analysis/xspecies/multipbicgreedyopt.h"
#include "analysis/xspecies/multipropvargraph.h"
#include "analysis/xspecies/speciesconservtree.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"
#include "model/varuniverse.h"

namespace xgrow_testing {

using xsp_testing::stderr_of;

struct PropEdge {
  int sp, prop, gene;
  float cnc;
};

// Two gene clusters, {a0, b0, c0} and {a1, b1, c1}; a0-a1 is a paralogue link at 15.
inline const char* const kTwoClusterRows =
    "0 0 1 0 1\n1 0 2 0 2\n0 1 1 1 1\n1 1 2 1 2\n0 0 0 1 15\n0 2 1 2 3\n";
// Property 0 of every species gains with genes 0 and 1.
inline const std::vector<PropEdge> kTwoGeneEdges = {{0, 0, 0, 3.0f}, {0, 0, 1, 3.0f},
                                                    {1, 0, 0, 3.0f}, {1, 0, 1, 3.0f},
                                                    {2, 0, 0, 3.0f}, {2, 0, 1, 3.0f}};

// Options of the joint optimiser with the given overrides appended.
inline std::string joint_opts(const std::string& extra = "", int species = 3) {
  std::string graphs, organs;
  for (int s = 0; s < species; ++s) {
    graphs += "Default\n";
    organs += "O\n";
  }
  const std::string n = std::to_string(species);
  return "[MultiGraph]\nRandomize = 0\nGraphScopes = { s " + n + "\n" + graphs + "}\n"
         "[LocaProbValSpace]\nFuncScopes = { s 3\nLow\nMid\nHigh\n}\nLogit = 0\nBinSize = 0.5\n"
         "RangeMax = 2\nZeroState = 1.9\nRangeBase = -2\n"
         "[Low]\nPoints = { f 4\n-1 1 0 0\n}\n[Mid]\nPoints = { f 6\n-1 0 0 1 1 0\n}\n"
         "[High]\nPoints = { f 8\n0 0 1 1 3 1 4 1\n}\n"
         "[O]\nCanDelInitProp = 1\nCanAddProp = 1\nCanDelProp = 1\nCanDelInitVar = 1\n"
         "IsPropRankedLayer = { i 1\n0\n}\nPSSMPruneFactor = 0.5\nLogit = 0\n"
         "AddPropCostFactor = 1\nDelPropCostFactor = 1\n"
         "[M]\nMinThresh = 20\nCanDelInitProp = 1\nMinGeneToAddProp = 0\nMinPropToAddGene = 0\n"
         "ForceClade = 0\nIgnoreParalouges = 0\nForceAllOcParalouges = 0\n"
         "MaxBlockedOutOfClade = 100\nEGapForOCEdge = 1000\nLogit = 0\n"
         "OrganScopes = { s " + n + "\n" + organs + "}\n" +
         extra;
}

// The hand scheme that counts the non-edge weights read (every gene move of a growth reads one
// per property observer) and throws once they pass `cap` (0: no cap): a growth that would go on
// for ever ends the test instead of hanging it.
class CappedScheme : public propbic_test::HandScheme {
 public:
  float get_non_edge_prop_weight(int n, int b) const override {
    if (cap != 0 && ++reads > cap) throw std::runtime_error("growth past its cap");
    return non_edge[b][n];
  }
  mutable long long reads = 0;
  long long cap = 0;
};

struct JointWorld {
  std::unique_ptr<SpeciesPhylogeny> phylo;
  options opts;
  std::unique_ptr<MultiPropVarGraph> graph;
  std::vector<std::unique_ptr<CappedScheme>> schemes;
  std::unique_ptr<SpeciesConservTree> tree;
  std::unique_ptr<Mophy> mophy;
  std::unique_ptr<MultiPBicGreedyOpt> opt;
  int genes;
  int groups;
  int S;
  int props;

  // homology: rows "s1 g1 s2 g2 score"; edges: property-gene edges with their corrections;
  // non_edge: the non-edge weight of every species' properties in turn (empty: -1 each).
  JointWorld(const std::string& homology, const std::vector<PropEdge>& edges,
             const std::string& extra = "", int genes = 4, int groups = 1, bool make_opt = true,
             int species = 3, int props = 2, const std::vector<float>& non_edge = {})
      : genes(genes), groups(groups), S(species), props(props) {
    const int G = genes;
    if (species == 3) phylo = xsp_testing::three_species(G, G, G);
    if (species == 2) phylo = xsp_testing::two_species(G, G);
    if (species == 1) phylo = xsp_testing::make_phylogeny({{"a", G, -1, {}}}, {});
    if (species == 4)
      phylo = xsp_testing::make_phylogeny(
          {{"a", G, 4, {}}, {"b", G, 4, {}}, {"c", G, 5, {}}, {"d", G, 5, {}}},
          {{4, 6, 1}, {5, 6, 1}, {6, -1, 2}});
    opts = options_from_text(joint_opts(extra, species));
    stderr_of([&] {
      graph = std::make_unique<MultiPropVarGraph>(*phylo, opts);
      for (int sp = 0; sp < species; ++sp) {
        PropVarGraphLayers& g = *graph->graphs[sp];
        for (int p = 0; p < props; ++p) g.add_prop_node_to_group(0, p);
        for (int k = 0; k < groups; ++k)
          for (int v = 0; v < genes; ++v) g.add_var_node_to_group(k, v);
        g.prop_group_layer = {0};
        g.layers = {nullptr};
        std::vector<float> cnc;
        for (const PropEdge& e : edges)
          if (e.sp == sp) {
            g.add_edge(e.prop, node(e.gene), 1.0f, 1.0f);
            cnc.push_back(e.cnc);
          }
        auto s = std::make_unique<CappedScheme>();
        s->size(g.num_nodes, 1, props, g.num_edges);
        for (int p = 0; p < props; ++p)
          s->non_edge[0][p] = non_edge.empty() ? -1.0f : non_edge[sp * props + p];
        for (int e = 0; e < g.num_edges; ++e) {
          s->cnc[e] = cnc[e];
          s->edge_w[e] = cnc[e] + s->non_edge[0][g.edge_source(e)];
        }
        graph->wgt_schemes[sp] = s.get();
        schemes.push_back(std::move(s));
      }
      tree = std::make_unique<SpeciesConservTree>(*phylo, 100.0f);
      std::istringstream in(homology);
      tree->read_table(in, "homology.tab");
      tree->recalc();
      mophy = std::make_unique<Mophy>(*graph);
      if (make_opt) opt = std::make_unique<MultiPBicGreedyOpt>(*graph, *tree, opts, "M");
    });
  }
  ~JointWorld() {
    opt.reset();
    for (auto& s : graph->wgt_schemes) s = nullptr;
  }
  // The node of gene g in gene group k.
  int node(int g, int k = 0) const { return props + k * genes + g; }
  // Every species optimiser restarted empty at tree node `at`, its clade sets taken, no cluster.
  void start(int at = 3) {
    stderr_of([&] {
      opt->grow_from_sp_genes(at, *mophy, std::vector<ds_bitvec>(S, ds_bitvec(genes)), false, {},
                              false);
    });
  }
  // The (species, gene) pairs of add_nodes.
  std::vector<std::pair<int, int>> taken() const {
    std::vector<std::pair<int, int>> out;
    for (auto [s, m] : opt->add_nodes) out.push_back({s, (m - props) % genes});
    return out;
  }
};

}  // namespace xgrow_testing
