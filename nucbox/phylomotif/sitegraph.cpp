// Motif substitution graph: the sample and edge table readers, the one-substitution completion
// and the per-node shuffle of edge values.
#include "nucbox/phylomotif/sitegraph.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include "base/error.h"
#include "base/tablereader.h"
#include "stdalg/alg/random.h"

// Builds the substitution graph on top of Network. read_samps fills the per-variant tables,
// indexed by sample id (names, counts, frequencies and the name to id map). read or read_ndx then
// stream edge records, drop those the filters reject, insert the rest as edges and grow each
// per-edge table to the new edge id. complete_ham_one and randomize then work on the per-edge
// tables: the first appends zero-valued edges, the second swaps values among the out-edges of a
// node. check_edge_branch_vals guards consumers that index these tables unchecked.
SiteSubsGraph::SiteSubsGraph() : GraphWeb(0, false), Network(0) {}

// trunc(amount x scale); a product beyond int range is fatal, never an undefined conversion.
static int capacity_of(float amount, int scale, const TableReader& tr) {
  const float c = amount * static_cast<float>(scale);
  // Both bounds are strict, and a NaN product fails both comparisons. 2147483520 (the largest
  // float below 2^31) passes; 1e10, and 2147483648 (which is exactly 2^31), are fatal.
  if (!(c > -2147483648.0f && c < 2147483648.0f)) {
    std::ostringstream os;
    os << "capacity " << amount << " x " << scale << " outside int range";
    tr.fail(os.str());
  }
  // The conversion truncates toward zero: 0.9 x 3 = 2.7 gives 2, and -2.7 gives -2.
  return static_cast<int>(c);
}

// Largest sample id: a record at the bound grows the three node tables to about 800 MB.
constexpr int kMaxSampleId = 19999999;

void SiteSubsGraph::grow_nodes(int id, const TableReader& tr) {
  // Growth reaches only id + 1 entries. A node added this way keeps count 0 and frequency 0, and
  // those values decide the later count and frequency filters for names registered by edge
  // records.
  if (id < static_cast<int>(mot_names.size())) return;
  const size_t n = static_cast<size_t>(id) + 1;
  tr.alloc("the node table", [&] {
    mot_names.resize(n);
    mot_counts.resize(n, 0.0f);
    mot_freqs.resize(n, 0.0f);
  });
}

// A known name returns its id. A new name takes next_id, which read starts at the table size, so
// with sample ids 0 to 4 the first new name gets 5.
int SiteSubsGraph::register_name(const std::string& name, int& next_id, const TableReader& tr) {
  auto it = mot_ids.find(name);
  if (it != mot_ids.end()) return it->second;
  // This keeps next_id++ from overflowing.
  if (next_id == std::numeric_limits<int>::max()) tr.fail("too many variant names");
  const int id = next_id++;
  mot_ids[name] = id;
  grow_nodes(id, tr);
  mot_names[id] = name;
  return id;
}

void SiteSubsGraph::read_samps(std::istream& samples, const std::string& source) {
  TableReader tr(samples, source);
  // With min_freq -1 and no branches, 3 fields are needed; a non-negative min_freq adds the
  // trailing frequency field.
  const size_t need = 3 + static_cast<size_t>(std::max(branch_num, 0)) + (min_freq >= 0.0f ? 1 : 0);
  while (tr.next()) {
    const std::vector<std::string> f = tr.words();
    if (f.size() < need)
      tr.fail("record cut short: " + std::to_string(f.size()) + " fields, not " +
              std::to_string(need));
    const int id = tr.to_int(f[0], "a sample id", 0, kMaxSampleId);
    const std::string& name = f[1];
    const float count = tr.to_float(f[2], "a sample count", TableReader::Domain::nonneg);
    // Branch values are parsed only to reject non-numbers; their values are not kept.
    for (int b = 0; b < branch_num; ++b) tr.to_float(f[3 + b], "a branch value");
    const float freq = min_freq >= 0.0f ? tr.to_float(f[need - 1], "a frequency",
                                                      TableReader::Domain::nonneg)
                                        : 0.0f;
    // A repeated id or name overwrites the earlier entry.
    grow_nodes(id, tr);
    mot_ids[name] = id;
    mot_names[id] = name;
    mot_freqs[id] = freq;
    mot_counts[id] = count;
  }
  // The printed number is the table size, largest id + 1, not the number of records.
  std::cerr << "read " << mot_freqs.size() << " mot samps" << std::endl;
}

