// Property subset hash: construction, the filters, one chunk of hashing, the subset enumeration
// and the candidate list of one gene node.
#include "analysis/propbic/pneighash.h"

#include <algorithm>
#include <iostream>

#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/error.h"
#include "base/options.h"
#include "stdalg/alg/random.h"

std::size_t SmallPropSetMixHash::operator()(const SmallPropSet& s) const {
  // One multiply-xorshift round (the splitmix64 finaliser) per word.
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  // The rounds chain: each word is xored into the state left by the earlier ones, so a change in
  // any of the three words spreads through the whole result.
  for (int k = 0; k < 3; ++k) {
    h ^= s.word(k);
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h);
}

PNeigHash::PNeigHash(const PropVarGraphBase& graph, PropWgtSchemeBase& wgt_scheme, options& opts,
                     const std::string& scope)
    : m_graph(graph),
      m_wgt_scheme(wgt_scheme),
      m_min_hash_degree(opts.get_int(scope, "MinHashDegree", true)),
      m_max_hash_degree(opts.get_int(scope, "MaxHashDegree", true)),
      m_max_hash_size(opts.get_int(scope, "MaxHashSize", true)),
      m_min_hash_size(opts.get_int(scope, "MinHashSize", true)),
      m_max_hash_size_mb(opts.get_int(scope, "MaxHashSizeMB", true)),
      m_top_non_forced(opts.get_int(scope, "TopValNonForcedNeigToSamp", true)),
      m_prop_excluded(graph.max_prop_node, 0),
      m_var_excluded(graph.nodes_id_space_size(), 0),
      m_random_prop_subset_size(opts.get_int(scope, "RandomPropSubsetSize", true)),
      m_active_prop_groups(graph.max_prop_group),
      m_forced_prop_groups(graph.max_prop_group),
      m_active_var_groups(graph.max_var_group) {
  // Equal smallest and largest sizes are accepted; only a smallest above the largest is fatal.
  if (m_max_hash_size < m_min_hash_size)
    FATAL("Min hash " << m_min_hash_size << " larger than max hash size " << m_max_hash_size);
  // A key has six slots.
  if (m_max_hash_size > 6)
    FATAL("MaxHashSize " << m_max_hash_size << " does not fit the six slots of a property set");
}

void PNeigHash::randomize_prop_subset() {
  const int P = static_cast<int>(m_prop_excluded.size());
  // Starting from all excluded means zero draws leaves no property a candidate, so a later hash
  // credits nothing.
  std::fill(m_prop_excluded.begin(), m_prop_excluded.end(), 1);
  if (P == 0) return;
  // The urn holds P ids: asking for more would draw its "none left" mark as an id.
  const int draws = std::min(m_random_prop_subset_size, P);
  UniformUrn urn(P, UniformUrn::AutoMode);
  for (int k = 0; k < draws; ++k) m_prop_excluded[urn.sample()] = 0;
}

// Replaces any earlier filter, including a random subset; every clear bit excludes its property
// node.
void PNeigHash::set_prop_filter(const ds_bitvec& props) {
  const int P = static_cast<int>(m_prop_excluded.size());
  std::fill(m_prop_excluded.begin(), m_prop_excluded.end(), 1);
  for (ds_bitvec_iter it(props); static_cast<int>(it) != -1; ++it) {
    const int p = it;
    if (p >= P) FATAL("Property filter bit " << p << " lies beyond the " << P << " property nodes");
    m_prop_excluded[p] = 0;
  }
}

// Property nodes hold ids 0 to P-1, so the loop starts at P; each later node is looked up by its
// gene id (node_vid) and excluded when that bit is clear. Earlier exclusions are wiped first.
void PNeigHash::set_var_filter(const ds_bitvec& genes) {
  std::fill(m_var_excluded.begin(), m_var_excluded.end(), 0);
  const int n = static_cast<int>(m_var_excluded.size());
  for (int v = static_cast<int>(m_prop_excluded.size()); v < n; ++v)
    if (!genes.get_ind(m_graph.node_vid[v])) m_var_excluded[v] = 1;
}

// Forced candidates come first, in in-edge order, then the non-forced ones the keeper kept, in the
// keeper's order. The keeper ranks by raw edge value, not weight, and refuses anything below its
// lowest kept value. Example with three slots and raw values 5, 3, 7, 4: 5 is kept, 3 is refused,
// 7 is kept and 4 is refused, so the list ends with the properties of 5 and 7.
int PNeigHash::build_candidates(int g) {
  m_cand_props.clear();
  m_top_non_forced.reset();
  // The offer counter gives each non-forced edge its own id in visit order.
  int offer = 0;
  m_graph.for_in_edges(g, [&](int e, int p) {
    if (m_prop_excluded[p] != 0) return;
    const int grp = m_graph.node_group[p];
    if (m_restrict_prop_groups != 0 && !m_active_prop_groups.get_ind(grp)) return;
    const float w = m_wgt_scheme.get_edge_weight(e);
    // Written so that a NaN weight is dropped as well as zero and negative ones.
    if (!(w > 0.0f)) return;
    // Indexed by property node; hash_up_count reads it while this gene is being hashed.
    m_prop_weight[p] = w;
    if (m_forced_prop_groups.get_ind(grp))
      m_cand_props.push_back(p);
    else
      m_top_non_forced.attempt_insert(offer++, p, m_graph.edge_value[e]);
  });
  const int forced = static_cast<int>(m_cand_props.size());
  for (const NBestScoredVal<int>& r : m_top_non_forced) m_cand_props.push_back(r.val);
  return forced;
}

