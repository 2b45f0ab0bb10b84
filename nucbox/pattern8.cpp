// Packed degenerate patterns: phase copies, edits and word-parallel matching (see pattern8.h).
#include "nucbox/pattern8.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "base/error.h"

namespace {

// The letter-pattern letter of a 4-bit allowed set, used when an edit rewrites a text character.
char set_letter(int set) { return DnaSeqDegChar(set).get_char_encoding(); }

}  // namespace

void Dna8MerPattern::write_mask(int pos, int mask) {
  for (int k = 0; k < 8; ++k) {
    // Position pos sits at nibble q = pos + k of copy k. For example, pos 6 in copy 3 gives q 9,
    // which is nibble 1 of word 1.
    const int q = pos + k;
    std::vector<DnaDegChar8Mer>& copy = m_phases[k];
    // Grows a copy just far enough to hold word q >> 3, so each copy stays at its own length.
    if (copy.size() <= static_cast<size_t>(q >> 3)) copy.resize(static_cast<size_t>(q >> 3) + 1);
    copy[q >> 3].set(q & 7, mask);
  }
}

size_t Dna8MerPattern::used_words(int k) const {
  const int len = length();
  if (len == 0) return 0;
  // Copy k holds positions 0..L-1 at nibbles k..L+k-1, which takes (L + k + 7) / 8 words. For
  // example, L 5 takes one word in copy 0 and two in copy 4. The min keeps the count within the
  // stored words.
  return std::min(m_phases[k].size(), static_cast<size_t>((len + k + 7) / 8));
}

void Dna8MerPattern::init_str(const std::string& text) {
  m_str.clear();
  m_phases[0].clear();
  // Starts from the empty shape: copy 0 has no words and copies 1..7 have one zero word each.
  // pop_back leaves the same shape when it removes the last position.
  for (int k = 1; k < 8; ++k) m_phases[k].assign(1, DnaDegChar8Mer());
  const DnaDegChar8Mer table;
  for (char c : text) {
    if (c >= '0' && c <= '@') {
      for (int r = c - '0'; r > 0; --r) {
        // Mask 0 forbids nothing, so star positions never cost anything in matching.
        write_mask(length(), 0);
        m_str.push_back('*');
      }
    } else {
      // The mask is the complement of the decoded allowed set in four bits. For example, "A" gives
      // 14 and "T" gives 7.
      write_mask(length(), ~table.decode(c) & 15);
      m_str.push_back(c);
    }
  }
}

void Dna8MerPattern::set_deg_char(int pos, DnaSeqDegChar c) {
  // Only the low four bits of c count, so the gap bit 16 is dropped. For example, code 1 gives
  // mask 14.
  write_mask(pos, 15 - (c.m_code & 15));
  m_str[pos] = c.get_char_encoding();
}

void Dna8MerPattern::add_deg_char(int pos, DnaSeqDegChar c) {
  // Clears the bits c allows, which widens the set. For example, A (mask 14) plus G (2) leaves
  // mask 12, whose allowed set 3 writes "R".
  const int mask = get_mask(pos) & ~(c.m_code & 15);
  write_mask(pos, mask);
  m_str[pos] = set_letter(15 - mask);
}

void Dna8MerPattern::del_deg_char(int pos, DnaSeqDegChar c) {
  // Sets the bits c allows, which narrows the set. For example, a star (mask 0) minus T (8) gives
  // mask 8.
  const int mask = get_mask(pos) | (c.m_code & 15);
  write_mask(pos, mask);
  m_str[pos] = set_letter(15 - mask);
}

static bool is_single_base(int b) { return b == 1 || b == 2 || b == 4 || b == 8; }

void Dna8MerPattern::add_char(int pos, DnaSeqChar b) {
  // Codes other than 1, 2, 4 or 8 leave the pattern unchanged.
  if (is_single_base(b.m_code)) add_deg_char(pos, DnaSeqDegChar(b.m_code));
}

void Dna8MerPattern::del_char(int pos, DnaSeqChar b) {
  if (is_single_base(b.m_code)) del_deg_char(pos, DnaSeqDegChar(b.m_code));
}

void Dna8MerPattern::push_back(DnaSeqDegChar c) {
  // length() is read before the text grows, so the new position index is the old length. That is
  // why the mask is written before the push.
  write_mask(length(), 15 - (c.m_code & 15));
  m_str.push_back(c.get_char_encoding());
}

void Dna8MerPattern::push_back(char letter) {
  DnaSeqDegChar c;
  // The set comes from set_char_encoding, while init_str decodes with the packed table, so one
  // letter can give different masks on the two paths.
  c.set_char_encoding(letter);
  write_mask(length(), 15 - (c.m_code & 15));
  m_str.push_back(letter);
}

