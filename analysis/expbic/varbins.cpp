// Gene-node degree bins of the condition-gene graph.
#include "analysis/expbic/varbins.h"

#include <iostream>
#include <map>

#include "analysis/expbic/expgraph.h"
#include "base/error.h"
#include "base/options.h"
#include "model/arraysets.h"

VarNodesBinsBase::~VarNodesBinsBase() = default;

VarNodesBinsGroupIndeg::VarNodesBinsGroupIndeg(const ExpVarGraphBase& graph,
                                               const ArrayVarEC& array_classes, options& opts,
                                               const std::string& scope)
    : m_graph(graph) {
  const int max_bins = opts.get_int(scope, "MaxGroupBins", true);
  const float min_interval = static_cast<float>(opts.get_int(scope, "MinGroupInterval", true));
  if (max_bins < 1) FATAL("MaxGroupBins " << max_bins << " is below 1");
  const int G = graph.exp_groups_num;
  const int ids = graph.nodes_id_space_size();
  // A gene node is a used node outside exp_node_set; free ids and condition nodes are skipped.
  auto is_gene = [&](int v) { return graph.node_use(v) && !graph.exp_node_set.get_ind(v); };

  // The largest gene in-degree from each condition group.
  std::vector<float> largest(G, 0.0f);
  for (int v = 0; v < ids; ++v) {
    if (!is_gene(v)) continue;
    for (int g = 0; g < G; ++g)
      if (graph.var_degree_by_exp_group[v][g] > largest[g])
        largest[g] = graph.var_degree_by_exp_group[v][g];
  }
  std::vector<float> width(G);
  for (int g = 0; g < G; ++g) {
    width[g] = largest[g] / static_cast<float>(max_bins);
    // A largest in-degree of 30 with MaxGroupBins 3 gives width 10, so in-degree 25 falls in class
    // 2; MinGroupInterval 12 would raise the width to 12, and 25 would still be class 2.
    if (min_interval > width[g]) width[g] = min_interval;
  }

  // Key -> gene nodes in ascending id; the map's order is the bin numbering.
  std::map<std::vector<int>, std::vector<int>> keyed;
  // G degree classes, then the gene group, then the array class.
  std::vector<int> key(G + 2);
  for (int v = 0; v < ids; ++v) {
    if (!is_gene(v)) continue;
    for (int g = 0; g < G; ++g) {
      // A group without width (no edges, no minimum interval) does not split the bins.
      key[g] = width[g] > 0.0f ? static_cast<int>(graph.var_degree_by_exp_group[v][g] / width[g])
                               : 0;
    }
    key[G] = graph.node_group[v];
    key[G + 1] = array_classes.get_var_ec(graph.node_var_id[v]);
    // Equal keys share one bin, and nodes are appended in ascending id because v ascends.
    keyed[key].push_back(v);
  }

  // There is one bin per distinct key.
  m_bins_num = static_cast<int>(keyed.size());
  const int B = m_bins_num;
  // Nodes that are not genes keep bin 0.
  m_var_node_bin.assign(ids, 0);
  std::cerr << "VNBinGIndeg max bin = " << B << std::endl;
  m_bin_mean_indeg.resize(B, G, 0.0f);
  m_bin_size.assign(B, 0);
  m_bin_var_group.assign(B, 0);
  m_bin_array_class.assign(B, 0);
  const int N = graph.max_exp_node;
  // One pair-state row per bin, with one column for each condition node id from 0 to N - 1.
  m_bin_pair_state.resize(B, N, 0);

  int b = 0;
  for (const auto& [k, nodes] : keyed) {
    m_bin_size[b] = static_cast<int>(nodes.size());
    std::cerr << "bin " << b << " size " << m_bin_size[b] << std::endl;
    for (int v : nodes) {
      for (int g = 0; g < G; ++g) m_bin_mean_indeg[b][g] += graph.var_degree_by_exp_group[v][g];
      m_var_node_bin[v] = b;
    }
    for (int g = 0; g < G; ++g) {
      // Every key holds at least one node, so the division is never by zero.
      m_bin_mean_indeg[b][g] /= static_cast<float>(m_bin_size[b]);
      std::cerr << "group " << g << " indeg " << static_cast<double>(m_bin_mean_indeg[b][g])
                << std::endl;
    }
    m_bin_var_group[b] = k[G];
    m_bin_array_class[b] = k[G + 1];
    for (int c = 0; c < N; ++c)
      m_bin_pair_state[b][c] = graph.group_pair_state[graph.node_group[c]][m_bin_var_group[b]];
    ++b;
  }
}

VarNodesBinsGroupIndeg::~VarNodesBinsGroupIndeg() = default;
