// Multiple alignment table, the merge of pairwise alignments around an anchor, the star and
// profile builders and the block print.
#include "protein/multialign.h"

#include <deque>
#include <iostream>

#include "base/error.h"

// m_id_slots starts with one entry per sequence, every one of them 0.
SeqMultiAlign::SeqMultiAlign(const SymbolSequenceSet& seqs) : m_seqs(seqs), m_id_slots(seqs.size(), 0) {}

// m_id_slots is kept, so a later build overwrites only the ids it uses.
void SeqMultiAlign::reset() {
  m_columns.clear();
  m_slot_ids.clear();
}

void SeqMultiAlign::reset_align(int nslots, int ncols) {
  m_columns.assign(ncols, std::vector<int>(nslots, -1));
  m_slot_ids.resize(nslots, 0);
}

void SeqMultiAlign::set_seq_pos(int slot, int pos, int col) {
  while (static_cast<int>(m_columns.size()) <= col) m_columns.emplace_back(num_slots(), -1);
  m_columns[col][slot] = pos;
}

void SeqMultiAlign::set_seq_id(int slot, int id) {
  if (static_cast<int>(m_slot_ids.size()) <= slot) m_slot_ids.resize(slot + 1, 0);
  if (static_cast<int>(m_id_slots.size()) <= id) m_id_slots.resize(id + 1, 0);
  m_slot_ids[slot] = id;
  m_id_slots[id] = slot;
}

void SeqMultiAlign::add_seq(int id) {
  // The columns are appended after any already present. The star builder and the tests call this
  // on an empty table.
  m_slot_ids.assign(1, id);
  if (static_cast<int>(m_id_slots.size()) <= id) m_id_slots.resize(id + 1, 0);
  m_id_slots[id] = 0;
  for (int i = 0; i < static_cast<int>(m_seqs[id].size()); ++i) m_columns.push_back({i});
}

void SeqMultiAlign::add_by_pair(int anchor_id, int new_id, const SeqAlignment& aln) {
  const int n = num_slots();
  // The anchor's slot is looked up before the new id is registered, so the new slot is always the
  // last one, n.
  const int a = m_id_slots[anchor_id];
  set_seq_id(n, new_id);
  // Every column gets the new slot, a gap until the merge says otherwise.
  for (auto& col : m_columns) col.resize(n + 1, -1);
  // An empty table gets one gap column, so that column cur = 0 exists.
  if (m_columns.empty()) m_columns.emplace_back(n + 1, -1);
  size_t cur = 0;
  // Stepping past the end appends a gap column. This is why a merge always ends with a gap-only
  // column, which trailing symbols of the new sequence then fill.
  auto advance = [&] {
    if (++cur == m_columns.size()) m_columns.emplace_back(n + 1, -1);
  };
  for (const auto& [x, y] : aln.m_pairs) {
    for (;;) {
      const int v = m_columns[cur][a];
      // In the "AC" and "AWC" example, the pair (-1, 1) meets anchor position 1, so the column
      // {-1, 1} goes in before it.
      if (x == -1 && v != -1) {
        // A symbol the anchor lacks, in front of an anchor symbol: a column of its own.
        std::vector<int> col(n + 1, -1);
        col[n] = y;
        m_columns.insert(m_columns.begin() + static_cast<long>(cur), std::move(col));
        ++cur;
        break;
      }
      if (x != -1 && v == -1) {  // a gap column of the anchor: the new sequence has a gap too
        advance();
        continue;
      }
      // When x and v are both -1, the new symbol takes the anchor's gap column here, as Y does
      // beside W in the tests.
      if (x != v) FATAL("Focus slot val should match but " << x << " != " << v);
      m_columns[cur][n] = y;
      advance();
      break;
    }
  }
}

