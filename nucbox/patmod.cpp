// Pattern modifications: recording one move and replaying it on a search, with the taboo masks.
#include "nucbox/patmod.h"

#include <iostream>

void PatternEditOps<Dna8MerPattern>::trace_word(const Dna8MerPattern& p) {
  std::cerr << "0 char ";
  // With phase 0 empty only "0 char " and the newline are written.
  if (!p.m_phases[0].empty()) p.m_phases[0][0].write(std::cerr);
  std::cerr << std::endl;
}

template <class P>
void PatternModification<P>::init_char(int pos, DnaSeqDegChar c) {
  // Only the fields of this type are set; the gap and range fields keep their earlier values.
  m_type = Char;
  m_pos = pos;
  m_new_char = c;
}

template <class P>
void PatternModification<P>::init_gap_front(int gap, DnaSeqDegChar c) {
  m_type = GapFront;
  m_gap = gap;
  m_gap_char = c;
}

template <class P>
void PatternModification<P>::init_gap_back(int gap, DnaSeqDegChar c) {
  m_type = GapBack;
  m_gap = gap;
  m_gap_char = c;
}

template <class P>
void PatternModification<P>::init_range(int from, int to) {
  m_type = Range;
  m_from = from;
  m_to = to;
}

template <class P>
void PatternModification<P>::apply(AssocPatternBase<P>& search) const {
  const DnaSeqDegChar wild(DnaSeqDegChar::Any);
  switch (m_type) {
    case Char:
      search.change_char(m_pos, m_new_char);
      break;
    case GapFront:
      // The wildcards go in first and the letter last, so the letter ends up at position 0 with
      // m_gap wildcards between it and the old pattern: gap 2 and A on "CGT" give "A**CGT".
      for (int i = 0; i < m_gap; ++i) search.push_front(wild);
      search.push_front(m_gap_char);
      break;
    case GapBack:
      // Mirror image: "CGT" with gap 1 and G gives "CGT*G", the letter last.
      for (int i = 0; i < m_gap; ++i) search.push_back(wild);
      search.push_back(m_gap_char);
      break;
    case Range:
      // Both ends are set, so a record from either window mode carries the unmoved end from the
      // focus as well.
      search.change_from_range(m_from);
      search.change_to_range(m_to);
      break;
    default:
      break;
  }
}

template <class P>
void PatternModification<P>::apply_mask(AssocPatternBase<P>& search, P& avoid, P& force) const {
  const DnaSeqDegChar wild(DnaSeqDegChar::Any);
  // A gap of 0 or below still gives one push, the letter; a gap of 2 gives three.
  const int gap = m_gap > 0 ? m_gap : 0;  // a gap of 0 or below adds only the letter
  switch (m_type) {
    case GapFront:
      // Each push onto the pattern is paired with one code-0 character in each mask, so mask
      // position i keeps standing against pattern position i, which is how the iterator reads the
      // masks.
      for (int i = 0; i <= gap; ++i) {
        search.push_front(i < gap ? wild : m_gap_char);
        PatternEditOps<P>::mask_front(avoid);
        PatternEditOps<P>::mask_front(force);
      }
      break;
    case GapBack:
      for (int i = 0; i <= gap; ++i) {
        search.push_back(i < gap ? wild : m_gap_char);
        PatternEditOps<P>::mask_back(avoid);
        PatternEditOps<P>::mask_back(force);
      }
      break;
    // Character and window moves leave the length unchanged, so the masks do not grow.
    default:
      apply(search);
      break;
  }
}

template class PatternModification<DnaSeqPattern>;
template class PatternModification<Dna8MerPattern>;
