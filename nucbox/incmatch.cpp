// Incremental matchers: full scans through the pattern's own search, and the per-step updates of
// the start lists.
#include "nucbox/incmatch.h"

#include <algorithm>

#include "base/error.h"

int LetterMatchTraits::bits_at(const Seq& s, int i) {
  return letter_bit(s[static_cast<size_t>(i)]);
}

template <class Tr>
IncrMatch<Tr>::IncrMatch(const Seq& seq, const Pat* pattern) : m_seq(seq), m_pattern(pattern) {
  // Without a pattern no scan runs, and the list stays empty until match runs with one.
  if (m_pattern) match();
}

template <class Tr>
IncrMatch<Tr>& IncrMatch<Tr>::operator=(const IncrMatch& o) {
  if (this != &o) {
    m_pattern = o.m_pattern;
    m_incremental = o.m_incremental;
    m_starts = o.m_starts;
    m_min_len = o.m_min_len;
  }
  return *this;
}

template <class Tr>
bool IncrMatch<Tr>::match() {
  // The list is cleared first, so below m_min_len the matcher holds no starts and is_incremental
  // reports false.
  m_starts.clear();
  if (!m_pattern) return false;
  if (static_cast<unsigned>(Tr::pat_len(*m_pattern)) < m_min_len) {
    m_incremental = false;
    return Tr::plain_match(*m_pattern, m_seq);
  }
  m_incremental = true;
  rescan(0, Tr::seq_len(m_seq));
  return !m_starts.empty();
}

template <class Tr>
bool IncrMatch<Tr>::needs_full_scan() const {
  // A pattern of exactly m_min_len characters builds a list in match but still counts as short
  // here, so every step on it is a full scan.
  return !m_pattern || static_cast<unsigned>(Tr::pat_len(*m_pattern)) <= m_min_len ||
         m_pattern->m_mismatch > 0 || !m_incremental;
}

template <class Tr>
int IncrMatch<Tr>::effective_end(int to) const {
  const int n = Tr::seq_len(m_seq);
  // Example: for a sequence of 36 characters, -1 and 40 both give 36, while 27 stays 27.
  return to == -1 || to > n ? n : to;
}

template <class Tr>
void IncrMatch<Tr>::rescan(int from, int bound) {
  bound = std::min(bound, Tr::seq_len(m_seq));
  const Pos none = Tr::end(m_seq);
  int p = std::max(from, 0);
  while (p < bound) {
    const Pos found = Tr::match_from(*m_pattern, m_seq, Tr::at(m_seq, p));
    if (found == none) break;
    const int i = Tr::index(m_seq, found);
    if (i < p) {
      // The pattern's search never returns a start before the one it was given; if it does, the
      // list would get a duplicate.
      FATAL_AT("DenseSeqIncrMatch", 240,
               "Decreased match !, " << (i & 7) << " dbg pos " << (p & 7) << " word diff "
                                     << ((p >> 3) - (i >> 3)) << " abs word " << (p >> 3));
    }
    // A start at or past bound is not added, and the scan ends.
    if (i >= bound) break;
    m_starts.push_back(found);
    // Moving on by one from the found start, rather than past the match, lets overlapping matches
    // be listed too.
    p = i + 1;
  }
}

template <class Tr>
bool IncrMatch<Tr>::incremental_push_back(DnaSeqDegChar c) {
  if (needs_full_scan()) return match();
  const int last = Tr::pat_len(*m_pattern) - 1;
  const int end = effective_end(m_pattern->m_to_range);
  for (auto it = m_starts.begin(); it != m_starts.end();) {
    // q is the index the new last pattern character covers at this start; for example, a
    // 5-character pattern at start 4 checks index 8.
    const int q = Tr::index(m_seq, *it) + last;
    if (q >= end || !Tr::fits(m_seq, q, c.m_code)) it = m_starts.erase(it);
    else ++it;
  }
  return !m_starts.empty();
}

template <class Tr>
bool IncrMatch<Tr>::incremental_push_front(DnaSeqDegChar c) {
  if (needs_full_scan()) return match();
  // The window start, with a negative value read as 0.
  const int first = std::max(m_pattern->m_from_range, 0);
  for (auto it = m_starts.begin(); it != m_starts.end();) {
    const int s = Tr::index(m_seq, *it);
    // A start at the window start cannot move back, and a start whose preceding character does not
    // fit the new first character is dropped; the survivors move back by one so they still point
    // at the first pattern character.
    if (s <= first || !Tr::fits(m_seq, s - 1, c.m_code)) {
      it = m_starts.erase(it);
    } else {
      *it = Tr::at(m_seq, s - 1);
      ++it;
    }
  }
  return !m_starts.empty();
}

template <class Tr>
bool IncrMatch<Tr>::incremental_del_char(int pos, DnaSeqChar b) {
  if (needs_full_scan()) return match();
  for (auto it = m_starts.begin(); it != m_starts.end();) {
    // pos is relative to the start, so the index checked is start + pos.
    if (Tr::loses(m_seq, Tr::index(m_seq, *it) + pos, b.m_code)) it = m_starts.erase(it);
    else ++it;
  }
  return !m_starts.empty();
}

template <class Tr>
bool IncrMatch<Tr>::change_to_range(int a, int b) {
  if (needs_full_scan()) return match();
  // Both raw ends pass through effective_end, so -1 and values past the sequence compare as the
  // sequence length.
  a = effective_end(a);
  b = effective_end(b);
  const int len = Tr::pat_len(*m_pattern);
  if (b < a) {
    for (auto it = m_starts.begin(); it != m_starts.end();) {
      // When the end narrows, a start s survives only if its match, s..s+len-1, ends before b.
      if (Tr::index(m_seq, *it) + len > b) it = m_starts.erase(it);
      else ++it;
    }
  } else {
    // Only starts whose match ends in the widened part [a, b) are new.
    rescan(std::max(m_pattern->m_from_range, a - len + 1), b);
  }
  return !m_starts.empty();
}

template <class Tr>
bool IncrMatch<Tr>::change_from_range(int a, int b) {
  if (needs_full_scan()) return match();
  if (a < b) {
    for (auto it = m_starts.begin(); it != m_starts.end();) {
      // When the start narrows, every start before the new start b is dropped.
      if (Tr::index(m_seq, *it) < b) it = m_starts.erase(it);
      else ++it;
    }
  } else {
    // When the start widens, only starts in [b, a) are new; they are appended after the existing
    // ones, so the list is no longer in index order.
    rescan(b, a);
  }
  return !m_starts.empty();
}

template <class Tr>
std::vector<int> IncrMatch<Tr>::start_positions() const {
  std::vector<int> out;
  out.reserve(m_starts.size());
  for (const Pos& p : m_starts) out.push_back(Tr::index(m_seq, p));
  // Sorting restores index order, since rescans of widened parts append at the end of the list.
  std::sort(out.begin(), out.end());
  return out;
}

// These explicit instantiations match the extern declarations in the header.
template class IncrMatch<LetterMatchTraits>;
template class IncrMatch<DenseMatchTraits>;