void SiteSubsGraph::read(std::istream& edges, const std::string& edges_source,
                         std::istream& samples, const std::string& samples_source, bool prod_form) {
  read_samps(samples, samples_source);
  TableReader tr(edges, edges_source);
  int next_id = static_cast<int>(mot_names.size());
  long counter = 0;
  while (tr.more()) {
    const std::string src = tr.word("a source name");
    const std::string dst = tr.word("a destination name");
    const float amount = tr.float_field("an amount");
    float weight = 0.0f, extra = 0.0f;
    if (prod_form) {
      const float factor = tr.float_field("a factor");
      weight = amount * factor;
      // For example, 3e38 x 3e38 overflows to inf and is fatal.
      tr.check(weight, "the weight amount x factor", TableReader::Domain::finite);
    } else {
      weight = tr.float_field("a weight");
      extra = tr.float_field("an extra value");
    }
    const int dist = tr.int_field("a distance");
    // A light plain record is counted but dropped before any of its names are registered;
    // product-form records have no weight filter.
    if (!prod_form && weight < min_weight) {
      ++counter;
      continue;
    }
    // The counter also counts records dropped for weight, and the first record that passes prints
    // 0.
    if (counter % 100000 == 0) std::cerr << counter << std::endl;
    ++counter;
    if (dist > max_dist) continue;
    // The source is registered before the OUT and count filters, so a record those filters drop
    // still registers its source name. The destination is registered only after the source count
    // passes, so "OUT" is never registered when skip_out is set.
    const int s = register_name(src, next_id, tr);
    if (skip_out && dst == "OUT") continue;
    if (!(mot_counts[s] > min_count)) continue;
    const int d = register_name(dst, next_id, tr);
    // Names new to the table have frequency 0, so they fail any positive min_freq.
    if (mot_freqs[s] < min_freq || mot_freqs[d] < min_freq) continue;
    // The capacity is checked before the edge exists, so an out-of-range amount stops the read
    // before it adds an edge.
    const int cap = capacity_of(amount, cap_scale, tr);
    const int e = insert_edge(s, d, -1);
    // Resizing to e + 1 with this edge's value keeps every per-edge table indexed by edge id.
    edge_weights.resize(static_cast<size_t>(e) + 1, weight);
    edge_extras.resize(static_cast<size_t>(e) + 1, extra);
    edge_amounts.resize(static_cast<size_t>(e) + 1, amount);
    set_capacity(e, cap);
  }
  std::cerr << "got " << edges_id_space_size() << " edges " << std::endl;
}

void SiteSubsGraph::read_ndx(std::istream& edges, const std::string& edges_source,
                             std::istream& samples, const std::string& samples_source) {
  // These are checked before any reading, because the loop below indexes branch_weights for each
  // of branch_num values.
  if (branch_num < 0) FATAL("Substitution graph: negative branch_num " << branch_num);
  if (static_cast<int>(branch_weights.size()) < branch_num)
    FATAL("Substitution graph: " << branch_weights.size() << " branch weights for " << branch_num
                                 << " branch values");
  read_samps(samples, samples_source);
  TableReader tr(edges, edges_source);
  std::vector<float> vals(static_cast<size_t>(branch_num), 0.0f);
  // Only ids that the sample table gave a name count as known; id records never register new
  // nodes.
  const int known = static_cast<int>(mot_names.size());
  while (tr.more()) {
    const int src = tr.int_field("a source id");
    const int dst = tr.int_field("a destination id");
    float total = 0.0f;
    for (int b = 0; b < branch_num; ++b) {
      vals[b] = tr.float_field("a branch value");
      // For example, weights {1, 10} and values {1, 2} give a total of 1 + 20 = 21.
      total += branch_weights[b] * vals[b];
    }
    tr.check(total, "the weighted branch sum", TableReader::Domain::finite);
    const float amount = tr.float_field("an amount");
    const float samp = tr.float_field("a sample value");
    const int dist = tr.int_field("a distance");
    std::cerr << "read edges " << src << " " << dst << " samp " << samp << " dist " << dist
              << std::endl;
    // An id inside the table but skipped by the sample ids has an empty name and is fatal too; for
    // example, samples 0, 1 and 3 reject node 2. The check comes after the record's log line.
    for (int v : {src, dst})
      if (v < 0 || v >= known || mot_names[v].empty())
        tr.fail("id edge " + std::to_string(src) + " " + std::to_string(dst) + " names node " +
                std::to_string(v) + ", which the sample table did not register");
    // Id records go through only the frequency and count filters; weight and distance do not drop
    // them.
    if (mot_freqs[src] < min_freq || mot_freqs[dst] < min_freq) continue;
    if (!(mot_counts[src] > min_count)) continue;
    const int cap = capacity_of(amount, cap_scale, tr);
    const int e = insert_edge(src, dst, -1);
    edge_branch_vals.resize(static_cast<size_t>(e) + 1, vals);
    edge_weights.resize(static_cast<size_t>(e) + 1, total);
    std::cerr << "eid " << e << " tot " << total << std::endl;
    set_capacity(e, cap);
  }
  std::cerr << "got " << edges_id_space_size() << " edges " << std::endl;
}

