// Baum-Welch EM: expected counts from the forward and backward tables, then per-state
// normalisation with pseudo-counts.
#include "protein/hmmem.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include "stdalg/alg/logadd.h"

// The forward and backward decoders are bound to the same model that maximization rewrites, so
// each expectation decodes with the newest probabilities.
HMMEMBase::HMMEMBase(HMM& hmm, float eps, bool logit)
    : m_hmm(hmm), m_num_states(hmm.num_states()), m_forward(hmm), m_backward(hmm), m_eps(eps), m_logit(logit) {}

// Scans k's outgoing list in order. The first transition to l wins, so a duplicate transition
// resolves to its first copy's slot; -1 means there is none.
int HMMEMBase::slot_of(int k, int l) const {
  const auto& out = m_hmm.m_adj[k];
  for (size_t j = 0; j < out.size(); ++j)
    if (out[j].m_to == l) return static_cast<int>(j);
  return -1;
}

// Must run before clear_counts and expectation whenever states or transitions have changed. It
// refreshes m_num_states, gives each state one count per outgoing transition (none for a state
// past the end of m_adj), and maps each transition to its shared slot.
void HMMEMBase::resize_tabs() {
  const int n = m_num_states = m_hmm.num_states();
  m_trans_lc.resize(n);
  m_trans_slot.resize(n);
  for (int k = 0; k < n; ++k) {
    const size_t deg = k < static_cast<int>(m_hmm.m_adj.size()) ? m_hmm.m_adj[k].size() : 0;
    m_trans_lc[k].assign(deg, 0.0f);
    m_trans_slot[k].resize(deg);
    for (size_t j = 0; j < deg; ++j) m_trans_slot[k][j] = slot_of(k, m_hmm.m_adj[k][j].m_to);
  }
  m_out_lc.resize(n);
  m_emis_tot_lc.resize(n);
  // Emission counts are code-major, M * N cells.
  m_emis_lc.resize(static_cast<size_t>(m_hmm.m_num_symb) * n);
}

void HMMEMBase::clear_counts() {
  // Log 0 is the empty count for log_add. Expectation only adds to the tables, so without this
  // step counts would carry over from the previous pass.
  for (auto& v : m_trans_lc) std::fill(v.begin(), v.end(), kLogZero);
  std::fill(m_out_lc.begin(), m_out_lc.end(), kLogZero);
  std::fill(m_emis_lc.begin(), m_emis_lc.end(), kLogZero);
  std::fill(m_emis_tot_lc.begin(), m_emis_tot_lc.end(), kLogZero);
}

float HMMEMBase::trans_lc(int k, int l) const {
  const int j = slot_of(k, l);
  return j < 0 ? kLogZero : m_trans_lc[k][j];
}

float HMMEMBase::local_opt(const SymbolSequenceSet& seqs) {
  if (m_logit) std::cerr << "EM: start, eps is " << m_eps << std::endl;
  m_hmm.verify();
  resize_tabs();
  double prev = 0;
  // improve starts at the largest float, so an eps of FLT_MAX stops the loop before the first pass
  // and 0 is returned.
  double improve = 3.4028234663852886e38;
  int t = 0;
  while (improve > m_eps) {
    clear_counts();
    const double ll = expectation(seqs);
    // The first pass has no earlier likelihood, so improve keeps its start value and a second pass
    // always follows. A drop in likelihood also ends the loop, since improve is then negative.
    if (t > 0) improve = ll - prev;
    std::cerr << "EM : iter " << t << " LL = " << ll << " Improve = " << improve << std::endl;
    ++t;
    maximization();
    std::cerr << "new HMM (iter " << t << ")" << std::endl;
    m_hmm.print(std::cerr);
    m_hmm.verify();
    // prev is the likelihood measured before the maximisation just done, and it is what the loop
    // returns.
    prev = ll;
  }
  return static_cast<float>(prev);
}

