// Network states and their evaluation: the value vector of a network's variables, the
// depth-first order that puts regulators before their targets, and the simulator that evaluates
// every variable's local logic once in that order.
//
// The knock-out samplers keep two states (current and previous step) and print them; the
// perturbations fill them (perturb.h); the simulator has no caller in the toolkit yet. The order
// and the simulator write their traces on standard output.
#pragma once

#include <iosfwd>
#include <utility>
#include <vector>

class ds_bitvec;
class LocalLogicBase;
class NetworkModel;
class VarUniverse;

class NetworkState {
 public:
  // One value per variable of the universe (not owned), every value init.
  explicit NetworkState(VarUniverse* universe, float init = 0.0f);

  // With header, every selected index followed by a TAB; then every selected value followed by
  // a TAB. An index is selected when mask is null or holds it. No line end.
  void print(std::ostream& os, bool header, const ds_bitvec* mask) const;

  VarUniverse* universe;
  float init_value;
  std::vector<float> values;
};

// Iterative depth-first search over all variable ids; order lists the ids by decreasing
// finishing time, so in a network without cycles every regulator comes before its targets.
class DFS {
 public:
  explicit DFS(const VarUniverse& universe) : universe(universe) {}
  virtual ~DFS() = default;
  virtual void generate(const NetworkModel& net);

  const VarUniverse& universe;
  std::vector<int> order;
};

class NetworkSimulatorBase {
 public:
  virtual ~NetworkSimulatorBase() = default;
  virtual void simulate(NetworkState& st) = 0;
};

// Evaluates the variables in depth-first order, in place: a variable evaluated later sees the
// new values of those before it; a variable still at the state's initial value is skipped.
class NetworkSimulatorForeBack : public NetworkSimulatorBase {
 public:
  // Binds the model (not owned) and orders over its universe.
  explicit NetworkSimulatorForeBack(NetworkModel& model);

  // Orders the variables and takes each one's logic from the model.
  void topo_order();
  // One pass over the ordered variables; topo_order must have run.
  void simulate(NetworkState& st) override;

  NetworkModel& model;
  std::vector<std::pair<int, LocalLogicBase*> > steps;
  DFS dfs;
};
