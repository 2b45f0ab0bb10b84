// K-copy profile HMM: adding, deleting and rebuilding copies and the mixture weights.
#include "protein/kprofilehmm.h"

#include <iostream>

#include "base/error.h"

// Every fatal message is prefixed with the class name and the line of the failing check, which the
// death tests match as "KProfileHMM(<digits>): ".
#define KPROFILE_FATAL(msg) FATAL_AT("KProfileHMM", __LINE__, msg)

KProfileHMM::KProfileHMM(int num_symb, int k, int len) : HMM(num_symb) {
  add_finish_state();
  // The finish state is recorded here with position 0. add_prof_hmm records -1 for the finish
  // state it re-creates, and print shows that difference.
  m_state_type = {ProfileHMM::Start, ProfileHMM::Fin};
  m_state_pos = {-1, 0};
  m_state_copy = {-1, -1};
  // With k or len at 0 the mixture keeps only its start and finish states, so the tests can add
  // their own profiles.
  if (k > 0 && len > 0) update_copy_length(k, len);
}

void KProfileHMM::reset() {
  // Only the start state's row survives. The finish state gets a row again when add_prof_hmm
  // creates one.
  m_state_type.assign(1, ProfileHMM::Start);
  m_state_pos.assign(1, -1);
  m_state_copy.assign(1, -1);
  m_copy_pos_type_state.clear();
  m_copy_state_map.clear();
  m_copy_length.clear();
  // With the free list and the use flags emptied, copy ids start again from 0.
  m_free_copies.clear();
  m_copy_used.clear();
  m_num_copies = 0;
  HMM::reset();
}

void KProfileHMM::update_copy_length(int k, int len) {
  std::cerr << "PrHMM: upd lengt " << len << std::endl;
  reset();
  // These profiles have every probability at 0, so add_prof_hmm takes its equal-shares branch. For
  // k = 2 and len = 3, copy 0's three start transitions get (2 - 1) / 2 / 3 = 1/6 each, and copy
  // 1's get 0 / 2 = 0.
  for (int i = 0; i < k; ++i) add_prof_hmm(ProfileHMM(m_num_symb, len));
}

void KProfileHMM::grow_state_tables(int id) {
  // New rows read as Start, position 0 and copy 0 until the caller overwrites them, so each id
  // passed here must then be filled in.
  if (static_cast<int>(m_state_type.size()) <= id) {
    m_state_type.resize(id + 1, ProfileHMM::Start);
    m_state_pos.resize(id + 1, 0);
    m_state_copy.resize(id + 1, 0);
  }
}

void KProfileHMM::check_copy_id(int c) const {
  // A deleted id is still in range and passes this check, so callers test m_copy_used themselves.
  if (c < 0 || c >= static_cast<int>(m_copy_used.size()))
    KPROFILE_FATAL("Copy id " << c << " is outside the " << m_copy_used.size() << " copy ids of the KProfileHMM");
}

