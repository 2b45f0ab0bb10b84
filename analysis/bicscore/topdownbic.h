// Top-down binary biclustering: every experiment of a real-valued data set is a property, and a
// gene of the caller's gene set is a member of it when its value there is present and below zero.
//
// go() walks, depth first, every ascending property set whose common member genes number at least
// MinBicGenes; a set of three or more properties whose block (common genes x properties) holds
// significantly many member cells by a hypergeometric test is recorded, and its gene set is rebuilt
// gene by gene from its properties. filter() orders the records by score and drops those with too
// few genes and those dominated by a record that differs by one property; dump_bics() writes the
// survivors as bicluster key and data tables. optimize_bic() greedily adds genes to one record.
// Every progress line goes to standard error. The search is exponential in the number of
// properties by design: it is pruned by MinBicGenes only.
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <vector>

#include "stdalg/alg/numfunc.h"
#include "stdalg/ds/bitvec.h"

class StateDataSetReal;
class options;

class TopDownBinaryBic {
 public:
  // Reads MinBicGenes, MaxBicPV, MaxStableVidPV, MaxDominatingBicPV and ForceCompletePropNum from
  // scope and builds the membership tables. A gene set whose size is not the data set's gene
  // count is fatal.
  TopDownBinaryBic(const StateDataSetReal& dset, ds_bitvec& genes, options& opts,
                   const std::string& scope);
  TopDownBinaryBic(const TopDownBinaryBic&) = delete;
  TopDownBinaryBic& operator=(const TopDownBinaryBic&) = delete;

  void init();
  void go();
  void dive(int start, int depth);
  bool attempt_add_bic(int depth);
  void stablize_bic(int bid);
  void optimize_bic(int bid);
  void filter();
  bool is_dominating_bic(int a, int b);
  void dump_bics(std::ostream& key_out, std::ostream& data_out);

  const StateDataSetReal& m_dset;
  ds_bitvec& m_genes;
  std::vector<int> m_gene_deg;
  std::vector<int> m_prop_deg;
  int m_N = 0;
  std::vector<ds_bitvec> m_prop_genes;
  std::vector<ds_bitvec> m_gene_props;
  BinomFuncTable m_hg;
  std::vector<ds_bitvec> m_bic_props;
  std::vector<ds_bitvec> m_bic_genes;
  std::vector<int> m_bic_prop_deg;
  std::vector<int> m_bic_gene_deg;
  std::vector<int> m_bic_inter;
  std::vector<float> m_bic_pv;
  std::list<int> m_bic_ids;
  ds_bitvec m_cur_props;
  std::vector<ds_bitvec> m_gene_stack;
  int m_num_props = 0;
  int m_num_genes = 0;
  int m_cur_prop_deg = 0;
  int m_min_bic_genes = 0;
  float m_max_bic_pv = 0.0f;
  float m_max_stable_vid_pv = 0.0f;
  float m_max_dominating_bic_pv = 0.0f;
  int m_force_complete_prop_num = 0;
  std::vector<int> m_removed;

 private:
  // Sum of the gene degrees over a gene set.
  int gene_deg_sum(const ds_bitvec& genes) const;
};
