// Gene similarity matrix: the strongly co-expressed gene pairs of a universe.
//
// GeneSimMat computes, over a chosen set of experiments of an expression data set, every gene's
// mean and sum of squared deviations and the Pearson correlation of every gene pair, and records
// the pairs (in both orders) whose correlation exceeds 0.65. Pairs recorded by earlier calls stay.
#pragma once

#include <map>
#include <utility>
#include <vector>

class VarUniverse;
class StateDataSetReal;
class ds_bitvec;

class GeneSimMat {
 public:
  explicit GeneSimMat(const VarUniverse& univ);

  // Statistics over the experiments whose bits are set; missing cells are left out (a gene's
  // deviation there counts as 0). A set bit beyond the data set's experiments is fatal.
  void recalc(const StateDataSetReal& data, ds_bitvec& exps);

  static constexpr float kMinCorr = 0.65f;

  const VarUniverse& universe;
  std::map<std::pair<int, int>, float> similar;
  std::vector<float> means;
  std::vector<float> sq_devs;
};
