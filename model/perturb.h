// Perturbations of a regulatory network: simulated knock-out experiments. A ModelPerturb names
// the variables held at a fixed state in one experiment; a generator appends a list of them for a
// network. PerturbSetGenRnd draws random single knock-outs and random combinations of two, three
// or more knock-outs, in numbers set by the options. The knock-out samplers call generate once per
// randomisation and start every trajectory from gen_init_state.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class NetworkModel;
class NetworkState;
class options;

class ModelPerturb {
 public:
  // Every value of st becomes 0, then every held variable takes its state.
  void gen_init_state(NetworkState& st) const;
  // "(id,state)" per held variable in increasing id order, nothing between, no line end.
  void print(std::ostream& os) const;

  std::map<int, int> var_states;  // variable id -> the state it is held at
  int ko_state = 1;               // state of every knocked-out variable
  int aux_state = 2;
};

class PerturbSetGenBase {
 public:
  PerturbSetGenBase(NetworkModel& model, options& opts, const std::string& scope);
  virtual ~PerturbSetGenBase() = default;
  // Appends the generated perturbations to out, keeping what is there.
  virtual void generate(std::vector<ModelPerturb>& out) = 0;

  NetworkModel& model;
};

// Random knock-outs. "KoFactors" entry 0: single knock-outs as a fraction of the variable count
// n; entry k >= 1: perturbations of k + 1 knocked-out variables, as the same fraction of n.
// "AllCombFromOneKO" non-zero builds the combinations from the single knock-outs only.
class PerturbSetGenRnd : public PerturbSetGenBase {
 public:
  PerturbSetGenRnd(NetworkModel& model, options& opts, const std::string& scope);
  void generate(std::vector<ModelPerturb>& out) override;

  const std::vector<float>& ko_factors;
  bool all_comb_from_one_ko;
};
