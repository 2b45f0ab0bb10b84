// Neighbourhood hash: filters, one hashing pass, the two subset enumerations.
#include "analysis/expbic/neighash.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/error.h"
#include "base/options.h"
#include "stdalg/alg/random.h"

std::size_t BitvecMixHash::operator()(const ds_bitvec& v) const {
  // Each word moves the state through one multiply-xorshift round (the 64-bit finaliser of
  // splitmix64), so sets that share a word sum still land apart.
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  // Each word enters the state before that word's mixing round, so the result depends on word
  // order as well as on the words: {1, 0} and {0, 1} end in different states.
  for (std::uint32_t w : v.words) {
    h ^= w;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h);
}

NeigHash::NeigHash(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, options& opts,
                   const std::string& scope)
    : m_graph(graph), m_wgt_scheme(scheme) {
  m_max_neig_size = opts.get_int(scope, "MaxNeigSize", true);
  m_min_hash_degree = opts.get_int(scope, "MinHashDegree", true);
  m_max_hash_degree = opts.get_int(scope, "MaxHashDegree", true);
  m_max_hash_size = opts.get_int(scope, "MaxHashSize", true);
  m_min_hash_size = opts.get_int(scope, "MinHashSize", true);
  m_max_hash_size_mb = opts.get_int(scope, "MaxHashSizeMB", true);
  m_random_exp_subset_size = opts.get_int(scope, "RandomExpSubsetSize", true);
  const bool randomize = opts.get_int(scope, "ShouldRandomizeSubset", true) != 0;
  // One flag per condition-node id (0 to max_exp_node - 1) and one per node id of the whole graph,
  // so a gene node id indexes m_ignore_var directly; 0 means the node is used, and both filters
  // start by using every node.
  m_ignore_exp.assign(graph.max_exp_node, 0);
  m_ignore_var.assign(graph.nodes_id_space_size(), 0);
  // The group filters start empty and are read only when m_use_exp_group_filter or
  // m_use_var_group_filter is set, and both of those default to 0.
  m_active_exp_groups = ds_bitvec(graph.exp_groups_num);
  m_active_var_groups = ds_bitvec(graph.var_groups_num);
  if (randomize) randomize_exp_subset();
}

void NeigHash::randomize_exp_subset() {
  const int n = static_cast<int>(m_ignore_exp.size());
  // Everything starts ignored and only drawn nodes are switched back on, so with draws 0 every
  // condition node stays ignored.
  std::fill(m_ignore_exp.begin(), m_ignore_exp.end(), 1);
  if (n == 0) return;
  // An urn yields each id once: asking for more ids than there are keeps them all.
  const int draws = std::min(m_random_exp_subset_size, n);
  UniformUrn urn(n, UniformUrn::AutoMode);
  // Worked case: with n = 50 and draws = 40, which exceeds n / 2 = 25, the 10 nodes to ignore are
  // drawn instead; with draws = 7 the direct loop below runs.
  if (urn.get_mode() == UniformUrn::SetMode && draws > n / 2) {
    // The set form refuses more than half of the ids; draw the ones to leave out instead.
    std::fill(m_ignore_exp.begin(), m_ignore_exp.end(), 0);
    for (int k = 0; k < n - draws; ++k) m_ignore_exp[urn.sample()] = 1;
    return;
  }
  // The urn never repeats an id, so exactly draws nodes end at 0.
  for (int k = 0; k < draws; ++k) m_ignore_exp[urn.sample()] = 0;
}

void NeigHash::ignore_non_class(const ExpClasses& classes, int class_id) {
  // A condition node is hashed only when its condition's class equals class_id, so a class_id no
  // condition carries ignores every node.
  std::fill(m_ignore_exp.begin(), m_ignore_exp.end(), 1);
  const int n = static_cast<int>(m_ignore_exp.size());
  for (int c = 0; c < n; ++c) {
    const int cond = m_graph.node_exp_id[c];
    // The bound is checked before cond_class is indexed, so a short table stops the run.
    if (cond >= static_cast<int>(classes.cond_class.size()))
      FATAL("Class table covers " << classes.cond_class.size() << " conditions, condition node "
                                  << c << " stands for condition " << cond);
    if (classes.cond_class[cond] == class_id) m_ignore_exp[c] = 0;
  }
}

