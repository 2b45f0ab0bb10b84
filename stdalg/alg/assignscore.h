// Assignment scores and their factory.
//
// A score says how well the further variables of a discrete assignment (stdalg/ds/dsetassign.h)
// explain its base variable, from the sample counts of the cells a DsetAssignIter visits; it can
// also score a plain table of counts (one row per combination of the further variables, one entry
// per base value). Higher is better for every score. Scores are made by name through
// dset_assign_eval_gen(): "MInfo" (mutual information), "PMInfo" (its chi-square probability),
// "Consist" (majority agreement), "PConsist" (probabilistic consistency) and "BDe" (Bayesian-
// Dirichlet log marginal likelihood). The local topology searches of the model library and the
// site-gene optimiser read the name and options scope from their own keys and own the object.
//
// The iterator forms read, for each visited cell id, the cells id + 1, id + 2, id + 3: they are
// written for a base variable of three values on an id space of at least two bits per field.
#pragma once

#include <string>
#include <vector>

#include "base/factory.h"
#include "base/options.h"
#include "stdalg/ds/assigniter.h"

class DsetAssignEvalBase {
 public:
  // Reads "Logit" (required): non-zero writes trace lines on the error stream.
  DsetAssignEvalBase(options& opts, const std::string& scope);
  virtual ~DsetAssignEvalBase() = default;
  // Walks it (already restarted on the assignment) to its end.
  virtual float eval(DsetAssignIter& it) = 0;
  virtual float eval(const std::vector<std::vector<int> >& counts, int nparents) = 0;

  bool logit;
};

// Mutual information of the base variable and the combinations, in nats.
class DsetAssignEvalMInfo : public DsetAssignEvalBase {
 public:
  DsetAssignEvalMInfo(options& opts, const std::string& scope);
  float eval(DsetAssignIter& it) override;
  float eval(const std::vector<std::vector<int> >& counts, int nparents) override;
};

// Chi-square probability of the G statistic 2 E MI; 0 when the information is below 1e-4.
class DsetAssignEvalPMInfo : public DsetAssignEvalBase {
 public:
  DsetAssignEvalPMInfo(options& opts, const std::string& scope);
  float eval(DsetAssignIter& it) override;
  float eval(const std::vector<std::vector<int> >& counts, int nparents) override;
};

// Number of samples that agree with their combination's most frequent base value.
class DsetAssignEvalConsist : public DsetAssignEvalBase {
 public:
  DsetAssignEvalConsist(options& opts, const std::string& scope);
  float eval(DsetAssignIter& it) override;
  float eval(const std::vector<std::vector<int> >& counts, int nparents) override;
};

// Minus the log probability that every combination keeps its share of majority samples when
// the base value 0 is drawn with its overall frequency; "MaxKToCalc" is read and kept.
class DsetAssignEvalPConsist : public DsetAssignEvalBase {
 public:
  DsetAssignEvalPConsist(options& opts, const std::string& scope);
  float eval(DsetAssignIter& it) override;
  // Not implemented for count tables: fatal.
  float eval(const std::vector<std::vector<int> >& counts, int nparents) override;

  std::vector<int> cell_totals;  // samples of each retained cell
  std::vector<int> cell_k;       // 1 + the errors charged to each retained cell
  int max_k_to_calc;
};

// Log marginal likelihood of the base values given the combinations, uniform Dirichlet prior of
// total weight "EquivSampleSize" over variables of "MaxCard" values (3 for the iterator form).
class DsetAssignEvalBDe : public DsetAssignEvalBase {
 public:
  DsetAssignEvalBDe(options& opts, const std::string& scope);
  float eval(DsetAssignIter& it) override;
  float eval(const std::vector<std::vector<int> >& counts, int nparents) override;

  int equiv_sample_size;
  int max_card;
};

using DsetAssignEvalFactory = Factory2<DsetAssignEvalBase, options&, std::string const&>;

// The score factory: "MInfo", "Consist", "PConsist", "BDe", "PMInfo" (indices 0 to 4).
DsetAssignEvalFactory& dset_assign_eval_gen();
