// Local topology scores: how well the current regulators of one variable of a network model
// explain it, larger being better. TopoLocalEvalDisc scores over a one-hot discrete data set: it
// keeps one discrete assignment per variable (the variable itself in the base slot, its current
// regulators in the further slots) and follows the model's edge events, so that an optimiser can
// change one edge and re-score at the cost of one incremental update. The score of an
// assignment is made by name ("MInfo", "Consist", "PConsist", "BDe", "PMInfo").
//
// Used by the local topology optimisers (topoopt.h).
#pragma once

#include <string>
#include <vector>

#include "stdalg/ds/assigniter.h"
#include "stdalg/ds/dsetassign.h"

class DsetAssignEvalBase;
class NetworkModelDispatch;
class StateDataSetBV;
class ds_bitvec;
class options;

class TopoLocalEvalBase {
 public:
  // Reads "Logit".
  TopoLocalEvalBase(NetworkModelDispatch& model, options& opts, const std::string& scope);
  virtual ~TopoLocalEvalBase() = default;
  // The score of var's current regulators; the base scores every variable 0.
  virtual float eval(int var);

  NetworkModelDispatch& m_model;
  bool m_logit;
};

// Options (all required, read in this order): "Logit", "MaximalIndeg", "NoOfIdSpaceBits" (an id
// space of MaximalIndeg + 1 fields of that many bits), "IdSpaceLogit", "D" (regulator slots per
// assignment, at most MaximalIndeg), "DSetEvalScope", "DSetEvalType".
//
// A variable's own states come from the out table of an input/output data set and from the in
// table otherwise; its regulators always contribute their in states. Assignments start without
// regulators whatever edges the model has: build the evaluator before the edges it will see
// removed.
class TopoLocalEvalDisc : public TopoLocalEvalBase {
 public:
  TopoLocalEvalDisc(StateDataSetBV& data, NetworkModelDispatch& model, options& opts,
                    const std::string& scope);
  ~TopoLocalEvalDisc() override;
  TopoLocalEvalDisc(const TopoLocalEvalDisc&) = delete;
  TopoLocalEvalDisc& operator=(const TopoLocalEvalDisc&) = delete;

  float eval(int var) override;
  // Event 4: the model's new edge r -> t puts r into t's assignment.
  void handle_add_edge(int event);
  // Event 5: the removed edge r -> t takes r out of t's assignment.
  void handle_del_edge(int event);

  MultiDimIdSpace m_id_space;
  StateDataSetBV& m_dataset;
  std::vector<DsetAssign> m_assigns;  // by variable id
  DsetAssignIter m_iter;
  DsetAssignEvalBase* m_eval;         // owned
  int m_add_edge_handle;
  int m_del_edge_handle;
  std::vector<const ds_bitvec*> m_val_bvs;  // one variable's K value bit vectors

 private:
  // Fatal unless var indexes an assignment.
  void check_var(int var, const char* what) const;
};
