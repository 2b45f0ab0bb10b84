// Gibbs-sampling inference.
//
// BNInferGibbs runs independent chains: each starts from a random assignment of the sampled
// variables, takes a fixed number of single-variable Gibbs steps (each redraws one sampled
// variable chosen uniformly) and counts its final state once into every posterior; the posteriors
// are normalised at the end. BNInferGibbsModes counts instead each distinct final state once,
// weighted by its exact joint probability.
//
// Sampled are the query variables and the descendants of the observed and query variables, less
// the observed ones; every other variable keeps its value in the state, so the posteriors are
// conditional on those values. Options (all required): GibbsRepeats (chains), GibbsT (steps per
// chain), Logit (trace each step).
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/options.h"
#include "pgm/inferquery.h"

class BNInferGibbs : public BNInference<int> {
 public:
  // Reads the options; snapshots the cardinalities and the Markov blankets of the network.
  BNInferGibbs(BNet<int>& net, options& opts, const std::string& scope);
  ~BNInferGibbs() = default;

  // Remembers the query and chooses the variables to sample.
  void preproc_query(BNInferQuery<int>& query) override;
  // Runs the chains on the query of the last preproc_query; leaves normalised posteriors and the
  // last chain's final state in the network's state.
  void infer(BNInferQuery<int>& query) override;
  // Counts the current (final) state of a chain.
  virtual void update_stats();
  // Normalises every posterior.
  virtual void finalize_stats();

  void rand_init_state();
  void rand_next_state();

  const std::vector<int>& get_sample_vars() const { return m_sample_vars; }

 protected:
  // Fills m_vals with the values query i counts: its variables', or its first variable's in
  // single-variable mode.
  void fill_query_vals(const std::list<int>& query);

  std::vector<int> m_sample_vars;
  std::vector<int> m_sample_mark;
  int m_repeats;
  int m_steps;
  std::vector<std::vector<float> > m_cum_logp;
  std::vector<int> m_cum_valid;
  std::vector<int> m_vals;
  std::vector<std::list<int> > m_blankets;
  bool m_logit;
};

class BNInferGibbsModes : public BNInferGibbs {
 public:
  BNInferGibbsModes(BNet<int>& net, options& opts, const std::string& scope);

  // Forgets the states found under earlier evidence, then runs the chains.
  void infer(BNInferQuery<int>& query) override;
  // A new distinct state reaches the posteriors once, weighted by its joint probability; a state
  // found again only counts in m_modes.
  void update_stats() override;

  const std::map<BNState<int>, int>& get_modes() const { return m_modes; }

 private:
  std::map<BNState<int>, int> m_modes;
};
