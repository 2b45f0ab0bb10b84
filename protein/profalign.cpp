// Profile alignment: model construction from the parameters, posteriors, expected counts and the
// printed Viterbi alignment.
#include "protein/profalign.h"

#include <cmath>
#include <iostream>
#include <string>

#include "stdalg/alg/logadd.h"

ProfileAlign::ProfileAlign(int n, const SymbolSequence& profile, ProfAlignParams& params)
    : m_seq(profile),
      m_hmm(n, 0),
      m_pos_state(profile.size()),
      m_forward(m_hmm),
      m_backward(m_hmm),
      m_viterbi(m_hmm),
      m_counts(n) {
  // The profile length is narrowed to int once here, and the model is sized to it before any state
  // is read; a length of 0 still builds the start, the first insert state and the finish.
  const int len = static_cast<int>(profile.size());
  std::cerr << "seq length " << len << std::endl;
  // The states must exist before the loop below, since it walks num_states() and the type and
  // position tables that this call fills.
  m_hmm.update_length(len);
  using ST = ProfileHMM::StateType;
  // The start state has its own type, so a transition out of it is priced by get_type_type_lp with
  // Start as the source type.
  auto type_of = [this](int k) { return m_hmm.m_state_type[k]; };
  // The log probability of a transition by the types of its ends.
  auto trans_lp = [&](int from, int to) {
    // Into the finish: 1 - P(to I), so that the state's outgoing probabilities sum to 1 (the
    // finish takes the place of the next M and D, which the last position lacks).
    if (type_of(to) == ProfileHMM::Fin) return logf(1 - expf(params.get_type_type_lp(type_of(from), ProfileHMM::I)));
    return params.get_type_type_lp(type_of(from), type_of(to));
  };
  for (int k = 0; k < m_hmm.num_states(); ++k) {
    HMMState& st = m_hmm.m_states[k];
    const ST type = type_of(k);
    if (type == ProfileHMM::M) {
      // A match state at row k has position k - 1, so p runs over 0 .. len - 1 and indexes
      // m_pos_state directly.
      const int p = m_hmm.m_state_pos[k];
      // Going through unsigned char turns a negative char into a large value, which then fails the
      // c < n test and takes the insert emissions.
      const unsigned char c = static_cast<unsigned char>(profile[p]);
      if (c > 3) std::cerr << "ERROR bad char " << profile[p] << " at pos " << p << "\n";
      for (int s = 0; s < n; ++s) {
        // A profile symbol outside the table emits as an insert state.
        st.m_emis_lp[s] = c < n ? params.m_subs_lp[static_cast<size_t>(c) * n + s] : params.m_ins_lp[s];
        st.m_emis_p[s] = expf(st.m_emis_lp[s]);
      }
      // Each match state records which profile position it stands for, so get_forward and
      // get_backward can find it.
      m_pos_state[p] = k;
    } else if (type == ProfileHMM::I) {
      for (int s = 0; s < n; ++s) {
        st.m_emis_lp[s] = params.m_ins_lp[s];
        st.m_emis_p[s] = expf(st.m_emis_lp[s]);
      }
    }
    // Each transition sits once in m_adj of its source and once in m_back_adj of its target;
    // setting both from the same trans_lp keeps the forward and backward passes in agreement.
    for (HMMAdjacency& a : m_hmm.m_adj[k]) a.set_adj_log_prob(trans_lp(a.m_from, a.m_to));
    for (HMMAdjacency& a : m_hmm.m_back_adj[k]) a.set_adj_log_prob(trans_lp(a.m_from, a.m_to));
  }
  m_hmm.verify();
}

float ProfileAlign::align(const SymbolSequence& s, bool update) {
  // Forward gives the total log-likelihood; the backward table is also needed before any counts or
  // posteriors can be read.
  m_tot_lp = m_forward.decode(s);
  m_backward.decode(s);
  if (update) update_gap_subs_params(s);
  return m_tot_lp;
}

