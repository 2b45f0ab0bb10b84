// Motif substitution graph: the sample and edge table readers, the one-substitution completion
// and the per-node shuffle of edge values.
#include "nucbox/phylomotif/sitegraph.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <new>
#include <set>

#include "base/error.h"
#include "stdalg/alg/random.h"

SiteSubsGraph::SiteSubsGraph() : GraphWeb(0, false), Network(0) {}

// trunc(amount x scale); a product beyond int range is fatal, never an undefined conversion.
static int capacity_of(float amount, int scale) {
  const float c = amount * static_cast<float>(scale);
  if (!(c > -2147483648.0f && c < 2147483648.0f))
    FATAL("Substitution graph: capacity " << amount << " x " << scale << " outside int range");
  return static_cast<int>(c);
}

void SiteSubsGraph::grow_nodes(int id) {
  if (id < static_cast<int>(mot_names.size())) return;
  if (id == std::numeric_limits<int>::max()) FATAL("Substitution graph: node id " << id << " too large");
  try {
    mot_names.resize(static_cast<size_t>(id) + 1);
    mot_counts.resize(static_cast<size_t>(id) + 1, 0.0f);
    mot_freqs.resize(static_cast<size_t>(id) + 1, 0.0f);
  } catch (const std::bad_alloc&) {
    FATAL("Substitution graph: no memory for node id " << id);
  }
}

int SiteSubsGraph::register_name(const std::string& name, int& next_id) {
  auto it = mot_ids.find(name);
  if (it != mot_ids.end()) return it->second;
  const int id = next_id++;
  mot_ids[name] = id;
  grow_nodes(id);
  mot_names[id] = name;
  return id;
}

void SiteSubsGraph::read_samps(std::istream& samples) {
  int id;
  while (samples >> id) {
    std::string name;
    float count = 0.0f, freq = 0.0f, skip;
    samples >> name >> count;
    for (int b = 0; b < branch_num; ++b) samples >> skip;
    if (min_freq >= 0.0f) samples >> freq;
    if (!samples) break;  // a record cut short ends the table
    samples.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    if (id < 0) FATAL("Substitution graph: negative sample id " << id << " (" << name << ")");
    grow_nodes(id);
    mot_ids[name] = id;
    mot_names[id] = name;
    mot_freqs[id] = freq;
    mot_counts[id] = count;
  }
  std::cerr << "read " << mot_freqs.size() << " mot samps" << std::endl;
}

void SiteSubsGraph::read(std::istream& edges, std::istream& samples, bool prod_form) {
  read_samps(samples);
  int next_id = static_cast<int>(mot_names.size());
  long counter = 0;
  std::string src, dst;
  edges >> src;
  for (; edges; edges >> src) {
    float amount = 0.0f, weight = 0.0f, extra = 0.0f;
    int dist = 0;
    if (prod_form) {
      float factor = 0.0f;
      edges >> dst >> amount >> factor >> dist;
      weight = amount * factor;
    } else {
      edges >> dst >> amount >> weight >> extra >> dist;
    }
    if (!edges) break;  // a record cut short ends the table
    if (!prod_form && weight < min_weight) {
      ++counter;
      continue;
    }
    if (counter % 100000 == 0) std::cerr << counter << std::endl;
    ++counter;
    if (dist > max_dist) continue;
    const int s = register_name(src, next_id);
    if (skip_out && dst == "OUT") continue;
    if (!(mot_counts[s] > min_count)) continue;
    const int d = register_name(dst, next_id);
    if (mot_freqs[s] < min_freq || mot_freqs[d] < min_freq) continue;
    const int cap = capacity_of(amount, cap_scale);
    const int e = insert_edge(s, d, -1);
    edge_weights.resize(static_cast<size_t>(e) + 1, weight);
    edge_extras.resize(static_cast<size_t>(e) + 1, extra);
    edge_amounts.resize(static_cast<size_t>(e) + 1, amount);
    set_capacity(e, cap);
  }
  std::cerr << "got " << edges_id_space_size() << " edges " << std::endl;
}