void NeigHash::set_var_filter(const ds_bitvec& genes) {
  std::fill(m_ignore_var.begin(), m_ignore_var.end(), 0);
  const int n = static_cast<int>(m_ignore_var.size());
  // Only gene-node ids are visited, so condition nodes are never flagged. genes must have a bit
  // for every node_var_id reached; an empty genes flags every gene node, and a pass then hashes
  // nothing.
  for (int v = m_graph.max_exp_node; v < n; ++v)
    if (!genes.get_ind(m_graph.node_var_id[v])) m_ignore_var[v] = 1;
}

void NeigHash::record(const ds_bitvec& subset, float w) {
  auto it = m_hash_table.find(subset);
  const long long count = static_cast<long long>(m_hash_table.size());
  // A new key is created only while the table is below its cap and w is positive. An existing key
  // is always updated, even when the table is full and even when w is negative, and this is how
  // wrapped genes sink entries that already exist.
  if (it == m_hash_table.end() && !(count < m_max_hash_table_size && w > 0.0f)) return;
  // The check runs on every call, so the line repeats while the size stays on a multiple of 10000,
  // including 0.
  if (count % 10000 == 0 && count < m_max_hash_table_size)
    std::cerr << "hash size " << count << std::endl;
  if (it == m_hash_table.end()) it = m_hash_table.emplace(subset, WeightedVarSet()).first;
  it->second.m_weight += w;
  it->second.add_var(m_cur_var);
}

// Works depth-first and adds only nodes after last, so each subset of m_neig is built once, in
// increasing id order. Example: with m_neig {1, 3, 5} and sizes 1 to 3 it records {1}, {1, 3}, {1,
// 3, 5}, {1, 5}, {3}, {3, 5}, {5}; the empty start is recorded only when MinHashSize is 0 or less.
int NeigHash::hash_up_count(ds_bitvec& subset, float w, int last, int size) {
  if (size >= m_min_hash_size) record(subset, w);
  if (size < m_max_hash_size) {
    for (ds_bitvec_iter it(m_neig, last + 1); it != -1; ++it) {
      const int c = it;
      const int x = m_graph.node_exp_id[c];
      // m_used_exps holds condition ids, not node ids, so two nodes of one data-set condition
      // never share a key.
      if (m_used_exps.get_ind(x)) continue;
      subset.set_ind(c);
      m_used_exps.set_ind(x);
      // w is the subset's sum of m_cur_wgt. The three changes are undone after the call, so the
      // next sibling starts from the same subset, used conditions and sum.
      w += m_cur_wgt[c];
      hash_up_count(subset, w, c, size + 1);
      subset.clr_ind(c);
      m_used_exps.clr_ind(x);
      w -= m_cur_wgt[c];
    }
  }
  return 0;
}

// Works the other way round from hash_up_count: it starts from a full subset and removes members
// after last. It records sizes up to MaxHashSize and descends while the size exceeds MinHashSize.
// Removing members cannot join two nodes of one condition, so the starting subset alone decides
// that rule, and m_cur_wgt must hold its members' weights.
int NeigHash::hash_count(ds_bitvec& subset, float w, int last, int size) {
  if (size <= m_max_hash_size) record(subset, w);
  if (size > m_min_hash_size) {
    for (ds_bitvec_iter it(subset, last + 1); it != -1; ++it) {
      const int c = it;
      subset.clr_ind(c);
      w -= m_cur_wgt[c];
      hash_count(subset, w, c, size - 1);
      subset.set_ind(c);
      w += m_cur_wgt[c];
    }
  }
  return 0;
}

