// The property-gene graph: construction, group allocation, node and edge creation, the
// degree-preserving randomisation, the statistics report, and the layered build.
#include "analysis/propbic/propgraph.h"

#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "model/varuniverse.h"
#include "stdalg/alg/random.h"

// max_vid starts at the universe's variable count, and the gene node table starts with one row of
// that many -1 cells. "Logit" is read as an integer, and any nonzero value turns it on.
PropVarGraphBase::PropVarGraphBase(VarUniverse& universe, options& opts, const std::string& scope)
    : GraphWeb(0, false), univ(universe), max_vid(universe.num_vars()) {
  var_group_nodes.resize(1, max_vid, -1);
  if (scope != "Default") logit = opts.get_int(scope, "Logit", true) != 0;
  std::cerr << "univ max vid " << univ.num_vars() << " max vid " << max_vid << std::endl;
}

PropVarGraphBase::~PropVarGraphBase() = default;

// The group count may only grow, and max_pid must not be negative. var_prop_group_degree gets n
// columns for every gene node created so far.
void PropVarGraphBase::allocate_max_prop_group(int n, int max_pid) {
  std::cerr << "alloc max prop group " << n << " max pid " << max_pid << std::endl;
  if (n < max_prop_group || max_pid < 0)
    FATAL("Cannot shrink the property groups from " << max_prop_group << " to " << n
                                                   << " (max pid " << max_pid << ")");
  max_prop_group = n;
  var_prop_group_degree.resize(max_var_node, n, 0.0f);
  // Property-id columns only grow: a smaller max_pid keeps the current width and adds rows only.
  if (max_pid > prop_group_nodes.col_size()) {
    std::cerr << "will resize both cols to " << max_pid << " row " << n << std::endl;
    prop_group_nodes.resize(n, max_pid, -1);
  } else {
    std::cerr << "will resize only rows " << max_pid << " row " << n << std::endl;
    prop_group_nodes.resize(n, prop_group_nodes.col_size(), -1);
  }
  group_edges.resize(max_prop_group, max_var_group, 0.0f);
  std::cerr << "done alloc prop group" << std::endl;
}

// The group count may only grow. prop_var_group_degree gets n columns for every property node
// created so far, and group_edges is resized with the current property group count.
void PropVarGraphBase::allocate_max_var_group(int n) {
  std::cerr << "allocate max var group " << n << std::endl;
  if (n < max_var_group) FATAL("Cannot shrink the gene groups from " << max_var_group << " to " << n);
  max_var_group = n;
  prop_var_group_degree.resize(max_prop_node, n, 0.0f);
  // The table starts with one row: it never loses it, even for n = 0.
  if (n > var_group_nodes.row_size()) var_group_nodes.resize(n, max_vid, -1);
  max_var_group_degree.resize(n, 0.0f);
  group_edges.resize(max_prop_group, max_var_group, 0.0f);
}

// Called once the universe may have grown, so the gene node table covers every variable. The rows
// are kept; only the columns widen.
void PropVarGraphBase::update_max_vid() {
  const int n = univ.num_vars();
  if (n < max_vid) FATAL("The gene universe shrank from " << max_vid << " to " << n);
  max_vid = n;
  var_group_nodes.resize(var_group_nodes.row_size(), max_vid, -1);
}

// Node ids are shared with gene nodes and come from one counter. max_prop_node becomes one past
// the newest property node and sizes the rows of prop_var_group_degree.
int PropVarGraphBase::add_prop_node_to_group(int grp, int pid) {
  if (grp < 0 || pid < 0) FATAL("Bad property node group " << grp << " pid " << pid);
  const int node = num_nodes++;
  max_prop_node = node + 1;
  // Either an unknown group or an unknown pid grows the tables, each to the larger of its current
  // size and the one needed. Example: grp 2, pid 7 with 1 group and 5 columns calls
  // allocate_max_prop_group(3, 8).
  if (grp >= max_prop_group || pid >= prop_group_nodes.col_size())
    allocate_max_prop_group(grp + 1 > max_prop_group ? grp + 1 : max_prop_group,
                            pid + 1 > prop_group_nodes.col_size() ? pid + 1
                                                                  : prop_group_nodes.col_size());
  prop_group_nodes[grp][pid] = node;
  node_pid.resize(node + 1, 0);
  node_pid[node] = pid;
  node_group.resize(node + 1, 0);
  node_group[node] = grp;
  is_prop_node.resize(node + 1, false);
  is_prop_node[node] = true;
  insert_node(node);
  node_degree.resize(num_nodes, 0.0f);
  prop_var_group_degree.resize(node + 1, max_var_group, 0.0f);
  ++num_prop_nodes;
  return node;
}