void PNeigHash::hash_up_count(SmallPropSet& set, float score, std::vector<int>::iterator next,
                              int depth) {
  // Every prefix of at least MinHashSize members is credited before it is extended.
  if (depth >= m_min_hash_size) {
    const std::size_t count = m_hash_table.size();
    // While there is room, a subset with a positive sum may create an entry; once full, or with a
    // sum that is not positive, only an entry already present is credited.
    const bool room = count < m_max_hash_table_size;
    Table::iterator it;
    bool credit = false;
    if (room && score > 0.0f) {
      credit = true;
    } else {
      it = m_hash_table.find(set);
      credit = it != m_hash_table.end();
    }
    if (credit) {
      // Logs on every 10000th table size while room remains.
      if (count % 10000 == 0 && room) std::cerr << "hash size " << count << std::endl;
      if (room && score > 0.0f)
        m_hash_table[set] += score;
      else
        it->second += score;
    }
  }
  if (depth < m_max_hash_size) {
    // Only candidates after next are tried, so each subset appears once, in list order. For a list
    // a, b, c with max size 2, the order is a, ab, ac, b, bc, c.
    for (auto q = next; q != m_cand_props.end(); ++q) {
      const int p = *q;
      set.slots[depth] = static_cast<uint16_t>(p);
      // Carried in single precision: added before descending, taken off after.
      score += m_prop_weight[p];
      hash_up_count(set, score, q + 1, depth + 1);
      score -= m_prop_weight[p];
      // Keys compare all six slots, so the slot must be cleared before the next sibling or a
      // shallower subset is keyed.
      set.slots[depth] = SmallPropSet::kEmpty;
    }
  }
}

int PNeigHash::hash(int start) {
  std::cerr << "PNH start hashing" << std::endl;
  // Each call builds a fresh chunk table; nothing carries over from the previous chunk.
  m_hash_table.clear();
  const int N = m_graph.nodes_id_space_size();
  // The exclusion vectors were sized at construction, so a graph that has since gained nodes is
  // refused.
  if (N != static_cast<int>(m_var_excluded.size()))
    FATAL("The graph has " << N << " node ids, the hash was built for " << m_var_excluded.size());
  // The size only grows; an old value is overwritten for every candidate before it is read.
  m_prop_weight.resize(N, 0.0f);
  m_prop_nodes_num = m_graph.max_prop_node;
  // Property node ids go into unsigned 16-bit slots, 65535 marking an empty one.
  if (m_prop_nodes_num > SmallPropSet::kEmpty)
    FATAL("Cannot hash " << m_prop_nodes_num << " property nodes: at most "
                         << SmallPropSet::kEmpty << " fit a property set");
  // For example, 5 MB with 3 entries per MB gives a capacity of 15; by default each MB holds 62500
  // entries.
  m_max_hash_table_size =
      static_cast<uint32_t>(m_max_hash_size_mb) * static_cast<uint32_t>(m_entries_per_mb);
  std::cerr << "m_max_hash_table_size = " << m_max_hash_table_size << std::endl;
  m_cand_props.reserve(m_prop_nodes_num);
  int result = -1;
  // A negative start is treated as 0.
  for (m_cur_node = std::max(start, 0); m_cur_node < N; ++m_cur_node) {
    const int v = m_cur_node;
    if (m_var_excluded[v] != 0 || m_graph.is_prop_node[v]) continue;
    if (m_restrict_var_groups != 0 && !m_active_var_groups.get_ind(m_graph.node_group[v])) continue;
    const int degree = m_graph.node_in_edges_num(v);
    // Both bounds are inclusive, and the degree counts every incoming edge, including ones whose
    // weight is not positive.
    if (degree < m_min_hash_degree || degree > m_max_hash_degree) continue;
    const int forced = build_candidates(v);
    std::cerr << "hasing v " << v << " vid " << m_graph.node_vid[v] << " sz "
              << m_cand_props.size() << " forced " << forced << std::endl;
    SmallPropSet set;
    hash_up_count(set, 0.0f, m_cand_props.begin(), 0);
    // Only the first gene after which the table reached capacity is recorded. Later genes still
    // run but only credit entries already present; the caller starts the next chunk at the
    // recorded gene.
    if (result == -1 && m_hash_table.size() >= m_max_hash_table_size) result = v;
  }
  std::cerr << "finish hashing iter at " << result << std::endl;
  return result;
}
