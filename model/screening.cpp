// One-experiment screening: baseline fits, one candidate at a time, changes of fit per node.
#include "model/screening.h"

#include <iostream>
#include <memory>

#include "base/error.h"
#include "base/options.h"
#include "model/netmodel.h"
#include "model/topoopt.h"
#include "model/varuniverse.h"
#include "stdalg/ds/bitvec.h"

// deltas keeps one row per variable, and screen sizes the rows. Logit is read as required.
OneExpOp::OneExpOp(NetworkModelDispatch& model, TopoLocalOptiTrack& opti, options& opts,
                   const std::string& scope)
    : model(model),
      opti(opti),
      baseline(model.m_univ->num_vars(), 0.0f),
      deltas(model.m_univ->num_vars()),
      gain(model.m_univ->num_vars(), 0.0f),
      self_fit(model.m_univ->num_vars(), 0.0f),
      logit(opts.get_int(scope, "Logit", true) != 0) {}

void OneExpOp::screen(const ds_bitvec& cands) {
  const int n = model.m_univ->num_vars();
  std::unique_ptr<GraphBaseNodeIter> nodes(model.new_node_iter());
  // The committing pass fills m_scores, which become the baselines below.
  opti.optimize(true);
  node_pos.resize(n, 0);
  int count = 0;
  // node_pos numbers the nodes in iterator order; the deltas rows are indexed by these positions.
  for (int v = nodes->first(); v != -1; v = ++*nodes) {
    if (v >= n) FATAL("Network node " << v << " is outside the universe of " << n);
    baseline[v] = opti.m_scores[v];
    node_pos[v] = count++;
    if (logit) std::cerr << "baseline of var " << v << " = " << baseline[v] << "\n";
  }
  const int nodes_before = count;
  for (ds_bitvec_iter it(cands); it.valid; ++it) {
    const int c = (int)it;
    if (c >= n) FATAL("Candidate " << c << " is outside the universe of " << n);
    // The row is zeroed before the skip, so a candidate that is already a node keeps an all-zero
    // row and gain and self fit stay 0.
    deltas[c].assign(nodes_before, 0.0f);
    if (model.node_use(c)) continue;
    if (logit) std::cerr << "OExp add var " << c << "\n";
    // Adding the node raises the model's regulator events, through which the optimiser learns of
    // the new variable. The non-committing pass then writes m_trial_scores and leaves m_scores at
    // the baseline.
    model.add_var(c, 1, nullptr);
    // This line and the "downstram" line below are written whether or not logit is set.
    std::cerr << "0 opti mode " << (const void*)&opti.m_model << "\n";
    if (logit) std::cerr << "Will optimize" << "\n";
    opti.optimize(false);
    if (logit) std::cerr << "done optimize" << "\n";
    if ((int)opti.m_trial_scores.size() < n)
      FATAL("The optimiser left " << opti.m_trial_scores.size() << " trial fits for " << n
                                  << " variables");
    float total = 0.0f;
    for (int u = nodes->first(); u != -1; u = ++*nodes) {
      const float fit = opti.m_trial_scores[u];
      // The candidate's own fit is kept apart and is not part of the gain.
      if (u == c) {
        self_fit[c] = fit;
        std::cerr << "downstram = " << fit << "\n";
        continue;
      }
      const float delta = fit - baseline[u];
      // Only increases are written, unconditionally; every change, negative ones included, enters
      // the total.
      if (delta > 0.0f)
        std::cerr << "delta at nid " << u << " = " << delta << " fit is " << fit << "\n";
      total += delta;
      deltas[c][node_pos[u]] = delta;
    }
    gain[c] = total;
    if (logit) std::cerr << "tot gain var " << c << " = " << total << "\n";
    // Removing the candidate restores the network before the next candidate is tried.
    model.del_var(c);
  }
}
