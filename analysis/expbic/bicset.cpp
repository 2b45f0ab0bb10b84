// Bicluster sets: the key, data and motif table readers and replacing one bicluster.
#include "analysis/expbic/bicset.h"

#include <fstream>
#include <iostream>

#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/tabread.h"
#include "base/error.h"
#include "nucbox/pattern.h"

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

void BicSet::grow_bics(int n) {
  while (static_cast<int>(bics.size()) < n) bics.emplace_back(graph, scheme);
}

void BicSet::grow_motifs(int n) {
  if (static_cast<int>(patterns.size()) < n) patterns.resize(n, "none");
  if (static_cast<int>(range_starts.size()) < n) range_starts.resize(n, -1);
  if (static_cast<int>(range_ends.size()) < n) range_ends.resize(n, -1);
}

bool BicSet::read(const std::string& key_path, const std::string& data_path) {
  std::ifstream key(key_path);
  if (!key) {
    std::cerr << "Cannot open bick file " << key_path << std::endl;
    return false;
  }
  std::ifstream data(data_path);
  if (!data) {
    std::cerr << "Cannot open bicd file " << data_path << std::endl;
    return false;
  }
  read(key, data, key_path, data_path);
  return true;
}

void BicSet::read(std::istream& key, std::istream& data, const std::string& key_name,
                  const std::string& data_name) {
  TableFields k(key, key_name);
  int n = 0;
  while (k.more()) {
    const int id = k.next_int("bicluster id");
    const float score = k.next_float("score");
    if (id < 0) k.fail("negative bicluster id " + std::to_string(id));
    if (id >= n) {
      try {
        scores.resize(static_cast<std::size_t>(id) + 1, 0.0f);
      } catch (const std::exception&) {
        k.fail("no memory for bicluster id " + std::to_string(id));
      }
      n = id + 1;
    }
    scores[id] = score;
  }
  active = ds_bitvec(n);
  active.set(true);
  grow_bics(n);

  TableFields d(data, data_name);
  while (d.more()) {
    const int id = d.next_int("bicluster id");
    const int kind = d.next_int("kind");
    const int node_id = d.next_int("node id");
    const int group = d.next_int("group");
    d.next_float("margin");
    if (id < 0 || id >= n)
      d.fail("bicluster id " + std::to_string(id) + " is not one of the " + std::to_string(n) +
             " biclusters of the key table");
    const std::string where = " (" + data_name + " line " + std::to_string(d.line_no) + ")";
    if (kind == 1)
      bics[id].add_var_node(var_node_of(group, node_id, where.c_str()));
    else
      bics[id].add_exp_node(exp_node_of(group, node_id, where.c_str()));
  }
}

bool BicSet::read_bicm(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "Cannot open bicm file " << path << std::endl;
    return false;
  }
  read_bicm(in, path);
  return true;
}

void BicSet::read_bicm(std::istream& in, const std::string& name) {
  int n = static_cast<int>(bics.size());
  patterns.resize(n, "none");
  range_starts.resize(n, -1);
  range_ends.resize(n, -1);
  TableFields m(in, name);
  while (m.more()) {
    const int id = m.next_int("bicluster id");
    const std::string word = m.next_word("pattern");
    const int start = m.next_int("range start");
    const int end = m.next_int("range end");
    if (id < 0) m.fail("negative bicluster id " + std::to_string(id));
    if (id >= n) {
      n = id + 1;
      grow_motifs(n);
    }
    DnaSeqPattern pattern;
    pattern.init_str(word);
    patterns[id] = pattern.m_str;
    range_starts[id] = start;
    range_ends[id] = end;
  }
}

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
    active.set_size(id + 1);
  }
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
