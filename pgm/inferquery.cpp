// Inference queries (see inferquery.h).
#include "pgm/inferquery.h"

#include <cmath>

#include "base/error.h"

// The hidden list starts empty; only reset fills it with every variable.
template <class T>
BNInferQuery<T>::BNInferQuery(BNet<T>& net)
    : m_net(net),
      m_is_observed(net.get_num_rvars(), 0),
      m_is_query(net.get_num_rvars(), 0),
      m_single_var(false) {}

template <class T>
BNInferQuery<T>::~BNInferQuery() {
  // The query owns its clones; the prototype stays the caller's.
  for (JointDist<T>* p : m_posteriors) delete p;
}

template <class T>
void BNInferQuery<T>::clear_queries() {
  for (JointDist<T>* p : m_posteriors) delete p;
  m_posteriors.clear();
  // With the queries cleared, get_max_query_id returns 0.
  m_queries.clear();
}

template <class T>
void BNInferQuery<T>::reset() {
  const int n = m_net.get_num_rvars();
  m_is_observed.assign(n, 0);
  m_is_query.assign(n, 0);
  m_observed.clear();
  m_hidden.clear();
  m_query_vars.clear();
  clear_queries();
  // Hidden variables are listed in index order 0..n−1.
  for (int v = 0; v < n; ++v) m_hidden.push_back(v);
  m_single_var = false;
}

template <class T>
void BNInferQuery<T>::reset_to_single_var_queries(std::list<int>& vars, JointDist<T>& proto) {
  reset();
  m_single_var = true;
  for (int v : vars) {
    std::list<int> one{v};
    add_query(one, proto);
  }
}

template <class T>
void BNInferQuery<T>::set_var_observed(int v) {
  // Repeated calls do nothing, so each variable appears at most once in either list.
  if (m_is_observed[v]) return;
  m_hidden.remove(v);
  m_observed.push_back(v);
  m_is_observed[v] = 1;
}

template <class T>
void BNInferQuery<T>::set_var_hidden(int v) {
  // A variable that is already hidden is not pushed a second time.
  if (!m_is_observed[v]) return;
  m_observed.remove(v);
  m_hidden.push_back(v);
  m_is_observed[v] = 0;
}

template <class T>
int BNInferQuery<T>::add_query(std::list<int>& vars, JointDist<T>& proto) {
  int id = 0;
  while (id < get_max_query_id() && !m_queries[id].empty()) ++id;
  if (id < get_max_query_id()) {
    m_queries[id] = vars;
    // The old clone is destroyed before its slot gets a fresh one.
    delete m_posteriors[id];
    m_posteriors[id] = proto.clone();
  } else {
    m_queries.push_back(vars);
    m_posteriors.push_back(proto.clone());
  }
  // m_query_vars only grows when a slot is reused; only reset clears it.
  for (int v : vars) {
    if (!m_is_query[v]) {
      m_is_query[v] = 1;
      m_query_vars.push_back(v);
    }
  }
  return id;
}

template <class T>
static BNState<T>& registered_state(BNet<T>& net) {
  if (!net.has_state_ref()) FATAL("Inference on a network without a registered state");
  return net.get_state();
}

template <class T>
BNInference<T>::BNInference(BNet<T>& net)
    : m_query(nullptr), m_net(net), m_state(registered_state(net)) {}

template <class T>
float BNInference<T>::count_weight(JointDist<T>& posterior, float lp) {
  return posterior.is_log_space() ? lp : expf(lp);
}

template class BNInferQuery<int>;
template class BNInferQuery<float>;
template class BNInference<int>;
