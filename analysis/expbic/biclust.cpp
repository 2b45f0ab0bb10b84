// Condition-gene biclusters: incremental weight, margins, checks and dumps; the dynamic bicluster
// and its change announcements.
#include "analysis/expbic/biclust.h"

#include <cmath>
#include <iostream>

#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/varset.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/error.h"
#include "model/varuniverse.h"

// Condition nodes need only max_exp_node bits, but gene node ids come after the conditions, so
// var_nodes spans the whole node id space. The per-bin tables take the scheme's bin count, and the
// destructor deletes the edge iterator made here.
ExpVarBiclust::ExpVarBiclust(const ExpVarGraphBase& g, WgtSchemeBase& s)
    : graph(g),
      scheme(s),
      exp_nodes(g.max_exp_node),
      var_nodes(g.nodes_id_space_size()),
      bin_non_edge_sum(s.get_var_nodes_bins().m_bins_num, 0.0f),
      bin_var_count(s.get_var_nodes_bins().m_bins_num, 0),
      edge_iter(g.new_edge_iter(0, GraphBaseEdgeIter::dir_both)) {}

// Delegates to get the sizes; init then refills from the seed's genes and the given conditions,
// and dies when the kept weight strays from the seed's.
ExpVarBiclust::ExpVarBiclust(const ExpVarGraphBase& g, WgtSchemeBase& s, WeightedVarSet& seed,
                             const ds_bitvec& exps)
    : ExpVarBiclust(g, s) {
  init(seed.m_weight, seed.get_vars(), exps);
}

// A copy makes its own edge iterator instead of sharing the other's, since each bicluster deletes
// its iterator when destroyed.
ExpVarBiclust::ExpVarBiclust(const ExpVarBiclust& o)
    : graph(o.graph),
      scheme(o.scheme),
      exp_nodes(o.exp_nodes),
      var_nodes(o.var_nodes),
      weight(o.weight),
      bin_non_edge_sum(o.bin_non_edge_sum),
      bin_var_count(o.bin_var_count),
      edge_iter(o.graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both)) {}

// Graph and scheme are references that cannot be reseated, and the iterator stays with this
// bicluster, so only the sets, the weight and the per-bin tables are copied.
ExpVarBiclust& ExpVarBiclust::operator=(const ExpVarBiclust& o) {
  if (this == &o) return *this;
  exp_nodes = o.exp_nodes;
  var_nodes = o.var_nodes;
  weight = o.weight;
  bin_non_edge_sum = o.bin_non_edge_sum;
  bin_var_count = o.bin_var_count;
  return *this;
}

ExpVarBiclust::~ExpVarBiclust() { delete edge_iter; }

// var_nodes is resized to the graph's node id space as it is now before clearing.
void ExpVarBiclust::reset() {
  weight = 0.0f;
  std::fill(bin_non_edge_sum.begin(), bin_non_edge_sum.end(), 0.0f);
  std::fill(bin_var_count.begin(), bin_var_count.end(), 0);
  var_nodes.set_size(graph.nodes_id_space_size());
  var_nodes.clear();
  exp_nodes.clear();
}

// Adds the gene's share of the weight: its edge corrections to member conditions, the bin's
// non-edge sum (one non-edge weight per member condition) and its node weight. For example,
// members with non-edge weights -0.2 and -0.3 for the bin and one edge correction of 1.0 add 1.0 -
// 0.5 plus the node weight.
void ExpVarBiclust::add_var_node(int v) {
  if (var_nodes.get_ind(v))
    FATAL_AT("ExpVarBiclust", 106, "Trying to multiply add the node " << v << " to the nbicluster");
  const int b = scheme.get_var_node_bin(v);
  graph.for_in_edges(v, [&](int edge, int c) {
    if (exp_nodes.get_ind(c)) weight += scheme.get_edge_cnc(edge);
  });
  weight = bin_non_edge_sum[b] + weight;
  // The bin count lets a later condition move charge its non-edge weight once per member gene of
  // this bin.
  ++bin_var_count[b];
  weight += scheme.get_var_node_weight(v);
  var_nodes.set_ind(v);
}

