// Gene-node binning of the property-gene graph: class widths, bin keys, bin numbering and means.
#include "analysis/propbic/propbins.h"

#include <iostream>
#include <map>
#include <vector>

#include "analysis/propbic/propgraph.h"
#include "base/error.h"
#include "base/options.h"
#include "model/arraysets.h"

// Example: MaxGroupBins 4, largest in-degree from group k of 10, MinGroupInterval 3. The width is
// 10 / 4 = 2.5, raised to 3. A gene with in-degree 7 then gets class 7 / 3 truncated to 2.
PropVarNodesBinsGroupIndeg::PropVarNodesBinsGroupIndeg(const PropVarGraphBase& g,
                                                       const ArrayVarEC& array_classes,
                                                       options& opts, const std::string& scope)
    : graph(&g) {
  const int max_bins = opts.get_int(scope, "MaxGroupBins", true);
  // MinGroupInterval is read as an integer, so the minimum width is always a whole number.
  const float min_interval = static_cast<float>(opts.get_int(scope, "MinGroupInterval", true));
  if (max_bins < 1) FATAL(scope << "::MaxGroupBins must be at least 1, not " << max_bins);
  if (min_interval < 0.0f)
    FATAL(scope << "::MinGroupInterval must not be negative, not " << min_interval);
  const int G = g.max_prop_group;
  const int N = g.nodes_id_space_size();
  // Only gene nodes that are in use are binned. Property nodes and unused ids keep the bin 0
  // assigned below.
  auto binned = [&](int i) { return g.node_use(i) && !g.is_prop_node[i]; };

  // The maxima start at 0, so a group no binned gene touches has width 0 unless MinGroupInterval
  // raises it. The key then takes class 0 rather than dividing by zero.
  std::vector<float> largest(G, 0.0f);
  for (int i = 0; i < N; ++i)
    if (binned(i))
      for (int k = 0; k < G; ++k)
        if (g.var_prop_group_degree[i][k] > largest[k]) largest[k] = g.var_prop_group_degree[i][k];
  std::vector<float> width(G);
  for (int k = 0; k < G; ++k) {
    width[k] = largest[k] / static_cast<float>(max_bins);
    if (min_interval > width[k]) width[k] = min_interval;
  }

  std::map<std::vector<int>, std::vector<int>> members;
  // Key layout: G in-degree classes, then the gene group in slot G, then the array class in slot G
  // + 1.
  std::vector<int> key(G + 2);
  for (int i = 0; i < N; ++i) {
    if (!binned(i)) continue;
    for (int k = 0; k < G; ++k)
      key[k] = width[k] > 0.0f ? static_cast<int>(g.var_prop_group_degree[i][k] / width[k]) : 0;
    key[G] = g.node_group[i];
    key[G + 1] = array_classes.get_var_ec(g.node_vid[i]);
    members[key].push_back(i);
  }

  // The map's ordering of key vectors is lexicographic, so bins are numbered in key order. Every
  // bin has at least one member, so the mean below never divides by zero.
  m_bins_num = static_cast<int>(members.size());
  m_var_node_bin.assign(N, 0);
  m_bin_size.assign(m_bins_num, 0);
  m_bin_var_group.assign(m_bins_num, 0);
  m_bin_array_class.assign(m_bins_num, 0);
  bin_prop_group_degree.resize(m_bins_num, G, 0.0f);
  std::cerr << "VNBinGIndeg max bin = " << m_bins_num << std::endl;
  int b = 0;
  for (const auto& [k, nodes] : members) {
    const int size = static_cast<int>(nodes.size());
    m_bin_size[b] = size;
    m_bin_var_group[b] = k[G];
    m_bin_array_class[b] = k[G + 1];
    std::cerr << "bin " << b << " size " << size << std::endl;
    for (int n : nodes) m_var_node_bin[n] = b;
    for (int grp = 0; grp < G; ++grp) {
      float sum = 0.0f;
      for (int n : nodes) sum += g.var_prop_group_degree[n][grp];
      // The bin's value for group grp is the plain average of its members' in-degrees from that
      // group.
      bin_prop_group_degree[b][grp] = sum / static_cast<float>(size);
      std::cerr << "group " << grp << " indeg " << static_cast<double>(bin_prop_group_degree[b][grp])
                << std::endl;
    }
    ++b;
  }
}

PropVarNodesBinsGroupIndeg::~PropVarNodesBinsGroupIndeg() = default;
