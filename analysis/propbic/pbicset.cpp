// Property bicluster sets: the table readers, list filling, growth, and the property joiner.
#include "analysis/propbic/pbicset.h"

#include <fstream>
#include <iostream>

#include "analysis/propbic/propgraph.h"
#include "base/error.h"
#include "base/tablereader.h"
#include "nucbox/pattern.h"

// Keeps references to the graph and weight scheme; every bicluster this set creates, whether read,
// appended or added, is built over these two.
PBicSet::PBicSet(const PropVarGraphBase& g, PropWgtSchemeBase& s) : graph(g), scheme(s) {}

// Returns false only when a file cannot be opened; errors inside the tables are reported by the
// table reader and FATAL, not through the return value.
bool PBicSet::read(const std::string& key_path, const std::string& data_path) {
  std::ifstream key;
  if (!open_table_file(key, key_path)) {
    std::cerr << "Cannot open bick file " << key_path << std::endl;
    return false;
  }
  std::ifstream data;
  if (!open_table_file(data, data_path)) {
    std::cerr << "Cannot open bicd file " << data_path << std::endl;
    return false;
  }
  read(key, data, key_path, data_path);
  return true;
}

void PBicSet::read(std::istream& key, std::istream& data, const std::string& key_source,
                   const std::string& data_source) {
  // Template copied into each new slot, so every bicluster shares this set's graph and scheme.
  const PropVarBiclust empty(graph, scheme, nullptr, nullptr);
  TableReader k(key, key_source);
  int L = 0;
  // L ends as one past the largest id in the key table; ids 3, 1, 7 give L = 4, then L = 8, while
  // id 1 leaves it at 4.
  while (k.more()) {
    const int id = k.int_field("a bicluster id", 0, kMaxBicId);
    const float score = k.float_field("a score");
    if (id >= L) {
      // The biclusters grow with the table, so a failed allocation names the row that asked.
      k.alloc("the bicluster table", [&] {
        scores.resize(static_cast<std::size_t>(id) + 1, 0.0f);
        // bics only grows here, so biclusters already present keep their contents while scores
        // gain zero-filled slots.
        if (bics.size() <= static_cast<std::size_t>(id))
          bics.resize(static_cast<std::size_t>(id) + 1, empty);
      });
      L = id + 1;
    }
    // A repeated id keeps the score from its last row.
    scores[id] = score;
  }
  active.set_size(L);
  // Every id below L starts active, including ids the key table never listed, which keep a score
  // of zero.
  active.set(true);
  bics.resize(L, empty);
  const int bics_num = static_cast<int>(bics.size());
  TableReader d(data, data_source);
  while (d.more()) {
    const int id = d.int_field("a bicluster id", 0, kMaxBicId);
    const int kind = d.int_field("a kind");
    const int node_id = d.int_field("a node id");
    const int group = d.int_field("a group");
    // The margin column is read only to move past it; node margins come from the bicluster, not
    // the table.
    d.float_field("a margin");
    if (id >= bics_num)
      d.fail("bicluster id " + std::to_string(id) + " outside the set of " +
             std::to_string(bics_num));
    // Position text appended to each error so a bad row can be found.
    const std::string where = " (" + d.where() + ")";
    PropVarBiclust& b = bics[id];
    // Only kind 1 is a var node; any other kind is treated as a prop node.
    if (kind == 1) {
      // Out-of-range group or node ids map to -1, which turns into the fatal error below rather
      // than an out-of-bounds read.
      const bool known = group >= 0 && group < graph.var_group_nodes.row_size() && node_id >= 0 &&
                         node_id < graph.var_group_nodes.col_size();
      const int v = known ? graph.var_group_nodes[group][node_id] : -1;
      if (v < 0) FATAL("Cant match var node " << node_id << " " << group << where);
      // Each node may join a given bicluster once; a second row for it stops the run.
      if (b.m_var_nodes.get_ind(v))
        FATAL_AT("PropVarBiclust", 183,
                 "Trying to multiply add the node " << v << " to the nbicluster" << where);
      b.add_var_node(v);
    } else {
      const bool known = group >= 0 && group < graph.prop_group_nodes.row_size() &&
                         node_id >= 0 && node_id < graph.prop_group_nodes.col_size();
      const int p = known ? graph.prop_group_nodes[group][node_id] : -1;
      if (p < 0)
        FATAL_AT("PBicSet", 64, "Cant match prop node " << node_id << " " << group << where);
      if (b.m_prop_nodes.get_ind(p))
        FATAL_AT("PropVarBiclust", 279,
                 "Trying to multiply add the prop node " << p << " to the nbicluster" << where);
      std::cerr << "will add " << p << " bid " << id << " pid " << node_id << std::endl;
      b.add_prop_node(p);
    }
  }
}

bool PBicSet::read_bicm(const std::string& path) {
  std::ifstream in;
  if (!open_table_file(in, path)) {
    std::cerr << "Cannot open bicm file " << path << std::endl;
    return false;
  }
  read_bicm(in, path);
  return true;
}

