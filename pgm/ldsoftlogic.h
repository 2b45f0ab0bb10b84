// Soft-logic local distributions: a logic tree evaluated on every query, turned into a log
// probability by a few stored numbers whatever the number of the tree's inputs.
//
// LDSoftLogic gives the probability of the variable's own value given the value the tree predicts
// for it (a c x c table indexed by (tree value, own value)). LDConsistSoftLogic is the distribution
// of a two-valued flag that states whether an output variable agrees with the tree: the counterpart
// of the consistency table (LDTable::cache_consist_from_hnode), equal to it for the same error
// probability. Neither owns its tree; the logic set must outlive them.
#pragma once

#include <vector>

#include "pgm/localdist.h"
#include "pgm/logicnode.h"

class LDSoftLogic : public LocalDist<int> {
 public:
  // No tree yet; a c x c table of zeros.
  LDSoftLogic(BNet<int>& net, BNState<int>& state, int rvid);
  ~LDSoftLogic() override;

  void reinit() override {}
  // The cell (tree value, own value); a tree value outside 0 .. c - 1 is fatal.
  float logp() override;
  virtual void clear() {}

  void set_root(LocalLogicHNode* root) { m_root = root; }
  const std::vector<float>& get_priors() const { return m_prior_table; }
  // The tree is right with probability true_prob (which must be below 1); the other values share
  // the rest.
  void set_uniform_prior(float true_prob);
  // Replaces the table by a copy of new_prior, which must have c x c entries.
  void set_priors(std::vector<float>& new_prior);

  LocalLogicHNode* m_root;
  std::vector<float> m_prior_table;  // cell t * c + v: tree value t, own value v
};

class LDConsistSoftLogic : public LocalDist<int> {
 public:
  // rvid is the flag variable; set the tree, the output variable and the prior before logp.
  LDConsistSoftLogic(BNet<int>& net, BNState<int>& state, int rvid);
  ~LDConsistSoftLogic() override;

  void reinit() override {}
  // One of the four values, by the flag (1 or any other value) and the agreement of the output
  // variable with the tree.
  float logp() override;
  virtual void clear() {}

  void set_logic(LocalLogicHNode* node) { m_logic = node; }
  void set_logic_out_var(int rvid) { m_logic_out_rvid = rvid; }
  // The four values from the error probability theta; reads the output variable's cardinality.
  void set_consist_prior(float theta);

  LocalLogicHNode* m_logic;
  int m_logic_out_rvid;
  float m_consist_t_lp;
  float m_inconsist_t_lp;
  float m_consist_f_lp;
  float m_inconsist_f_lp;
};
