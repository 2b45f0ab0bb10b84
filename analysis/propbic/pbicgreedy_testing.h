// Test helpers of the greedy property optimiser and its observers: a weight scheme with hand-set
// tables, a relation scheme with hand-set edge weights, a small random world (property graph
// with a plain and a ranked layer slot, several gene bins, a relation graph) and a random world
// over three real layers whose growths may cycle. Header-only; tests only.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/propbic/binrel.h"
#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/varuniverse.h"
#include "nucbox/promoters.h"
#include "nucbox/pssmset.h"

namespace propbic_test {

// Non-edge weights by (bin, property node), edge weights and corrections by edge, set by hand.
class HandScheme : public PropWgtSchemeBase {
 public:
  float get_edge_weight(int e) const override { return edge_w[e]; }
  float get_edge_cnc(int e) const override { return cnc[e]; }
  float get_edge_prop_weight(int, int) const override { return 0.0f; }
  float get_non_edge_prop_weight(int n, int b) const override { return non_edge[b][n]; }
  float get_edge_prop_cnc(int, int) const override { return 0.0f; }
  const ds_bitvec& get_pos_genes(int) const override { return none; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int v) const override { return bins.m_var_node_bin[v]; }

  // B bins over a graph of n node ids, every table zero.
  void size(int n, int B, int props, int edges) {
    bins.m_bins_num = B;
    bins.m_var_node_bin.assign(n, 0);
    non_edge.resize(B, props, 0.0f);
    edge_w.assign(edges, 0.0f);
    cnc.assign(edges, 0.0f);
  }

  VarNodesBinsBase bins;
  Matrix<float> non_edge;
  std::vector<float> edge_w;
  std::vector<float> cnc;
  ds_bitvec none;
};

// Relation edge weights by global edge id.
class HandRelScheme : public BinRelWgtSchemeBase {
 public:
  HandRelScheme(const BinRelGraphLayers& g, options& o) : bins(g, o, "RB") {}
  float get_edge_weight(int e) const override { return w[e]; }
  float get_edge_cnc(int e) const override { return w[e]; }
  float get_bins_edge_weight(int, int) const override { return 0.0f; }
  float get_bins_non_edge_weight(int, int) const override { return 0.0f; }
  float get_bins_cnc(int, int) const override { return 0.0f; }
  const BRLayerGraphBins& get_nodes_bins() const override { return bins; }
  int get_node_bin(int) const override { return 0; }
  BRLayerGraphBins bins;
  std::vector<float> w;
};

// Options of the worlds below: relation bins "RB", relation cost "C", ranked observers
// "RankedObs", an optimiser scope "O" (extra lines go after it).
inline std::string world_opts(const std::string& extra = "") {
  return "[RB]\nNumOfBinsPerLayer = 1\nMinInterval = 0\n"
         "[C]\nMinBrDeg = 1\nHGCacheTableM = 20\n"
         "[RankedObs]\nAddPropFactor = 1\nDelPropFactor = 2\nNumOfAffinBins = 3\n"
         "ThreshUpdateFactor = 0.5\nScoreDerivUpdateFactor = 0.3\nLogit = 0\n"
         "MinNumOfGenes = 2\nMinLogPV = 0.1\nFirstBinMinSize = 0\n" +
         extra;
}

// A random world: P0 properties in group 0 (layer slot 0) and P1 in group 1 (slot 1), G genes in
// `groups` gene groups, random edges, B bins, random weights; with relations, a relation graph of
// random pairs (some related both ways) and hand weights.
struct World {
  SmallData d;
  options o;
  PropVarGraphLayers g;
  HandScheme s;
  std::unique_ptr<BinRelGraphLayers> rel;
  std::unique_ptr<HandRelScheme> rel_s;
  int P = 0;