int KProfileHMM::add_prof_hmm(const ProfileHMM& prof) {
  const int len = prof.m_length;
  // A copy of length 0, or one without a finish state, is refused before any table or counter
  // changes.
  if (len < 1 || prof.m_fin_state < 0)
    KPROFILE_FATAL("A profile of length " << len
                                          << " cannot become a copy: its start would lead straight into the shared finish state");
  // The count includes the new copy before the weights below are computed, so N there counts this
  // copy too.
  ++m_num_copies;
  int c;
  const std::array<int, 6> none{-1, -1, -1, -1, -1, -1};
  // A freed id is taken from the front of the list before a new id is made. Because deletions push
  // to the front, the most recently deleted id comes back first.
  if (!m_free_copies.empty()) {
    c = m_free_copies.front();
    m_free_copies.pop_front();
    m_copy_pos_type_state[c].resize(len + 1, none);
    m_copy_state_map[c].resize(prof.num_states(), 0);
  } else {
    // New ids are handed out in order: 0, 1, 2 and so on.
    c = static_cast<int>(m_copy_used.size());
    m_copy_pos_type_state.emplace_back(len + 1, none);
    m_copy_state_map.emplace_back(prof.num_states(), 0);
    m_copy_length.push_back(0);
    m_copy_used.push_back(false);
  }
  std::cerr << "will add prof at copy id " << c << "\n";
  m_copy_used[c] = true;
  m_copy_length[c] = len;

  std::cerr << "KPHmm fin state = " << m_fin_state << "\n";
  std::vector<HMMAdjacency> into_fin;
  // The finish state must keep the highest id, so it is deleted before the copy's states are
  // created. Its incoming transitions are saved so they can be rebuilt onto the new finish state.
  if (m_fin_state >= 0) {
    into_fin = m_back_adj[m_fin_state];
    del_finish_state();
  }

  auto& map = m_copy_state_map[c];
  // The profile's start state maps onto the shared start state 0.
  map[0] = 0;
  for (int s = 1; s < prof.num_states(); ++s) {
    if (s == prof.m_fin_state) continue;
    const HMMState& src = prof.m_states[s];
    // In the test with two copies of length 2, copy 0 takes ids 1-7 and the finish state 8. Copy 1
    // then takes ids 8-14, starting at the old finish id, and the finish state becomes 15.
    const int n = new_state(src.m_silent);
    std::cerr << "KPHmm will add " << n << " for " << s << " seq " << prof.m_state_pos[s] << "\n";
    m_states[n].m_in_use = src.m_in_use;
    m_states[n].m_silent = src.m_silent;
    m_states[n].m_emis_p = src.m_emis_p;
    m_states[n].m_emis_lp = src.m_emis_lp;
    grow_state_tables(n);
    const int pos = prof.m_state_pos[s];
    const ProfileHMM::StateType type = prof.m_state_type[s];
    // The table is indexed by the profile's recorded position and type. M and D sit one row below
    // their profile row (M2 of a copy is at row 1), and row_of in get_prof_hmm undoes this.
    m_copy_pos_type_state[c][pos][type] = n;
    map[s] = n;
    m_state_copy[n] = c;
    m_state_type[n] = type;
    m_state_pos[n] = pos;
  }

  std::cerr << "KPHMM done adding states\n";
  const int fin = add_finish_state();
  grow_state_tables(fin);
  m_state_pos[fin] = -1;
  m_state_type[fin] = ProfileHMM::Fin;
  m_state_copy[fin] = -1;

  std::cerr << "KPHMM will put back end topo\n";
  // This restores the other copies' transitions into the finish state, which now has a new id.
  for (const HMMAdjacency& a : into_fin) add_transition(a.m_from, fin, a.m_p);
  // The profile's finish state maps to the shared one, so the copy's end transitions land there.
  map[prof.m_fin_state] = fin;

  std::cerr << "KPHMM start adding transitions\n";
  for (int s = 0; s < prof.num_states(); ++s)
    for (const HMMAdjacency& a : prof.m_adj[s]) add_transition(map[s], map[a.m_to], a.m_p);

  // Mixture weights: the new copy 1/N of its start transitions, the others (N - 1)/N in
  // proportion to what they had, or in equal shares when they had nothing.
  const float n_copies = static_cast<float>(m_num_copies);
  float others = 0;
  int n_others = 0;
  for (const HMMAdjacency& a : m_adj[0])
    if (m_state_copy[a.m_to] != c) {
      others += a.m_p;
      ++n_others;
    }
  for (HMMAdjacency& a : m_adj[0]) {
    float p;
    if (m_state_copy[a.m_to] == c) p = a.m_p / n_copies;
    else if (others > 0) p = (n_copies - 1) * a.m_p / (n_copies * others);
    else p = (n_copies - 1) / n_copies / static_cast<float>(n_others);
    a.set_adj_prob(p);
    // The backward list keeps its own probability for the edge from state 0, so both lists are set
    // to agree.
    for (HMMAdjacency& in : m_back_adj[a.m_to])
      if (in.m_from == 0) in.set_adj_prob(p);
  }
  return c;
}

void KProfileHMM::del_prof_hmm(int c) {
  check_copy_id(c);
  if (!m_copy_used[c]) KPROFILE_FATAL("Try to del unsued copy " << c << " from KPorfileHMM");
  --m_num_copies;
  // State 0 and the shared finish state are never deleted. The start weights of the remaining
  // copies are left as they are, so they may sum below 1 until the next add_prof_hmm spreads (N -
  // 1)/N over them.
  for (int s = 1; s < num_states(); ++s)
    if (s != m_fin_state && m_states[s].m_in_use && m_state_copy[s] == c) del_state(s);
  m_free_copies.push_front(c);
  m_copy_used[c] = false;
}

