// Gibbs-sampling inference (see infergibbs.h).
//
// A step redraws one variable from its conditional given its Markov blanket: the weight of each
// value is its own distribution's logp plus its children's, held cumulatively in log space and
// recomputed only after a change in the blanket.
#include "pgm/infergibbs.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/error.h"
#include "pgm/localdist.h"
#include "stdalg/alg/logadd.h"
#include "stdalg/alg/random.h"

// Each variable's row of m_cum_logp is sized to its cardinality, with a negative cardinality
// clamped to an empty row. Every cache starts invalid. The sizes are fixed here, so preproc_query
// fails fatally if the network's variable count has changed since.
BNInferGibbs::BNInferGibbs(BNet<int>& net, options& opts, const std::string& scope)
    : BNInference<int>(net) {
  m_repeats = opts.get_int(scope, "GibbsRepeats", true);
  m_steps = opts.get_int(scope, "GibbsT", true);
  m_logit = opts.get_int(scope, "Logit", true) != 0;
  const int n = net.get_num_rvars();
  m_cum_valid.assign(n, 0);
  for (int v = 0; v < n; ++v) m_cum_logp.emplace_back(std::max(net.get_rvar_card(v), 0), 0.0f);
  net.compute_markov_blankets(m_blankets);
}

// Finds the variables to sample with a worklist over child edges, starting from the observed and
// query variables. Each unobserved variable reached gets the next index in m_sample_vars, and
// m_sample_mark records that index, which also stops it being added twice. Example: observed 0 → 1
// → 2 and query variable 3 give a worklist of [0, 3]. 3 is popped first and gets index 0. Then 0
// is expanded, 1 gets index 1 and 2 gets index 2.
void BNInferGibbs::preproc_query(BNInferQuery<int>& query) {
  m_query = &query;
  const int n = m_net.get_num_rvars();
  if (n != static_cast<int>(m_cum_logp.size())) {
    FATAL("Gibbs sampler built for " << m_cum_logp.size() << " variables cannot sample a network of "
                                     << n);
  }
  std::vector<int> work(query.get_observed_vars().begin(), query.get_observed_vars().end());
  work.insert(work.end(), query.get_query_vars().begin(), query.get_query_vars().end());
  size_t longest = 0;
  for (const std::list<int>& q : query.get_query_list()) longest = std::max(longest, q.size());
  // fill_query_vals writes one value per query variable, so m_vals needs room for the longest
  // query.
  m_vals.resize(longest, 0);
  m_sample_mark.assign(n, -1);
  m_sample_vars.clear();
  // Observed variables are never sampled but are expanded once each, so a DAG of observed
  // variables costs linear time.
  std::vector<char> expanded(n, 0);
  while (!work.empty()) {
    const int v = work.back();
    work.pop_back();
    // A variable can be pushed several times before it is popped; the mark makes the later pops
    // no-ops.
    if (m_sample_mark[v] != -1) continue;
    if (query.is_observed(v)) {
      if (expanded[v]) continue;
      expanded[v] = 1;
    } else {
      std::cerr << "Add " << v << " to sample " << std::endl;
      m_sample_mark[v] = static_cast<int>(m_sample_vars.size());
      m_sample_vars.push_back(v);
    }
    for (int c : m_net.get_children(v))
      if (m_sample_mark[c] == -1) work.push_back(c);
  }
  std::cerr << "finally, will sample " << m_sample_vars.size() << " vars " << std::endl;
}

// The argument is ignored: the query is the one stored by preproc_query. Each repeat restarts from
// a fresh random state, so the chains are independent and only their final states are counted.
void BNInferGibbs::infer(BNInferQuery<int>&) {
  for (int r = 0; r < m_repeats; ++r) {
    rand_init_state();
    for (int t = 0; t < m_steps; ++t) rand_next_state();
    update_stats();
  }
  finalize_stats();
}

void BNInferGibbs::rand_init_state() {
  // The whole state is rewritten below, so no cached conditional can be trusted.
  std::fill(m_cum_valid.begin(), m_cum_valid.end(), 0);
  for (int v : m_sample_vars) {
    const int card = m_net.get_rvar_card(v);
    if (card <= 0) FATAL("ERROR: could not sample from var " << v << " nax dust was none rand was none");
    m_state.set_rv_state(v, rand_index(card));
  }
}