// Mirrors add_var_node term for term, so an add followed by a delete restores the weight up to
// float rounding.
void ExpVarBiclust::del_var_node(int v) {
  if (!var_nodes.get_ind(v))
    FATAL_AT("ExpVarBiclust", 138, "Trying delete non existent node " << v << " from the bic");
  const int b = scheme.get_var_node_bin(v);
  graph.for_in_edges(v, [&](int edge, int c) {
    if (exp_nodes.get_ind(c)) weight -= scheme.get_edge_cnc(edge);
  });
  weight -= bin_non_edge_sum[b];
  --bin_var_count[b];
  weight -= scheme.get_var_node_weight(v);
  var_nodes.clr_ind(v);
}

void ExpVarBiclust::add_exp_node(int e) { add_exp_node_over(e, nullptr); }

void ExpVarBiclust::del_exp_node(int e) { del_exp_node_over(e, nullptr); }

// With edges given, the loop reads that list; otherwise it walks the graph's out-edges of e. Both
// must cover the same edges, or the kept weight drifts from what verify recomputes.
void ExpVarBiclust::add_exp_node_over(int e, const std::vector<EdgeEnd>* edges) {
  if (exp_nodes.get_ind(e))
    FATAL_AT("ExpVarBiclust", 170,
             "Trying to multiply add the exp node " << e << " to the nbicluster");
  // Without member genes no edge of e joins one: the walk would add nothing (seeds add their
  // conditions first).
  if (var_nodes.on_bits() != 0) {
    auto add = [&](int edge, int v) {
      if (var_nodes.get_ind(v)) weight += scheme.get_edge_cnc(edge);
    };
    if (edges)
      for (const EdgeEnd& x : *edges) add(x.edge, x.node);
    else
      graph.for_out_edges(e, add);
  }
  // Per bin, e's non-edge weight counts once for each member gene already there, then joins the
  // bin sum so that genes added later count it. For example, a bin with 3 members and a non-edge
  // weight of -0.1 adds -0.3.
  const int B = static_cast<int>(bin_non_edge_sum.size());
  for (int b = 0; b < B; ++b) {
    const float w = scheme.get_non_edge_exp_weight(e, b);
    if (bin_var_count[b] != 0) weight += w * static_cast<float>(bin_var_count[b]);
    bin_non_edge_sum[b] += w;
  }
  exp_nodes.set_ind(e);
}

// Undoes add_exp_node_over term for term; the bin sum loses e's non-edge weight just as the
// members' totals do.
void ExpVarBiclust::del_exp_node_over(int e, const std::vector<EdgeEnd>* edges) {
  if (!exp_nodes.get_ind(e))
    FATAL("Trying to delete non existing bic exp node " << e << " from the bicluster");
  if (var_nodes.on_bits() != 0) {
    auto del = [&](int edge, int v) {
      if (var_nodes.get_ind(v)) weight -= scheme.get_edge_cnc(edge);
    };
    if (edges)
      for (const EdgeEnd& x : *edges) del(x.edge, x.node);
    else
      graph.for_out_edges(e, del);
  }
  const int B = static_cast<int>(bin_non_edge_sum.size());
  for (int b = 0; b < B; ++b) {
    const float w = scheme.get_non_edge_exp_weight(e, b);
    if (bin_var_count[b] != 0) weight -= w * static_cast<float>(bin_var_count[b]);
    bin_non_edge_sum[b] -= w;
  }
  exp_nodes.clr_ind(e);
}

