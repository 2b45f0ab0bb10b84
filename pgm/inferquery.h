// Inference queries and the engine interface.
//
// A BNInferQuery states one inference problem over a network: which variables are observed (their
// values are those held in the network's state), which are hidden, and a list of queries, each an
// ordered list of variables with its own posterior (a clone of the caller's prototype, owned by the
// query). An engine (BNInference<int>) takes the query in preproc_query, then infer, and leaves the
// posteriors in it. Calling order: reset(); set each evidence value in the state and
// set_var_observed; add_query (or reset_to_single_var_queries before the evidence); preproc_query;
// infer; read get_posterior(i)->density.
#pragma once

#include <list>
#include <vector>

#include "pgm/bnet.h"
#include "pgm/jointdist.h"

template <class T>
class BNInferQuery {
 public:
  explicit BNInferQuery(BNet<T>& net);
  ~BNInferQuery();
  BNInferQuery(const BNInferQuery&) = delete;
  BNInferQuery& operator=(const BNInferQuery&) = delete;

  // Every variable hidden, no query, no observation.
  void reset();
  // reset(), then one single-variable query per entry of vars.
  void reset_to_single_var_queries(std::list<int>& vars, JointDist<T>& proto);
  void set_var_observed(int v);
  void set_var_hidden(int v);
  // Takes the lowest free slot (empty variable list) or a new one; returns the query id.
  int add_query(std::list<int>& vars, JointDist<T>& proto);

  bool is_single_var_query() const { return m_single_var; }
  bool is_observed(int v) const { return m_is_observed[v] != 0; }
  bool is_query(int v) const { return m_is_query[v] != 0; }
  std::list<int>& get_observed_vars() { return m_observed; }
  const std::list<int>& get_observed_vars() const { return m_observed; }
  std::list<int>& get_hidden_vars() { return m_hidden; }
  const std::list<int>& get_hidden_vars() const { return m_hidden; }
  std::list<int>& get_query_vars() { return m_query_vars; }
  const std::list<int>& get_query_vars() const { return m_query_vars; }
  std::list<int>& get_query(int i) { return m_queries[i]; }
  const std::list<int>& get_query(int i) const { return m_queries[i]; }
  int get_max_query_id() const { return static_cast<int>(m_queries.size()); }
  std::vector<std::list<int> >& get_query_list() { return m_queries; }
  JointDist<T>* get_posterior(int i) { return m_posteriors[i]; }
  const JointDist<T>* get_posterior(int i) const { return m_posteriors[i]; }
  std::vector<JointDist<T>*>& get_posteriors_list() { return m_posteriors; }
  const std::vector<JointDist<T>*>& get_posteriors_list() const { return m_posteriors; }

 private:
  void clear_queries();

  BNet<T>& m_net;
  std::vector<int> m_is_observed;
  std::vector<int> m_is_query;
  std::list<int> m_observed;
  std::list<int> m_hidden;
  std::list<int> m_query_vars;
  std::vector<std::list<int> > m_queries;
  std::vector<JointDist<T>*> m_posteriors;
  bool m_single_var;
};

// The engine interface. Not destroyed through this type.
template <class T>
class BNInference {
 public:
  // The network's registered state is the one the engine changes (fatal when none is registered).
  explicit BNInference(BNet<T>& net);

  virtual void preproc_query(BNInferQuery<T>& query) = 0;
  virtual void infer(BNInferQuery<T>& query) = 0;

 protected:
  ~BNInference() = default;
  // Weight of one assignment of log probability lp for a posterior: lp in log space, its
  // probability in plain space.
  static float count_weight(JointDist<T>& posterior, float lp);

  BNInferQuery<T>* m_query;
  BNet<T>& m_net;
  BNState<T>& m_state;
};

extern template class BNInferQuery<int>;
extern template class BNInferQuery<float>;
extern template class BNInference<int>;