// vid must lie inside the universe as of the last update_max_vid.
int PropVarGraphBase::add_var_node_to_group(int grp, int vid) {
  if (grp < 0 || vid < 0 || vid >= max_vid)
    FATAL("Bad gene node group " << grp << " gene " << vid << " (genes 0.." << max_vid - 1 << ")");
  const int node = num_nodes++;
  max_var_node = node + 1;
  // New groups get their table rows before the node is written into var_group_nodes.
  if (grp >= max_var_group) allocate_max_var_group(grp + 1);
  var_group_nodes[grp][vid] = node;
  node_vid.resize(node + 1, 0);
  node_vid[node] = vid;
  node_group.resize(node + 1, 0);
  node_group[node] = grp;
  is_prop_node.resize(node + 1, false);
  is_prop_node[node] = false;
  insert_node(node);
  node_degree.resize(num_nodes, 0.0f);
  var_prop_group_degree.resize(node + 1, max_prop_group, 0.0f);
  ++num_var_nodes;
  return node;
}

// p must be a property node and v a gene node, both already created. prob is added to both nodes'
// degrees, to their group-degree cells and to the group pair total; value is only stored.
int PropVarGraphBase::add_edge(int p, int v, float prob, float value) {
  if (p < 0 || p >= num_nodes || v < 0 || v >= num_nodes || !is_prop_node[p] || is_prop_node[v])
    FATAL("Bad property edge from node " << p << " to node " << v);
  const int pg = node_group[p];
  const int vg = node_group[v];
  var_prop_group_degree[v][pg] += prob;
  prop_var_group_degree[p][vg] += prob;
  group_edges[pg][vg] += prob;
  const int e = num_edges++;
  insert_edge(p, v, e);
  edge_prob.resize(num_edges, 0.0f);
  edge_value.resize(num_edges, 0.0f);
  edge_prob[e] = prob;
  edge_value[e] = value;
  node_degree[p] += prob;
  node_degree[v] += prob;
  // These maxima only ever rise, so they hold the largest gene node degree over all edges added.
  if (node_degree[v] > max_var_degree) max_var_degree = node_degree[v];
  if (node_degree[v] > max_var_group_degree[vg]) max_var_group_degree[vg] = node_degree[v];
  return e;
}

// Each pair of consecutive bounds is a closed range. Example: {0, 0.5, 1} gives [0, 0.5] and [0.5,
// 1], and an edge of probability 0.5 belongs to both.
void PropVarGraphBase::randomize(int factor, const std::vector<float>& ranges) {
  std::cerr << "will randomize graph" << std::endl;
  const int E = edges_id_space_size();
  long long c = 0;
  // A rotation whose (e2, e3) draws keep failing is given up after this many attempts, and with
  // it the rest of its range: a range with no admissible triple would otherwise never finish.
  const int max_failed_draws = 10000;
  for (std::size_t r = 0; r + 1 < ranges.size(); ++r) {
    const float lo = ranges[r], hi = ranges[r + 1];
    std::cerr << "prob range = " << r << std::endl;
    std::vector<int> L;
    for (int e = 0; e < E; ++e)
      if (edge_use(e) && lo <= edge_prob[e] && edge_prob[e] <= hi) L.push_back(e);
    std::cerr << "num of edges in range = " << L.size() << std::endl;
    const long long K = static_cast<long long>(L.size());
    // A non-positive factor or an empty range skips the range. Fewer than three edges also skip
    // it, since a rotation needs three distinct ones.
    const long long rotations = static_cast<long long>(factor) * K;
    if (rotations <= 0) continue;
    if (K < 3) {
      std::cerr << "range " << r << " has fewer than three edges, not rotated" << std::endl;
      continue;
    }
    // u is bits / 4294967295 and k is (K - 0.5) * u truncated, clamped to K - 1. Example: K = 4, u
    // = 0.9 gives 3.15, so index 3.
    auto draw = [&]() {
      const float u = static_cast<float>(static_cast<double>(Random::bits()) / 4294967295.0);
      long long k = static_cast<long long>((static_cast<double>(K) - 0.5) * static_cast<double>(u));
      if (k >= K) k = K - 1;
      return L[static_cast<std::size_t>(k)];
    };
    for (long long t = 0; t < rotations; ++t) {
      const int e1 = draw();
      const int s1 = edge_source(e1), d1 = edge_dest(e1);
      int e2 = -1, e3 = -1, s2 = 0, d2 = 0, s3 = 0, d3 = 0;
      bool found = false;
      for (int attempt = 0; attempt < max_failed_draws; ++attempt) {
        e2 = draw();
        e3 = draw();
        s2 = edge_source(e2);
        d2 = edge_dest(e2);
        s3 = edge_source(e3);
        d3 = edge_dest(e3);
        // The triple (s1,d1), (s2,d2), (s3,d3) becomes (s1,d2), (s2,d3), (s3,d1), so each node
        // keeps its edge count. The checks keep the new pairs from duplicating edges already
        // present.
        if (e1 != e2 && e2 != e3 && e1 != e3 && get_edge(s1, d2) == -1 &&
            get_edge(s2, d3) == -1 && get_edge(s3, d1) == -1) {
          found = true;
          break;
        }
      }
      if (!found) {
        std::cerr << "no rotation of edge " << e1 << " after " << max_failed_draws
                  << " draws, giving up range " << r << std::endl;
        // Only this range's rotation loop stops; the next range is still processed.
        break;
      }
      ++c;
      if (c % 100 == 0) std::cerr << "count = " << c << std::endl;
      // All three edges are removed before any is reinserted, so the new pairs cannot meet the old
      // ones. Each id keeps its probability and value, and the degree tables are not updated.
      remove_edge(e1);
      remove_edge(e2);
      remove_edge(e3);
      insert_edge(s1, d2, e1);
      insert_edge(s2, d3, e2);
      insert_edge(s3, d1, e3);
    }
  }
  std::cerr << "changed " << c << " times" << std::endl;
}