// Conditions go in first, while no gene is a member, so only bin sums change; each gene then picks
// up its edges to them. The expected weight excludes node weights, so s collects them before the
// ratio check.
void ExpVarBiclust::init(float expected, const std::set<int>& vars, const ds_bitvec& exps) {
  reset();
  for (ds_bitvec_iter it(exps); it != -1; ++it) add_exp_node(it);
  float s = 0.0f;
  for (int v : vars) {
    s += scheme.get_var_node_weight(v);
    add_var_node(v);
  }
  const float want = expected + s;
  verify();
  const float r = want / weight;
  if (!(r > 0.99f && r < 1.01f))
    FATAL("Weight calc mismatch at bic init " << want << " != " << weight);
}

// Sums what add_exp_node would add for e: edge corrections to member genes, plus e's non-edge
// weight once per member gene of each bin. For a member condition, this equals what deleting it
// removes.
float ExpVarBiclust::get_exp_margin(int e) const {
  float m = 0.0f;
  graph.for_out_edges(e, [&](int edge, int v) {
    if (var_nodes.get_ind(v)) m += scheme.get_edge_cnc(edge);
  });
  const int B = static_cast<int>(bin_var_count.size());
  for (int b = 0; b < B; ++b)
    if (bin_var_count[b] != 0)
      m += scheme.get_non_edge_exp_weight(e, b) * static_cast<float>(bin_var_count[b]);
  return m;
}

// Edge corrections to member conditions plus the bin sum: what add_var_node adds, without the node
// weight.
float ExpVarBiclust::get_var_margin(int v) const {
  float m = 0.0f;
  graph.for_in_edges(v, [&](int edge, int c) {
    if (exp_nodes.get_ind(c)) m += scheme.get_edge_cnc(edge);
  });
  return m + bin_non_edge_sum[scheme.get_var_node_bin(v)];
}

// -1 from get_edge means no edge, and then the condition's non-edge weight for the gene's bin
// stands in full. With an edge, the full edge weight is used, not the correction.
float ExpVarBiclust::pair_weight(int e, int v) const {
  const int edge = graph.get_edge(e, v);
  return edge != -1 ? scheme.get_edge_weight(edge)
                    : scheme.get_non_edge_exp_weight(e, scheme.get_var_node_bin(v));
}

// The kept weight is a float sum of every change since the last reset, so next to a fresh sum
// near 0 it may hold a rounding residue of either sign (a kept 1e-7 against a fresh 0 failed the
// ratio): a difference within 1e-5 of the size of the fresh sum's terms (plus 1e-5) passes too.
bool ExpVarBiclust::verify() {
  // t rebuilds the weight in undecomposed form, as node weights plus every member pair's weight,
  // and size sums their magnitudes to scale the tolerance. For example, a fresh t of 0 against a
  // kept 1e-7 with size 2 fails the ratio but passes, since 1e-7 <= 3e-5.
  float t = 0.0f, size = 0.0f;
  for (ds_bitvec_iter v(var_nodes); v != -1; ++v) {
    const float w = scheme.get_var_node_weight(v);
    t += w;
    size += std::fabs(w);
  }
  for (ds_bitvec_iter e(exp_nodes); e != -1; ++e)
    for (ds_bitvec_iter v(var_nodes); v != -1; ++v) {
      const float w = pair_weight(e, v);
      t += w;
      size += std::fabs(w);
    }
  const float r = t / weight;
  if ((r < 0.99f || r > 1.01f) && !(std::fabs(t - weight) <= 1e-5f * (1.0f + size))) {
    std::cerr << "Bad weight verification at bic, test weight = " << t << " != cur weight "
              << weight;
    return false;
  }
  return true;
}

// Node ids map to gene ids, so a gene present in two groups sets a single bit.
void ExpVarBiclust::get_vars_set(ds_bitvec& out) {
  out.set_size(graph.vars_num);
  out.clear();
  for (ds_bitvec_iter v(var_nodes); v != -1; ++v) out.set_ind(graph.node_var_id[v]);
}