void Dna8MerPattern::push_front(DnaSeqDegChar c) {
  // New position i + 1 is old position i, which copy k + 1 already holds at nibble i + k + 1: the
  // copies move down by one, and old copy 0 becomes copy 7 one word further on.
  std::vector<DnaDegChar8Mer> old0 = std::move(m_phases[0]);
  for (int k = 0; k < 7; ++k) m_phases[k] = std::move(m_phases[k + 1]);
  // The zero word shifts every old nibble of copy 0 by 8. Old position i moves from nibble i to
  // nibble i + 8, which is where copy 7 keeps new position i + 1.
  old0.insert(old0.begin(), DnaDegChar8Mer());
  m_phases[7] = std::move(old0);
  // The text must grow before set_deg_char, which overwrites m_str[0]. Nibble k of each moved copy
  // held no position, so it is still zero until set_deg_char fills it.
  m_str.insert(m_str.begin(), c.get_char_encoding());
  set_deg_char(0, c);
}

void Dna8MerPattern::push_front(char letter) {
  int base = 0;
  switch (letter) {
    case 'A': base = 1; break;
    case 'G': base = 2; break;
    case 'C': base = 4; break;
    case 'T': base = 8; break;
    default:
      std::cerr << "ERROR, set to DNA char " << letter << std::endl;
      // A letter outside A, C, G and T is reported, then allows every base, with mask 0 and text
      // "*".
      push_front(DnaSeqDegChar(15));
      return;
  }
  push_front(DnaSeqDegChar(base));
  // The typed letter replaces the letter set_deg_char wrote.
  m_str[0] = letter;
}

DnaSeqDegChar Dna8MerPattern::pop_front() {
  if (m_str.empty()) FATAL("pop_front of an empty packed pattern");
  // Position 0 sits at nibble 7 of copy 7's first word. The returned code is 16 plus its allowed
  // set, so removing "A" returns 17.
  const DnaSeqDegChar removed(16 | (15 - m_phases[7][0].get(7)));
  // New position i is old position i + 1: copy k - 1 holds it at nibble i + k, once its old
  // position 0 (nibble k - 1) is cleared; old copy 7 minus its first word becomes copy 0.
  std::vector<DnaDegChar8Mer> old7 = std::move(m_phases[7]);
  // Descending order moves each copy k - 1 before it is overwritten. Only copy 7 has to be saved
  // first.
  for (int k = 7; k >= 1; --k) {
    m_phases[k] = std::move(m_phases[k - 1]);
    if (!m_phases[k].empty()) m_phases[k][0].set(k - 1, 0);
  }
  // Old copy 7 holds old position i at nibble i + 7. Dropping its first word leaves it at nibble i
  // - 1, which is where copy 0 expects new position i - 1.
  if (!old7.empty()) old7.erase(old7.begin());
  m_phases[0] = std::move(old7);
  m_str.erase(m_str.begin());
  return removed;
}

DnaSeqDegChar Dna8MerPattern::pop_back() {
  const int len = length();
  if (len == 0) FATAL("pop_back of an empty packed pattern");
  const DnaSeqDegChar removed(16 | (15 - get_mask(len - 1)));
  m_str.pop_back();
  for (int k = 0; k < 8; ++k) {
    const int q = len - 1 + k;
    std::vector<DnaDegChar8Mer>& copy = m_phases[k];
    // When q is nibble 0 of its word, that word held only this position, so resizing to q >> 3
    // words keeps (L - 1 + k + 7) / 8 words. For example, L 9 shrinks copy 0 to one word.
    if ((q & 7) != 0) {
      if (static_cast<size_t>(q >> 3) < copy.size()) copy[q >> 3].set(q & 7, 0);
    } else {
      copy.resize(static_cast<size_t>(q >> 3));  // the position was alone in the last word
    }
  }
  return removed;
}

int Dna8MerPattern::match_prefix(word_iter w, int first_phase, int end_phase) const {
  // Laying copy p on the words from w puts pattern position 0 on nibble p of the first word.
  // Nibbles outside the pattern are zero and never cost.
  for (int p = first_phase; p < end_phase; ++p) {
    const DnaDegChar8Mer* cp = m_phases[p].data();
    const size_t nw = used_words(p);
    bool ok = true;
    if (m_mismatch == 0) {
      for (size_t i = 0; i < nw; ++i)
        if ((cp[i].m_word & w[i].m_word) != 0) {
          ok = false;
          break;
        }
    } else {
      // Each forbidden base present in a sequence character costs one.
      int sum = 0;
      for (size_t i = 0; i < nw; ++i) {
        // A sequence character holding several forbidden bases costs one per base. For example,
        // code 7 against "A" (mask 14) costs 2.
        sum += DnaDegChar8Mer(cp[i].m_word & w[i].m_word).popcount();
        if (sum > m_mismatch) {
          ok = false;
          break;
        }
      }
    }
    if (ok) return p;
  }
  return -1;
}

void Dna8MerPattern::best_match_prefix(word_iter w, int first_phase, int end_phase, int& score,
                                       int& best_phase) const {
  const int len = length();
  if (first_phase >= end_phase) {
    score = 0;
    return;
  }
  // best starts at L, and only a strictly lower cost replaces it. So the earliest phase wins ties,
  // and best_phase is left untouched when no phase costs under L. For example, costs 3, 1 and 1
  // give phase 1 with score L - 1.
  int best = len;
  for (int p = first_phase; p < end_phase; ++p) {
    const DnaDegChar8Mer* cp = m_phases[p].data();
    const size_t nw = used_words(p);
    int sum = 0;
    // The inner scan stops once the running sum can no longer beat best.
    for (size_t i = 0; i < nw && sum < best; ++i)
      sum += DnaDegChar8Mer(cp[i].m_word & w[i].m_word).popcount();
    if (sum < best) {
      best = sum;
      best_phase = p;
    }
  }
  score = len - best;
}

