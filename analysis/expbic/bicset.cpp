// Bicluster sets: the key, data and motif table readers and replacing one bicluster.
#include "analysis/expbic/bicset.h"

#include <fstream>
#include <iostream>

#include "analysis/expbic/expgraph.h"
#include "base/error.h"
#include "base/tablereader.h"
#include "nucbox/pattern.h"

// Keeps references to the graph and scheme, so both must outlive the set.
BicSet::BicSet(const ExpVarGraphBase& g, WgtSchemeBase& s) : graph(g), scheme(s) {}

int BicSet::exp_node_of(int group, int exp_id, const char* where) const {
  const int n = group >= 0 && group < graph.exp_groups_num && exp_id >= 0 && exp_id < graph.exps_num
                    ? graph.exp_node_table[group][exp_id]
                    : -1;
  if (n < 0) FATAL("Cant match exp node " << exp_id << " " << group << where);
  return n;
}

int BicSet::var_node_of(int group, int var_id, const char* where) const {
  const int n = group >= 0 && group < graph.var_groups_num && var_id >= 0 && var_id < graph.vars_num
                    ? graph.var_node_table[group][var_id]
                    : -1;
  if (n < 0) FATAL("Cant match var node " << var_id << " " << group << where);
  return n;
}

// Appends empty biclusters bound to this graph and scheme until there are n. It never shrinks the
// vector.
void BicSet::grow_bics(int n) {
  while (static_cast<int>(bics.size()) < n) bics.emplace_back(graph, scheme);
}

// Pads the motif vectors with "none" and -1 up to n entries. It never shrinks them.
void BicSet::grow_motifs(int n) {
  if (static_cast<int>(patterns.size()) < n) patterns.resize(n, "none");
  if (static_cast<int>(range_starts.size()) < n) range_starts.resize(n, -1);
  if (static_cast<int>(range_ends.size()) < n) range_ends.resize(n, -1);
}

// Both files are opened before anything is read, so a missing data file leaves the set unchanged.
bool BicSet::read(const std::string& key_path, const std::string& data_path) {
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

void BicSet::read(std::istream& key, std::istream& data, const std::string& key_source,
                  const std::string& data_source) {
  TableReader k(key, key_source);
  int n = 0;
  // n stays one past the largest id seen. Ids may come in any order and may repeat; a repeated id
  // keeps its last score, and ids never named keep score 0.
  while (k.more()) {
    const int id = k.int_field("a bicluster id", 0, kMaxBicId);
    const float score = k.float_field("a score");
    if (id >= n) {
      // The biclusters grow with the table, so a failed allocation names the row that asked.
      k.alloc("the bicluster table", [&] {
        scores.resize(static_cast<std::size_t>(id) + 1, 0.0f);
        grow_bics(id + 1);
      });
      n = id + 1;
    }
    scores[id] = score;
  }
  // Every id below n starts active, and the active set is rebuilt to exactly n bits.
  active = ds_bitvec(n);
  active.set(true);
  grow_bics(n);

  TableReader d(data, data_source);
  while (d.more()) {
    const int id = d.int_field("a bicluster id", 0, kMaxBicId);
    const int kind = d.int_field("a kind");
    const int node_id = d.int_field("a node id");
    const int group = d.int_field("a group");
    // The margin is checked as a number but then dropped; the bicluster computes its own weights
    // as nodes are added.
    d.float_field("a margin");
    if (id >= n)
      d.fail("bicluster id " + std::to_string(id) + " is not one of the " + std::to_string(n) +
             " biclusters of the key table");
    const std::string where = " (" + d.where() + ")";
    ExpVarBiclust& b = bics[id];
    // Kind 1 rows are genes; every other kind, negative ones included, is a condition.
    if (kind == 1) {
      const int v = var_node_of(group, node_id, where.c_str());
      // The duplicate check happens here, before the add, so the abort message carries the table's
      // line.
      if (b.var_nodes.get_ind(v))
        FATAL_AT("ExpVarBiclust", 106,
                 "Trying to multiply add the node " << v << " to the nbicluster" << where);
      b.add_var_node(v);
    } else {
      const int e = exp_node_of(group, node_id, where.c_str());
      if (b.exp_nodes.get_ind(e))
        FATAL_AT("ExpVarBiclust", 170,
                 "Trying to multiply add the exp node " << e << " to the nbicluster" << where);
      b.add_exp_node(e);
    }
  }
}

bool BicSet::read_bicm(const std::string& path) {
  std::ifstream in;
  if (!open_table_file(in, path)) {
    std::cerr << "Cannot open bicm file " << path << std::endl;
    return false;
  }
  read_bicm(in, path);
  return true;
}

// The motif vectors are first resized to the bicluster count. This drops entries past it and keeps
// earlier ones, and the table may then grow them past the bicluster count.
void BicSet::read_bicm(std::istream& in, const std::string& source) {
  int n = static_cast<int>(bics.size());
  patterns.resize(n, "none");
  range_starts.resize(n, -1);
  range_ends.resize(n, -1);
  TableReader m(in, source);
  while (m.more()) {
    const int id = m.int_field("a bicluster id", 0, kMaxBicId);
    const std::string word = m.word("a pattern");
    const int start = m.int_field("a range start");
    const int end = m.int_field("a range end");
    if (id >= n) {
      m.alloc("the motif table", [&] { grow_motifs(id + 1); });
      n = id + 1;
    }
    DnaSeqPattern pattern;
    // Patterns are stored in the form DnaSeqPattern gives them; for example "A2C" is stored as
    // "A**C".
    pattern.init_str(word);
    patterns[id] = pattern.m_str;
    range_starts[id] = start;
    range_ends[id] = end;
  }
}

// Every node lookup runs before any table grows or the bicluster is reset, so a bad node aborts
// before the set changes.
void BicSet::replace_bic(int id, const std::vector<int>& exp_ids, const std::vector<int>& exp_groups,
                         const ds_bitvec& genes, int var_group, const std::string& pattern,
                         int range_start, int range_end) {
  std::cerr << "will replace " << id << std::endl;
  if (id < 0) FATAL("Cannot replace bicluster " << id << ": negative id");
  if (exp_ids.size() != exp_groups.size())
    FATAL("replace_bic: " << exp_ids.size() << " condition ids but " << exp_groups.size()
                          << " groups");
  // Check every node before the bicluster changes.
  std::vector<int> exp_nodes, var_nodes;
  for (std::size_t i = 0; i < exp_ids.size(); ++i)
    exp_nodes.push_back(exp_node_of(exp_groups[i], exp_ids[i], ""));
  for (ds_bitvec_iter g(genes); g != -1; ++g) var_nodes.push_back(var_node_of(var_group, g, ""));
  if (id >= static_cast<int>(bics.size())) {
    grow_bics(id + 1);
    // New ids of active start off; only the replaced id is switched on below.
    active.set_size(id + 1);
  }
  // An existing id keeps its score, while a new id gets 0.
  if (static_cast<int>(scores.size()) <= id) scores.resize(id + 1, 0.0f);
  grow_motifs(id + 1);
  active.set_ind(id);
  ExpVarBiclust& b = bics[id];
  b.reset();
  for (int e : exp_nodes) b.add_exp_node(e);
  for (int v : var_nodes) b.add_var_node(v);
  patterns[id] = pattern;
  range_starts[id] = range_start;
  range_ends[id] = range_end;
}