void ExpVarBiclust::print(std::ostream& os) const {
  os << "Experiments: " << std::endl;
  for (ds_bitvec_iter e(exp_nodes); e != -1; ++e)
    os << int(e) << " " << graph.node_exp_id[e] << std::endl;
  os << "Variables: " << std::endl;
  for (ds_bitvec_iter v(var_nodes); v != -1; ++v)
    os << int(v) << " " << graph.node_var_id[v] << std::endl;
  os << "Total weight = " << weight << std::endl;
}

// The int cast truncates toward zero at three decimals: 0.12345 prints as 0.123 and -0.12345 as
// -0.123.
void ExpVarBiclust::log_dump_with_weights(std::ostream& os) const {
  for (ds_bitvec_iter v(var_nodes); v != -1; ++v) {
    os << graph.var_universe.get_name(graph.node_var_id[v]);
    for (ds_bitvec_iter e(exp_nodes); e != -1; ++e)
      os << '\t' << static_cast<float>(static_cast<int>(pair_weight(e, v) * 1000.0f)) / 1000.0f;
    os << '\n';
  }
}

// Margins are taken while the node is still a member, so each row shows what deleting that node
// would take from the weight.
void ExpVarBiclust::dump_to_tables(int id, std::ostream& key, std::ostream& data) const {
  key << id << '\t' << weight << std::endl;
  for (ds_bitvec_iter e(exp_nodes); e != -1; ++e)
    data << id << "\t0\t" << graph.node_exp_id[e] << '\t' << graph.node_group[e] << '\t'
         << get_exp_margin(e) << std::endl;
  for (ds_bitvec_iter v(var_nodes); v != -1; ++v)
    data << id << "\t1\t" << graph.node_var_id[v] << '\t' << graph.node_group[v] << '\t'
         << get_var_margin(v) << std::endl;
}

// ---- DynBiclust

DynBiclust::DynBiclust(const ExpVarGraphBase& g, WgtSchemeBase& s)
    : ExpVarBiclust(g, s),
      dispatcher(0),
      cond_edge_lists(g.max_exp_node),
      cond_edges_kept(g.max_exp_node, 0) {
  setup_event_codes();
}

DynBiclust::~DynBiclust() = default;

// Node n gets the three codes 7 + 3n to 9 + 3n, so node 0 uses 7-9 and node 1 uses 10-12, apart
// from the fixed codes 0-6. Condition nodes put 8 + 3n and 9 + 3n in the var tables and gene nodes
// in the exp tables; the other pair stays -1.
void DynBiclust::setup_event_codes() {
  const int n = graph.nodes_id_space_size();
  for (auto* t : {&node_codes, &add_adj_var_codes, &del_adj_var_codes, &add_adj_exp_codes,
                  &del_adj_exp_codes})
    t->resize(n, -1);
  for (int i = 0; i < n; ++i) {
    node_codes[i] = 7 + 3 * i;
    // Ids past the condition set's size are not looked up and count as gene nodes.
    if (i < graph.exp_node_set.size && graph.exp_node_set.get_ind(i)) {
      add_adj_var_codes[i] = 8 + 3 * i;
      del_adj_var_codes[i] = 9 + 3 * i;
    } else {
      add_adj_exp_codes[i] = 8 + 3 * i;
      del_adj_exp_codes[i] = 9 + 3 * i;
    }
  }
}

// Code 0 goes out before emptying, so observers still see the old members.
void DynBiclust::reset() {
  dispatcher.invoke(0);
  ExpVarBiclust::reset();
}

