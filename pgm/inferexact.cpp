// Exact inference by enumeration (see inferexact.h).
#include "pgm/inferexact.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <iterator>

#include "pgm/localdist.h"

BNInferExactNaive::BNInferExactNaive(BNet<int>& net, options&, const std::string&)
    : BNInference<int>(net) {}

void BNInferExactNaive::preproc_query(BNInferQuery<int>& query) {
  // Keeps the query for infer, dive and collect_stat. infer ignores its argument, so preproc_query
  // must come first, with the same query.
  m_query = &query;
  size_t longest = 0;
  for (const std::list<int>& q : query.get_query_list()) longest = std::max(longest, q.size());
  // Sized to the longest query, so the refills in collect_stat stay within capacity.
  m_vals.resize(longest, 0);
}

void BNInferExactNaive::infer(BNInferQuery<int>&) {
  std::list<int> order;
  // Topological order puts parents first, so when dive asks for a variable's logp, every parent
  // already holds its value.
  m_net.compute_topo_order(order);
  m_order_end = order.cend();
  dive(order.cbegin(), 0.0f);
  std::cerr << "out of here" << std::endl;
}

// Observed variables only add their log probability, so the recursion is as deep as the number
// of unobserved variables, whose assignments it enumerates.
void BNInferExactNaive::dive(std::list<int>::const_iterator at, float lp) {
  // For TwoVar with B observed and A = 0: lp = log 0.7 + log 0.5 = log 0.35.
  for (; at != m_order_end && m_query->is_observed(*at); ++at) lp = lp + m_net.get_ldist(*at)->logp();
  if (at == m_order_end) {
    collect_stat(lp);
    return;
  }
  const int v = *at;
  const int card = m_net.get_rvar_card(v);
  LocalDist<int>* ld = m_net.get_ldist(v);
  for (int k = 0; k < card; ++k) {
    // Goes through set_rv_state, which a dispatching state overrides to notify its subscribers,
    // before logp reads the new value.
    m_state.set_rv_state(v, k);
    dive(std::next(at), lp + ld->logp());
  }
}

void BNInferExactNaive::collect_stat(float lp) {
  std::vector<std::list<int> >& queries = m_query->get_query_list();
  for (size_t i = 0; i < queries.size(); ++i) {
    const std::list<int>& q = queries[i];
    if (q.empty()) continue;  // a free slot
    if (m_query->is_single_var_query()) {
      // A single-variable query reads only its first variable.
      m_vals.assign(1, m_state[q.front()]);
    } else {
      m_vals.clear();
      for (int v : q) m_vals.push_back(m_state[v]);
    }
    JointDist<int>& posterior = *m_query->get_posterior(static_cast<int>(i));
    posterior.count(m_vals, count_weight(posterior, lp));
  }
}