double HMMEMBase::expectation(const SymbolSequenceSet& seqs) {
  const HMM& h = m_hmm;
  const int n = m_num_states;
  double total = 0;
  // Starts at 0, so it records only negative per-symbol values; e.g. one code of probability 0.25
  // gives 2 log 0.5.
  m_worst_seq_lp = 0;
  for (size_t q = 0; q < seqs.size(); ++q) {
    const SymbolSequence& seq = seqs[q];
    const int len = static_cast<int>(seq.size());
    const float ll = m_forward.decode(seq);
    const double per_symbol = double(ll) / len;  // -inf for an empty sequence of LL < 0
    if (per_symbol < m_worst_seq_lp) m_worst_seq_lp = static_cast<float>(per_symbol);
    // Backward runs right after forward, so both tables describe this sequence when the counts
    // below read them.
    const float back = m_backward.decode(seq);
    std::cerr << "EM full_p = " << ll << " b full_p = " << back << std::endl;
    if (m_logit) std::cerr << "EM: seq " << q << " full_p = " << ll << std::endl;
    total += ll;
    if (ll <= kLogZero) {
      // No path emits it: every term below would be log 0 minus log 0, a full count of 1.
      std::cerr << "EM: sequence " << q << " \"" << seqs.get_sequence_name(static_cast<int>(q))
                << "\" has probability 0 under the model and adds no counts" << std::endl;
      continue;
    }

    const float* f = m_forward.m_ftab.data();
    const float* b = m_backward.m_btab.data();
    // Rows 0 .. L: row L counts the last symbol's emission and the transitions into silent
    // states and the finish taken after it.
    for (int i = 0; i <= len; ++i) {
      const float* fi = f + static_cast<size_t>(i) * n;
      const float* bi = b + static_cast<size_t>(i) * n;
      const float* bn = b + static_cast<size_t>(i + 1) * n;
      // x_next is the code emitted on entering row i + 1 and x_here the code emitted in row i. The
      // value -1 marks the lack of such a code at row L and at row 0.
      const int x_next = i < len ? static_cast<signed char>(seq[i]) : -1;
      const int x_here = i >= 1 ? static_cast<signed char>(seq[i - 1]) : -1;
      for (int k = 0; k < n; ++k) {
        const float fk = fi[k];
        // A cell no path reaches adds only log-0 terms.
        if (fk <= kLogZero && !m_logit) continue;
        const auto& out = h.m_adj[k];
        for (size_t j = 0; j < out.size(); ++j) {
          const HMMAdjacency& a = out[j];
          const int l = a.m_to;
          const HMMState& to = h.m_states[l];
          if (!to.m_silent && x_next < 0) continue;  // row L: no symbol left to emit
          if (m_logit) {
            std::cerr << "EM exp add to akl " << k << " " << l;
            if (!to.m_silent) std::cerr << " e_l = " << to.m_emis_lp[x_next];
            std::cerr << " b_l = " << (to.m_silent ? bi[l] : bn[l]) << " f_k = " << fk << " a_kl =" << a.m_lp
                      << std::endl;
          }
          // Posterior of taking k -> l at this step. For an emitting target it is f_i(k) a_kl
          // e_l(x_{i+1}) b_{i+1}(l) / P. A silent target is entered within row i, so it takes
          // b_i(l) and no emission.
          const float v = to.m_silent ? fk + a.m_lp + bi[l] - ll
                                      : fk + a.m_lp + to.m_emis_lp[x_next] + bn[l] - ll;
          // Duplicate transitions log-add into their first copy's cell through m_trans_slot.
          float& cell = m_trans_lc[k][m_trans_slot[k][j]];
          cell = log_add(cell, v);
          // m_out_lc[k] sums the counts of all of k's transitions: the E_k of the transition
          // update.
          m_out_lc[k] = log_add(m_out_lc[k], v);
          if (m_logit) std::cerr << "EM exp new akl = " << cell << std::endl;
        }
        // f_i(k) b_i(k) / P is the posterior that k emitted symbol i (code x_here); row 0 holds no
        // emission.
        if (i >= 1 && !h.m_states[k].m_silent) {
          if (m_logit) std::cerr << "EM exp new ek, f_k = " << fk << " b_k = " << bi[k] << std::endl;
          const float v = fk + bi[k] - ll;
          float& cell = m_emis_lc[static_cast<size_t>(x_here) * n + k];
          cell = log_add(cell, v);
          m_emis_tot_lc[k] = log_add(m_emis_tot_lc[k], v);
        }
      }
    }
  }
  return total;
}

// For each state, den is log(E_k + 1), because log_add with 0 adds a count of 1. Each transition
// then gets log((E_kl + 1/n_k) / (E_k + 1)); e.g. an unvisited state with 3 transitions gets 1/3
// for each.
void HMMEMBase::maximization() {
  HMM& h = m_hmm;
  const int n = m_num_states;
  const int m = h.m_num_symb;
  for (int k = 0; k < n; ++k) {
    if (m_logit) std::cerr << "EM max state " << k << std::endl;
    auto& out = h.m_adj[k];
    const float den = log_add(m_out_lc[k], 0.0f);
    const float prior = -logf(static_cast<float>(out.size()));
    for (size_t j = 0; j < out.size(); ++j) {
      const float num = log_add(m_trans_lc[k][m_trans_slot[k][j]], prior);
      if (m_logit) std::cerr << "EM max to " << out[j].m_to << " akl = " << num << " sum ak = " << den << std::endl;
      out[j].set_adj_log_prob(num - den);
    }
    // The incoming copies take the same values from their sources' counts.
    for (HMMAdjacency& in : h.m_back_adj[k]) {
      const int s = in.m_from;
      const float num = log_add(trans_lc(s, k), -logf(static_cast<float>(h.m_adj[s].size())));
      in.set_adj_log_prob(num - log_add(m_out_lc[s], 0.0f));
    }
    HMMState& st = h.m_states[k];
    if (!st.m_silent) {
      // Emissions divide by the emission total, not the transition total. E.g. one symbol of code
      // 0 counted with weight 1 over 4 codes gives (1 + 1/4) / (1 + 1) = 0.625.
      const float eden = log_add(m_emis_tot_lc[k], 0.0f);
      for (int c = 0; c < m; ++c) {
        const float num = log_add(m_emis_lc[static_cast<size_t>(c) * n + k], -logf(static_cast<float>(m)));
        if (m_logit) std::cerr << "EM max ek " << num << " sum ek = " << eden << std::endl;
        st.m_emis_lp[c] = num - eden;
        // Both the log and the plain probability are rewritten, so the two arrays stay consistent.
        st.m_emis_p[c] = expf(num - eden);
      }
    }
  }
  h.verify();
}