void SiteSubsGraph::read_ndx(std::istream& edges, std::istream& samples) {
  if (branch_num < 0) FATAL("Substitution graph: negative branch_num " << branch_num);
  if (static_cast<int>(branch_weights.size()) < branch_num)
    FATAL("Substitution graph: " << branch_weights.size() << " branch weights for " << branch_num
                                 << " branch values");
  read_samps(samples);
  std::vector<float> vals(static_cast<size_t>(branch_num), 0.0f);
  const int known = static_cast<int>(mot_names.size());
  int src, dst;
  edges >> src;
  for (; edges; edges >> src) {
    float total = 0.0f, amount = 0.0f, samp = 0.0f;
    int dist = 0;
    edges >> dst;
    for (int b = 0; b < branch_num; ++b) {
      edges >> vals[b];
      total += branch_weights[b] * vals[b];
    }
    edges >> amount >> samp >> dist;
    if (!edges) break;  // a record cut short ends the table
    std::cerr << "read edges " << src << " " << dst << " samp " << samp << " dist " << dist
              << std::endl;
    for (int v : {src, dst})
      if (v < 0 || v >= known || mot_names[v].empty())
        FATAL("Substitution graph: id edge " << src << " " << dst << " names node " << v
                                             << ", which the sample table did not register");
    if (mot_freqs[src] < min_freq || mot_freqs[dst] < min_freq) continue;
    if (!(mot_counts[src] > min_count)) continue;
    const int cap = capacity_of(amount, cap_scale);
    const int e = insert_edge(src, dst, -1);
    edge_branch_vals.resize(static_cast<size_t>(e) + 1, vals);
    edge_weights.resize(static_cast<size_t>(e) + 1, total);
    std::cerr << "eid " << e << " tot " << total << std::endl;
    set_capacity(e, cap);
  }
  std::cerr << "got " << edges_id_space_size() << " edges " << std::endl;
}

void SiteSubsGraph::randomize(int factor) {
  std::unique_ptr<GraphBaseEdgeIter> it(new_edge_iter(0, GraphBaseEdgeIter::dir_out));
  std::vector<int> out;
  for (int n = 0; n < nodes_id_space_size(); ++n) {
    if (!node_use(n)) continue;
    out.clear();
    for (it->restart(n, GraphBaseEdgeIter::dir_out); it->m_edge != -1; ++*it)
      out.push_back(it->m_edge);
    const long d = static_cast<long>(out.size());
    const long swaps = d * factor;
    for (long k = 0; k < swaps; ++k) {
      const int i = rand_index(static_cast<int>(d));
      const int j = rand_index(static_cast<int>(d));
      const int e1 = out[i], e2 = out[j];
      std::cerr << "swap " << e1 << " " << e2 << std::endl;
      // A graph read from named records has no branch values until it is completed.
      if (std::max(e1, e2) < static_cast<int>(edge_branch_vals.size()))
        std::swap(edge_branch_vals[e1], edge_branch_vals[e2]);
      std::swap(edge_weights[e1], edge_weights[e2]);
    }
  }
}

void SiteSubsGraph::complete_ham_one() {
  const std::vector<float> zeros(static_cast<size_t>(branch_num > 0 ? branch_num : 0), 0.0f);
  std::unique_ptr<GraphBaseEdgeIter> it(new_edge_iter(0, GraphBaseEdgeIter::dir_out));
  std::cerr << "int o complete" << std::endl;
  static const char kBases[4] = {'A', 'C', 'G', 'T'};
  std::set<std::string> neigh;
  for (int n = 0; n < nodes_id_space_size(); ++n) {
    if (!node_use(n)) continue;
    if (n % 1000 == 0) std::cerr << "nid " << n << " E " << edges_id_space_size() << std::endl;
    const std::string& own = n < static_cast<int>(mot_names.size()) ? mot_names[n] : std::string();
    neigh.clear();
    neigh.insert(own);
    for (it->restart(n, GraphBaseEdgeIter::dir_out); it->m_edge != -1; ++*it) {
      const int m = it->m_other;
      neigh.insert(m < static_cast<int>(mot_names.size()) ? mot_names[m] : std::string());
    }
    std::string w = own;
    for (size_t p = 0; p < w.size(); ++p) {
      const char keep = w[p];
      for (char b : kBases) {
        w[p] = b;
        if (neigh.count(w) != 0) continue;
        auto found = mot_ids.find(w);
        if (found == mot_ids.end()) continue;
        const int e = insert_edge(n, found->second, -1);
        set_capacity(e, 0);
        edge_branch_vals.resize(static_cast<size_t>(e) + 1, zeros);
        edge_weights.resize(static_cast<size_t>(e) + 1, 0.0f);
      }
      w[p] = keep;
    }
  }
}

void check_edge_branch_vals(const SiteSubsGraph& graph, size_t branches, const char* user) {
  const int E = graph.edges_id_space_size();
  for (int e = 0; e < E; ++e) {
    if (!graph.edge_use(e)) continue;
    if (e >= static_cast<int>(graph.edge_branch_vals.size()) ||
        e >= static_cast<int>(graph.edge_weights.size()) ||
        graph.edge_branch_vals[e].size() != branches)
      FATAL(user << ": edge " << e << " of the substitution graph does not carry " << branches
                 << " branch values");
  }
  if (graph.mot_counts.size() < static_cast<size_t>(graph.nodes_id_space_size()))
    FATAL(user << ": the substitution graph has nodes without a sample record");
}
