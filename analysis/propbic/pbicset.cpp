// Property bicluster sets: the table readers, list filling, growth, and the property joiner.
#include "analysis/propbic/pbicset.h"

#include <fstream>
#include <iostream>

#include "analysis/propbic/propgraph.h"
#include "base/error.h"
#include "nucbox/pattern.h"

PBicSet::PBicSet(const PropVarGraphBase& g, PropWgtSchemeBase& s) : graph(g), scheme(s) {}

bool PBicSet::read(const std::string& key_path, const std::string& data_path) {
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
  read(key, data);
  return true;
}

void PBicSet::read(std::istream& key, std::istream& data) {
  int L = 0;
  for (long long row = 1;; ++row) {
    int id;
    float score;
    if (!(key >> id)) break;
    if (!(key >> score)) break;  // a row cut short adds nothing
    if (id < 0) FATAL("Bicluster key row " << row << ": negative bicluster id " << id);
    if (id >= L) {
      scores.resize(id + 1, 0.0f);
      L = id + 1;
    }
    scores[id] = score;
  }
  active.set_size(L);
  active.set(true);
  bics.resize(L, PropVarBiclust(graph, scheme, nullptr, nullptr));
  const int bics_num = static_cast<int>(bics.size());
  for (long long row = 1;; ++row) {
    int id, kind, node_id, group;
    float margin;
    if (!(data >> id)) break;
    if (!(data >> kind >> node_id >> group >> margin)) break;  // cut short: adds nothing
    if (id < 0 || id >= bics_num)
      FATAL("Bicluster data row " << row << ": bicluster id " << id << " outside the set of "
                                  << bics_num);
    if (kind == 1) {
      const bool known = group >= 0 && group < graph.var_group_nodes.row_size() && node_id >= 0 &&
                         node_id < graph.var_group_nodes.col_size();
      const int v = known ? graph.var_group_nodes[group][node_id] : -1;
      if (v < 0)
        FATAL("Cant match var node " << node_id << " " << group << " (data row " << row << ")");
      bics[id].add_var_node(v);
    } else {
      const bool known = group >= 0 && group < graph.prop_group_nodes.row_size() &&
                         node_id >= 0 && node_id < graph.prop_group_nodes.col_size();
      const int p = known ? graph.prop_group_nodes[group][node_id] : -1;
      if (p < 0)
        FATAL_AT("PBicSet", 64,
                 "Cant match prop node " << node_id << " " << group << " (data row " << row << ")");
      std::cerr << "will add " << p << " bid " << id << " pid " << node_id << std::endl;
      bics[id].add_prop_node(p);
    }
  }
}

bool PBicSet::read_bicm(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "Cannot open bicm file " << path << std::endl;
    return false;
  }
  read_bicm(in);
  return true;
}

void PBicSet::read_bicm(std::istream& motifs) {
  std::size_t n = bics.size();
  patterns.resize(n, "none");
  range_from.resize(n, -1);
  range_to.resize(n, -1);
  for (long long row = 1;; ++row) {
    int id, from, to;
    std::string word;
    if (!(motifs >> id)) break;
    if (!(motifs >> word >> from >> to)) break;  // cut short: adds nothing
    if (id < 0) FATAL("Bicluster motif row " << row << ": negative bicluster id " << id);
    if (static_cast<std::size_t>(id) >= n) {
      n = static_cast<std::size_t>(id) + 1;
      patterns.resize(n, "none");
      range_from.resize(n, -1);
      range_to.resize(n, -1);
    }
    DnaSeqPattern pat;
    pat.init_str(word);
    patterns[id] = pat.m_str;
    range_from[id] = from;
    range_to[id] = to;
  }
}

void PBicSet::init(const std::list<PropVarBiclust>& list) {
  const int before = static_cast<int>(bics.size());
  for (const PropVarBiclust& b : list) {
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
  const int K = prop_nodes.size;
  std::vector<float> best_margin(K, 0.0f);
  std::vector<int> best_node(K, 0);
  for (int b = 0; b < n; ++b) {
    if (!source.active.get_ind(b)) continue;
    std::cerr << "at bic " << b << std::endl;
    const PropVarBiclust& B = source.bics[b];
    std::vector<int> to_add;
    std::fill(best_margin.begin(), best_margin.end(), 0.0f);
    for (ds_bitvec_iter it(prop_nodes); static_cast<int>(it) != -1; ++it) {
      const int p = it;
      // A member's margin is its share of the weight: adding it again would be a double add.
      if (B.m_prop_nodes.get_ind(p)) continue;
      const float m = B.get_prop_margin(p);
      const int k = graph.node_pid[p];
      std::cerr << "marg " << m << " at " << p << " pid " << k << " cur " << best_margin[k]
                << std::endl;
      if (m > 0.0f) {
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
    PropVarBiclust& copy = target.add_bic();
    copy = B;
    const int i = static_cast<int>(target.bics.size()) - 1;
    if (static_cast<int>(source_bic.size()) <= i) source_bic.resize(i + 1, -1);
    source_bic[i] = b;
    for (int k : to_add) {
      std::cerr << "will add pid " << k << " node " << best_node[k] << std::endl;
      copy.add_prop_node(best_node[k]);
    }
    target.scores[i] = copy.m_weight;
  }
}
