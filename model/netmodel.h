// The regulatory network model of the gene-network layer, and what it holds per variable.
//
// NetworkModel is a web graph whose node ids are the variable ids of one gene universe: an edge
// r -> v says that r regulates v. Beside the graph it keeps the local logic of every variable
// (the rule that computes its next value), the limits of the topology search (maximal in-degree,
// the mask of variables that may regulate at all, the regulators every regulator set of a
// variable must hold, the forbidden dependencies) and adds or removes whole variables.
// NetworkModelDispatch publishes every change through an event dispatcher, so that the local
// topology score keeps its assignments in step with the edges and the tracking optimiser learns
// of new and removed regulators.
//
// Users: the random core sampler, the perturbation generators, the simulators and knock-out
// samplers (which read the graph and the logic), the topology scores and optimisers and the
// one-experiment screening (which change it).
#pragma once

#include <set>
#include <vector>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/webgraph.h"
#include "util/dispatch.h"

class NetworkState;
class VarUniverse;

// The local logic of one variable: its next value computed from the state of the network.
class LocalLogicBase {
 public:
  virtual ~LocalLogicBase() = default;
  virtual float eval(const NetworkState& state) = 0;
};

// A rule that forbids some variables as regulators of others in a topology search.
class ForbiddenDepsBase {
 public:
  explicit ForbiddenDepsBase(const VarUniverse& universe) : universe(universe) {}
  virtual ~ForbiddenDepsBase() = default;
  // The variables that must not regulate var.
  virtual const ds_bitvec& get_avoid(int var) const = 0;
  // Whether the dependency between the two variables is forbidden.
  virtual bool is_avoid(int var1, int var2) const = 0;

  const VarUniverse& universe;
};

// Forbids nothing: one empty set (over the universe's variables) answers for every variable.
class ForbiddenDepsTriv : public ForbiddenDepsBase {
 public:
  explicit ForbiddenDepsTriv(const VarUniverse& universe);
  const ds_bitvec& get_avoid(int) const override { return avoid; }
  bool is_avoid(int, int) const override { return false; }

  ds_bitvec avoid;
};

class NetworkModel : public GraphWeb {
 public:
  // An empty network over the universe (not owned): no nodes, no logic, no regulators, no
  // required regulators, nothing forbidden.
  NetworkModel(VarUniverse& univ, int max_indeg);
  NetworkModel(const NetworkModel&) = delete;
  NetworkModel& operator=(const NetworkModel&) = delete;

  // Makes var a node (when it is not one yet). With regul non-zero var also becomes a regulator
  // (its bit of the regulator mask); a non-null logic becomes var's local logic. An id outside
  // the universe is fatal.
  virtual void add_var(int var, int regul, LocalLogicBase* logic);
  // Removes the node var with all its edges and drops it from the regulator mask; its logic
  // stays. A var that is no node is fatal.
  virtual void del_var(int var);

  void set_logic(int var, LocalLogicBase* logic) { m_logic[var] = logic; }
  // The rule used by the searches; it must outlive the model (null: forbid nothing again).
  void set_forbidden(const ForbiddenDepsBase* forbidden) {
    m_forbidden = forbidden ? forbidden : &m_no_forbidden;
  }
  const ForbiddenDepsBase& get_forbidden() const { return *m_forbidden; }
  int num_vars() const { return (int)m_logic.size(); }

  VarUniverse* m_univ;
  std::vector<LocalLogicBase*> m_logic;  // by variable id; not owned, null where none is given
  int m_max_indeg;                       // the size of every regulator set searched
  ds_bitvec m_regul_mask;                // the variables that may regulate at all
  std::vector<std::set<int> > m_required;  // by variable id: regulators every set must hold

 private:
  ForbiddenDepsTriv m_no_forbidden;
  const ForbiddenDepsBase* m_forbidden;
};

// A network model that announces its changes. Event 0: a regulator was added (m_regul);
// event 1: a regulator is being removed (m_regul; published while its edges still exist, before
// they go); event 4: an edge was inserted; event 5: an edge was removed (m_edge_source,
// m_edge_dest). The ends or the regulator are stored before the event is published, and the
// callbacks run before the changing operation returns. Every edge change goes through
// insert_edge / remove_edge, so node and bulk removals publish one event 5 per edge.
class NetworkModelDispatch : public NetworkModel {
 public:
  enum Event { ev_add_regul = 0, ev_del_regul = 1, ev_add_edge = 4, ev_del_edge = 5 };

  NetworkModelDispatch(VarUniverse& univ, int max_indeg);

  int insert_edge(int source, int dest, int id) override;
  int insert_edge_at(int source, int dest, int id) override;
  void remove_edge(int id) override;
  void rm_node_out_edges(int node) override;
  void rm_node_in_edges(int node) override;
  void remove_node(int id) override;
  void clear() override;
  void add_var(int var, int regul, LocalLogicBase* logic) override;
  void del_var(int var) override;

  event_dispatch m_dispatch;
  int m_edge_source = -1;  // ends of the edge of the current edge event
  int m_edge_dest = -1;
  int m_regul = -1;        // the regulator of the current regulator event

 private:
  // Removes, one by one, the edges on one side of node (axis 0 out, 1 in).
  void rm_side(int node, int axis);
};
