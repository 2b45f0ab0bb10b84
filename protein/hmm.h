// The discrete hidden Markov model graph that the decoders, EM training and the profile models
// work on.
//
// States have dense ids (0 is the start state, one silent state may be the finish state) and
// emit one symbol code per step unless silent. Every transition is stored twice, in the outgoing
// list of its source and the incoming list of its target: forward recursions walk incoming lists,
// backward ones outgoing lists. Deleted ids are recycled smallest first. Probabilities are kept
// plain and as natural logs in float; log 0 is the most negative finite float (kLogZero).
#pragma once

#include <cfloat>
#include <iosfwd>
#include <queue>
#include <vector>

// log 0 of the HMM code: the most negative finite float.
inline constexpr float kLogZero = -FLT_MAX;

struct HMMAdjacency {
  int m_from = 0;
  int m_to = 0;
  float m_p = 0;
  float m_lp = kLogZero;

  // p and its log (kLogZero for p = 0).
  void set_adj_prob(float p);
  // lp and p = expf(lp).
  void set_adj_log_prob(float lp);
};

struct HMMState {
  bool m_in_use = true;
  bool m_silent = false;
  std::vector<float> m_emis_p;   // one per symbol code; 0 when made
  std::vector<float> m_emis_lp;  // natural logs; 1 when made, i.e. not set yet
};

class HMM {
 public:
  // One state, id 0: the start state, silent and in use. m_num_symb codes 0 .. M - 1.
  explicit HMM(int num_symb);
  HMM(const HMM&) = default;
  HMM& operator=(const HMM&) = default;
  virtual ~HMM() = default;

  // Back to the constructed form (same number of codes).
  void reset();
  // A fresh state (default emissions), reusing the smallest free id when there is one.
  int new_state(bool silent);
  // Removes every transition into and out of the state and frees its id. The id must belong to a
  // state in use (fatal otherwise). m_fin_state is left alone.
  void del_state(int id);
  // Appends from -> to with probability p to both lists; no check for an existing one.
  void add_transition(int from, int to, float p);
  // Always appends a new silent state and makes it the finish state; returns its id.
  int add_finish_state();
  void del_finish_state();

  virtual void print(std::ostream& out) const;

  // Warns on standard error about every state in use, other than the finish state, whose
  // outgoing probabilities do not sum to 1 within 0.001; an incoming copy that differs from its
  // outgoing transition is fatal. Returns true.
  bool verify() const;

  int num_states() const { return static_cast<int>(m_states.size()); }

  int m_num_symb;
  std::vector<HMMState> m_states;
  int m_fin_state = -1;
  std::vector<std::vector<HMMAdjacency>> m_adj;       // outgoing, in order of addition
  std::vector<std::vector<HMMAdjacency>> m_back_adj;  // incoming copies, in order of addition
  std::priority_queue<int> m_free_ids;                // negated free ids: top is the smallest

 private:
  HMMState fresh_state(bool silent) const;
};