// A new stamp drops every kept list at once, a condition past the tables grows them, and each list
// is filled on its first use after that.
const std::vector<EdgeEnd>& DynBiclust::cond_edges(int e) {
  const unsigned long long stamp = graph.web().stamp();
  if (stamp != cond_edges_stamp) {
    for (auto& list : cond_edge_lists) list.clear();
    cond_edges_kept.assign(cond_edges_kept.size(), 0);
    cond_edges_stamp = stamp;
  }
  if (static_cast<std::size_t>(e) >= cond_edges_kept.size()) {
    cond_edge_lists.resize(e + 1);
    cond_edges_kept.resize(e + 1, 0);
  }
  std::vector<EdgeEnd>& list = cond_edge_lists[e];
  if (!cond_edges_kept[e]) {
    graph.for_out_edges(e, [&](int edge, int v) { list.push_back({edge, v}); });
    cond_edges_kept[e] = 1;
  }
  return list;
}

// cur_edge is set before each announcement so handlers can read the edge. The code is chosen by
// the node at the other end of the edge.
void DynBiclust::announce_neighbours(int node, bool out, const std::vector<int>& codes) {
  auto announce = [&](int edge, int other) {
    cur_edge = edge;
    dispatcher.invoke(codes[other]);
  };
  if (out)
    for (const EdgeEnd& x : cond_edges(node)) announce(x.edge, x.node);
  else
    graph.for_in_edges(node, announce);
}

// The base change comes first, so every handler sees the new weight and membership along with
// last_var_bin and last_var_node.
void DynBiclust::add_var_node(int v) {
  ExpVarBiclust::add_var_node(v);
  last_var_bin = scheme.get_var_node_bin(v);
  last_var_node = v;
  dispatcher.invoke(1);
  dispatcher.invoke(node_codes[v]);
  announce_neighbours(v, false, add_adj_var_codes);
}

void DynBiclust::del_var_node(int v) {
  ExpVarBiclust::del_var_node(v);
  last_var_bin = scheme.get_var_node_bin(v);
  last_var_node = v;
  dispatcher.invoke(3);
  dispatcher.invoke(node_codes[v]);
  announce_neighbours(v, false, del_adj_var_codes);
}

// A condition node's out-edges come from the kept lists; a node that is no condition or
// already a member (the base's fatal checks) takes the plain path.
void DynBiclust::add_exp_node(int e) {
  const bool kept = e >= 0 && e < graph.max_exp_node && !exp_nodes.get_ind(e);
  // Only a condition that is not yet a member takes the kept list; announce_neighbours then reads
  // the same list again through cond_edges while the stamp holds.
  add_exp_node_over(e, kept ? &cond_edges(e) : nullptr);
  last_exp_node = e;
  dispatcher.invoke(2);
  dispatcher.invoke(node_codes[e]);
  announce_neighbours(e, true, add_adj_exp_codes);
}

void DynBiclust::del_exp_node(int e) {
  const bool kept = e >= 0 && e < graph.max_exp_node && exp_nodes.get_ind(e);
  del_exp_node_over(e, kept ? &cond_edges(e) : nullptr);
  last_exp_node = e;
  dispatcher.invoke(4);
  dispatcher.invoke(node_codes[e]);
  announce_neighbours(e, true, del_adj_exp_codes);
}

// Conditions go in before genes, as in init, and each add announces its codes, so observers follow
// the rebuild through the same events as ordinary moves.
void DynBiclust::set_to_bic(const ExpVarBiclust& source) {
  reset();
  for (ds_bitvec_iter e(source.exp_nodes); e != -1; ++e) add_exp_node(e);
  for (ds_bitvec_iter v(source.var_nodes); v != -1; ++v) add_var_node(v);
}

// Observers hear 5 before the copy is made. The copy leaves the snapshot's own graph, scheme and
// iterator in place.
void DynBiclust::remember(ExpVarBiclust& snapshot) {
  dispatcher.invoke(5);
  snapshot = *this;
}

// Sets and weight come back with no per-node announcements; code 6, sent once the restored state
// is in place, is the only event for the change.
void DynBiclust::revert(ExpVarBiclust& snapshot) {
  ExpVarBiclust::operator=(snapshot);
  dispatcher.invoke(6);
}
