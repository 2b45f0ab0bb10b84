// Local topology scores: the assignment per variable, kept in step with the model's edges.
#include "model/toposcore.h"

#include "base/error.h"
#include "base/options.h"
#include "model/datasetbv.h"
#include "model/netmodel.h"
#include "model/valspace.h"
#include "model/varuniverse.h"
#include "stdalg/alg/assignscore.h"
#include "util/callback.h"

// A nonzero "Logit" turns on m_logit; the base reads no other option.
TopoLocalEvalBase::TopoLocalEvalBase(NetworkModelDispatch& model, options& opts,
                                     const std::string& scope)
    : m_model(model), m_logit(opts.get_int(scope, "Logit", true) != 0) {}

// Every variable scores 0, whatever its regulators, and var is not range-checked here.
float TopoLocalEvalBase::eval(int) { return 0.0f; }

namespace {

// "MaximalIndeg" then "NoOfIdSpaceBits": one field per assignment slot, state + 1 per field.
MultiDimIdSpace make_id_space(options& opts, const std::string& scope) {
  // The fields come one per assignment slot: MaximalIndeg 2 with NoOfIdSpaceBits 2 gives 3 fields
  // of 2 bits each.
  const int max_indeg = opts.get_int(scope, "MaximalIndeg", true);
  const int bits = opts.get_int(scope, "NoOfIdSpaceBits", true);
  if (max_indeg < 0 || bits < 1)
    FATAL("Bad id space for local scores: MaximalIndeg " << max_indeg << ", NoOfIdSpaceBits "
                                                         << bits);
  return MultiDimIdSpace((unsigned)bits, (unsigned)max_indeg + 1);
}

using EvalMember = void (TopoLocalEvalDisc::*)(int);

}  // namespace

TopoLocalEvalDisc::TopoLocalEvalDisc(StateDataSetBV& data, NetworkModelDispatch& model,
                                     options& opts, const std::string& scope)
    : TopoLocalEvalBase(model, opts, scope),
      m_id_space(make_id_space(opts, scope)),
      m_dataset(data),
      m_eval(nullptr) {
  const int n = model.m_univ->num_vars();
  const int K = model.m_univ->get_val_space()->num_states();
  // The data set's tables hold card bit vectors per variable, so state j of variable v sits at
  // index v * card + j.
  const int card = data.m_card;
  // Every state needs a field value of its own (1 .. K), every state a bit vector of the data
  // set, and every variable of the universe its rows of the tables.
  if (K >= (1 << m_id_space.bits))
    FATAL("NoOfIdSpaceBits " << m_id_space.bits << " cannot tell " << K << " states apart");
  if (K > card) FATAL("Data set of cardinality " << card << " cannot hold " << K << " states");
  // Each of the n variables needs its card entries, so the in table must hold at least n * card
  // vectors.
  if ((int)data.m_map.size() < n * card)
    FATAL("Data set covers " << data.m_map.size() / card << " variables, the model " << n);
  // This scratch vector holds one variable's K state vectors and is reused here and in
  // handle_add_edge.
  m_val_bvs.assign(K, nullptr);

  const bool trace = opts.get_int(scope, "IdSpaceLogit", true) != 0;
  const int D = opts.get_int(scope, "D", true);
  if (D < 0) FATAL("Negative number of regulator slots D " << D);
  // The blank assignment has D + 1 slots (the base variable plus D regulators) over the data set's
  // experiments, and each variable gets its own copy of it.
  const DsetAssign blank(&m_id_space, K, D + 1, data.m_E, trace);
  m_assigns.assign(n, blank);
  const std::vector<ds_bitvec*>& own = data.is_dataset_io() ? data.m_out_map : data.m_map;
  for (int v = 0; v < n; ++v) {
    for (int j = 0; j < K; ++j) m_val_bvs[j] = own[v * card + j];
    // Only the base slot is filled here; regulators enter later, one edge event at a time.
    m_assigns[v].insert_base_var(v, m_val_bvs);
  }

  // The handles are kept so that the destructor can unsubscribe the same callbacks.
  m_add_edge_handle = model.m_dispatch.subscribe(
      NetworkModelDispatch::ev_add_edge,
      CBMemberTranslator1<int, TopoLocalEvalDisc, EvalMember>(*this,
                                                             &TopoLocalEvalDisc::handle_add_edge));
  m_del_edge_handle = model.m_dispatch.subscribe(
      NetworkModelDispatch::ev_del_edge,
      CBMemberTranslator1<int, TopoLocalEvalDisc, EvalMember>(*this,
                                                             &TopoLocalEvalDisc::handle_del_edge));

  const std::string eval_scope = opts.get_str(scope, "DSetEvalScope", true);
  const std::string eval_type = opts.get_str(scope, "DSetEvalType", true);
  // The assignment score is built from its name under the DSetEvalScope options; it is owned here
  // and deleted in the destructor.
  m_eval = dset_assign_eval_gen().make(eval_type.c_str(), opts, eval_scope);
}

TopoLocalEvalDisc::~TopoLocalEvalDisc() {
  // Unsubscribing comes before the delete, so no later edge event reaches a destroyed evaluator.
  m_model.m_dispatch.unsubscribe(NetworkModelDispatch::ev_add_edge, m_add_edge_handle);
  m_model.m_dispatch.unsubscribe(NetworkModelDispatch::ev_del_edge, m_del_edge_handle);
  delete m_eval;
}

void TopoLocalEvalDisc::check_var(int var, const char* what) const {
  if (var < 0 || var >= (int)m_assigns.size())
    FATAL(what << " " << var << " is outside the " << m_assigns.size()
               << " variables of the local score");
}

float TopoLocalEvalDisc::eval(int var) {
  check_var(var, "Scored variable");
  // The score is recomputed on each call from the assignment's current slots, through the one
  // shared iterator.
  m_iter.restart(&m_assigns[var]);
  return m_eval->eval(m_iter);
}

void TopoLocalEvalDisc::handle_add_edge(int) {
  // The event argument is unused; the edge's endpoints are read from the model's current-edge
  // fields.
  const int r = m_model.m_edge_source, t = m_model.m_edge_dest;
  check_var(r, "Regulator");
  check_var(t, "Regulated variable");
  const int card = m_dataset.m_card;
  // A regulator always contributes its in-table states, even for an input/output data set.
  for (int j = 0; j < (int)m_val_bvs.size(); ++j) m_val_bvs[j] = m_dataset.m_map[r * card + j];
  m_assigns[t].insert_var(r, m_val_bvs);
}

void TopoLocalEvalDisc::handle_del_edge(int) {
  const int r = m_model.m_edge_source, t = m_model.m_edge_dest;
  // Only the target indexes m_assigns, so only t is checked before r is taken out of its
  // assignment.
  check_var(t, "Regulated variable");
  m_assigns[t].remove_var(r);
}
