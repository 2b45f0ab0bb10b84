// Gene-node degree bins: gene nodes with the same degree class from every condition group, the
// same gene group and the same array class share one bin, and the weight schemes compute their
// weights per (bin, condition node) instead of per gene node.
//
// VarNodesBinsBase holds the tables every binning fills (the property-graph binning derives from
// it too); VarNodesBinsGroupIndeg bins the gene nodes of a condition-gene graph. The degree class
// of an in-degree from group g is in-degree / width(g) truncated, with width(g) the group's largest
// in-degree over "MaxGroupBins", raised to "MinGroupInterval"; bins are numbered in lexicographic
// order of their (classes per group, gene group, array class) keys.
#pragma once

#include <string>
#include <vector>

#include "stdalg/ds/matrix.h"

class ArrayVarEC;
class ExpVarGraphBase;
class options;

class VarNodesBinsBase {
 public:
  VarNodesBinsBase() = default;
  virtual ~VarNodesBinsBase();

  // Unchecked table reads: the bin of a gene node, the gene group of a bin.
  virtual int get_var_node_bin(int node) const { return m_var_node_bin[node]; }
  virtual int get_bin_var_group(int bin) const { return m_bin_var_group[bin]; }

  int m_bins_num = 0;
  std::vector<int> m_var_node_bin;     // per node id; 0 for condition nodes and free ids
  std::vector<int> m_bin_var_group;    // per bin
  std::vector<int> m_bin_size;         // per bin: number of gene nodes
  std::vector<int> m_bin_array_class;  // per bin
};

class VarNodesBinsGroupIndeg : public VarNodesBinsBase {
 public:
  // Bins the graph's gene nodes as they are now; reads "MaxGroupBins" (at least 1) and
  // "MinGroupInterval" from the scope and writes the bin lines on standard error.
  VarNodesBinsGroupIndeg(const ExpVarGraphBase& graph, const ArrayVarEC& array_classes,
                         options& opts, const std::string& scope);
  ~VarNodesBinsGroupIndeg() override;

  const ExpVarGraphBase& m_graph;
  Matrix<float> m_bin_mean_indeg;  // [bin][condition group] -> mean in-degree of its gene nodes
  Matrix<int> m_bin_pair_state;    // [bin][condition node] -> state of (its group, bin's group)
};
