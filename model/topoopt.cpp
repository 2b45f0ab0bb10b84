// Local topology optimisers: best scores, regulator tracking and the exhaustive search.
#include "model/topoopt.h"

#include <cfloat>

#include "base/error.h"
#include "model/netmodel.h"
#include "model/toposcore.h"
#include "model/varuniverse.h"
#include "util/callback.h"

// Scores start at -FLT_MAX, so the first evaluated set of any variable beats it.
TopoLocalOptiBase::TopoLocalOptiBase(NetworkModelDispatch& model, TopoLocalEvalBase& evaluator)
    : m_model(model), m_evaluator(evaluator), m_scores(model.m_univ->num_vars(), -FLT_MAX) {}

// ---- tracking ----

namespace {
using TrackMember = void (TopoLocalOptiTrack::*)(int);
}

TopoLocalOptiTrack::TopoLocalOptiTrack(NetworkModelDispatch& model, TopoLocalEvalBase& evaluator)
    : TopoLocalOptiBase(model, evaluator), m_changed(model.m_univ->num_vars()) {
  // All bits set means every variable gets a full search on its first optimisation.
  m_changed.set(true);
  // The returned handles are kept for unsubscribing in the destructor.
  m_add_regul_handle = model.m_dispatch.subscribe(
      NetworkModelDispatch::ev_add_regul,
      CBMemberTranslator1<int, TopoLocalOptiTrack, TrackMember>(
          *this, &TopoLocalOptiTrack::handle_add_regul));
  m_del_regul_handle = model.m_dispatch.subscribe(
      NetworkModelDispatch::ev_del_regul,
      CBMemberTranslator1<int, TopoLocalOptiTrack, TrackMember>(
          *this, &TopoLocalOptiTrack::handle_del_regul));
  m_edge_iter = model.new_edge_iter(0, GraphBaseEdgeIter::dir_both);
}

TopoLocalOptiTrack::~TopoLocalOptiTrack() {
  // Unsubscribing stops the dispatcher from calling the member handlers of a destroyed object.
  m_model.m_dispatch.unsubscribe(NetworkModelDispatch::ev_add_regul, m_add_regul_handle);
  m_model.m_dispatch.unsubscribe(NetworkModelDispatch::ev_del_regul, m_del_regul_handle);
  delete m_edge_iter;
}

void TopoLocalOptiTrack::check_var(int var) const {
  if (var < 0 || var >= m_changed.size)
    FATAL("Variable " << var << " is outside the " << m_changed.size
                      << " variables of the optimiser");
}

// The event argument is not used; the regulator is read from m_model.m_regul.
void TopoLocalOptiTrack::handle_add_regul(int) {
  const int r = m_model.m_regul;
  check_var(r);
  m_new_reguls.insert(r);
  m_changed.set_ind(r);
}

void TopoLocalOptiTrack::handle_del_regul(int) {
  const int r = m_model.m_regul;
  check_var(r);
  m_changed.set_ind(r);
  // The regulator's targets lose an in-edge source, so each of them is marked for a full search as
  // well.
  for (m_edge_iter->restart(r, GraphBaseEdgeIter::dir_out); m_edge_iter->m_edge != -1;
       ++*m_edge_iter) {
    check_var(m_edge_iter->m_other);
    m_changed.set_ind(m_edge_iter->m_other);
  }
  m_new_reguls.erase(r);
}

// ---- exhaustive search ----

TopoLocalOptiExhust::TopoLocalOptiExhust(NetworkModelDispatch& model, TopoLocalEvalBase& evaluator)
    : TopoLocalOptiTrack(model, evaluator),
      m_set_iter(model, model.m_max_indeg),
      m_node_iter(model.new_node_iter()) {}

TopoLocalOptiExhust::~TopoLocalOptiExhust() { delete m_node_iter; }

bool TopoLocalOptiExhust::optimize(bool should_update) {
  if (!should_update)
    FATAL_AT("TopoLocalOptiExhust", 24, "Should_update=false NYI, you are welcome to "
                                            << " step forward with it at TopoLocalOptiExhust");
  bool improved = false;
  for (int v = m_node_iter->first(); v != -1; v = ++*m_node_iter)
    improved = optimize_var(v) || improved;  // every node is searched
  m_new_reguls.clear();
  return improved;
}

bool TopoLocalOptiExhust::optimize_var(int v) {
  check_var(v);
  const std::set<int>& required = m_model.m_required[v];
  for (int r : required) check_var(r);

  // The candidates are the regulator mask minus the variables forbidden for v and minus v itself.
  m_cand_mask = m_model.m_regul_mask;
  m_cand_mask.minus(m_model.get_forbidden().get_avoid(v));
  m_cand_mask.clr_ind(v);

  // The current regulators, written back when no set beats the best score.
  m_best_set.clear();
  // The current regulators are collected before the search, since each step rewires v's in-edges.
  for (m_edge_iter->restart(v, GraphBaseEdgeIter::dir_in); m_edge_iter->m_edge != -1;
       ++*m_edge_iter)
    m_best_set.push_back(m_edge_iter->m_other);

  // A changed variable gets the search with m_no_reguls and is then marked unchanged. Otherwise
  // m_new_reguls is passed, so the search is limited by the regulators announced since the last
  // committing pass.
  if (m_changed.get_ind(v)) {
    m_set_iter.restart(v, &m_cand_mask, &required, &m_no_reguls);
    m_changed.clr_ind(v);
  } else {
    m_set_iter.restart(v, &m_cand_mask, &required, &m_new_reguls);
  }

  // Each step rewires v's in-edges, which the score follows through the model's edge events.
  bool improved = false;
  for (; m_set_iter.valid; ++m_set_iter) {
    const float s = m_evaluator.eval(v);
    // The comparison is strict against the best score kept from earlier passes. So a set must beat
    // every earlier one, and on a tie the earlier set wins.
    if (s > m_scores[v]) {
      m_set_iter.get_cur_set(m_best_set);
      m_scores[v] = s;
      improved = true;
    }
  }
  // The in-edges are rebuilt from the best set, which is either the winner or the regulators
  // collected before the search.
  m_model.rm_node_in_edges(v);
  for (int r : m_best_set) m_model.insert_edge(r, v, -1);
  return improved;
}
