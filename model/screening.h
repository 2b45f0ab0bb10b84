// One-experiment screening: for each candidate variable, how much the fit of a learned regulatory
// network would change if that variable joined it. The committed fit of every network variable is
// recorded, each candidate is added in turn, a topology optimiser re-fits the network without
// committing, and the change of every variable's fit and their sum are kept per candidate; the
// candidate is then removed again. A library entry point of the gene-network layer.
#pragma once

#include <string>
#include <vector>

class NetworkModelDispatch;
class TopoLocalOptiTrack;
class ds_bitvec;
class options;

class OneExpOp {
 public:
  // Reads "Logit" (required): non-zero writes the optional trace lines.
  OneExpOp(NetworkModelDispatch& model, TopoLocalOptiTrack& opti, options& opts,
           const std::string& scope);

  // Screens every variable of cands in increasing id order. The optimiser must support the
  // non-committing re-fit (optimize(false)) and deliver a trial fit for every variable.
  void screen(const ds_bitvec& cands);

  NetworkModelDispatch& model;
  TopoLocalOptiTrack& opti;
  std::vector<float> baseline;               // by variable: committed fit before screening
  std::vector<int> node_pos;                 // by variable: position in node-iterator order
  std::vector<std::vector<float> > deltas;   // by candidate, then node position
  std::vector<float> gain;                   // by candidate: sum of its changes of fit
  std::vector<float> self_fit;               // by candidate: its own fit once added
  bool logit;
};
