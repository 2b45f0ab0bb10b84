// The property-gene graph: the bipartite graph on which property biclusters are searched.
//
// Property nodes (one property id of one property group: a condition in one state and orientation,
// an annotation class, a motif) and gene nodes (one gene of the universe in one gene group) share
// one space of node ids, handed out in creation order; edges run from a property node to a gene
// node and carry a probability (edge_prob) and a value (edge_value). Beside the GraphWeb structure
// the graph keeps the (group, id) <-> node tables and the weighted degrees summed from the edge
// probabilities, read directly by the binning, the weight scheme, the layers and the biclusters.
//
// PropVarGraphLayers builds the graph from a list of layers (PropVarLayerBase, proplayers.h), each
// placed by its creator in a slot of `layers`: every layer's property nodes, then one gene node
// per gene group and gene, then every layer's edges. With P property nodes the gene node of gene
// group g and gene v is P + g * max_vid + v. Cells of the node tables without a node read -1.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "stdalg/ds/matrix.h"
#include "stdalg/ds/webgraph.h"

class options;
class VarUniverse;
class PropVarGraphLayers;

class PropVarGraphBase : public GraphWeb {
 public:
  // An empty graph over the universe. Reads "Logit" from the scope unless it is "Default".
  PropVarGraphBase(VarUniverse& universe, options& opts, const std::string& scope);
  ~PropVarGraphBase() override;
  PropVarGraphBase(const PropVarGraphBase&) = delete;
  PropVarGraphBase& operator=(const PropVarGraphBase&) = delete;

  // Grows the property-group tables to n groups and at least max_pid property-id columns.
  void allocate_max_prop_group(int n, int max_pid);
  // Grows the gene-group tables to n groups.
  void allocate_max_var_group(int n);
  // Re-reads the universe's variable count and widens the gene node table.
  void update_max_vid();
  // A new node for (group, id); tables grow as needed. Returns the node id.
  int add_prop_node_to_group(int grp, int pid);
  int add_var_node_to_group(int grp, int vid);
  // A new edge property node p -> gene node v; its probability is added to the degree tables.
  int add_edge(int p, int v, float prob, float value);
  // Degree-preserving rewiring: within each probability range [ranges[r], ranges[r+1]], factor x
  // (edges in range) rotations of edge triples. Degree tables and edge_prob stay with the ids.
  void randomize(int factor, const std::vector<float>& ranges);
  void print_stats(std::ostream& out);

  // Hot-loop edge walks: f(edge, other end) for every out-edge (in-edge) of node n, in the order
  // an edge iterator gives them. f must not remove edges.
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

  VarUniverse& univ;
  int max_prop_group = 0;
  int max_var_group = 0;
  int max_prop_node = 0;
  int max_vid = 0;
  int max_var_node = 0;
  int num_prop_nodes = 0;
  int num_var_nodes = 0;
  std::vector<int> node_pid;                // property id of each property node
  std::vector<int> node_vid;                // gene id of each gene node
  Matrix<int> prop_group_nodes;             // [property group][property id] -> node, -1 none
  Matrix<int> var_group_nodes;              // [gene group][gene id] -> node, -1 none
  std::vector<bool> is_prop_node;
  float max_var_degree = 0.0f;
  std::vector<float> max_var_group_degree;  // per gene group
  std::vector<float> node_degree;           // per node: summed edge probabilities
  Matrix<float> var_prop_group_degree;      // [gene node][property group]
  Matrix<float> prop_var_group_degree;      // [property node][gene group]
  std::vector<int> node_group;
  std::vector<float> edge_prob;
  std::vector<float> edge_value;
  Matrix<float> group_edges;                // [property group][gene group]
  int num_nodes = 0;
  int num_edges = 0;
  bool logit = false;
};

// A layer of the property graph: one kind of gene property turned into property groups, property
// nodes and edges to gene nodes. Destroyed through its own class.
class PropVarLayerBase {
 public:
  virtual const char* get_type_name() const = 0;
  // The number, in the layer's source data, of its property p.
  virtual int get_property_number(int p) const = 0;
  virtual float get_prop_weight(int p) const = 0;
  virtual void build_layer_nodes(PropVarGraphLayers& g, int slot) = 0;
  virtual void build_layer_edges(PropVarGraphLayers& g, int slot) = 0;
  // The number of properties of the layer (property ids 0 .. count - 1).
  virtual int get_property_count() const = 0;

 protected:
  ~PropVarLayerBase() = default;
  // Grows g's prop_group_layer with zeros as far as needed and records slot for the groups.
  static void record_groups(PropVarGraphLayers& g, int first, int end, int slot);
};

class PropVarGraphLayers : public PropVarGraphBase {
 public:
  // The base graph; unless the scope is "Default" reads "VarCardinality" and "VarOrientation" and
  // allocates (VarCardinality - 1) * (VarOrientation + 1) gene groups.
  PropVarGraphLayers(VarUniverse& universe, options& opts, const std::string& scope);
  ~PropVarGraphLayers() override;

  // Builds every placed layer's nodes, the gene nodes, every layer's edges, and the statistics.
  void build_layers();

  std::vector<PropVarLayerBase*> layers;  // by slot; null for an empty slot; not owned
  std::vector<int> prop_group_layer;      // by property group: the slot of its layer
};
