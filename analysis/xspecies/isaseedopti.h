// ISA seed optimiser: refines one property bicluster by iterative signature thresholding. From the
// seed's gene nodes every property node is scored by the support the current gene nodes give it;
// the property nodes far enough above the mean score (one per property number) are selected, every
// gene node is scored by the support of the selected properties, the gene nodes far enough above
// the mean are selected, and so on until the gene set stops changing. The selected nodes then
// replace the bicluster's members.
//
// The pair weight of property node p with gene node g is the scheme's non-edge weight of p with
// g's degree bin plus the edge correction where an edge joins them. Non-edge weights are never
// applied pair by pair: per-bin sums carry them, so one completion costs P x B + (N - P) steps and
// only edges are walked node by node.
//
// It is a PBicLocalOpt, so the hash-seeded search can run it on its seeds. Options: scope "ISA"
// (TG, StableIterToStop, PropSetInterToConverg, MaxIters, InitTCFactor, MinTC, InitTGFactor,
// MinTG, MinNumProps) and Logit in the constructor's scope.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "analysis/propbic/plocalopt.h"

class ds_bitvec;
class GraphBaseEdgeIter;
class PropVarGraphLayers;
class PropWgtSchemeBase;
class options;

class ISASeedOpti : public PBicLocalOpt {
 public:
  ISASeedOpti(const PropVarGraphLayers& graph, PropWgtSchemeBase& wgt_scheme, options& opts,
              const std::string& scope);
  ~ISASeedOpti();
  ISASeedOpti(const ISASeedOpti&) = delete;
  ISASeedOpti& operator=(const ISASeedOpti&) = delete;

  // Optimises bic in place; without any iteration (MaxIters or StableIterToStop below 1) bic is
  // left as it is.
  void grow(PropVarBiclust& bic) override;

  // The steps of grow.
  void add_gene_node(int g);
  void add_prop_node(int p);
  void restimate_prop_stats();
  void restimate_gene_stats();
  void init_tc(const ds_bitvec& props);
  void init_tg(const ds_bitvec& genes);
  // Change fraction of the selection (changes per selected node), -1 when nothing is selected.
  float reinit_bic_props();
  float reinit_bic_genes();

  float prop_z(int p) const { return (prop_scores[p] - prop_mean) / prop_sd; }
  float gene_z(int g) const { return (gene_scores[g] - gene_mean) / gene_sd; }

  const PropVarGraphLayers& graph;
  PropWgtSchemeBase& wgt_scheme;
  std::vector<int> prop_num_on;  // per property number
  int num_props = 0;
  std::vector<int> gene_on;  // per node id
  std::vector<float> gene_scores;
  int first_gene = 0;
  std::vector<float> prop_scores;
  std::vector<float> best_prop_dev;  // per property number
  std::vector<int> best_prop_node;
  std::vector<float> bin_prop_wgts;  // per gene bin
  std::vector<float> bin_gene_wgts;
  float prop_mean = 0.0f;
  float prop_sd = 0.0f;
  float gene_mean = 0.0f;
  float gene_sd = 0.0f;
  float tc = 0.0f;
  float tg = 0.0f;
  int stable_iter_to_stop = 0;
  float prop_set_inter_to_converg = 0.0f;
  int max_iters = 0;
  float init_tc_factor = 0.0f;
  float min_tc = 0.0f;
  float init_tg_factor = 0.0f;
  float min_tg = 0.0f;
  int min_num_props = 0;
  std::unique_ptr<GraphBaseEdgeIter> edge_iter;
  bool logit = false;

 private:
  int num_bins() const;
};
