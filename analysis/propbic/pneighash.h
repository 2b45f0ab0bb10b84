// Property subset hash: the small sets of properties that the genes of the property-gene graph
// share, the raw material of the hash-seeded property bicluster search (phashbiclust.h).
//
// For every eligible gene node the candidate list holds the property nodes joined to it by an
// edge of positive weight that pass the filters: every one of a forced group, and of the others the
// ones that the raw-value keeper of "TopValNonForcedNeigToSamp" slots accepts. Every subset of the
// list of "MinHashSize" to "MaxHashSize" members, in list order, keys a table entry that sums the
// members' edge weights toward the gene over all genes that yield it. The table holds at most
// "MaxHashSizeMB" times 62,500 entries: once full only existing entries are credited, and `hash`
// reports the gene node at which it filled, where the caller starts the next chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/propbic/propbiclust.h"
#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/nbest.h"

class PropVarGraphBase;
class PropWgtSchemeBase;
class options;

// Spreads the three words of a small property set over the whole range: the plain word sum gives
// the pairs and triples of a few thousand property nodes only a few million distinct values.
struct SmallPropSetMixHash {
  std::size_t operator()(const SmallPropSet& s) const;
};

class PNeigHash {
 public:
  using Table = std::unordered_map<SmallPropSet, float, SmallPropSetMixHash>;

  // Reads MinHashDegree, MaxHashDegree, MaxHashSize, MinHashSize, MaxHashSizeMB,
  // TopValNonForcedNeigToSamp and RandomPropSubsetSize (all required) and sizes the filters to
  // the graph as it is now; the graph must not gain nodes or groups afterwards.
  PNeigHash(const PropVarGraphBase& graph, PropWgtSchemeBase& wgt_scheme, options& opts,
            const std::string& scope);

  // Excludes every property node, then allows RandomPropSubsetSize of them (at most all) drawn
  // at random.
  void randomize_prop_subset();
  // Allows exactly the property nodes whose bits are set (every bit must lie below P).
  void set_prop_filter(const ds_bitvec& props);
  // Hashes only the gene nodes whose gene id is set in genes.
  void set_var_filter(const ds_bitvec& genes);
  // Empties the table and hashes the eligible gene nodes from node start to the end. Returns the
  // first gene node after which the table held its capacity, or -1.
  int hash(int start);
  // Credits the subset in the first depth slots of set (weight sum score) and extends it with the
  // candidates from next on.
  void hash_up_count(SmallPropSet& set, float score, std::vector<int>::iterator next, int depth);

  const PropVarGraphBase& m_graph;
  PropWgtSchemeBase& m_wgt_scheme;
  Table m_hash_table;
  int m_cur_node = -1;
  std::vector<float> m_prop_weight;  // per node: its edge weight toward the gene being hashed
  int m_min_hash_degree;
  int m_max_hash_degree;
  int m_max_hash_size;
  int m_min_hash_size;
  int m_prop_nodes_num = 0;
  int m_max_hash_size_mb;
  uint32_t m_max_hash_table_size = 0;
  std::vector<int> m_cand_props;
  NBestMonotone<int> m_top_non_forced;
  std::vector<int> m_prop_excluded;  // per property node: 1 = never a candidate
  std::vector<int> m_var_excluded;   // per node: 1 = gene node not hashed
  int m_random_prop_subset_size;
  int m_restrict_prop_groups = 0;
  ds_bitvec m_active_prop_groups;
  ds_bitvec m_forced_prop_groups;
  int m_restrict_var_groups = 0;
  ds_bitvec m_active_var_groups;
  // Table entries per MaxHashSizeMB unit; tests lower it to see chunks on small graphs.
  uint32_t m_entries_per_mb = 62500;

 private:
  // Fills m_cand_props for gene node g; returns the number of forced candidates (listed first).
  int build_candidates(int g);
};