void SiteSubsGraph::randomize(int factor) {
  // One iterator is restarted for each node instead of being created per node.
  std::unique_ptr<GraphBaseEdgeIter> it(new_edge_iter(0, GraphBaseEdgeIter::dir_out));
  std::vector<int> out;
  for (int n = 0; n < nodes_id_space_size(); ++n) {
    if (!node_use(n)) continue;
    out.clear();
    for (it->restart(n, GraphBaseEdgeIter::dir_out); it->m_edge != -1; ++*it)
      out.push_back(it->m_edge);
    const long d = static_cast<long>(out.size());
    // A node of d out-edges gets d x factor swaps. With d = 0 or factor 0 the loop is empty, so
    // rand_index is never called with 0. i and j may coincide.
    const long swaps = d * factor;
    for (long k = 0; k < swaps; ++k) {
      const int i = rand_index(static_cast<int>(d));
      const int j = rand_index(static_cast<int>(d));
      const int e1 = out[i], e2 = out[j];
      std::cerr << "swap " << e1 << " " << e2 << std::endl;
      // A graph read from named records has no branch values until it is completed.
      if (std::max(e1, e2) < static_cast<int>(edge_branch_vals.size()))
        std::swap(edge_branch_vals[e1], edge_branch_vals[e2]);
      // Weights are swapped with the same pair of edges as the branch values, so each edge's
      // weight stays paired with its values.
      std::swap(edge_weights[e1], edge_weights[e2]);
    }
  }
}

void SiteSubsGraph::complete_ham_one() {
  // The vector has branch_num zeros, or none if branch_num is negative.
  const std::vector<float> zeros(static_cast<size_t>(branch_num > 0 ? branch_num : 0), 0.0f);
  std::unique_ptr<GraphBaseEdgeIter> it(new_edge_iter(0, GraphBaseEdgeIter::dir_out));
  std::cerr << "int o complete" << std::endl;
  static const char kBases[4] = {'A', 'C', 'G', 'T'};
  std::set<std::string> neigh;
  for (int n = 0; n < nodes_id_space_size(); ++n) {
    if (!node_use(n)) continue;
    if (n % 1000 == 0) std::cerr << "nid " << n << " E " << edges_id_space_size() << std::endl;
    // A node id past the name table gets the empty word, for which the substitution loop below
    // does nothing.
    const std::string& own = n < static_cast<int>(mot_names.size()) ? mot_names[n] : std::string();
    neigh.clear();
    // The word itself and the current out-neighbours are excluded, so no self-loop or duplicate
    // edge is added. Each (p, b) with b != keep yields a different word, so one pass never adds
    // the same edge twice.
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
        // Only words that are already registered get an edge; for example, ACGA with G changed to
        // C at position 2 links to ACCA only if ACCA has an id.
        if (found == mot_ids.end()) continue;
        const int e = insert_edge(n, found->second, -1);
        set_capacity(e, 0);
        // Resizing with zeros also gives zero vectors to earlier edges that had none, such as
        // edges read from named records.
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
    // Each used edge needs an index inside both tables and exactly `branches` values.
    if (!graph.edge_use(e)) continue;
    if (e >= static_cast<int>(graph.edge_branch_vals.size()) ||
        e >= static_cast<int>(graph.edge_weights.size()) ||
        graph.edge_branch_vals[e].size() != branches)
      FATAL(user << ": edge " << e << " of the substitution graph does not carry " << branches
                 << " branch values");
  }
  // Node ids up to the node id space must all have a count entry.
  if (graph.mot_counts.size() < static_cast<size_t>(graph.nodes_id_space_size()))
    FATAL(user << ": the substitution graph has nodes without a sample record");
}
