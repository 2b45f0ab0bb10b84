// Test helpers for the HMM code: seeded random models with silent states at both ends, and the
// brute-force enumeration of every state path that emits a sequence. Header-only; tests only.
#pragma once

#include <cmath>
#include <vector>

#include "protein/hmm.h"
#include "protein/symbseq.h"
#include "stdalg/alg/random.h"

namespace hmm_testing {

// Ids: 0 start, 1 silent, 2 .. n - 3 emitting, n - 2 silent, n - 1 finish (n >= 5). Each state
// draws a random subset of its allowed targets (silent targets only of higher id) with random
// weights normalised to 1; about one transition in eight gets probability 0. Emissions random
// over m codes, normalised, every fourth state with one code at 0.
inline HMM random_hmm(int seed, int n, int m) {
  Random::reset(seed);
  HMM h(m);
  for (int s = 1; s < n - 1; ++s) h.new_state(s == 1 || s == n - 2);
  h.add_finish_state();
  const int fin = n - 1;
  for (int s = 0; s < fin; ++s) {
    std::vector<int> cand;
    for (int t = 1; t < fin; ++t) {
      const bool silent = h.m_states[t].m_silent;
      if (silent && t <= s) continue;
      cand.push_back(t);
    }
    if (s == 0 || !h.m_states[s].m_silent || s == n - 2) cand.push_back(fin);
    std::vector<int> to;
    std::vector<float> w;
    for (int t : cand)
      if (rand_uniform() < 0.7f) {
        to.push_back(t);
        w.push_back(rand_uniform() < 0.125f ? 0.0f : 0.1f + rand_uniform());
      }
    if (to.empty()) {
      to.push_back(cand.back());
      w.push_back(1.0f);
    }
    float sum = 0;
    for (float x : w) sum += x;
    if (sum == 0) w[0] = sum = 1;
    for (size_t j = 0; j < to.size(); ++j) h.add_transition(s, to[j], w[j] / sum);
    if (!h.m_states[s].m_silent) {
      std::vector<float> e(m);
      float es = 0;
      for (int c = 0; c < m; ++c) es += e[c] = (s % 4 == 0 && c == 1) ? 0.0f : 0.05f + rand_uniform();
      for (int c = 0; c < m; ++c) {
        h.m_states[s].m_emis_p[c] = e[c] / es;
        h.m_states[s].m_emis_lp[c] = e[c] == 0 ? kLogZero : logf(e[c] / es);
      }
    }
  }
  return h;
}

struct EnumPath {
  std::vector<int> states;  // from the start state 0, the finish not listed
  double lp;                // natural log of the path probability (emissions included)
};

// Every path of positive probability from the start to the finish that emits seq.
inline void enumerate_paths(const HMM& h, const SymbolSequence& seq, int k, size_t i, double lp,
                            std::vector<int>& path, std::vector<EnumPath>& out) {
  for (const HMMAdjacency& a : h.m_adj[k]) {
    if (a.m_p <= 0) continue;
    const int l = a.m_to;
    const double step = lp + std::log(double(a.m_p));
    if (l == h.m_fin_state) {
      if (i == seq.size()) out.push_back({path, step});
      continue;
    }
    if (h.m_states[l].m_silent) {
      path.push_back(l);
      enumerate_paths(h, seq, l, i, step, path, out);
      path.pop_back();
    } else if (i < seq.size()) {
      const double e = h.m_states[l].m_emis_p[static_cast<signed char>(seq[i])];
      if (e <= 0) continue;
      path.push_back(l);
      enumerate_paths(h, seq, l, i + 1, step + std::log(e), path, out);
      path.pop_back();
    }
  }
}

inline std::vector<EnumPath> all_paths(const HMM& h, const SymbolSequence& seq) {
  std::vector<EnumPath> out;
  std::vector<int> path{0};
  enumerate_paths(h, seq, 0, 0, 0.0, path, out);
  return out;
}

// log of the summed path probabilities; -inf when there is none.
inline double log_sum(const std::vector<EnumPath>& paths) {
  if (paths.empty()) return -INFINITY;
  double mx = paths[0].lp;
  for (const auto& p : paths) mx = std::max(mx, p.lp);
  double s = 0;
  for (const auto& p : paths) s += std::exp(p.lp - mx);
  return mx + std::log(s);
}

inline SymbolSequence random_codes(int len, int m) {
  SymbolSequence s;
  for (int i = 0; i < len; ++i) s.push_back(char(rand_index(m)));
  return s;
}

}  // namespace hmm_testing
