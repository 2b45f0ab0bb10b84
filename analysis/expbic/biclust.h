// Condition-gene biclusters: a set of condition nodes and a set of gene nodes of one graph with
// their log-likelihood weight under one weight scheme, kept exact as nodes join and leave.
//
// The weight is the sum of the pair weights of all (condition node, gene node) member pairs (the
// edge weight where the graph has an edge, else the non-edge weight of the condition for the
// gene's bin) plus every member gene's node weight. It is kept in the decomposed form the scheme
// allows: per member pair the non-edge weight (held per gene bin, so a condition move costs one
// step per bin), plus the correction of every edge joining two members, plus the node weights.
// ExpVarBiclust is a value type, hashed and compared by its node sets; the searches keep them in
// hash maps. DynBiclust announces every change through its event_dispatch: fixed codes 0 reset,
// 1 gene added, 2 condition added, 3 gene deleted, 4 condition deleted, 5 remember, 6 revert, and
// per node n its own code 7 + 3n and the neighbour-added and neighbour-deleted codes 8 + 3n and
// 9 + 3n. Observers (observers.h, sepertrack.h, sepeobs.h) follow it to keep move gains current.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <set>
#include <vector>

#include "stdalg/ds/bitvec.h"
#include "util/dispatch.h"

class ExpVarGraphBase;
class GraphBaseEdgeIter;
class WeightedVarSet;
class WgtSchemeBase;

// One end of an edge seen from the other: the edge id and the node at that end.
struct EdgeEnd {
  int edge;
  int node;
};

class ExpVarBiclust {
 public:
  // An empty bicluster over a complete graph and a computed scheme (both outlive it).
  ExpVarBiclust(const ExpVarGraphBase& graph, WgtSchemeBase& scheme);
  // A bicluster of the seed's genes and the condition nodes, checked against the seed's weight
  // (init); the seed's gene set is made if it held its genes inline.
  ExpVarBiclust(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, WeightedVarSet& seed,
                const ds_bitvec& exp_nodes_in);
  ExpVarBiclust(const ExpVarBiclust& other);
  // Copies the node sets, the weight and the per-bin tables; keeps graph, scheme and iterator.
  ExpVarBiclust& operator=(const ExpVarBiclust& other);
  virtual ~ExpVarBiclust();

  virtual void reset();
  virtual void add_var_node(int v);
  virtual void add_exp_node(int e);
  virtual void del_var_node(int v);
  virtual void del_exp_node(int e);

  // Refills the bicluster with the condition and gene nodes and checks the kept weight against
  // expected (the caller's weight without node weights): a ratio outside (0.99, 1.01) is fatal.
  void init(float expected, const std::set<int>& var_nodes_in, const ds_bitvec& exp_nodes_in);
  // What adding the node adds to the weight (or deleting it takes away); genes without their
  // node weight.
  float get_exp_margin(int e) const;
  float get_var_margin(int v) const;
  // Recomputes the weight pair by pair; false (with a line on standard error) when the ratio to
  // the kept weight lies outside [0.99, 1.01] and the two differ by more than a float rounding
  // residue (1e-5 times one plus the summed magnitudes of the recomputed terms).
  bool verify();
  // The member genes as gene ids (a bit vector of the universe's size).
  void get_vars_set(ds_bitvec& out);
  void print(std::ostream& os) const;
  // Per member gene: its name and the pair weight with every member condition, to three decimals.
  void log_dump_with_weights(std::ostream& os) const;
  // The bicluster's row of the key table ("id<TAB>weight") and its rows of the data table: per
  // condition node "id 0 condition group margin", then per gene node "id 1 gene group margin".
  void dump_to_tables(int id, std::ostream& key, std::ostream& data) const;

  bool operator==(const ExpVarBiclust& other) const {
    return exp_nodes == other.exp_nodes && var_nodes == other.var_nodes;
  }
  unsigned hash() const { return exp_nodes.hash() + var_nodes.hash(); }

