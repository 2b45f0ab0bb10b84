// Random-star profile initialiser: star alignment around a random centre, match columns, and the
// profile's probabilities from the alignment counts.
#include "protein/profinit.h"

#include <iostream>

#include "base/error.h"
#include "protein/profiler.h"
#include "stdalg/alg/random.h"

// Holds the star aligner, built from the score matrix and gap score, and the bounds used by
// carry_on and is_match. The family, alignment and target stay null until attach_profiler runs, so
// that call must come before reinit or calc_new_length.
ProfileHMMInitRandStar::ProfileHMMInitRandStar(const SymbSubstMat& scores, int gap_score, int max_iter,
                                               float match_factor, bool logit)
    : m_star(scores, gap_score), m_max_iter(max_iter), m_match_factor(match_factor), m_logit(logit) {}

// Deletes the alignment made by the last attach_profiler call. It is still null if attach_profiler
// was never called.
ProfileHMMInitRandStar::~ProfileHMMInitRandStar() { delete m_align; }

// Each call replaces the alignment: the old one is deleted first, so calling this again for a new
// profiler does not leak.
void ProfileHMMInitRandStar::attach_profiler(ProfilerStoreBase* profiler) {
  m_family = profiler->get_seq_family();
  delete m_align;
  m_align = new SeqMultiAlign(*m_family);
  m_target = profiler->get_target_profile();
}

// The counter is incremented before the test and is never reset. With max_iter 3, the calls return
// true, true, false, false, and m_iter keeps growing past the bound.
bool ProfileHMMInitRandStar::carry_on() { return ++m_iter < m_max_iter; }

// A column holds, for each slot, the position of that slot's residue in its sequence, or -1 for a
// gap. With match_factor 1, {0,0,0,-1,-1} gives 3 > 2 and passes, while {0,0,-1,-1} gives 2 > 2
// and fails. A gap in the first slot always fails, whatever the counts.
bool ProfileHMMInitRandStar::is_match(const std::vector<int>& col) const {
  if (col.empty() || col[0] == -1) return false;
  int residues = 0, gaps = 0;
  for (int v : col) (v == -1 ? gaps : residues)++;
  return static_cast<float>(residues) > static_cast<float>(gaps) * m_match_factor;
}

int ProfileHMMInitRandStar::calc_new_length() const {
  int n = 0;
  // Adds the bool as 0 or 1, so the result equals the number of match states reinit builds.
  for (const auto& col : m_align->m_columns) n += is_match(col);
  return n;
}

