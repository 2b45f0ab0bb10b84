// Value spaces: maps from a real measurement (an expression ratio, a normalised log value) to one
// of a few discrete states, with the probability (or weight) of each state for a value.
//
// Gene universes keep a pointer to the value space of their variables and data sets copy it; the
// knock-out samplers and the local topology scores read the number of states through it.
// Sections: the abstract base; ValSpace3 (the three-state space of the enrichment program);
// ValSpaceK (states 0..K by clamping); ValSpaceDiscrete (range borders over equal-width bins);
// ValSpaceProb (one piecewise-linear weight function per state, tabulated in bins).
#pragma once

#include <string>
#include <vector>

#include "stdalg/ds/matrix.h"

class options;
class scalar_func;

class ValSpaceBase {
 public:
  virtual ~ValSpaceBase() = default;
  // The state that stands for "no change".
  virtual int get_zero_state() const { return 0; }
  // Probability (or weight) that the value lies in the state.
  virtual float get_val_state_prob(int state, float value) const = 0;
  virtual int get_state_of_val(float value) const = 0;

  int num_states() const { return max_state_id; }

  // Number of states; state ids run from 0 to max_state_id - 1. Set by each kind's constructor.
  int max_state_id = 0;
};

// States: 0 for -1 <= v <= 1 (and for not-a-number), 1 for v > 1, 2 for v < -1.
class ValSpace3 : public ValSpaceBase {
 public:
  // Reads nothing: the store and the scope are accepted for a uniform constructor.
  ValSpace3(options& opts, const std::string& scope);
  float get_val_state_prob(int state, float value) const override;
  int get_state_of_val(float value) const override;
};

// States 0..k: a value is clamped to [0, k] and truncated.
class ValSpaceK : public ValSpaceBase {
 public:
  ValSpaceK(options& opts, const std::string& scope, int k);
  // The clamped value itself, whatever the state (a weight, not an indicator).
  float get_val_state_prob(int state, float value) const override;
  int get_state_of_val(float value) const override;

  int m_k;
};

// States from range borders r0 < r1 < ... < r(n-1) (option "Ranges"), looked up through a table of
// bins of width "BinSize" starting at r0: state 0 below r1, state i up to r(i+1), state n beyond.
class ValSpaceDiscrete : public ValSpaceBase {
 public:
  ValSpaceDiscrete(options& opts, const std::string& scope);
  float get_val_state_prob(int state, float value) const override;
  int get_state_of_val(float value) const override;

  std::vector<int> m_bin_state;  // state of each bin, bin 0 first; never empty
  float m_factor;                // bins per unit of value (1 / bin width)
  float m_base;                  // first range border, where bin 0 starts

 private:
  int bin_of(float value) const;
};

// One weight function per state tabulated at the left edge of equal-width bins; a value's state is
// the state whose function is largest in its bin.
class ValSpaceProb : public ValSpaceBase {
 public:
  // With skip_options the space stays empty until a derived class calls init.
  ValSpaceProb(options& opts, const std::string& scope, bool skip_options);

  // (Re)builds the tables from the functions (kept by the caller): bins of width bin_size from
  // range_base up to range_max; the zero state is zero_state truncated toward zero.
  void init(std::vector<scalar_func*>& funcs, float range_base, float zero_state, float range_max,
            float bin_size, int logit);

  int get_zero_state() const override { return m_zero_state; }
  float get_val_state_prob(int state, float value) const override;
  int get_state_of_val(float value) const override;

  int m_num_states = 0;
  Matrix<float> m_table;         // bin x state: the state's weight at the bin's left edge
  std::vector<int> m_bin_state;  // state with the largest positive weight per bin
  float m_inv_bin_size = 0;
  float m_range_base = 0;
  int m_zero_state = 0;

 private:
  int clamp_bin(double index) const;
};