int NeigHash::hash(int from) {
  const int N = m_graph.nodes_id_space_size();
  const int nc = m_graph.max_exp_node;
  std::cerr << "will clear" << std::endl;
  m_hash_table.clear();
  std::cerr << "will resize cur wgt" << std::endl;
  std::cerr << "to = " << std::endl;
  std::cerr << "size = " << N << std::endl;
  // resize keeps earlier values. Each kept neighbour's weight is written below before it is read,
  // and nodes outside m_neig are never read.
  m_cur_wgt.resize(N, 0.0f);
  m_exp_nodes_num = nc;
  m_used_exps = ds_bitvec(m_graph.exps_num);
  // Formed in 64 bits: the budget in bytes over the reckoned size of one entry.
  m_max_hash_table_size =
      static_cast<long long>(m_max_hash_size_mb) * 1000000LL / (nc / 8 + 72);
  std::cerr << "m_max_hash_table_size = " << m_max_hash_table_size << std::endl;
  std::cerr << "will set var size" << std::endl;
  m_neig = ds_bitvec(nc);
  ds_bitvec subset(nc);
  const float lowered = FLT_MAX / 1000.0f;
  int result = -1;
  // v = i mod N visits every node id once. Example: N = 52 and from = 51 visit 51, then 0 to 50;
  // node 50 comes at i = 101 >= N and counts as wrapped.
  for (long long i = from; i < static_cast<long long>(from) + N; ++i) {
    const int v = static_cast<int>(i % N);
    if (m_ignore_var[v] || v < nc || !m_graph.node_use(v) || m_graph.exp_node_set.get_ind(v))
      continue;
    if (m_use_var_group_filter && !m_active_var_groups.get_ind(m_graph.node_group[v])) continue;
    // The degree counts every in-edge before weights, filters and trimming drop any.
    const int degree = m_graph.node_in_edges_num(v);
    if (degree < m_min_hash_degree || degree > m_max_hash_degree) continue;
    std::cerr << "hasing v " << v << std::endl;
    m_neig.clear();
    m_neig_heap.reset(-1);
    const bool wrapped = i >= N;  // v lies before the start: hashed by an earlier pass
    m_graph.for_in_edges(v, [&](int e, int c) {
      if (m_use_exp_group_filter && !m_active_exp_groups.get_ind(m_graph.node_group[c])) return;
      const float w = m_wgt_scheme.get_edge_weight(e);
      // !(0 < w) drops a NaN weight as well as zero and negative ones.
      if (!(0.0f < w) || m_ignore_exp[c]) return;
      // The trimming key uses the edge's own weight; the sums take the lowered one.
      const float u = rand_uniform();
      m_cur_wgt[c] = wrapped ? w - lowered : w;
      m_neig.set_ind(c);
      // For w below 1 the key u ln w is at most 0, and for w above 1 it is at least 0, so
      // extract_min removes lighter edges first. With weights 0.5 and 2, every 0.5 edge goes
      // before any 2 edge, whatever u is drawn.
      m_neig_heap.insert(c, u * logf(w));
    });
    // The second test ends the loop on an empty neighbourhood if MaxNeigSize is negative.
    while (static_cast<int>(m_neig.on_bits()) > m_max_neig_size && m_neig.on_bits() > 0)
      m_neig.clr_ind(m_neig_heap.extract_min());
    m_cur_var = v;
    subset.clear();
    m_used_exps.clear();
    hash_up_count(subset, 0.0f, -1, 0);
    // Only the first gene that brings the table to its cap is reported. Later genes still run, but
    // through record they only update existing keys.
    if (result == -1 && static_cast<long long>(m_hash_table.size()) >= m_max_hash_table_size)
      result = v;
  }
  std::cerr << "finish hashing iter at " << result << std::endl;
  return result;
}

void NeigHash::calc_binary_inter() {
  const int nc = m_graph.max_exp_node;
  m_exp_nodes_num = nc;
  std::vector<ds_bitvec> adj(nc, ds_bitvec(m_graph.nodes_id_space_size()));
  for (int c = 0; c < nc; ++c) m_graph.for_out_edges(c, [&](int, int g) { adj[c].set_ind(g); });
  for (int c1 = 0; c1 < nc; ++c1)
    for (int c2 = c1 + 1; c2 < nc; ++c2) {
      // The pair's intersection is formed once and reused for every third node.
      ds_bitvec both = adj[c1];
      both.andeq(adj[c2]);
      for (int c3 = c2 + 1; c3 < nc; ++c3)
        std::cerr << c1 << '\t' << c2 << '\t' << c3 << '\t' << both.on_bits_and(adj[c3])
                  << std::endl;
    }
}