  const ExpVarGraphBase& graph;
  WgtSchemeBase& scheme;
  ds_bitvec exp_nodes;                  // member condition nodes (max_exp_node bits)
  ds_bitvec var_nodes;                  // member gene nodes (node id space bits)
  float weight = 0.0f;
  std::vector<float> bin_non_edge_sum;  // per bin: non-edge weights of the member conditions
  std::vector<int> bin_var_count;       // per bin: member gene nodes
  GraphBaseEdgeIter* edge_iter;         // owned; for callers (the walks read the edge lists)

 protected:
  float pair_weight(int e, int v) const;
  // add_exp_node and del_exp_node over the condition's out-edges as listed in edges (as the
  // graph's walk gives them when edges is null).
  void add_exp_node_over(int e, const std::vector<EdgeEnd>* edges);
  void del_exp_node_over(int e, const std::vector<EdgeEnd>* edges);
};

// Hashing and comparing by node sets, for values and for pointers to the pointed-to biclusters.
template <>
struct std::hash<ExpVarBiclust> {
  std::size_t operator()(const ExpVarBiclust& b) const { return b.hash(); }
};
struct ExpVarBiclustPtrHash {
  std::size_t operator()(const ExpVarBiclust* b) const { return b->hash(); }
};
struct ExpVarBiclustPtrEq {
  bool operator()(const ExpVarBiclust* a, const ExpVarBiclust* b) const { return *a == *b; }
};

class DynBiclust : public ExpVarBiclust {
 public:
  DynBiclust(const ExpVarGraphBase& graph, WgtSchemeBase& scheme);
  DynBiclust(const DynBiclust&) = delete;
  DynBiclust& operator=(const DynBiclust&) = delete;
  ~DynBiclust() override;

  // Fills the code tables from the graph's node kinds.
  void setup_event_codes();
  // Announces 0, then empties.
  void reset() override;
  // The base change, then the kind code, the node's own code and one neighbour code per edge.
  void add_var_node(int v) override;
  void add_exp_node(int e) override;
  void del_var_node(int v) override;
  void del_exp_node(int e) override;
  // reset, then every condition node of the source, then every gene node, in ascending order.
  void set_to_bic(const ExpVarBiclust& source);
  // Announces 5, then copies this bicluster into the snapshot.
  void remember(ExpVarBiclust& snapshot);
  // Copies the snapshot into this bicluster, then announces 6.
  void revert(ExpVarBiclust& snapshot);
  // The out-edges of condition node e (below max_exp_node) in the order of the graph's walk,
  // kept per condition from its first use for as long as the graph's edges stay as they were
  // (its web's stamp). A condition move reads them three times (weight, observers, neighbour
  // codes), and a graph made gene by gene spreads a condition's edge list over the whole edge
  // table, so that each step of the walk is a cache miss.
  const std::vector<EdgeEnd>& cond_edges(int e);

  event_dispatch dispatcher;
  std::vector<int> node_codes;         // 7 + 3n
  std::vector<int> add_adj_var_codes;  // condition nodes: 8 + 3n (a neighbouring gene was added)
  std::vector<int> del_adj_var_codes;  // condition nodes: 9 + 3n
  std::vector<int> add_adj_exp_codes;  // gene nodes: 8 + 3n (a neighbouring condition was added)
  std::vector<int> del_adj_exp_codes;  // gene nodes: 9 + 3n
  int cur_edge = -1;
  int last_var_bin = -1;
  int last_var_node = -1;
  int last_exp_node = -1;

 private:
  void announce_neighbours(int node, bool genes_of_condition, const std::vector<int>& codes);

  std::vector<std::vector<EdgeEnd>> cond_edge_lists;  // per condition node, once kept
  std::vector<char> cond_edges_kept;
  unsigned long long cond_edges_stamp = 0;  // the graph's stamp the kept lists belong to
};