void Dna8MerPattern::window(int n, int from, int& start, int& end) const {
  // Unlike the window in pattern.cpp, this one also clamps to from. end is again an exclusive
  // bound on starts.
  start = std::max({from, m_from_range, 0});
  const int to = m_to_range == -1 ? n : std::min(m_to_range, n);
  end = to - length() + 1;
}

DnaDenseSeqCharIter Dna8MerPattern::match_from(const DnaDenseSequence& seq,
                                               DnaDenseSeqCharIter from) const {
  const word_iter begin = seq.m_words.begin();
  const DnaDenseSeqCharIter none(seq.m_words.end(), 0);
  if (seq.m_words.empty()) return none;
  int start, end;
  // The character index of from is 8 times its word offset plus its phase.
  window(seq.m_length, static_cast<int>(from.m_word - begin) * 8 + from.m_phase, start, end);
  if (end <= start) return none;
  // For example, L 5, to 20 and from 15 give start 15 and end 16. That makes sw 1, sp 7, ew 2 and
  // ep 0, so only phase 7 of word 1 is tested.
  const int sw = start >> 3, sp = start & 7, ew = end >> 3, ep = end & 7;
  // When start and end share a word, only phases [sp, ep) are tried.
  int p = match_prefix(begin + sw, sp, sw == ew ? ep : 8);
  if (p >= 0) return {begin + sw, p};
  for (int w = sw + 1; w < ew; ++w)
    if ((p = match_prefix(begin + w, 0, 8)) >= 0) return {begin + w, p};
  // The partial last word is tried only when it differs from the first and has phases below ep.
  if (ew != sw && ep > 0 && (p = match_prefix(begin + ew, 0, ep)) >= 0) return {begin + ew, p};
  return none;
}

bool Dna8MerPattern::match(const DnaDenseSequence& seq) const {
  if (seq.m_words.empty()) return false;
  return match_from(seq, {seq.m_words.begin(), 0}).m_word != seq.m_words.end();
}

DnaDenseSeqCharIter Dna8MerPattern::best_match(const DnaDenseSequence& seq) const {
  const word_iter begin = seq.m_words.begin();
  if (seq.m_words.empty()) return {seq.m_words.end(), 0};
  int start, end;
  window(seq.m_length, 0, start, end);
  // best_pos stays 0 when no start scores above zero or the window is empty. Only a strictly
  // higher score moves it, so the earliest best start is kept.
  int best_score = 0, best_pos = 0;
  auto consider = [&](int w, int first, int last) {
    int score = 0, phase = -1;
    best_match_prefix(begin + w, first, last, score, phase);
    if (phase >= 0 && score > best_score) {
      best_score = score;
      best_pos = w * 8 + phase;
    }
  };
  if (end > start) {
    const int sw = start >> 3, sp = start & 7, ew = end >> 3, ep = end & 7;
    consider(sw, sp, sw == ew ? ep : 8);
    for (int w = sw + 1; w < ew; ++w) consider(w, 0, 8);
    if (ew != sw && ep > 0) consider(ew, 0, ep);
  }
  return {begin + (best_pos >> 3), best_pos & 7};
}

void Dna8MerPattern::get_prefix(std::string& out, int n) const {
  out = m_str.substr(0, static_cast<size_t>(n));
  // Pads with NUL up to n characters.
  if (n > length()) out.append(static_cast<size_t>(n - length()), '\0');
}

void Dna8MerPattern::get_suffix(std::string& out, int n) const {
  // Needs n <= length().
  out = m_str.substr(m_str.size() - static_cast<size_t>(n));
}

void Dna8MerPattern::get_kernel_substr(int pos, DnaSeqDegChar c, std::string& out, int k) const {
  const int len = length();
  int start = pos - k / 2;
  // Centres on pos, then moves the window left to end inside the pattern, then clamps it at 0. For
  // example, "ACGTTA", pos 5 and k 4 give start 3, moved to 2, so the text is "GTTA" with index 3
  // replaced.
  if (start + k > len) start = len - k;
  if (start < 0) start = 0;
  // When k exceeds the length, out is just the whole text.
  out = m_str.substr(static_cast<size_t>(start), static_cast<size_t>(k));
  out[pos - start] = c.get_char_encoding();
}

void Dna8MerPattern::dbg_print(std::ostream& os) const {
  os << "Pat degbug priniting" << std::endl;
  for (int k = 0; k < 8; ++k) {
    os << "Pat at " << k << " ";
    // One line per copy, one write per stored word.
    for (const DnaDegChar8Mer& w : m_phases[k]) w.write(os);
    os << std::endl;
  }
}

std::ostream& operator<<(std::ostream& os, const Dna8MerPattern& p) { return os << p.m_str; }
