// Weight schemes of the condition-gene graph: the log-likelihood weights of a bicluster's pairs.
//
// A (condition node, gene node) pair joined by an edge of value f weighs f times the pair's edge
// weight plus (1 - f) times its non-edge weight; a pair without an edge weighs its non-edge weight.
// Both come from a model probability P of an edge inside a bicluster against a background
// probability p of the edge: edge ln P - ln p, non-edge ln(1 - P) - ln(1 - p). WgtSchemeGroupIndeg
// computes p per (gene degree bin, condition node) from the degrees (the chance that d edges of
// the condition node toward the bin's gene group, drawn from the E edges between the two groups,
// hit one of the bin_d edges a typical gene of the bin has), once, in reinit; the getters are
// table reads for the inner loops of biclusters, observers and searches.
// WgtSchemeGroupIndegHS scores conditions outside a focus class against a model probability of
// their own (p times "NonClassPFactor") and gives every gene node the weight its pairs with all
// those conditions would add.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/expbic/varbins.h"
#include "stdalg/ds/matrix.h"

class ArrayVarEC;
class ExpClasses;
class ExpVarGraphBase;
class options;

class WgtSchemeBase {
 public:
  virtual ~WgtSchemeBase();
  virtual float get_edge_weight(int edge) = 0;
  // What the edge adds to the non-edge weight of its pair.
  virtual float get_edge_cnc(int edge) = 0;
  virtual float get_edge_exp_weight(int exp_node, int bin) = 0;
  virtual float get_non_edge_exp_weight(int exp_node, int bin) = 0;
  virtual float get_edge_exp_cnc(int exp_node, int bin) = 0;
  virtual VarNodesBinsBase& get_var_nodes_bins() = 0;
  virtual int get_var_node_bin(int node) const = 0;
  // A weight a gene node adds to every bicluster holding it.
  virtual float get_var_node_weight(int node) const;
};

class WgtSchemeGroupIndeg : public WgtSchemeBase {
 public:
  // Builds the bins from the scope named by "BinningScope", reads "MinimumPU" and "Logit", sizes
  // the tables to the graph as it is now and, with compute_now, runs reinit.
  WgtSchemeGroupIndeg(const ExpVarGraphBase& graph, const ArrayVarEC& array_classes,
                      options& opts, const std::string& scope, float model_p, bool compute_now);
  ~WgtSchemeGroupIndeg() override;

  // Recomputes every table with the scope's "LimitNegPosRatio", "MinNegWeightRatio",
  // "UseSeriesFactor", "UseExpWeight" and "MaxPatchPU" and the model probability.
  void reinit(options& opts, const std::string& scope, float model_p);
  // P(a draw of d of E edges holds one of bin_d given edges) = 1 - prod (E-bin_d-i)/(E-i).
  double approximate_p(int d, int bin_d, int E);
  // The edge (edge true) or non-edge weight for background probability p and data-set condition.
  virtual float get_p_weight(float p, bool edge, int condition);

  float get_edge_weight(int e) override { return m_edge_wgt[e]; }
  float get_edge_cnc(int e) override { return m_edge_cnc[e]; }
  float get_edge_exp_weight(int n, int b) override { return m_edge_exp_wgt[b][n]; }
  float get_non_edge_exp_weight(int n, int b) override { return m_non_edge_exp_wgt[b][n]; }
  float get_edge_exp_cnc(int n, int b) override { return m_edge_exp_cnc[b][n]; }
  VarNodesBinsBase& get_var_nodes_bins() override { return m_bins; }
  int get_var_node_bin(int v) const override { return m_bins.get_var_node_bin(v); }

  const ExpVarGraphBase& m_graph;
  VarNodesBinsGroupIndeg m_bins;
  const ArrayVarEC& m_array_ec;
  float m_model_p;
  bool m_limit_neg_pos_ratio = false;
  float m_min_neg_weight_ratio = 0.0f;
  bool m_use_series_factor = false;
  bool m_use_exp_weight = false;
  float m_max_patch_pu = 1.0f;
  float m_minimum_pu;
  Matrix<float> m_edge_exp_wgt;      // [bin][condition node]
  Matrix<float> m_non_edge_exp_wgt;  // [bin][condition node]
  Matrix<float> m_edge_exp_cnc;      // [bin][condition node]
  std::vector<float> m_edge_wgt;     // per edge id
  std::vector<float> m_edge_cnc;     // per edge id
  bool m_logit;

 private:
  // Running products prod_{i<k} (E-bin_d-i)/(E-i) per (bin_d, E), k = 0, 1, ..., extended on
  // demand: the same products the direct loop forms, computed once per prefix.
  std::unordered_map<unsigned long long, std::vector<double>> m_p_memo;
};

class WgtSchemeGroupIndegHS : public WgtSchemeGroupIndeg {
 public:
  // Reads "NonClassPFactor", computes the tables and then every gene node's weight. The class
  // table must cover every condition of the data set and outlive the scheme.
  WgtSchemeGroupIndegHS(const ExpVarGraphBase& graph, const ArrayVarEC& array_classes,
                        const ExpClasses& classes, int class_id, options& opts,
                        const std::string& scope, float model_p);
  ~WgtSchemeGroupIndegHS() override;

  float get_p_weight(float p, bool edge, int condition) override;
  float get_var_node_weight(int node) const override { return m_var_node_wgt[node]; }
  // Per gene node: the non-edge weights of its bin with every outside condition node plus the
  // corrections of its edges from them.
  void calc_nonclass_contrib();

  const ExpClasses& m_classes;
  int m_class_id;
  float m_non_class_p_factor;
  std::vector<float> m_var_node_wgt;

 private:
  bool is_outside(int condition) const;
};
