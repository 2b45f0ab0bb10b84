// Local topology optimisers: choose, for every variable of a network model, the regulator set
// (the sources of its in-edges) that maximises the local score, within the model's limits (the
// maximal in-degree, the regulator mask, the forbidden and the required regulators), and write it
// back into the model as in-edges.
//
// - TopoLocalOptiBase: the model, the score and the best score of every variable (never lowered).
// - TopoLocalOptiTrack: follows the model's regulator events: which variables need a full search
//   and which regulators are new since the last pass, so that later passes can restrict
//   themselves to the regulator sets that hold a new regulator.
// - TopoLocalOptiExhust: tries every regulator set of the maximal in-degree, variable by variable.
//
// The one-experiment screening (screening.h) works through a tracking optimiser.
#pragma once

#include <set>
#include <vector>

#include "stdalg/ds/bitvec.h"
#include "stdalg/ds/graphsubset.h"

class GraphBaseEdgeIter;
class GraphBaseNodeIter;
class NetworkModelDispatch;
class TopoLocalEvalBase;

class TopoLocalOptiBase {
 public:
  TopoLocalOptiBase(NetworkModelDispatch& model, TopoLocalEvalBase& evaluator);
  virtual ~TopoLocalOptiBase() = default;
  // One pass over the variables. should_update true re-fits and commits (m_scores, the model's
  // edges); false re-fits without committing, into m_trial_scores. True when some variable's
  // score rose strictly.
  virtual bool optimize(bool should_update) = 0;

  NetworkModelDispatch& m_model;
  TopoLocalEvalBase& m_evaluator;
  std::vector<float> m_scores;        // by variable id; -FLT_MAX until a set is scored
  std::vector<float> m_trial_scores;  // by variable id; filled by non-committing passes
};

class TopoLocalOptiTrack : public TopoLocalOptiBase {
 public:
  TopoLocalOptiTrack(NetworkModelDispatch& model, TopoLocalEvalBase& evaluator);
  ~TopoLocalOptiTrack() override;
  TopoLocalOptiTrack(const TopoLocalOptiTrack&) = delete;
  TopoLocalOptiTrack& operator=(const TopoLocalOptiTrack&) = delete;

  // Event 0: the new regulator is searched in full and offered to every other variable.
  void handle_add_regul(int event);
  // Event 1: the leaving regulator and every target of its out-edges are searched in full.
  void handle_del_regul(int event);

  ds_bitvec m_changed;           // variables whose next search considers every regulator set
  std::set<int> m_new_reguls;    // regulators added since the end of the last pass
  int m_add_regul_handle;
  int m_del_regul_handle;
  GraphBaseEdgeIter* m_edge_iter;  // owned; restarted wherever used

 protected:
  // Fatal unless var is a variable of the universe.
  void check_var(int var) const;
};

// Exhaustive search: for every node of the model in node order, every regulator set of the
// model's maximal in-degree k among the candidates (the regulator mask without the variable itself
// and its forbidden regulators) that holds the required regulators, and, for a variable not marked
// changed, at least one new regulator. A set replaces the variable's regulators only when it beats
// the best score ever recorded for it; the first set reaching the highest score wins.
class TopoLocalOptiExhust : public TopoLocalOptiTrack {
 public:
  TopoLocalOptiExhust(NetworkModelDispatch& model, TopoLocalEvalBase& evaluator);
  ~TopoLocalOptiExhust() override;

  // One pass over all nodes; true when some variable's score rose. There is no non-committing
  // mode: should_update false is fatal.
  bool optimize(bool should_update) override;
  // Searches one variable and writes its best set back as in-edges; true when its score rose.
  bool optimize_var(int var);

  GraphDSetIter m_set_iter;
  GraphBaseNodeIter* m_node_iter;  // owned
  ds_bitvec m_cand_mask;
  std::vector<int> m_best_set;
  std::set<int> m_no_reguls;
};
