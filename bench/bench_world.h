// What the benchmarks build alike, in one place: each benchmark keeps its own sizes and seeds, and
// every builder here draws in a fixed order, so a benchmark's data depends only on them.
//
// Sections: output and timing; random draws; option texts; expression worlds; property graphs;
// species tables.
#pragma once

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "analysis/expbic/varbins.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "base/options.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/phylogeny.h"
#include "model/valspace.h"
#include "model/varuniverse.h"

namespace bench {

// ---- Output and timing

// Runs f with standard error silenced.
template <class F>
void quiet(F&& f) {
  std::streambuf* old = std::cerr.rdbuf(nullptr);
  f();
  std::cerr.rdbuf(old);
}

// A stream buffer that drops everything written to it.
class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Sends standard error to a file through a large buffer for the lifetime of the object.
class TraceToFile {
 public:
  explicit TraceToFile(const std::string& path) : buf_(1 << 20) {
    file_.rdbuf()->pubsetbuf(buf_.data(), (std::streamsize)buf_.size());
    file_.open(path, std::ios::trunc);
    old_ = std::cerr.rdbuf(file_.rdbuf());
    std::cerr.unsetf(std::ios::unitbuf);
  }
  ~TraceToFile() {
    std::cerr.flush();
    std::cerr.rdbuf(old_);
    std::cerr.setf(std::ios::unitbuf);
  }
  std::streamoff bytes() { return file_.tellp(); }

 private:
  std::vector<char> buf_;
  std::ofstream file_;
  std::streambuf* old_;
};

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// ---- Random draws

// [0, 1) from the top 53 bits of one draw.
inline double uniform(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}
// 0 .. n-1 from one draw.
inline int uniform_int(std::mt19937_64& rng, int n) { return static_cast<int>(uniform(rng) * n); }

// `len` bases, each "ACGT"[rng() % 4].
inline std::string random_dna(int len, std::mt19937& rng) {
  std::string s(len, 'A');
  for (char& c : s) c = "ACGT"[rng() % 4];
  return s;
}

// ---- Option texts

// The probabilistic value space of scope VS: three states (zero, up, down) over [-5, 5].
inline constexpr const char* kValSpaceOptions =
    "[VS]\nFuncScopes = { s 3\nZero\nUp\nDown\n}\nLogit = 0\nBinSize = 0.05\nRangeMax = 5\n"
    "ZeroState = 0\nRangeBase = -5\n"
    "[Zero]\nPoints = { f 6\n-2 0 0 1 2 0\n}\n"
    "[Up]\nPoints = { f 4\n0 0 2 1\n}\n"
    "[Down]\nPoints = { f 4\n-2 1 0 0\n}\n";

// The condition-gene graph of scope G: cardinality 2 with both orientations, one condition group.
inline constexpr const char* kExpGraphOptions =
    "[G]\nLogit = 0\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\nAllowConditionOrientation = 1\n"
    "AllowVarOrientation = 1\nExpCardinality = 2\nVarCardinality = 2\nFactors = { f 1\n2\n}\n"
    "StateOfGroupPair = { i 12\n0 0 1 0 1 2 1 0 2 1 1 1\n}\nBuildEdgesFromFile = 0\n";

// The group in-degree weights of scope W over the degree bins of scope B.
inline constexpr const char* kExpWeightOptions =
    "[W]\nBinningScope = B\nMinimumPU = 0.001\nLogit = 0\nLimitNegPosRatio = 1\n"
    "MinNegWeightRatio = 0.5\nUseSeriesFactor = 0\nUseExpWeight = 0\nMaxPatchPU = 0.5\n"
    "[B]\nMaxGroupBins = 10\nMinGroupInterval = 2\n";

// The layered property-gene graph: gene graph G (cardinality 3, two gene groups), its expression
// layer A (cardinality 3 with orientation), the weights W and their bins B.
inline constexpr const char* kPropLayerOptions =
    "[G]\nLogit = 0\nVarCardinality = 3\nVarOrientation = 0\n"
    "[A]\nEdgePThresh = 0.5\nEdgeNonZeroP = 0.5\nAllowCondOrientation = 1\nPropCardinality = 3\n"
    "Logit = 0\nStateOfGroupPair = { i 24\n0 0 1 1 0 2 2 0 2 3 0 1 0 1 2 1 1 1 2 1 1 3 1 2\n}\n"
    "VarMaxGroupId = 2\n"
    "[W]\nBinningScope = B\nModelP = { f 3\n0.6\n0.6\n0.6\n}\nMaxPU = { f 3\n0.5\n0.5\n0.5\n}\n"
    "MinimumPU = 0.001\nLogit = 0\nLimitNegPosRatio = 1\nMinNegWeightRatio = 0.5\n"
    "UseExpWeight = 0\n"
    "[B]\nMaxGroupBins = 5\nMinGroupInterval = 2\n";

// The property greedy optimiser of scope O: every move allowed, none of the `layers` layers ranked,
// the given PSSM prune factor (as written in the options).
inline std::string prop_greedy_options(int layers, const std::string& prune_factor) {
  std::string ranked;
  for (int k = 0; k < layers; ++k) ranked += k ? " 0" : "0";
  return "[O]\nCanDelInitProp = 1\nCanAddProp = 1\nCanDelProp = 1\nCanDelInitVar = 1\n"
         "IsPropRankedLayer = { i " + std::to_string(layers) + "\n" + ranked +
         "\n}\nPSSMPruneFactor = " + prune_factor + "\nLogit = 0\n"
         "AddPropCostFactor = 1\nDelPropCostFactor = 1\n";
}

// ---- Expression worlds

// A planted bicluster: its conditions, its genes, and the direction of its shift.
struct Planted {
  std::vector<int> conds, genes;
  bool up;
};

// A genes x conditions expression data set over the value space of scope VS, and the objects the
// graphs read. Benchmarks derive their data from it and fill the values with the draws below.
struct ExpressionWorld {
  options opts;
  std::unique_ptr<ValSpaceProb> space;
  std::unique_ptr<VarUniverse> univ;
  std::unique_ptr<StateDataSetReal> data;
  std::unique_ptr<ArrayVarEC> ec;
  int genes = 0, conds = 0;

