// Binary (gene-gene) relation layers with their degree bins and weight scheme.
//
// BinRelGraphLayers holds directed, weighted gene pairs sorted into named relation layers, read
// from a layer key table and a relation table. It keeps one graph per layer (with the weight of
// every relation and the summed weights per gene and per layer) and one global relation graph, in
// which every ordered gene pair of any layer is one edge, joined by a map from layer edges to
// global edges. Node ids are gene ids. Property biclusters find a gene's relation neighbours in the
// global graph (get_glob_graph); the bins and the weight scheme work from the layer view.
//
// BRLayerGraphBins bins the genes by their degree class in every layer; BinRelWgtSchemeDegree turns
// each ordered pair of bins into an edge and a non-edge log-likelihood weight per layer (from the
// chance p_u that genes of such degrees are related at random), summed over layers, and gives every
// global edge the blended weight and correction of the layer edges mapped to it.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stdalg/ds/matrix.h"
#include "stdalg/ds/webgraph.h"

class options;

class BinRelGraphLayers : private GraphWeb {
 public:
  BinRelGraphLayers();
  ~BinRelGraphLayers() override;

  // Layer key rows (layer id, name), then relation rows (layer, gene a, gene b, weight), each
  // table to its end; fields are separated by any white space, line ends included. A field that is
  // not a whole number of its kind, a row cut short, a key id beyond kMaxLayerId, a layer beyond
  // the key table, a gene outside 0..genes_num-1 or a negative weight is fatal naming the source
  // (the table's file name) and the line.
  void read_tables(std::istream& layer_key, std::istream& relations, int genes_num,
                   const std::string& key_source, const std::string& relations_source);
  // The largest layer id of a key table: 1,000 layers over 250,000 genes keep about 1 GB of
  // per-gene layer weights.
  static constexpr int kMaxLayerId = 999;
  // Degree-preserving rotations of edge triples of the global graph, E x factor of them; every
  // edge keeps its id. Gives up (with a line) on fewer than three edges or a blocked graph.
  void randomize(int factor);

  int get_layers_num() const { return static_cast<int>(layer_names.size()); }
  const std::string& get_layer_name(int l) const { return layer_names[l]; }
  const GraphWeb& get_layer_graph(int l) const { return layer_graphs[l]; }
  const GraphWeb& get_glob_graph() const { return *this; }
  float get_layer_edge_weight(int l, int e) const { return layer_edge_weights[l][e]; }
  int get_glob_edge(int l, int e) const { return layer_glob_edge[l][e]; }
  float get_layer_node_weight(int l, int gene) const { return layer_node_weights[l][gene]; }
  float get_layer_weight(int l) const { return layer_weights[l]; }

 private:
  std::vector<std::string> layer_names;
  std::vector<GraphWeb> layer_graphs;
  std::vector<std::vector<float>> layer_edge_weights;
  std::vector<std::vector<float>> layer_node_weights;
  std::vector<float> layer_weights;
  std::vector<std::vector<int>> layer_glob_edge;
};

class BRLayerGraphBins {
 public:
  // Reads NumOfBinsPerLayer (at least 1) and MinInterval (at least 0); writes the bin lines.
  BRLayerGraphBins(const BinRelGraphLayers& graph, options& opts, const std::string& scope);

  const BinRelGraphLayers& graph;
  int bins_num = 0;
  std::vector<int> node_bin;       // per node id of the global graph
  std::vector<int> bin_size;       // per bin
  Matrix<float> bin_layer_degree;  // [bin][layer] -> mean layer node weight
};

class BinRelWgtSchemeBase {
 public:
  virtual ~BinRelWgtSchemeBase();
  virtual float get_edge_weight(int edge) const = 0;
  virtual float get_edge_cnc(int edge) const = 0;
  virtual float get_bins_edge_weight(int bin1, int bin2) const = 0;
  virtual float get_bins_non_edge_weight(int bin1, int bin2) const = 0;
  virtual float get_bins_cnc(int bin1, int bin2) const = 0;
  virtual const BRLayerGraphBins& get_nodes_bins() const = 0;
  virtual int get_node_bin(int node) const = 0;
};

class BinRelWgtSchemeDegree : public BinRelWgtSchemeBase {
 public:
  // Reads BinningScope (bins built there), MinimumPU and Logit; with init runs reinit.
  BinRelWgtSchemeDegree(const BinRelGraphLayers& graph, options& opts, const std::string& scope,
                        bool init);
  ~BinRelWgtSchemeDegree() override;

  // Reads LimitNegPosRatio, MinNegWeightRatio, MaxPatchPU and ModelP (one value per layer) and
  // computes every table from cleared tables.
  void reinit(options& opts, const std::string& scope);
  void update_layer_weights(int layer);
  // 1 - prod_{i<a} (c - b - i) / (c - i); 0 for a <= 0, 1 whenever a + b > c.
  double approximate_p(int a, int b, int c);
  virtual float get_p_weight(float p, bool edge, int layer);

  float get_edge_weight(int e) const override { return edge_weight[e]; }
  float get_edge_cnc(int e) const override { return edge_cnc[e]; }
  float get_bins_edge_weight(int b1, int b2) const override { return bins_edge_weight[b1][b2]; }
  float get_bins_non_edge_weight(int b1, int b2) const override {
    return bins_non_edge_weight[b1][b2];
  }
  float get_bins_cnc(int b1, int b2) const override { return bins_cnc[b1][b2]; }
  const BRLayerGraphBins& get_nodes_bins() const override { return bins; }
  int get_node_bin(int n) const override { return bins.node_bin[n]; }

  const BinRelGraphLayers& graph;
  BRLayerGraphBins bins;
  std::vector<float> model_p;
  bool limit_neg_pos_ratio = false;
  float min_neg_weight_ratio = 0.0f;
  std::vector<float> max_patch_pu;
  float minimum_pu;
  Matrix<float> bins_edge_weight;
  Matrix<float> bins_non_edge_weight;
  Matrix<float> bins_cnc;
  Matrix<float> layer_edge_weight;
  Matrix<float> layer_non_edge_weight;
  std::vector<float> edge_weight;
  std::vector<float> edge_cnc;
  bool logit = false;
};