void PropVarGraphBase::print_stats(std::ostream& out) {
  out << "Bipartite Condition-Genes graph statistics :\n" << std::endl;
  out << "Var universe size " << max_vid << std::endl;
  out << "Number of prop groups " << max_prop_group << std::endl;
  out << "Number of vars groups " << max_var_group << std::endl;
  out << "Total number of nodes " << nodes_num() << std::endl;
  out << "Total number of edges " << edges_num() << std::endl;
  for (int pg = 0; pg < max_prop_group; ++pg)
    for (int vg = 0; vg < max_var_group; ++vg)
      out << "pgrp " << pg << " vgrp " << vg << " E " << static_cast<double>(group_edges[pg][vg])
          << std::endl;
}

// Padding uses 0, so groups never recorded read slot 0.
void PropVarLayerBase::record_groups(PropVarGraphLayers& g, int first, int end, int slot) {
  if (static_cast<int>(g.prop_group_layer.size()) < end) g.prop_group_layer.resize(end, 0);
  for (int k = first; k < end; ++k) g.prop_group_layer[k] = slot;
}

// A "Default" scope leaves no gene groups. Example: VarCardinality 3 and VarOrientation 1 give (3
// - 1) * (1 + 1) = 4 groups.
PropVarGraphLayers::PropVarGraphLayers(VarUniverse& universe, options& opts,
                                       const std::string& scope)
    : PropVarGraphBase(universe, opts, scope) {
  if (scope == "Default") return;
  const int card = opts.get_int(scope, "VarCardinality", true);
  const int orient = opts.get_int(scope, "VarOrientation", true);
  const int n = (card - 1) * (orient + 1);
  if (n < 0)
    FATAL("VarCardinality " << card << " and VarOrientation " << orient
                            << " give a negative number of gene groups");
  allocate_max_var_group(n);
}

PropVarGraphLayers::~PropVarGraphLayers() = default;

// The order is required. Property nodes come first, so their tables are sized before gene nodes
// add rows to var_prop_group_degree with max_prop_group columns. Gene nodes then cover the
// universe's size after update_max_vid. Edges come last, since add_edge needs both ends.
void PropVarGraphLayers::build_layers() {
  for (std::size_t s = 0; s < layers.size(); ++s)
    if (layers[s]) layers[s]->build_layer_nodes(*this, static_cast<int>(s));
  update_max_vid();
  std::cerr << "max v_grp = " << max_var_group << std::endl;
  std::cerr << "max vid = " << max_vid << std::endl;
  const int groups = max_var_group;
  for (int g = 0; g < groups; ++g)
    for (int v = 0; v < max_vid; ++v) add_var_node_to_group(g, v);
  for (std::size_t s = 0; s < layers.size(); ++s)
    if (layers[s]) {
      std::cerr << "build layer edges " << s << std::endl;
      layers[s]->build_layer_edges(*this, static_cast<int>(s));
    }
  print_stats(std::cerr);
}
