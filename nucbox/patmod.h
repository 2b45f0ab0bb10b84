// Pattern modifications: one recorded neighbourhood move of an association-pattern search's
// pattern, replayed on a search later.
//
// A move changes one character, puts a run of wildcards and one letter in front of or behind the
// pattern, or moves the pattern's search window. The neighbourhood iterator (patneigh.h) fills a
// record for the neighbour that it shows; the motif taboo search keeps the record of its best
// neighbour and replays it with apply_mask, which also grows its avoid and force masks so that they
// keep one character (code 0: nothing avoided or forced) per pattern position.
// Instantiated for DnaSeqPattern and Dna8MerPattern.
#pragma once

#include <iosfwd>

#include "nucbox/assocsearch.h"
#include "nucbox/dnachar.h"
#include "nucbox/pattern.h"
#include "nucbox/pattern8.h"

// What the modifications and the neighbourhood iterator read and write of a pattern type.
template <class P>
struct PatternEditOps;

template <>
struct PatternEditOps<DnaSeqPattern> {
  static int length(const DnaSeqPattern& p) { return static_cast<int>(p.m_pat.size()); }
  // The character stored at pos.
  static DnaSeqDegChar char_at(const DnaSeqPattern& p, int pos) { return p.m_pat[pos]; }
  // A character of code 0 (letter "0") in front of or behind the pattern.
  static void mask_front(DnaSeqPattern& p) {
    p.m_pat.insert(p.m_pat.begin(), DnaSeqDegChar(0));
    p.m_str.insert(p.m_str.begin(), '0');
  }
  static void mask_back(DnaSeqPattern& p) {
    p.m_pat.push_back(DnaSeqDegChar(0));
    p.m_str.push_back('0');
  }
  static void trace_word(const DnaSeqPattern&) {}
};

template <>
struct PatternEditOps<Dna8MerPattern> {
  static int length(const Dna8MerPattern& p) { return static_cast<int>(p.m_str.size()); }
  // The bases that pos allows (the complement of its mask within four bits; never the gap).
  static DnaSeqDegChar char_at(const Dna8MerPattern& p, int pos) {
    return DnaSeqDegChar(15 - p.get_mask(pos));
  }
  static void mask_front(Dna8MerPattern& p) { p.push_front(DnaSeqDegChar(0)); }
  static void mask_back(Dna8MerPattern& p) { p.push_back(DnaSeqDegChar(0)); }
  // "0 char " and the first eight mask letters of the pattern, on standard error.
  static void trace_word(const Dna8MerPattern& p);
};

template <class P>
class PatternModification {
 public:
  enum Type { None = 0, Char = 1, GapFront = 2, GapBack = 3, Range = 4 };

  PatternModification() = default;

  bool is_init() const { return m_type != None; }
  int get_type() const { return m_type; }
  int get_pos() const { return m_pos; }
  DnaSeqDegChar get_new_char() const { return m_new_char; }
  int get_gap() const { return m_gap; }
  DnaSeqDegChar get_gap_char() const { return m_gap_char; }
  int get_from() const { return m_from; }
  int get_to() const { return m_to; }

  // Each sets the type and the fields of its own type only.
  void init_char(int pos, DnaSeqDegChar c);
  void init_gap_front(int gap, DnaSeqDegChar c);
  void init_gap_back(int gap, DnaSeqDegChar c);
  void init_range(int from, int to);

  // Performs the move on the search (nothing for an unset record).
  void apply(AssocPatternBase<P>& search) const;
  // The same, with one code-0 character put into both masks for every position the move adds.
  void apply_mask(AssocPatternBase<P>& search, P& avoid, P& force) const;

 private:
  int m_type = None;
  int m_pos = 0;
  DnaSeqDegChar m_new_char = 0;
  int m_gap = 0;
  DnaSeqDegChar m_gap_char = 0;
  int m_from = 0;
  int m_to = -1;
};

extern template class PatternModification<DnaSeqPattern>;
extern template class PatternModification<Dna8MerPattern>;
