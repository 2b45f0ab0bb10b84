// Maximum-flow solvers on a flow network (stdalg/ds/network.h). A solver is bound to one network
// and writes its flows and residuals in place; the value returned is the flow into the sink.
//
//   MaxFlowBase      the interface (get_network, maxflow, init, reinit, change_capacity)
//   MaxFlowPreFlow   push-relabel engine with signed excesses: surplus nodes push towards the sink,
//                    deficit nodes (left by lowered capacities) pull flow back, so a solved network
//                    can be repaired after capacity changes
//   MaxFlowPFHLabel  the engine completed with label buckets: deficits first (lowest label), then
//                    the surplus node of highest label
//   MaxFlowSuccSp    shortest augmenting paths with exact distance labels and the gap test; one
//                    unit of flow per path, for small integer capacities
//
// Node ids must stay below the network's node id space at the time the solver sized its tables.
#pragma once

#include <memory>
#include <vector>

#include "stdalg/ds/graph.h"
#include "stdalg/ds/network.h"
#include "stdalg/ds/ralist.h"

class MaxFlowBase {
 public:
  virtual ~MaxFlowBase() = default;
  virtual Network& get_network() = 0;
  virtual int maxflow() = 0;
  virtual void init() {}
  virtual void reinit() {}
  virtual void change_capacity(int e, int c) { get_network().set_capacity(e, c); }
};

class MaxFlowPreFlow : public MaxFlowBase {
 public:
  explicit MaxFlowPreFlow(Network& net);
  ~MaxFlowPreFlow() override = default;
  MaxFlowPreFlow(const MaxFlowPreFlow&) = delete;
  MaxFlowPreFlow& operator=(const MaxFlowPreFlow&) = delete;

  Network& get_network() override { return net; }
  int maxflow() override;
  void init() override;    // excesses to 0, then reinit
  // Exact labels; the source's out-edges saturated and its in-edges emptied; excesses kept.
  void reinit() override;
  void change_capacity(int e, int c) override;

  void push();
  void relabel();
  void compute_exact_d();

  // Read-outs for callers and tests.
  int label(int v) const { return d[v]; }
  int node_excess(int v) const { return excess[v]; }
  int active_node() const { return active; }

 protected:
  virtual void get_admissible() = 0;
  virtual void get_active() = 0;
  virtual void activate(int v) = 0;
  virtual void deactivate(int v) = 0;
  virtual int get_adj_min_d();
  virtual int get_adj_max_d();

  // Files a node whose excess went from old_ex to its current value.
  void excess_changed(int v, int old_ex);
  void select(int v);  // makes v the active node

  Network& net;
  std::vector<int> d;
  std::vector<int> excess;
  int active;
  int adm_edge;
  int adm_node;
  int adm_part;
  int* act_excess;
  int* act_d;
  RaList<int> queue;
  std::unique_ptr<GraphBaseEdgeIter> walk;  // one iterator reused for every edge walk
  int id_space;             // node id space the tables were sized for
  bool adj_found = false;   // set by get_adj_min_d / get_adj_max_d when an edge qualified
};

class MaxFlowPFHLabel : public MaxFlowPreFlow {
 public:
  explicit MaxFlowPFHLabel(Network& net);
  ~MaxFlowPFHLabel() override = default;

  void init() override;
  void reinit() override;

 protected:
  void get_admissible() override;
  void get_active() override;
  void activate(int v) override;
  void deactivate(int v) override;

 private:
  int bucket(int label, int v) const;  // table index of a label (fatal outside the table)
  void file(RaList<int>& list, std::vector<int>& heads, int v, int label);

  RaList<int> active_list;       // surplus nodes filed as active
  RaList<int> anti_active_list;  // deficit nodes filed as active
  std::vector<int> heads;        // per label, the first node of its surplus bucket
  std::vector<int> anti_heads;   // per label, the first node of its deficit bucket
  int max_label;  // no_surplus () when no surplus bucket may be filled
  int min_anti_label;
  int active_label;
  int anti_count;
  int label_base;  // labels from -label_base to 3N - 1 have a bucket
  int no_surplus() const { return -label_base - 1; }
};

class MaxFlowSuccSp : public MaxFlowBase {
 public:
  explicit MaxFlowSuccSp(Network& net);
  ~MaxFlowSuccSp() override;
  MaxFlowSuccSp(const MaxFlowSuccSp&) = delete;
  MaxFlowSuccSp& operator=(const MaxFlowSuccSp&) = delete;

  Network& get_network() override { return net; }
  int maxflow() override;
  void init() override;
  virtual int get_adj_min_d();

  void get_admissible();
  void compute_exact_d();

  int label(int v) const { return d[v]; }

 private:
  const int no_label;
  Network& net;
  std::vector<int> d;
  std::vector<int> pred;
  std::vector<int> pred_edge;
  std::vector<GraphBaseEdgeIter::Direction> pred_part;
  int cur;
  int next_node;
  int next_edge;
  int next_part;
  int source;
  int sink;
  std::vector<int> label_count;
  RaList<int> queue;
  GraphBaseEdgeIter* edge_iter;
};
