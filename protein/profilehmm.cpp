// Profile HMM: topology for a length, addressed setters and the readable dump.
#include "protein/profilehmm.h"

#include <cmath>
#include <iostream>

#include "base/error.h"

// Fatal errors are tagged with the class name and the source line.
#define PROFILE_FATAL(msg) FATAL_AT("ProfileHMM", __LINE__, msg)

ProfileHMM::ProfileHMM(int num_symb, int length) : HMM(num_symb) {
  // With length 0 only the base HMM exists, so update_length must be called before the model is
  // used, as ProfileAlign does.
  if (length >= 1) update_length(length);
}

void ProfileHMM::update_length(int length) {
  std::cerr << "PrHMM: upd lengt " << length << std::endl;
  reset();
  m_length = length;
  // There are three states per position plus the start, the first insert state and the finish:
  // length 4 gives 15.
  const size_t n = 3 * static_cast<size_t>(length) + 3;
  m_state_type.assign(n, Start);
  m_state_pos.assign(n, 0);
  // Rows 0 .. length + 1 are needed; the last row holds only the finish, under M.
  m_pos_type_state.assign(length + 2, std::array<int, 6>{});

  m_state_type[0] = Start;
  m_state_pos[0] = 0;
  const int i0 = new_state(false);
  m_state_type[i0] = I;
  m_state_pos[i0] = 0;
  m_pos_type_state[0][M] = 0;
  m_pos_type_state[0][I] = i0;
  // Row 0 has no delete state; the -1 is why later rows check k > 1 and length >= 1 before using
  // D.
  m_pos_type_state[0][D] = -1;

  for (int k = 1; k <= length; ++k) {
    // Only the delete state is silent.
    const int mk = new_state(false), ik = new_state(false), dk = new_state(true);
    m_state_type[mk] = M;
    m_state_type[ik] = I;
    m_state_type[dk] = D;
    m_state_pos[mk] = k - 1;
    // Insert k sits after match k, one position past its match and delete states.
    m_state_pos[ik] = k;
    m_state_pos[dk] = k - 1;
    auto& row = m_pos_type_state[k];
    row[M] = mk;
    row[I] = ik;
    row[D] = dk;
    const auto& prev = m_pos_type_state[k - 1];
    // Row k - 1 feeds row k, and each insert state loops on itself.
    add_transition(prev[M], mk, 0);
    add_transition(prev[M], dk, 0);
    add_transition(prev[M], prev[I], 0);
    add_transition(prev[I], dk, 0);
    add_transition(prev[I], mk, 0);
    add_transition(prev[I], prev[I], 0);
    if (k > 1) {
      add_transition(prev[D], dk, 0);
      add_transition(prev[D], mk, 0);
      add_transition(prev[D], prev[I], 0);
    }
  }

  const int fin = add_finish_state();
  m_state_type[fin] = Fin;
  m_state_pos[fin] = length + 1;
  m_pos_type_state[length + 1][M] = fin;
  const auto& last = m_pos_type_state[length];
  add_transition(last[M], fin, 0);
  add_transition(last[M], last[I], 0);
  add_transition(last[I], fin, 0);
  add_transition(last[I], last[I], 0);
  // For length 0, last[D] is -1, so there are no delete transitions.
  if (length >= 1) {
    add_transition(last[D], fin, 0);
    add_transition(last[D], last[I], 0);
  }
}

// The state indices come from the row/type table, so row and type must name an existing state.
void ProfileHMM::set_transition_p(int row1, StateType type1, int row2, StateType type2, float p) {
  if (p > 1)
    PROFILE_FATAL("Trying to set prob = " << p << " >1 at " << row1 << " s " << int(type1) << " to " << row2
                                          << " s " << int(type2));
  const int from = m_pos_type_state[row1][type1];
  const int to = m_pos_type_state[row2][type2];
  bool found_out = false, found_in = false;
  // Both adjacency copies are set together so the forward and backward passes stay in agreement;
  // it is fatal if either edge is missing.
  for (HMMAdjacency& a : m_adj[from])
    if (a.m_to == to) {
      a.set_adj_prob(p);
      found_out = true;
    }
  for (HMMAdjacency& a : m_back_adj[to])
    if (a.m_from == from) {
      a.set_adj_prob(p);
      found_in = true;
    }
  if (!found_out || !found_in)
    PROFILE_FATAL("Try set profile HMM adj from pos " << row1 << " type " << int(type1) << " to pos " << row2
                                                      << " type " << int(type2));
}

void ProfileHMM::set_emission(int row, StateType type, int code, float p) {
  if (p > 1) PROFILE_FATAL("Tring to set emis with p " << p << " > 1");
  HMMState& st = m_states[m_pos_type_state[row][type]];
  st.m_emis_p[code] = p;
  // A p of 0 gives a log of negative infinity.
  st.m_emis_lp[code] = logf(p);
}

void ProfileHMM::print(std::ostream& out) const {
  static const char* const kLabels[] = {"Start", "Fin  ", "M    ", "I    ", "D    "};
  for (int s = 0; s < num_states(); ++s) {
    // States outside the type and position tables print as type 0, Start, with position 0.
    const int type = s < static_cast<int>(m_state_type.size()) ? m_state_type[s] : 0;
    const int pos = s < static_cast<int>(m_state_pos.size()) ? m_state_pos[s] : 0;
    out << s << " " << pos << " " << (type >= 0 && type <= 4 ? kLabels[type] : "Error") << " ";
    if (s < static_cast<int>(m_adj.size()))
      for (const HMMAdjacency& a : m_adj[s]) out << " , " << a.m_to << " p = " << a.m_p;
    out << "\n";
    const HMMState& st = m_states[s];
    if (!st.m_silent) {
      // Only emissions above the row's minimum are printed, so a uniform row prints an empty line.
      float lo = FLT_MAX;
      for (float p : st.m_emis_p)
        if (p < lo) lo = p;
      for (size_t c = 0; c < st.m_emis_p.size(); ++c)
        if (st.m_emis_p[c] > lo) out << c << " (" << st.m_emis_p[c] << ")" << " ";
      out << "\n";
    }
  }
}