// Inverse-CDF draw in log space: cum[k] is the log of the summed weights of values 0..k, and
// threshold is log(u · total). Example: weights 0.2, 0.3, 0.5 give cum = ln 0.2, ln 0.5, ln 1.
// With u = 0.4, the threshold ln 0.4 passes cum[0] and stops at value 1.
void BNInferGibbs::rand_next_state() {
  if (m_sample_vars.empty()) return;  // nothing to sample: the state stays
  const int i = rand_index(static_cast<int>(m_sample_vars.size()));
  const int v = m_sample_vars[i];
  if (m_logit) std::cerr << "Gibbs: iter var " << i << std::endl;
  const int old = m_state[v];
  std::vector<float>& cum = m_cum_logp[v];
  const int card = static_cast<int>(cum.size());
  if (!m_cum_valid[v]) {
    LocalDist<int>* ld = m_net.get_ldist(v);
    const std::list<int>& children = m_net.get_children(v);
    for (int k = 0; k < card; ++k) {
      m_state.set_rv_state(v, k);
      float lp = ld->logp();
      // The children's local distributions depend on v through their parents, so their logp is
      // part of v's conditional.
      for (int c : children) lp += m_net.get_ldist(c)->logp();
      cum[k] = k == 0 ? lp : log_add(cum[k - 1], lp);
    }
    m_cum_valid[v] = 1;
  }
  // With an empty row the loop above does nothing, so this check has to come before cum[card − 1]
  // is read.
  if (card == 0) FATAL("ERROR: could not sample from var " << v << " nax dust was none rand was none");
  const float threshold = logf(rand_uniform()) + cum[card - 1];
  int value = 0;
  while (value < card && !(cum[value] >= threshold)) ++value;
  if (value == card) {
    FATAL("ERROR: could not sample from var " << v << " nax dust was " << cum[card - 1]
                                               << " rand was " << threshold);
  }
  m_state.set_rv_state(v, value);
  // The cached rows of v's blanket depend on v's value, so they are recomputed on their next
  // visit. v's own row covers every value of v and stays valid. An unchanged value invalidates
  // nothing.
  if (value != old)
    for (int u : m_blankets[v]) m_cum_valid[u] = 0;
}

void BNInferGibbs::fill_query_vals(const std::list<int>& query) {
  // In single-variable mode m_vals is cut to one entry. Otherwise it grows to the query's length
  // in the query's order.
  if (m_query->is_single_var_query()) {
    m_vals.assign(1, m_state[query.front()]);
  } else {
    m_vals.clear();
    for (int v : query) m_vals.push_back(m_state[v]);
  }
}

void BNInferGibbs::update_stats() {
  std::vector<std::list<int> >& queries = m_query->get_query_list();
  for (size_t i = 0; i < queries.size(); ++i) {
    // Unit count of the current state into each non-empty query's posterior.
    if (queries[i].empty()) continue;  // a free slot
    fill_query_vals(queries[i]);
    m_query->get_posterior(static_cast<int>(i))->count(m_vals);
  }
}

void BNInferGibbs::finalize_stats() {
  // Null posterior slots are skipped.
  for (JointDist<int>* p : m_query->get_posteriors_list())
    if (p != nullptr) p->normalize();
}

BNInferGibbsModes::BNInferGibbsModes(BNet<int>& net, options& opts, const std::string& scope)
    : BNInferGibbs(net, opts, scope) {}

void BNInferGibbsModes::infer(BNInferQuery<int>& query) {
  // Without this, a state found under earlier evidence would count only in m_modes and never reach
  // the new posteriors.
  m_modes.clear();
  BNInferGibbs::infer(query);
}

void BNInferGibbsModes::update_stats() {
  std::cerr << "update modes stats" << std::endl;
  // The map is keyed by the whole state, so two states differing in any variable are distinct
  // modes.
  auto found = m_modes.find(m_state);
  if (found != m_modes.end()) {
    std::cerr << "add to existing" << 1 << std::endl;
    ++found->second;
    return;
  }
  float lp = 0.0f;
  const int n = m_net.get_num_rvars();
  // Sum of every local distribution's logp: the joint log probability of the full state, the
  // unsampled variables included.
  for (int v = 0; v < n; ++v) lp += m_net.get_ldist(v)->logp();
  std::cerr << "add new one, wgt " << lp << std::endl;
  m_modes.emplace(m_state, 1);
  std::vector<std::list<int> >& queries = m_query->get_query_list();
  for (size_t i = 0; i < queries.size(); ++i) {
    if (queries[i].empty()) continue;
    fill_query_vals(queries[i]);
    JointDist<int>& posterior = *m_query->get_posterior(static_cast<int>(i));
    // count_weight passes lp through for log-space posteriors and uses exp(lp) for the others.
    posterior.count(m_vals, count_weight(posterior, lp));
  }
}