void ProfileHMMInitRandStar::reinit() {
  using ST = ProfileHMM::StateType;
  // Marks a gap in an insert column. That sequence makes no transition there and keeps its
  // previous state. Index 5 fits the 6-wide count tables.
  constexpr int kNone = 5;
  const int n_seqs = static_cast<int>(m_family->size());
  if (n_seqs == 0) FATAL("Cannot initialise a profile from an empty family");
  const float r = static_cast<float>(Random::bits() / 4294967295.0);
  // Scaling by n_seqs - 0.001 keeps the index below n_seqs even when r is 1. For example, with 3
  // sequences, 2.999 truncates to 2.
  const int centre = static_cast<int>((n_seqs - 0.001) * r);
  if (m_logit) std::cerr << "InitRS call align" << std::endl;
  m_align->reset();
  m_star.align(*m_family, centre, *m_align);

  const int n_symb = m_target->m_num_symb;
  float t[6][6];
  std::vector<std::vector<float>> e(6, std::vector<float>(n_symb, 1.0f));
  float f[6] = {0, 0, 3, 3, 3, 0};
  auto refill = [&] {
    for (auto& row : t)
      for (float& v : row) v = 1.0f;
    for (auto& row : e) std::fill(row.begin(), row.end(), 1.0f);
  };
  refill();
  std::vector<int> prev(n_seqs, ProfileHMM::M);  // the start counts as the match state of position 0

  // The length is set before any probability is written, so the target already has a match state
  // for every match column that the loop assigns.
  const int len = calc_new_length();
  m_target->update_length(len);
  if (m_logit) {
    std::cerr << "InitRS before init, hmm" << std::endl;
    m_target->print(std::cerr);
    std::cerr << "InitRS: Done upd length, into param setting" << std::endl;
  }

  // k is the next match position. The loop writes the outgoing transitions of position k - 1 and
  // the insert emissions of position k - 1 only when a match column, or the closing step, ends
  // that position.
  int k = 1;
  const auto& columns = m_align->m_columns;
  // The extra final step sends every sequence to M, standing for the end of the model. This counts
  // the last transitions out of position len.
  for (size_t step = 0; step <= columns.size(); ++step) {
    const bool closing = step == columns.size();
    if (m_logit) std::cerr << "InitRS: step, match count " << k << std::endl;
    bool match = true;
    if (closing) {
      if (m_logit) std::cerr << "InitRS: at end" << std::endl;
    } else {
      match = is_match(columns[step]);
      if (m_logit) {
        std::cerr << "InitRS: slots:";
        for (int v : columns[step]) std::cerr << v << " ";
        std::cerr << "\n" << "Match " << (match ? 1 : 0) << std::endl;
      }
    }
    for (int j = 0; j < n_seqs; ++j) {
      if (m_logit) std::cerr << "InitRS: slot " << j << std::endl;
      int next;
      if (closing) {
        next = ProfileHMM::M;
      } else if (columns[step][j] != -1) {
        next = match ? ProfileHMM::M : ProfileHMM::I;
        // The cast to signed char turns codes above 127 negative, so the range check below catches
        // them.
        const int s = static_cast<signed char>((*m_family)[m_align->m_slot_ids[j]][columns[step][j]]);
        if (s < 0 || s >= n_symb) FATAL("Symbol code " << s << " is outside the profile's " << n_symb << " codes");
        e[next][s] += 1;
      } else {
        // A gap in a match column is a delete. A gap in an insert column is no step at all.
        next = match ? ProfileHMM::D : kNone;
      }
      if (m_logit) std::cerr << "InitRS: p_state " << prev[j] << " new_state " << next << std::endl;
      if (next != kNone) {
        t[prev[j]][next] += 1;
        f[prev[j]] += 1;
        prev[j] = next;
      }
    }
    // Insert columns only add to the counts. A run of them pools into the single insert state of
    // position k - 1.
    if (!match) continue;

    if (m_logit) std::cerr << "InitRS: will set p's" << std::endl;
    // At the end no sequence can move to D, so t[x][D] still holds only its pseudo-count of 1.
    // Taking 1 off each total drops that pseudo-count from the denominators.
    if (closing) {
      f[ProfileHMM::M] -= 1;
      f[ProfileHMM::I] -= 1;
      f[ProfileHMM::D] -= 1;
    }
    auto set = [&](ST from, int from_row, ST to, int to_row) {
      m_target->set_transition_p(from_row, from, to_row, to, t[from][to] / f[from]);
    };
    const ST M = ProfileHMM::M, I = ProfileHMM::I, D = ProfileHMM::D;
    set(M, k - 1, M, k);
    if (!closing) set(M, k - 1, D, k);
    set(M, k - 1, I, k - 1);
    set(I, k - 1, M, k);
    set(I, k - 1, I, k - 1);
    if (!closing) set(I, k - 1, D, k);
    // There is no delete state at position 0, so D rows are only set from position 1 onwards.
    if (k > 1) {
      set(D, k - 1, M, k);
      if (!closing) set(D, k - 1, D, k);
      set(D, k - 1, I, k - 1);
    }
    // Totals include the pseudo-counts. With 24 symbols and two A residues, e[M][A] is 3 and the
    // total is 26, which gives 3/26.
    float tot_m = 0, tot_i = 0;
    for (int s = 0; s < n_symb; ++s) {
      tot_m += e[M][s];
      tot_i += e[I][s];
    }
    if (m_logit) {
      std::cerr << "InitRS: tot_m_emis = " << tot_m << std::endl;
      std::cerr << "InitRS: tot_i_emis = " << tot_i << std::endl;
    }
    for (int s = 0; s < n_symb; ++s) {
      // At the closing step k is len + 1, which has no match state. Only the insert emissions of
      // the last position are written.
      if (!closing) m_target->set_emission(k, M, s, e[M][s] / tot_m);
      m_target->set_emission(k - 1, I, s, e[I][s] / tot_i);
    }
    // Resets the counts for the next position, with every f back to its three pseudo-counts.
    refill();
    ++k;
    f[M] = f[I] = f[D] = 3;
  }
}