void PBicSet::read_bicm(std::istream& motifs, const std::string& source) {
  std::size_t n = bics.size();
  // Biclusters without a motif row keep the pattern "none" and the range -1..-1.
  patterns.resize(n, "none");
  range_from.resize(n, -1);
  range_to.resize(n, -1);
  TableReader m(motifs, source);
  while (m.more()) {
    const int id = m.int_field("a bicluster id", 0, kMaxBicId);
    const std::string word = m.word("a pattern");
    const int from = m.int_field("a range start");
    const int to = m.int_field("a range end");
    // Only the motif vectors grow here; bics, scores and active keep their sizes.
    if (static_cast<std::size_t>(id) >= n) {
      n = static_cast<std::size_t>(id) + 1;
      m.alloc("the motif table", [&] {
        patterns.resize(n, "none");
        range_from.resize(n, -1);
        range_to.resize(n, -1);
      });
    }
    DnaSeqPattern pat;
    pat.init_str(word);
    // Stores the string the parsed pattern holds after init_str, not the raw word.
    patterns[id] = pat.m_str;
    range_from[id] = from;
    range_to[id] = to;
  }
}

void PBicSet::init(const std::list<PropVarBiclust>& list) {
  const int before = static_cast<int>(bics.size());
  for (const PropVarBiclust& b : list) {
    // Built over this set's graph and scheme first, then assigned from the list entry.
    bics.push_back(PropVarBiclust(graph, scheme, nullptr, nullptr));
    bics.back() = b;
  }
  // One bit per bicluster: appended ones are active, earlier bits keep their state.
  active.set_size(static_cast<int>(bics.size()));
  for (int i = before; i < static_cast<int>(bics.size()); ++i) active.set_ind(i);
  std::cerr << "done init, size is " << bics.size() << std::endl;
}

PropVarBiclust& PBicSet::add_bic() {
  const int n = static_cast<int>(bics.size());
  bics.emplace_back(graph, scheme, nullptr, nullptr);
  active.set_size(n + 1);
  active.set_ind(n);
  // Keeps every per-bicluster vector the same length; the defaults here are score 0, an empty
  // pattern and range 0..0.
  scores.resize(n + 1, 0.0f);
  patterns.resize(n + 1, "");
  range_from.resize(n + 1, 0);
  range_to.resize(n + 1, 0);
  return bics.back();
}

PBicSetJoinProps::PBicSetJoinProps(const PropVarGraphBase& g, const PBicSet& src,
                                   const ds_bitvec& props)
    : graph(g), source(src), prop_nodes(props) {}

void PBicSetJoinProps::compute_delta(PBicSet& target) {
  const int n = static_cast<int>(source.bics.size());
  std::cerr << "will join props, maxbid " << n << std::endl;
  // best_margin and best_node are indexed by pid, so each candidate's node_pid must be below the
  // bitvector's size.
  const int K = prop_nodes.size;
  std::vector<float> best_margin(K, 0.0f);
  std::vector<int> best_node(K, 0);
  for (int b = 0; b < n; ++b) {
    if (!source.active.get_ind(b)) continue;
    std::cerr << "at bic " << b << std::endl;
    const PropVarBiclust& B = source.bics[b];
    std::vector<int> to_add;
    // best_node is not cleared, but it is read only for pids pushed to to_add in this round, which
    // were all set here.
    std::fill(best_margin.begin(), best_margin.end(), 0.0f);
    for (ds_bitvec_iter it(prop_nodes); static_cast<int>(it) != -1; ++it) {
      const int p = it;
      // A member's margin is its share of the weight: adding it again would be a double add.
      if (B.m_prop_nodes.get_ind(p)) continue;
      const float m = B.get_prop_margin(p);
      const int k = graph.node_pid[p];
      std::cerr << "marg " << m << " at " << p << " pid " << k << " cur " << best_margin[k]
                << std::endl;
      // Zero or negative margins never join; a zero best_margin marks a pid not yet seen for this
      // bicluster.
      if (m > 0.0f) {
        // Example: node 4 (pid 2, margin 0.3) pushes pid 2, then node 9 (pid 2, margin 0.5)
        // replaces it, so to_add is [2] and best_node[2] is 9.
        if (best_margin[k] == 0.0f) to_add.push_back(k);
        if (best_margin[k] < m) {
          best_margin[k] = m;
          best_node[k] = p;
        }
      }
    }
    std::cerr << "done, pid to add " << to_add.size() << std::endl;
    if (to_add.empty()) continue;
    std::cerr << "Join, will add " << b << std::endl;
    // One new target bicluster per source bicluster that gained at least one pid: a copy of the
    // source plus the best node for each pid.
    PropVarBiclust& copy = target.add_bic();
    copy = B;
    const int i = static_cast<int>(target.bics.size()) - 1;
    // source_bic maps a target index to its source bicluster; targets not made by a join hold -1.
    if (static_cast<int>(source_bic.size()) <= i) source_bic.resize(i + 1, -1);
    source_bic[i] = b;
    for (int k : to_add) {
      std::cerr << "will add pid " << k << " node " << best_node[k] << std::endl;
      copy.add_prop_node(best_node[k]);
    }
    // Set after the adds so the score is the grown bicluster's weight.
    target.scores[i] = copy.m_weight;
  }
}
