// Greedy growth by separation: optimisers whose score is how well the bicluster separates a
// focus from the rest, using the greedy loop of BicGreedyOpt unchanged.
//
// BicSeperGreedy separates a focus class of conditions from the conditions of the other classes:
// gene moves are priced by the change of the condition separation (sub-heap 1), condition moves
// of the focus or no class by their weight gain (sub-heap 0). BicVarSeperGreedy separates a focus
// gene set from the other genes: condition moves are priced by the change of the gene separation
// times a cost factor (sub-heap 2B), moves of focus genes by their weight gain (sub-heaps 2b,
// 2b + 1). Both write their score on standard error at every call of get_cur_score. A growth ends
// when the member list of its separation is empty and a move priced by it comes next.
#pragma once

#include <string>
#include <vector>

#include "analysis/expbic/greedy.h"
#include "analysis/expbic/sepeobs.h"
#include "analysis/expbic/sepertrack.h"

class BicSeperGreedy : public BicGreedyOpt {
 public:
  // "CanDelInitVar" must be non-zero; reads "AddExpCostFactor" and "DelExpCostFactor".
  BicSeperGreedy(const ExpVarGraphBase& graph, WgtSchemeBase& scheme, const ExpClasses& classes,
                 int focus_class, options& opts, const std::string& scope);
  ~BicSeperGreedy() override;

  float get_cur_score() const override;

  AllCondSeperTrack cond_seper;
  std::vector<BicChangeVarSepeObs> var_sepe_obs;

 protected:
  // Gene moves, once no condition is a member.
  bool priced_without_members(int node) const override;
};

class BicVarSeperGreedy : public BicGreedyOpt {
 public:
  // focus_genes is indexed by gene id; reads "VarTrackLogit", "AddExpCostFactor" and
  // "DelExpCostFactor".
  BicVarSeperGreedy(const ExpVarGraphBase& graph, WgtSchemeBase& scheme,
                    const ds_bitvec& focus_genes, options& opts, const std::string& scope);
  ~BicVarSeperGreedy() override;

  float get_cur_score() const override;

  AllVarSeperTrack var_seper;
  std::vector<BicChangeExpSepeObs> exp_sepe_obs;

 protected:
  // Condition moves, once no gene is a member.
  bool priced_without_members(int node) const override;
};
