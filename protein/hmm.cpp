// HMM graph: state ids with recycling, the twin transition lists and the consistency check.
#include "protein/hmm.h"

#include <cmath>
#include <iostream>

#include "base/error.h"

#define HMM_FATAL(msg) FATAL_AT("HMM", __LINE__, msg)

void HMMAdjacency::set_adj_prob(float p) {
  m_p = p;
  m_lp = p == 0 ? kLogZero : logf(p);
}

void HMMAdjacency::set_adj_log_prob(float lp) {
  m_lp = lp;
  m_p = expf(lp);
}

HMM::HMM(int num_symb) : m_num_symb(num_symb) { m_states.push_back(fresh_state(true)); }

HMMState HMM::fresh_state(bool silent) const {
  HMMState s;
  s.m_in_use = true;
  s.m_silent = silent;
  s.m_emis_p.assign(m_num_symb, 0.0f);
  s.m_emis_lp.assign(m_num_symb, 1.0f);
  return s;
}

void HMM::reset() {
  m_free_ids = {};
  m_states.clear();
  m_adj.clear();
  m_back_adj.clear();
  m_fin_state = -1;
  m_states.push_back(fresh_state(true));
}

int HMM::new_state(bool silent) {
  if (m_free_ids.empty()) {
    m_states.push_back(fresh_state(silent));
    m_adj.resize(m_states.size());
    m_back_adj.resize(m_states.size());
    return num_states() - 1;
  }
  const int id = -m_free_ids.top();
  m_free_ids.pop();
  m_states[id] = fresh_state(silent);
  return id;
}

void HMM::del_state(int id) {
  // A second delete would put the id twice on the free heap and let two states share it.
  if (id < 0 || id >= num_states() || !m_states[id].m_in_use)
    HMM_FATAL("Trying to delete state " << id << " that is not in use (" << num_states() << " states)");
  std::cerr << "HMM del state " << id << "\n";
  m_free_ids.push(-id);
  std::cerr << "HMM will del forward back\n";
  if (id < static_cast<int>(m_adj.size())) {
    for (const HMMAdjacency& a : m_adj[id]) {
      std::cerr << "HMM try del " << id << " to " << a.m_to << "\n";
      auto& back = m_back_adj[a.m_to];
      for (auto it = back.begin(); it != back.end(); ++it)
        if (it->m_from == id) {
          back.erase(it);
          break;
        }
    }
  }
  std::cerr << "HMM will del back forward\n";
  if (id < static_cast<int>(m_back_adj.size())) {
    for (const HMMAdjacency& a : m_back_adj[id]) {
      std::cerr << "HMM try del " << a.m_from << " to " << id << "\n";
      auto& out = m_adj[a.m_from];
      for (auto it = out.begin(); it != out.end(); ++it)
        if (it->m_to == id) {
          out.erase(it);
          break;
        }
    }
    m_adj[id].clear();
    m_back_adj[id].clear();
  }
  m_states[id].m_in_use = false;
}

void HMM::add_transition(int from, int to, float p) {
  HMMAdjacency a;
  a.m_from = from;
  a.m_to = to;
  a.set_adj_prob(p);
  m_adj[from].push_back(a);
  m_back_adj[to].push_back(a);
}

int HMM::add_finish_state() {
  m_states.push_back(fresh_state(true));
  m_adj.resize(m_states.size());
  m_back_adj.resize(m_states.size());
  m_fin_state = num_states() - 1;
  return m_fin_state;
}

void HMM::del_finish_state() {
  del_state(m_fin_state);
  m_fin_state = -1;
}

void HMM::print(std::ostream& out) const { out << "Implemented in derived classes!" << std::endl; }

bool HMM::verify() const {
  const int n = num_states();
  for (int i = 0; i < n; ++i) {
    if (!m_states[i].m_in_use || i >= static_cast<int>(m_adj.size())) continue;
    float sum = 0;
    for (const HMMAdjacency& a : m_adj[i]) sum += a.m_p;
    if (i != m_fin_state && std::fabs(1.0 - sum) > 0.001)
      std::cerr << "HMM verif, tot out prob not equal 1, state " << i << " total " << sum << std::endl;
  }
  // Each incoming copy against its outgoing transition, found per transition rather than through
  // an N x N table (a ten-profile mixture has 9,000 states): the last outgoing transition of the
  // source with this target counts, 0 when there is none or the source is not in use.
  for (int j = 0; j < static_cast<int>(m_back_adj.size()); ++j) {
    for (const HMMAdjacency& in : m_back_adj[j]) {
      const int s = in.m_from;
      float t = 0;
      if (s >= 0 && s < n && s < static_cast<int>(m_adj.size()) && m_states[s].m_in_use)
        for (const HMMAdjacency& a : m_adj[s])
          if (a.m_to == j) t = a.m_p;
      if (in.m_p != t)
        HMM_FATAL("Incompatible adj/back in states " << s << " to " << j << " " << in.m_p << " " << t);
    }
  }
  return true;
}
