// K-copy profile HMM: a mixture of profile HMMs held as one HMM. Every added profile becomes a copy
// (a block of states with its emissions and internal transitions); all copies share the start
// state 0 and one finish state (always the highest id), and the start state's transitions into a
// copy carry the copy's mixture weight. The decoders and EM work on it unchanged: the Viterbi path
// enters one copy, which classifies the sequence. Copy ids are stable; a freed id is reused by the
// next addition, so deleting copy c and adding a profile replaces c in place. The sub-family
// profiler is the user.
#pragma once

#include <array>
#include <iosfwd>
#include <list>
#include <vector>

#include "protein/hmm.h"
#include "protein/profilehmm.h"

class KProfileHMM : public HMM {
 public:
  // Start state 0 and finish state 1, no copies; then k fresh copies of length len when both are
  // positive.
  KProfileHMM(int num_symb, int k, int len);

  // An empty mixture: the start state only, no finish state, no copies.
  void reset();
  // reset(), then k copies of a fresh profile of length len (every probability 0).
  void update_copy_length(int k, int len);
  // Adds prof (length 1 or more, fatal otherwise) as a copy and returns its id. The new copy
  // weighs 1/N of the start transitions (N copies), the others keep their relative weights in
  // the remaining (N - 1)/N, in equal shares when they had none.
  int add_prof_hmm(const ProfileHMM& prof);
  // Deletes copy c's states; fatal when c is outside the table or not in use.
  void del_prof_hmm(int c);
  // Rebuilds copy c into out, its start transitions rescaled to sum to 1 (equal shares when they
  // sum to 0). Fatal when c is outside the table or holds no copy (deleted).
  void get_prof_hmm(int c, ProfileHMM& out) const;

  // One line per state in use: id, copy, position, type, transitions.
  void print(std::ostream& out) const override;

  std::vector<ProfileHMM::StateType> m_state_type;
  std::vector<int> m_state_pos;
  std::vector<int> m_state_copy;
  std::vector<std::vector<std::array<int, 6>>> m_copy_pos_type_state;
  std::vector<std::vector<int>> m_copy_state_map;
  std::vector<int> m_copy_length;
  std::list<int> m_free_copies;
  std::vector<bool> m_copy_used;
  int m_num_copies = 0;

 private:
  void grow_state_tables(int id);
  void check_copy_id(int c) const;
};