void KProfileHMM::get_prof_hmm(int c, ProfileHMM& out) const {
  check_copy_id(c);
  // A deleted copy's table names states that later additions may have reused.
  if (!m_copy_used[c]) KPROFILE_FATAL("Copy id " << c << " holds no profile: it was deleted from the KProfileHMM");
  const auto& table = m_copy_pos_type_state[c];
  // Reshapes out to the copy's length. out's recorded positions and types then index the same
  // table that add_prof_hmm filled.
  out.update_length(m_copy_length[c]);
  const int last = out.num_states() - 1;
  for (int s = 1; s < last; ++s) {
    const HMMState& src = m_states[table[out.m_state_pos[s]][out.m_state_type[s]]];
    HMMState& dst = out.m_states[s];
    dst.m_in_use = src.m_in_use;
    dst.m_silent = src.m_silent;
    dst.m_emis_p = src.m_emis_p;
    dst.m_emis_lp = src.m_emis_lp;
  }

  float w[6] = {0, 0, 0, 0, 0, 0};
  float sum = 0;
  for (const HMMAdjacency& a : m_adj[0])
    if (m_state_copy[a.m_to] == c) {
      w[m_state_type[a.m_to]] = a.m_p;
      sum += a.m_p;
    }
  std::cerr << "start scale = " << sum << "\n";
  // This is the equal share used when the copy's start weights sum to 0. For a length-3 copy there
  // are three start transitions, so each gets 1/3.
  const float equal = 1.0f / static_cast<float>(out.m_adj[0].size());
  // The loop runs over a copy of the list, because set_transition_p writes into out's adjacency
  // lists while it runs.
  for (const HMMAdjacency& a : std::vector<HMMAdjacency>(out.m_adj[0])) {
    const ProfileHMM::StateType t = out.m_state_type[a.m_to];
    // The copy's weight is divided back out. A type holding 1/9 out of a start total of 1/3 gets
    // 1/3.
    const float p = sum > 0 ? w[t] / sum : equal;
    std::cerr << "set start to type " << int(t) << " to " << p << "\n";
    // The start state is addressed as row 0 type M: its insert target is I0 in row 0, and its
    // other targets are in row 1.
    if (t == ProfileHMM::I) out.set_transition_p(0, ProfileHMM::M, 0, ProfileHMM::I, p);
    else out.set_transition_p(0, ProfileHMM::M, 1, t, p);
  }

  // Rows of the profile's position table: recorded position + 1 for M and D, the position itself
  // for the other types.
  auto row_of = [](int pos, ProfileHMM::StateType t) { return t == ProfileHMM::M || t == ProfileHMM::D ? pos + 1 : pos; };
  for (int s = 1; s <= last; ++s) {
    const int pos = out.m_state_pos[s];
    const ProfileHMM::StateType type = out.m_state_type[s];
    const int r = row_of(pos, type);
    std::cerr << "seq " << r << " ty " << int(type) << "\n";
    if (type == ProfileHMM::Fin) continue;
    for (const HMMAdjacency& a : m_adj[table[pos][type]]) {
      const int x = a.m_to;
      int trow;
      ProfileHMM::StateType ttype;
      // A transition into the shared finish state is written as one into M of the next row. For
      // example, M3 of a length-3 copy (row 3) goes to row 4, which is the profile's finish.
      if (x == m_fin_state) {
        trow = r + 1;
        ttype = ProfileHMM::M;
      } else {
        ttype = m_state_type[x];
        trow = row_of(m_state_pos[x], ttype);
      }
      std::cerr << "adj seq " << trow << " adj ty " << int(ttype) << "\n";
      out.set_transition_p(r, type, trow, ttype, a.m_p);
    }
  }
  std::cerr << "out of here\n";
}

void KProfileHMM::print(std::ostream& out) const {
  // Labels are indexed by the numeric state type. Any type outside 0-4 prints "Error".
  static const char* const kLabels[] = {"Start", "Fin  ", "M    ", "I    ", "D    "};
  for (int s = 0; s < num_states(); ++s) {
    // This skips the states of deleted copies.
    if (!m_states[s].m_in_use) continue;
    const int type = m_state_type[s];
    out << s << " " << m_state_copy[s] << " " << m_state_pos[s] << " "
        << (type >= 0 && type <= 4 ? kLabels[type] : "Error") << " ";
    // This guards against a state without an adjacency row.
    if (s < static_cast<int>(m_adj.size()))
      for (const HMMAdjacency& a : m_adj[s]) out << " , " << a.m_to << " p = " << a.m_p;
    out << "\n";
  }
}
