// Knock-out data sampling: synthetic discrete data sets from a network model. A sampler asks a
// perturbation generator for knock-out experiments, simulates the network under each one as a
// synchronous discrete dynamical system (every local logic reads the previous step's state), and
// writes the outcome with measurement noise into a one-hot discrete data set.
//
// - StateDataSetRndKnockouts: one experiment per perturbation, holding per node the state most
//   frequent along the trajectory (a fixed point ends it and weighs as NoOfAvgSteps steps).
// - StateDataSetRndIOKnockouts: one input/output experiment per simulated step, the values before
//   and after the step.
//
// Noise: a draw u (one generator word / (2^32 - 1), rounded to float) succeeds against p when
// u < p. A non-zero state turns 0 with probability FalseNegNoise; a 0 turns non-zero with
// probability FalsePosNoise, the state then being 1 + trunc((K - 1.5) u). Library entry points:
// the caller owns the model, the generator and the data set.
#pragma once

#include <string>
#include <vector>

#include "model/netstate.h"
#include "model/perturb.h"

class NetworkModel;
class StateDataSetBV;
class options;

class StateDataSetRndBase {
 public:
  StateDataSetRndBase(const NetworkModel& model, options& opts, const std::string& scope);
  virtual ~StateDataSetRndBase() = default;
  virtual void randomize(StateDataSetBV& ds) = 0;

  const NetworkModel& m_model;
};

// Options (required, in this order): "FalsePosNoise", "FalseNegNoise", "NoOfAvgSteps" (at least
// 1), "DumpTraj", "DumpFullTraj". The model's universe and value space (K states, K >= 2) are
// read at construction.
class StateDataSetRndKnockouts : public StateDataSetRndBase {
 public:
  StateDataSetRndKnockouts(const NetworkModel& model, PerturbSetGenBase& gen, options& opts,
                           const std::string& scope);
  // Lets the generator append to the perturbations kept from earlier calls, then simulates all
  // of them into experiments 0 .. P-1 with fresh noise. ds must cover the universe with at least
  // K states.
  void randomize(StateDataSetBV& ds) override;

  PerturbSetGenBase& m_gen;
  std::vector<ModelPerturb> m_pert;
  NetworkState m_state;
  NetworkState m_prev_state;
  std::vector<std::vector<int> > m_traj_count;  // K rows of one counter per variable
  float m_false_pos;
  float m_false_neg;
  int m_avg_steps;
  bool m_dump_traj;
  bool m_dump_full_traj;
};

// Options (required, in this order): "FalsePosNoise", "FalseNegNoise", "NoOfTrajSteps" (not
// negative), "DumpTraj", "DumpFullTraj". Perturbed nodes are written without noise.
class StateDataSetRndIOKnockouts : public StateDataSetRndBase {
 public:
  StateDataSetRndIOKnockouts(const NetworkModel& model, PerturbSetGenBase& gen, options& opts,
                             const std::string& scope);
  // Experiment e * NoOfTrajSteps + t holds the step t of perturbation e.
  void randomize(StateDataSetBV& ds) override;
  // value with measurement noise.
  float add_noise(float value);

  PerturbSetGenBase& m_gen;
  int m_card;
  std::vector<ModelPerturb> m_pert;
  NetworkState m_state;
  NetworkState m_prev_state;
  float m_false_pos;
  float m_false_neg;
  int m_traj_steps;
  bool m_dump_traj;
  bool m_dump_full_traj;
};
