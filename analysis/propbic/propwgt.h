// Weight schemes of the property-gene graph: the log-likelihood weights of a property bicluster.
//
// A (property node, gene node) pair inside a bicluster adds its missing-edge weight (looked up by
// the gene's degree bin), and an edge between them adds its correction on top; for a pair joined
// by an edge of probability f the two give f * wE + (1 - f) * wN. With model probability P of the
// property's layer slot and background probability p (capped at the slot's MaxPU),
// wE = ln P - ln p and wN = ln(1 - P) - ln(1 - p). PropWgtSchemeGroupIndeg takes p per
// (bin, property node) from the degrees: the chance that d edge ends of the property node toward
// the bin's gene group, drawn from the e edges between the two groups, hit one of the d_b a typical
// gene of the bin holds. Every weight is tabulated once, in reinit; the getters are table reads.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/propbic/propbins.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/matrix.h"

class ArrayVarEC;
class PropVarGraphLayers;
class options;

class PropWgtSchemeBase {
 public:
  virtual ~PropWgtSchemeBase();
  virtual float get_edge_weight(int edge) const = 0;
  // What an edge adds, for a bicluster holding both ends, to the pair's missing-edge weight.
  virtual float get_edge_cnc(int edge) const = 0;
  virtual float get_edge_prop_weight(int prop_node, int bin) const = 0;
  virtual float get_non_edge_prop_weight(int prop_node, int bin) const = 0;
  virtual float get_edge_prop_cnc(int prop_node, int bin) const = 0;
  // Gene nodes joined to the property node by an edge of positive weight.
  virtual const ds_bitvec& get_pos_genes(int prop_node) const = 0;
  virtual VarNodesBinsBase& get_var_nodes_bins() = 0;
  virtual int get_var_node_bin(int node) const = 0;
  // A weight the gene node itself adds when it joins a bicluster.
  virtual float get_var_node_weight(int node) const;
};

class PropWgtSchemeGroupIndeg : public PropWgtSchemeBase {
 public:
  // Reads BinningScope (and builds the bins there), ModelP, MaxPU, MinimumPU and Logit, sizes the
  // tables to the graph as it is now and, with compute_now, runs reinit.
  PropWgtSchemeGroupIndeg(const PropVarGraphLayers& graph, const ArrayVarEC& array_classes,
                          options& opts, const std::string& scope, bool compute_now);
  ~PropWgtSchemeGroupIndeg() override;

  // Reads ModelP, LimitNegPosRatio, MinNegWeightRatio, UseExpWeight and MaxPU and recomputes every
  // table from cleared tables.
  void reinit(options& opts, const std::string& scope);
  // 1 - prod_{i<d} (e - d_b - i) / (e - i): the chance that d draws without replacement from e
  // hit one of d_b; 0 for d <= 0, 1 whenever d + d_b > e.
  float approximate_p(int d, int d_b, int e);
  virtual float get_p_weight(float p, bool is_edge, int layer, int prop_id);

  float get_edge_weight(int e) const override { return edge_wgt[e]; }
  float get_edge_cnc(int e) const override { return edge_cnc[e]; }
  float get_edge_prop_weight(int n, int b) const override { return edge_prop_wgt[b][n]; }
  float get_non_edge_prop_weight(int n, int b) const override { return non_edge_prop_wgt[b][n]; }
  float get_edge_prop_cnc(int n, int b) const override { return edge_prop_cnc[b][n]; }
  const ds_bitvec& get_pos_genes(int n) const override { return pos_genes[n]; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int v) const override { return bins.get_var_node_bin(v); }

  const PropVarGraphLayers& graph;
  const ArrayVarEC& array_classes;
  PropVarNodesBinsGroupIndeg bins;
  std::vector<float> model_p;  // per layer slot
  bool limit_neg_pos_ratio = false;
  float min_neg_weight_ratio = 0.0f;
  bool use_exp_weight = false;
  std::vector<float> max_pu;   // per layer slot
  float minimum_pu;
  Matrix<float> edge_prop_wgt;      // [bin][property node]
  Matrix<float> non_edge_prop_wgt;  // [bin][property node]
  Matrix<float> edge_prop_cnc;      // [bin][property node]
  std::vector<float> edge_wgt;      // per edge id
  std::vector<float> edge_cnc;      // per edge id
  std::vector<ds_bitvec> pos_genes; // per property node
  bool logit = false;

 private:
  // Running products of the (e - d_b - i) / (e - i) factors per (d_b, e), extended as larger d
  // are asked: a memo that returns exactly what the factor-by-factor product gives.
  std::unordered_map<unsigned long long, std::vector<double>> p_memo_;
};
