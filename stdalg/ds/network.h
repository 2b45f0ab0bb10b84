// Flow network: a web graph whose edges carry integer capacities and flows, with one source and
// one sink. The numbers live in a reference-counted record indexed by edge id (NetworkData) that
// several networks may share, apart from the nodes and edges themselves. The max-flow solvers
// (stdalg/alg/maxflow.h) work on it in place, the connectivity statistics read its capacities, and
// the provision network of the expression biclustering and the site substitution graph derive
// from it.
//
// All amounts are 32-bit signed ints; for every written edge residual = capacity - flow.
#pragma once

#include <vector>

#include "stdalg/ds/webgraph.h"

class ds_bitvec;

class Network : public virtual GraphWeb {
 public:
  // Per-edge capacities, flows and residuals with the source and sink, shared by its holders.
  class NetworkData {
   public:
    explicit NetworkData(int n);
    NetworkData(const NetworkData& other);  // a copy of the numbers with one holder
    NetworkData& operator=(const NetworkData& other) = delete;
    virtual ~NetworkData() = default;

    void clear_flow();  // every flow 0, every residual equal to its capacity

    int source = -1;
    int sink = -1;
    std::vector<int> capacity;
    std::vector<int> flow;
    std::vector<int> residual;
    int ref_count = 1;
  };

  // An empty graph with a private record of n zeroed edge slots.
  explicit Network(int n);
  // An empty graph sharing other's record.
  explicit Network(Network* other);
  // An empty graph with a private copy of other's numbers (the graph is not copied).
  Network(const Network& other);
  // Assigns the numbers only; the graph part stays as it was.
  Network& operator=(const Network& other);
  ~Network() override;

  void share_data(Network* other);
  void replace_net_data(NetworkData* d);
  void detouch_data();  // replaces a possibly shared record by a private copy

  int line_size() const override { return GraphBase::line_size() + 2; }
  // Reads source, sink and the edge records (id, source, dest, capacity, flow) of scope; col is
  // the capacity's column (3 when negative); with_graph also inserts the edges.
  void read_option(options& opt, const char* scope, int col, bool with_graph) override;
  void clear() override;  // zeroes the numbers; nodes, edges, source and sink stay

  void set_capacity(int e, int c);
  int insert_net_edge(int source, int dest, int e, int c, int f);

  int node_excess(int v) const;   // inflow minus outflow
  int is_feasible() const;        // -1, or the first node other than source and sink out of balance
  bool get_mincut(ds_bitvec* side) const;

  NetworkData* net_data;

 private:
  void grow_for(int e);
  void let_go();
};
