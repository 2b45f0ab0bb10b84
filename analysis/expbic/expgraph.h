// The condition-gene graph: the bipartite graph on which every expression bicluster is defined.
//
// Condition nodes (an experiment of the data set within a condition group) and gene nodes (a gene
// of the universe within a gene group) share one space of node ids, handed out in creation order;
// edges run from a condition node to a gene node and carry a float value and an int state. Beside
// the GraphWeb structure the graph keeps the tables the scoring reads in its inner loops: the
// (group, id) -> node maps, the kind, group and id of every node, and weighted degrees (float sums
// of edge values) per node and group and per pair of groups. Subclasses (acograph.h, classes.h)
// build the nodes and edges; weight schemes, biclusters and searches read the public tables through
// a const reference. The two randomisations (graphrand.cpp) rewire the GraphWeb edges in place and
// leave every table as it was.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/matrix.h"
#include "stdalg/ds/webgraph.h"

class options;
class StateDataSetBase;
class ValSpaceBase;
class VarUniverse;

class ExpVarGraphBase : public GraphWeb {
 public:
  // An empty graph over the data set's conditions and the universe's genes. Reads "Logit" from the
  // scope unless the scope is "Default".
  ExpVarGraphBase(VarUniverse& universe, StateDataSetBase& data, options& opts,
                  const std::string& scope);
  ~ExpVarGraphBase() override;
  ExpVarGraphBase(const ExpVarGraphBase&) = delete;
  ExpVarGraphBase& operator=(const ExpVarGraphBase&) = delete;

  // A new node for (group, id); an earlier node of the same pair only loses its table entry.
  // Groups beyond the current count are allocated.
  void add_exp_node_to_group(int group, int exp_id);
  void add_var_node_to_group(int group, int var_id);
  // A new edge from condition node n to gene node m; its value is added to the three degree tables.
  void add_edge(int n, int m, int state, float value);
  // Sets the number of groups of one kind (never lowered); new table cells are empty.
  void allocate_max_exp_group(int n);
  void allocate_max_var_group(int n);
  // The statistics lines: sizes, group counts, node and edge counts, then the edge total of every
  // (condition group, gene group) pair.
  void print_stats(std::ostream& out);

  // Degree-preserving randomisations of the edges (graphrand.cpp). randomize_all draws a fresh
  // edge set by matching degree stubs per (node, group of the other kind); randomize makes
  // E * factor rotations of the gene ends of edge triples, keeping every edge id on its condition
  // node. Both keep the tables above unchanged.
  void randomize_all();
  void randomize(int factor);

  VarUniverse& var_universe;
  ValSpaceBase* val_space;
  StateDataSetBase& data_set;
  int exp_groups_num = 0;
  int var_groups_num = 0;
  int exps_num;
  int max_exp_node = 0;
  int vars_num;
  int max_var_node = 0;
  int exp_nodes_num = 0;
  int var_nodes_num = 0;
  std::vector<int> node_exp_id;             // condition id of every condition node
  std::vector<int> node_var_id;             // gene id of every gene node
  Matrix<int> exp_node_table;               // [condition group][condition id] -> node, -1 none
  Matrix<int> var_node_table;               // [gene group][gene id] -> node, -1 none
  ds_bitvec exp_node_set;                   // bit set: condition node
  Matrix<float> var_degree_by_exp_group;    // [gene node][condition group] -> weighted degree
  Matrix<float> exp_degree_by_var_group;    // [condition node][gene group] -> weighted degree
  std::vector<int> node_group;              // group of every node
  std::vector<int> edge_state;              // state of every edge id
  std::vector<float> edge_value;            // value of every edge id
  Matrix<float> group_pair_degree;          // [condition group][gene group] -> edge value total
  int next_node_id = 0;
  int next_edge_id = 0;
  Matrix<int> group_pair_state;             // [condition group][gene group] -> value-space state
  bool logit = false;

  // Hot-loop edge walks: f(edge, other end) for every out-edge (in-edge) of node n, in the order
  // an edge iterator gives them, without an iterator object or a virtual call per edge. f must
  // not remove edges.
  template <class F>
  void for_out_edges(int n, F&& f) const {
    const Web<2>& w = web();
    for (int e = w.root_head(0, n); e != -1;) {
      const int next = w.next_node(0, e);
      f(e, w.node_root(1, e));
      e = next;
    }
  }
  template <class F>
  void for_in_edges(int n, F&& f) const {
    const Web<2>& w = web();
    for (int e = w.root_head(1, n); e != -1;) {
      const int next = w.next_node(1, e);
      f(e, w.node_root(0, e));
      e = next;
    }
  }

 protected:
  bool is_exp_node(int n) const { return n >= 0 && n < next_node_id && exp_node_set.get_ind(n); }
  bool is_var_node(int n) const { return n >= 0 && n < next_node_id && !exp_node_set.get_ind(n); }
};
