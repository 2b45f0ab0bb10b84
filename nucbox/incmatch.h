// Incremental matchers: the set of places where the current pattern of an association-pattern
// search occurs in one promoter, kept up to date for one-character edits without a rescan.
//
// The search (assocsearch.h) owns one pattern and one matcher per gene; it edits the pattern first
// and then tells the matchers of the genes that currently match what changed. A matcher keeps the
// list of admissible starts s (S <= s, s + L <= E for the window [S, E) of the pattern, E the
// window end with -1 or anything past the sequence read as the sequence length) at which every
// pattern position fits the sequence; that is exactly what a fresh full scan (match) builds.
//
// One matching rule for the full scan and every incremental step, the pattern type's own:
//   SeqIncrementMatch (DnaSeqPattern over letters): the letter A, G, C, T or '-' fits a pattern
//     character holding its bit (A 1, G 2, C 4, T 8, '-' 16); every other letter fits nothing.
//   DenseSeqIncrMatch (Dna8MerPattern over 4-bit codes): a code fits when it holds no base outside
//     the character's allowed bases, so the filler (all four bases) fits only '*'.
// Patterns of at most four characters, patterns that allow mismatches, and removals at either end
// are handled by a full scan; every other step touches only the listed starts (or, for a widened
// window, only the widened part).
#pragma once

#include <list>
#include <string>
#include <vector>

#include "nucbox/dnachar.h"
#include "nucbox/dnaseq.h"
#include "nucbox/pattern.h"
#include "nucbox/pattern8.h"

// What a matcher needs of its sequence and pattern types.
struct LetterMatchTraits {
  using Seq = DnaSequence;
  using Pat = DnaSeqPattern;
  using Pos = std::string::const_iterator;
  static int pat_len(const Pat& p) { return static_cast<int>(p.m_pat.size()); }
  static int seq_len(const Seq& s) { return static_cast<int>(s.size()); }
  static Pos end(const Seq& s) { return s.end(); }
  static Pos at(const Seq& s, int i) { return i >= seq_len(s) ? s.end() : s.begin() + i; }
  static int index(const Seq& s, Pos p) { return static_cast<int>(p - s.begin()); }
  // The bit of the letter at i (A 1, G 2, C 4, T 8, '-' 16), 0 for every other letter.
  static int bits_at(const Seq& s, int i);
  static bool fits(const Seq& s, int i, int code) { return (bits_at(s, i) & code) != 0; }
  // Whether the letter at i stops fitting once the bases of code are removed from a character
  // that it fitted.
  static bool loses(const Seq& s, int i, int code) { return (bits_at(s, i) & code) != 0; }
  static Pos match_from(const Pat& p, const Seq& s, Pos from) { return p.match_from(s, from); }
  static bool plain_match(const Pat& p, const Seq& s) { return p.match(s); }
};

struct DenseMatchTraits {
  using Seq = DnaDenseSequence;
  using Pat = Dna8MerPattern;
  using Pos = DnaDenseSeqCharIter;
  static int pat_len(const Pat& p) { return static_cast<int>(p.m_str.size()); }
  static int seq_len(const Seq& s) { return s.m_length; }
  static Pos end(const Seq& s) { return Pos(s.m_words.end(), 0); }
  static Pos at(const Seq& s, int i) {
    return i >= seq_len(s) ? end(s) : Pos(s.m_words.begin() + (i >> 3), i & 7);
  }
  static int index(const Seq& s, Pos p) {
    return static_cast<int>(p.m_word - s.m_words.begin()) * 8 + p.m_phase;
  }
  static bool fits(const Seq& s, int i, int code) { return (s.get_char(i) & ~code & 15) == 0; }
  static bool loses(const Seq& s, int i, int code) { return (s.get_char(i) & code & 15) != 0; }
  static Pos match_from(const Pat& p, const Seq& s, Pos from) { return p.match_from(s, from); }
  static bool plain_match(const Pat& p, const Seq& s) { return p.match(s); }
};

template <class Tr>
class IncrMatch {
 public:
  using Seq = typename Tr::Seq;
  using Pat = typename Tr::Pat;
  using Pos = typename Tr::Pos;

  // Binds both (neither is owned); with a pattern, scans at once.
  IncrMatch(const Seq& seq, const Pat* pattern);
  IncrMatch(const IncrMatch& o) = default;
  // Copies the pattern pointer, the mode and the starts; the target keeps its own sequence (the
  // search assigns saved matchers back to the matchers of the same genes).
  IncrMatch& operator=(const IncrMatch& o);

  // Full scan. Below m_min_len characters the pattern's own match answers and no list is kept.
  bool match();
  // The pattern got c appended (or prepended); drops the starts that the new character rules out
  // (and moves the prepended ones back by one).
  bool incremental_push_back(DnaSeqDegChar c);
  bool incremental_push_back(DnaSeqChar b) { return incremental_push_back(DnaSeqDegChar(b.m_code)); }
  bool incremental_push_front(DnaSeqDegChar c);
  bool incremental_push_front(DnaSeqChar b) {
    return incremental_push_front(DnaSeqDegChar(b.m_code));
  }
  // The bases of b were removed from the character at pos: drops the starts whose letter there
  // held one of them.
  bool incremental_del_char(int pos, DnaSeqChar b);
  bool incremental_pop_back() { return match(); }
  bool incremental_pop_front() { return match(); }
  // The window end (start) moved from a to b; the pattern already holds b.
  bool change_to_range(int a, int b);
  bool change_from_range(int a, int b);

  bool is_incremental() const { return m_incremental; }
  const std::list<Pos>& get_starts() const { return m_starts; }
  // The listed starts as sequence indices, in increasing order.
  std::vector<int> start_positions() const;
  const Seq& get_seq() const { return m_seq; }

 protected:
  // True when the step must be a full scan: short pattern, mismatches allowed, or no list.
  bool needs_full_scan() const;
  // The effective window end of a raw end value.
  int effective_end(int to) const;
  // Appends every match starting in [from, bound) (bound also cut at the sequence end).
  void rescan(int from, int bound);

  const Seq& m_seq;
  const Pat* m_pattern;
  bool m_incremental = false;
  std::list<Pos> m_starts;
  unsigned m_min_len = 4;
};

extern template class IncrMatch<LetterMatchTraits>;
extern template class IncrMatch<DenseMatchTraits>;

// A DnaSeqPattern over the letters of a DnaSequence.
class SeqIncrementMatch : public IncrMatch<LetterMatchTraits> {
 public:
  using IncrMatch<LetterMatchTraits>::IncrMatch;
};

// A Dna8MerPattern over the codes of a DnaDenseSequence.
class DenseSeqIncrMatch : public IncrMatch<DenseMatchTraits> {
 public:
  using IncrMatch<DenseMatchTraits>::IncrMatch;
};