// Row j counts the symbols emitted so far; i must lie in 0 .. len - 1, because m_pos_state has one
// entry per profile position.
float ProfileAlign::get_forward(int i, int j) const { return m_forward.cell(j, m_pos_state[i]); }

float ProfileAlign::get_backward(int i, int j) const { return m_backward.cell(j, m_pos_state[i]); }

float ProfileAlign::get_align_prob(int i, int j, int k) const {
  const int len = static_cast<int>(m_pos_state.size());
  // The row count comes from the table size divided by the number of states; it is 0 when the
  // table has no states.
  const long rows = m_forward.m_num_states > 0 ? static_cast<long>(m_forward.m_ftab.size() / m_forward.m_num_states) : 0;
  const long rows_b = m_backward.m_num_states > 0 ? static_cast<long>(m_backward.m_btab.size() / m_backward.m_num_states) : 0;
  // Positions and rows outside the tables would read past them.
  if (static_cast<unsigned>(i + k) >= static_cast<unsigned>(len) || i < 0 || j < 0 || j >= rows || j + k < 0 ||
      j + k >= rows_b) {
    std::cerr << "called ProfileAlign::get_align_prob with " << i << " k " << k << " size " << len << "\n";
    return kLogZero;
  }
  // In probabilities this is F(i, j) · B(i + k, j + k) / P(s).
  return get_forward(i, j) + get_backward(i + k, j + k) - m_tot_lp;
}

void ProfileAlign::update_gap_subs_params(const SymbolSequence& s) {
  const HMM& h = m_hmm;
  const int ls = static_cast<int>(s.size());
  // m_tot_lp and both tables must come from align() of this same s.
  if (m_tot_lp <= kLogZero) {
    // No path emits s: every term below would be log 0 minus log 0, a full count of 1.
    std::string letters;
    for (int t = 0; t < ls && t < 60; ++t) {
      // Codes read as signed char, so a code above 127 is negative and prints as X.
      const int c = static_cast<signed char>(s[t]);
      letters += c >= 0 && c <= 3 ? "acgt"[c] : 'X';
    }
    if (ls > 60) letters += "...";
    std::cerr << "ProfileAlign: sequence " << letters << " (length " << ls
              << ") has probability 0 under the profile and adds no counts" << std::endl;
    return;
  }
  const int len = static_cast<int>(m_seq.size());
  const int n = m_counts.m_num_symb;
  const float tot = m_tot_lp;
  // Rows 0 .. Ls: row Ls counts the transitions into silent states and the finish after the last
  // symbol, and the last symbol's emission.
  for (int t = 0; t <= ls; ++t) {
    // c is the symbol a transition emits when it moves from row t to row t + 1; c_prev is the
    // symbol an emitting state has already emitted by row t.
    const int c = t < ls ? static_cast<signed char>(s[t]) : -1;
    const int c_prev = t > 0 ? static_cast<signed char>(s[t - 1]) : -1;
    for (int k = 0; k < h.num_states(); ++k) {
      const float f = m_forward.cell(t, k), b = m_backward.cell(t, k);
      if (f <= kLogZero && !m_logit) continue;  // no path reaches this cell
      const ProfileHMM::StateType tk = m_hmm.m_state_type[k];
      for (const HMMAdjacency& a : h.m_adj[k]) {
        const int l = a.m_to;
        const HMMState& to = h.m_states[l];
        float term;
        // A silent target emits nothing, so the transition stays on row t: F_k(t) + a_kl + B_l(t)
        // - log P.
        if (to.m_silent) {
          const float bl = m_backward.cell(t, l);
          if (m_logit)
            std::cerr << "EM exp add to akl " << k << " " << l << " b_l = " << bl << " f_k = " << f << " a_kl =" << a.m_lp
                      << "\n";
          term = bl + f + a.m_lp - tot;
        } else {
          if (t == ls) continue;  // no symbol left to emit
          // An emitting target takes s[t] and moves on to row t + 1.
          const float e = to.m_emis_lp[c], bl = m_backward.cell(t + 1, l);
          if (m_logit)
            std::cerr << "EM exp add to akl " << k << " " << l << " e_l = " << e << " b_l = " << bl << " f_k = " << f
                      << " a_kl =" << a.m_lp << "\n";
          term = e + bl + f + a.m_lp - tot;
        }
        m_counts.add_type_type_lp(tk, m_hmm.m_state_type[l], term);
      }
      // An emitting state on row t > 0 has just emitted s[t - 1]; its posterior F·B/P is counted
      // under (profile symbol, emitted code).
      if (t > 0 && !h.m_states[k].m_silent) {
        if (m_logit) std::cerr << "EM exp new ek, f_k = " << f << " b_k = " << b << "\n";
        // The insert state after the last match has position L and takes code 0 there.
        const int p = m_hmm.m_state_pos[k];
        // Insert states have positions up to len, one past the last profile symbol.
        const int prof = p < len ? static_cast<unsigned char>(m_seq[p]) : 0;
        if (prof < n && c_prev >= 0 && c_prev < n) {
          float& cell = m_counts.m_subs_lp[static_cast<size_t>(prof) * n + c_prev];
          // Counts accumulate in log space, so a cell starting at log 0 becomes the first
          // posterior.
          cell = log_add(cell, f + b - tot);
        }
      }
    }
  }
}

