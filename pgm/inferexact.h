// Exact inference by enumeration: every joint assignment of the unobserved variables, each weighted
// by its joint log probability (evidence included) and counted into the posteriors of the queries.
// The work grows with the product of the unobserved cardinalities: small networks, and the
// reference for the Gibbs samplers.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "base/options.h"
#include "pgm/inferquery.h"

class BNInferExactNaive : public BNInference<int> {
 public:
  // Reads no option keys.
  BNInferExactNaive(BNet<int>& net, options& opts, const std::string& scope);

  void preproc_query(BNInferQuery<int>& query) override;
  // Walks the topological order, enumerating the unobserved variables through the state; leaves
  // the posteriors unnormalised and every unobserved variable at its highest value.
  void infer(BNInferQuery<int>& query) override;

 private:
  void dive(std::list<int>::const_iterator at, float lp);
  void collect_stat(float lp);

  std::list<int>::const_iterator m_order_end;
  std::vector<int> m_vals;
};