  World(int P0, int P1, int G, int groups, int B, double density, unsigned seed, bool relations,
        const std::string& extra_opts = "")
      : d(G, 1), o(options_from_text(world_opts(extra_opts))), g(d.univ, o, "Default") {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    stderr_of([&] {
      for (int p = 0; p < P0; ++p) g.add_prop_node_to_group(0, p);
      for (int p = 0; p < P1; ++p) g.add_prop_node_to_group(1, p);
      for (int grp = 0; grp < groups; ++grp)
        for (int v = 0; v < G; ++v) g.add_var_node_to_group(grp, v);
      P = P0 + P1;
      for (int p = 0; p < P; ++p)
        for (int v = P; v < g.num_nodes; ++v)
          if (unit(rng) < density) g.add_edge(p, v, 1.0f, 1.0f);
    });
    g.prop_group_layer = {0, 1};
    g.layers = {nullptr, nullptr};
    s.size(g.num_nodes, B, P, g.num_edges);
    for (int v = P; v < g.num_nodes; ++v) s.bins.m_var_node_bin[v] = static_cast<int>(rng() % B);
    for (float& x : s.non_edge.data) x = unit(rng) - 0.7f;
    for (int e = 0; e < g.num_edges; ++e) {
      s.cnc[e] = unit(rng) * 1.5f;
      s.edge_w[e] = s.cnc[e] - 0.4f;
    }
    if (relations) {
      std::ostringstream rows;
      for (int i = 0; i < 2 * G; ++i) {
        const int a = static_cast<int>(rng() % G), b = static_cast<int>(rng() % G);
        rows << "0 " << a << " " << b << " 1\n";
        if (i % 4 == 0) rows << "0 " << b << " " << a << " 1\n";  // related both ways
      }
      std::istringstream key("0 a\n"), in(rows.str());
      rel = std::make_unique<BinRelGraphLayers>();
      rel->read_tables(key, in, G, "key.tab", "rel.tab");
      stderr_of([&] { rel_s = std::make_unique<HandRelScheme>(*rel, o); });
      rel_s->w.resize(rel->get_glob_graph().edges_id_space_size());
      for (float& x : rel_s->w) x = unit(rng) - 0.3f;
    }
  }
};

// The weight scheme of a layered world. It counts the non-edge weights read (every gene move
// reads one per property observer) and, once a cap is set, throws when they pass it: a growth
// that would go on for ever ends the test instead of hanging it.
class CappedIndeg : public PropWgtSchemeGroupIndeg {
 public:
  using PropWgtSchemeGroupIndeg::PropWgtSchemeGroupIndeg;
  float get_non_edge_prop_weight(int n, int b) const override {
    if (cap != 0 && ++reads > cap) throw std::runtime_error("growth past its cap");
    return PropWgtSchemeGroupIndeg::get_non_edge_prop_weight(n, b);
  }
  mutable long long reads = 0;
  long long cap = 0;  // 0: no cap
};

// A world drawn from a seed over three layers: expression of G genes on C conditions (scope "A"),
// two motifs over short promoters (scope "M"; ranked, its observer's score moves in steps and
// equal gains make tied pops), 5 annotation classes; graph "G", weights "W" binned by "B"
// (`extra_opts` go after them). `adjust_arrays` may edit the arrays before the weights are built.
// The draws of a seed come in a fixed order and rng goes on from where they end.
struct LayeredWorld {
  int G, C;  // genes and conditions
  std::mt19937 rng;
  expbic_test::StubValSpace space;
  VarUniverse univ{&space};
  StateDataSetReal data{&univ};
  VarClasses classes;
  PssmSet pssms;
  DnaSeqGenomePromoters<DnaSequence> proms;
  options o;
  std::unique_ptr<PropVarLayerACO> aco;
  std::unique_ptr<PropVarLayerPSSM> motifs;
  std::unique_ptr<PropVarLayerAnnot> annot;
  std::unique_ptr<PropVarGraphLayers> g;
  std::unique_ptr<ArrayVarEC> arrays;
  std::unique_ptr<CappedIndeg> s;

  LayeredWorld(unsigned seed, int genes, int conditions = 6, const std::string& extra_opts = "",
               const std::function<void(ArrayVarEC&)>& adjust_arrays = {})
      : G(genes), C(conditions), rng(seed) {
    univ.init_idspace(G);
    data.set_max_eid(C, 0.0f);
    for (int k = 1; k <= 8; ++k) {
      const float z = (rng() % 5) / 10.0f, up = (1 - z) * ((rng() % 11) / 10.0f), dn = 1 - z - up;
      space.probs[static_cast<float>(k)] = {z, up, dn};
      space.probs[static_cast<float>(-k)] = {z, dn, up};
    }
    for (int v = 0; v < G; ++v)
      for (int c = 0; c < C; ++c) {
        const bool missing = rng() % 20 == 0;
        data.m_vals[v][c] =
            missing ? kMissingVal : static_cast<float>(static_cast<int>(rng() % 17) - 8);
      }
    data.m_exp_param.assign(C, 1.0f);
    for (int c = 0; c < C; ++c) data.m_exp_param[c] = 0.5f + (rng() % 4) * 0.25f;
    for (int k = 0; k < 5; ++k) {
      ds_bitvec b(G);
      for (int v = 0; v < G; ++v)
        if (rng() % 4 == 0) b.set_ind(v);
      classes.m_members.push_back(b);
    }
    std::istringstream key("0 m0 0 1000 0\n1 m1 0 1000 0\n");
    std::istringstream counts(
        "0 0 97 1 1 1\n0 1 1 97 1 1\n0 2 1 1 97 1\n1 0 1 1 1 97\n1 1 1 1 97 1\n1 2 97 1 1 1\n");
    proms.m_promoters.resize(G);
    for (int v = 0; v < G; ++v) {
      std::string seq;
      const int len = static_cast<int>(rng() % 9);
      for (int i = 0; i < len; ++i) seq += "ACGT"[rng() % 4];
      proms.m_promoters[v].get_sequence() = seq;
    }
    o = options_from_text(
        "[A]\nEdgePThresh = 0.3\nEdgeNonZeroP = 0.7\nAllowCondOrientation = 0\n"
        "PropCardinality = 2\nLogit = 0\nStateOfGroupPair = { i 3\n0 0 1\n}\nVarMaxGroupId = 2\n"
        "[M]\nEdgePThresh = 0.01\n[G]\nLogit = 0\nVarCardinality = 2\nVarOrientation = 0\n"
        "[W]\nBinningScope = B\nModelP = { f 3\n0.6\n0.7\n0.5\n}\n"
        "MaxPU = { f 3\n0.5\n0.4\n0.45\n}\nMinimumPU = 0.01\nLogit = 0\nLimitNegPosRatio = 1\n"
        "MinNegWeightRatio = 0.5\nUseExpWeight = 0\n[B]\nMaxGroupBins = 3\nMinGroupInterval = 1\n" +
        extra_opts);
    stderr_of([&] {
      pssms.read(key, counts, 0, 0, 0.0f, false);
      aco = std::make_unique<PropVarLayerACO>(data, o, "A");
      motifs = std::make_unique<PropVarLayerPSSM>(pssms, proms, o, "M");
      annot = std::make_unique<PropVarLayerAnnot>(classes, o, "X");
      g = std::make_unique<PropVarGraphLayers>(univ, o, "G");
      g->layers = {aco.get(), motifs.get(), annot.get()};
      g->build_layers();
      arrays = std::make_unique<ArrayVarEC>(data);
      if (adjust_arrays) adjust_arrays(*arrays);
      s = std::make_unique<CappedIndeg>(*g, *arrays, o, "W", true);
    });
  }
};

}  // namespace propbic_test