void ProfileAlign::max_like_align(const SymbolSequence& s, int prof_start, int seq_start, int len) {
  HMMPath path;
  path.m_hmm = &m_hmm;
  m_viterbi.decode(s, path);
  std::string r1, r2, r3;
  // p and q count how many profile and sequence positions the path has used so far.
  int p = 0, q = 0;
  // Codes inside the window are shifted by 10, and letters() later prints 10 .. 13 in upper case.
  // Example: start 2 with len 2 marks positions 2 and 3.
  auto mark = [len](int code, int pos, int start) {
    return static_cast<char>(pos >= start && pos < start + len ? code + 10 : code);
  };
  for (int k : path.m_path) {
    switch (m_hmm.m_state_type[k]) {
      case ProfileHMM::M:
        r1 += mark(m_seq[p], p, prof_start);
        r2 += mark(s[q], q, seq_start);
        // The star marks a match column where the profile code and the sequence code are equal.
        r3 += m_seq[p] == s[q] ? '*' : ' ';
        ++p;
        ++q;
        break;
      case ProfileHMM::I:
        r1 += '-';
        r2 += mark(s[q], q, seq_start);
        r3 += ' ';
        ++q;
        break;
      case ProfileHMM::D:
        r1 += mark(m_seq[p], p, prof_start);
        r2 += '-';
        r3 += ' ';
        ++p;
        break;
      default:
        break;
    }
  }
  const int total_p = p, total_q = q;
  auto letters = [](const std::string& row, size_t from, size_t to) {
    static const char kLow[] = "acgt", kHigh[] = "ACGT";
    std::string out;
    for (size_t u = from; u < to; ++u) {
      const char c = row[u];
      if (c >= 0 && c <= 3) out += kLow[int(c)];
      else if (c >= 10 && c <= 13) out += kHigh[c - 10];
      else out += c;
    }
    return out;
  };
  int dashes1 = 0, dashes2 = 0;
  for (size_t u = 0; u < r1.size(); u += 60) {
    const size_t end = std::min(r1.size(), u + 60);
    // The label is the column minus the gaps in earlier blocks minus the total length: with 130
    // profile positions and no gaps, the first block shows -130 and the second 60 - 130 = -70.
    std::cerr << static_cast<int>(u) - dashes1 - total_p << "\t" << letters(r1, u, end) << "\n";
    std::cerr << static_cast<int>(u) - dashes2 - total_q << "\t" << letters(r2, u, end) << "\n";
    std::cerr << u << "\t" << r3.substr(u, end - u) << "\n\n";
    // Gaps are counted after the block is printed, so each label reflects only the columns before
    // it.
    for (size_t v = u; v < end; ++v) {
      dashes1 += r1[v] == '-';
      dashes2 += r2[v] == '-';
    }
  }
}
