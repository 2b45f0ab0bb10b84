// Profile HMM of a sequence family: an HMM with match, insert and delete states per position.
//
// Ids for length L, in creation order: start 0, I0 1, then per position k = 1 .. L: M_k 3k - 1,
// I_k 3k, D_k 3k + 1, and the finish 3L + 2 (the highest id, as the backward decoder needs).
// Transitions per position k, from M(k-1) (the start for k = 1), I(k-1) and D(k-1) (k > 1): to
// M_k, D_k and I(k-1); the last position's M, I and D go to the finish and to I_L. Every
// transition starts at probability 0; the initialisers, profilers and the profile alignment set
// them by (row, type) through m_pos_type_state: row k holds M_k, I_k, D_k, row 0 the start (column
// M) and I0, row L + 1 the finish (column M).
#pragma once

#include <array>
#include <iosfwd>
#include <vector>

#include "protein/hmm.h"

class ProfileHMM : public HMM {
 public:
  enum StateType { Start = 0, Fin = 1, M = 2, I = 3, D = 4 };

  // A model over num_symb codes; L < 1 keeps only the start state (length 0, empty tables) until
  // update_length is called.
  ProfileHMM(int num_symb, int length);

  // Rebuilds the whole model for length L >= 0 with consecutive ids.
  void update_length(int length);
  // Sets the transition (row1, type1) -> (row2, type2) in both lists. p > 1 and a transition
  // that does not exist are fatal.
  void set_transition_p(int row1, StateType type1, int row2, StateType type2, float p);
  // Sets one emission probability (its log is logf(p), minus infinity for 0). p > 1 is fatal.
  void set_emission(int row, StateType type, int code, float p);

  // Per state: id, position, type label and its transitions; for emitting states the codes above
  // the state's smallest emission probability.
  void print(std::ostream& out) const override;

  int state_at(int row, StateType type) const { return m_pos_type_state[row][type]; }

  int m_length = 0;
  std::vector<StateType> m_state_type;
  std::vector<int> m_state_pos;
  std::vector<std::array<int, 6>> m_pos_type_state;  // rows 0 .. L + 1
};