void SeqMultiAlign::print(std::ostream& out) const {
  const ProteinSequence letters;
  for (int id : m_slot_ids) out << id << "\t" << m_seqs.get_sequence_name(id) << "\n";
  out << "\n";
  const int ncols = static_cast<int>(m_columns.size());
  // Rounds up, so 120 columns make three blocks ending at indices 49, 99 and 119.
  const int blocks = (ncols + 49) / 50;
  for (int b = 0; b < blocks; ++b) {
    const int first = 50 * b, last = std::min(ncols, first + 50) - 1;
    for (int s = 0; s < num_slots(); ++s) {
      const int id = m_slot_ids[s];
      out << id << "\t";
      for (int c = first; c <= last; ++c) {
        const int pos = m_columns[c][s];
        std::cerr << "output " << pos << "\n";
        out << (pos == -1 ? '-' : letters.decode_aa(m_seqs[id][pos]));
      }
      out << " " << last << "\n";
    }
    out << "\n";
  }
}

void StarMultiAlign::align(const SymbolSequenceSet& set, int centre, SeqMultiAlign& out) {
  out.add_seq(centre);
  for (int k = 0; k < static_cast<int>(set.size()); ++k) {
    if (k == centre) continue;
    SeqAlignment pair(set[centre], set[k]);
    DynProgAlign::align(set[centre], set[k], pair);
    // The centre is the anchor every time. Symbols inserted after the same centre position by
    // different sequences therefore share columns.
    out.add_by_pair(centre, k, pair);
  }
}

void ProfileHMMMultiAlign::align(const SymbolSequenceSet& set, std::vector<bool>& selected, SeqMultiAlign& out) {
  std::cerr << "ProfileHMMMultiAl have " << set.size() << " sequences" << std::endl;
  const int n_states = m_hmm.num_states();
  // Per state, per slot: the sequence positions the state emitted, in order.
  std::vector<std::vector<std::deque<int>>> emitted(n_states);
  int r = 0;
  for (int u = 0; u < static_cast<int>(set.size()); ++u) {
    // Slots count only selected sequences, so r can fall behind u.
    if (u >= static_cast<int>(selected.size()) || !selected[u]) continue;
    std::cerr << "PHMMAlign viterb " << u << std::endl;
    HMMPath path;
    path.m_hmm = &m_hmm;
    m_viterbi.decode(set[u], path);
    std::cerr << "Done viterb " << std::endl;
    int pos = 0;
    for (int s : path.m_path) {
      // Only emitting states consume a position, so pos advances once per symbol.
      if (m_hmm.m_states[s].m_silent) continue;
      std::cerr << "will set state " << s << " pos " << pos << std::endl;
      auto& lists = emitted[s];
      if (static_cast<int>(lists.size()) <= r) lists.resize(r + 1);
      lists[r].push_back(pos++);
    }
    std::cerr << "done update path" << std::endl;
    out.set_seq_id(r, u);
    ++r;
  }
  const int slots = r;
  // This runs after the slot ids are set. It leaves one gap column for set_seq_pos to extend.
  out.reset_align(slots, 1);
  // Takes the first remaining position of every slot of state s into column c.
  auto take = [&](int s, int c) {
    bool any = false;
    if (s < 0 || s >= n_states) return any;
    auto& lists = emitted[s];
    for (int slot = 0; slot < static_cast<int>(lists.size()); ++slot) {
      if (lists[slot].empty()) continue;
      out.set_seq_pos(slot, lists[slot].front(), c);
      lists[slot].pop_front();
      any = true;
    }
    return any;
  };
  int c = 0;
  // For each j, the insert state id is 3j (1 for j = 0) and the match state id is 3j + 2. In the
  // test's length-3 profile, W is emitted at state 6 and lands after M2's column (id 5).
  for (int j = 0; j < n_states / 3; ++j) {
    const int ins = j == 0 ? 1 : 3 * j;
    while (take(ins, c)) ++c;
    // A match state that no slot emitted gets no column.
    if (take(3 * j + 2, c)) ++c;
  }
}