  void read_options(const std::string& text) {
    std::istringstream in(text);
    opts.read(in, false);
  }

  // The value space, a universe of `n_genes` genes and their values under `n_conds` conditions,
  // all 0.
  void make_data(int n_genes, int n_conds) {
    genes = n_genes;
    conds = n_conds;
    space = std::make_unique<ValSpaceProb>(opts, "VS", false);
    univ = std::make_unique<VarUniverse>(space.get());
    univ->init_idspace(genes);
    data = std::make_unique<StateDataSetReal>(univ.get());
    data->set_max_eid(conds, 0.0f);
  }

  // Every value N(0, sd), gene by gene.
  void fill_normal(float sd, std::mt19937& rng) {
    std::normal_distribution<float> noise(0.0f, sd);
    for (int v = 0; v < genes; ++v)
      for (int c = 0; c < conds; ++c) data->m_vals[v][c] = noise(rng);
  }

  // Gene by gene: about 70% of the values N(0, 0.2), the others +-U(1.2, 3).
  void fill_mostly_zero(std::mt19937& rng) {
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::bernoulli_distribution off(0.3), sign(0.5);
    std::uniform_real_distribution<float> size(1.2f, 3.0f);
    for (int v = 0; v < genes; ++v)
      for (int c = 0; c < conds; ++c)
        data->m_vals[v][c] = off(rng) ? (sign(rng) ? 1.0f : -1.0f) * size(rng) : noise(rng);
  }

  // `count` biclusters, each `n_conds` random conditions and then `n_genes` random genes (repeats
  // allowed) whose values there are shifted by +shift (even biclusters) or -shift (odd ones).
  std::vector<Planted> plant_biclusters(int count, int n_conds, int n_genes, float shift,
                                        std::mt19937& rng) {
    std::vector<Planted> planted;
    std::uniform_int_distribution<int> gene(0, genes - 1), cond(0, conds - 1);
    for (int b = 0; b < count; ++b) {
      const float s = b % 2 ? -shift : shift;
      Planted p;
      p.up = s > 0;
      for (int k = 0; k < n_conds; ++k) p.conds.push_back(cond(rng));
      for (int k = 0; k < n_genes; ++k) {
        const int v = gene(rng);
        p.genes.push_back(v);
        for (int c : p.conds) data->m_vals[v][c] += s;
      }
      planted.push_back(p);
    }
    return planted;
  }
};

// ---- Property graphs

// Property ids 0 .. props-1 as nodes of group 0, then again as nodes of group 1; then gene ids
// 0 .. genes-1 as the nodes of gene group 0.
inline void add_two_prop_groups(PropVarGraphBase& g, int props, int genes) {
  for (int grp = 0; grp < 2; ++grp)
    for (int k = 0; k < props; ++k) g.add_prop_node_to_group(grp, k);
  for (int v = 0; v < genes; ++v) g.add_var_node_to_group(0, v);
}

// Edge 1, missing edge -0.3, one degree bin (with `nodes`, every node in bin 0).
class FlatScheme : public PropWgtSchemeBase {
 public:
  FlatScheme() = default;
  explicit FlatScheme(int nodes) : none(nodes) {
    bins.m_bins_num = 1;
    bins.m_var_node_bin.assign(nodes, 0);
  }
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

// ---- Species tables

// A cross-species case over the species table: its phylogeny, the species' functional data and
// the DOC universe, with the options of the code under test.
struct SpeciesFuncCase {
  std::unique_ptr<SpeciesPhylogeny> phylo;
  std::unique_ptr<SpeciesFuncDB> db;
  std::unique_ptr<DorthoUniverse> univ;
  options opts;
};

// Writes the gene table of species s to `vars` (gene g named "s<s>g<g>") and adds the species' row,
// a leaf under `parent`, to the species table.
inline void add_leaf_species(std::ostream& table, int s, const std::string& vars, int genes,
                             int parent) {
  std::ofstream v(vars);
  for (int g = 0; g < genes; ++g) v << g << " s" << s << "g" << g << " gene 0 0 a s c\n";
  table << s << " sp" << s << " 0 " << vars << " " << parent << " 0 0.1 0.2 w none\n";
}

}  // namespace bench
