// Pattern neighbourhood iterator: the five move modes as a small state machine over the search.
#include "nucbox/patneigh.h"

#include <iostream>

#include "base/error.h"
#include "base/options.h"

namespace {

// The one-character form of c, used only in the traces.
char letter(DnaSeqDegChar c) { return c.get_char_encoding(); }

// The mask character at pos; a mask shorter than the focus restricts nothing beyond its end.
template <class P>
DnaSeqDegChar mask_at(const P& mask, int pos) {
  return pos < PatternEditOps<P>::length(mask) ? PatternEditOps<P>::char_at(mask, pos)
                                               : DnaSeqDegChar(0);
}

}  // namespace

template <class P>
PatAssocLIDegGap<P>::PatAssocLIDegGap(options& opts, const std::string& scope) {
  m_max_gap = opts.get_int(scope, "MaxGap", true);
  m_range_step = opts.get_int(scope, "RangeStep", true);
  m_max_range = opts.get_int(scope, "MaxRange", true);
}

template <class P>
PatAssocLIDegGap<P>::PatAssocLIDegGap(int max_gap, int range_step, int max_range)
    : m_max_gap(max_gap), m_range_step(range_step), m_max_range(max_range) {}

template <class P>
PatAssocLIDegGap<P>::PatAssocLIDegGap(int max_gap, int range_step, int max_range,
                                      AssocPatternBase<P>& search)
    : m_focus(search.get_pattern()), m_max_gap(max_gap), m_range_step(range_step),
      m_max_range(max_range) {
  // Masks that restrict nothing: code 0 at every position.
  for (int i = 0; i < PatternEditOps<P>::length(m_focus); ++i) {
    // One code-0 character per focus position in each mask, so nothing is avoided or forced.
    PatternEditOps<P>::mask_back(m_avoid_chars);
    PatternEditOps<P>::mask_back(m_force_chars);
  }
  restart(search);
}

template <class P>
void PatAssocLIDegGap<P>::check_range_step() const {
  if (m_range_iter && m_range_step < 1)
    FATAL("PatAssocLIDegGap: RangeStep " << m_range_step
                                         << " must be at least 1 while window moves are on");
}

template <class P>
void PatAssocLIDegGap<P>::restart(AssocPatternBase<P>& search) {
  // The step is checked before any state changes, so a fatal stop leaves the search untouched.
  check_range_step();
  std::cerr << "LIDegGap restart, max gap " << m_max_gap << std::endl;
  std::cerr << "LIDegGap focus pattern " << search.get_pattern() << std::endl;
  m_assoc = &search;
  m_focus = search.get_pattern();
  m_valid = true;
  // The saved state is what every revert returns to; it has to be taken before the first move
  // edits the search.
  m_assoc->remember();
  init_char_iter();
}

template <class P>
bool PatAssocLIDegGap<P>::restart_chars_at_pos() {
  // The candidates come from the focus's character at m_pos, not from the search, whose earlier
  // move has been reverted by this point.
  m_char_iter.restart(PatternEditOps<P>::char_at(m_focus, m_pos),
                      mask_at(m_avoid_chars, m_pos), mask_at(m_force_chars, m_pos));
  return m_char_iter.m_valid;
}

template <class P>
void PatAssocLIDegGap<P>::init_char_iter() {
  m_mode = CharMode;
  m_pos = 0;
  m_len = PatternEditOps<P>::length(m_focus);
  // An empty focus has no characters to change and goes straight to front extensions.
  if (m_len == 0) {
    init_front_iter();
    return;
  }
  std::cerr << "PAIter avoid " << m_avoid_chars << std::endl;
  std::cerr << "PAIter force " << m_force_chars << std::endl;
  PatternEditOps<P>::trace_word(m_force_chars);
  PatternEditOps<P>::trace_word(m_avoid_chars);
  std::cerr << "PAIter deg at 0 " << letter(mask_at(m_avoid_chars, 0))
            << " force " << letter(mask_at(m_force_chars, 0)) << std::endl;
  PatternEditOps<P>::trace_word(m_force_chars);
  PatternEditOps<P>::trace_word(m_avoid_chars);
  PatternEditOps<P>::trace_word(m_focus);
  std::cerr << "PAIter after restart" << std::endl;
  if (restart_chars_at_pos()) {
    m_assoc->change_char(0, m_char_iter.m_current);
    return;
  }
  // Nothing to change at position 0: go on as a step does.
  m_char_iter.m_valid = false;
  incr_char();
}

template <class P>
void PatAssocLIDegGap<P>::incr_char() {
  std::cerr << "PAIter ++ char, pos " << m_pos << std::endl;
  if (m_char_iter.m_valid) {
    ++m_char_iter;
    if (m_char_iter.m_valid) {
      std::cerr << "PAIter will change char" << std::endl;
      m_assoc->change_char(m_pos, m_char_iter.m_current);
      return;
    }
  }
  // Without the revert, the character left by the last change at the old position would stay in
  // the pattern while the next position is changed.
  m_assoc->revert();
  for (;;) {
    ++m_pos;
    if (m_pos >= m_len) {
      std::cerr << "PAiter next pos is max, to front iter" << std::endl;
      init_front_iter();
      return;
    }
    PatternEditOps<P>::trace_word(m_force_chars);
    PatternEditOps<P>::trace_word(m_avoid_chars);
    PatternEditOps<P>::trace_word(m_focus);
    if (restart_chars_at_pos()) {
      m_assoc->change_char(m_pos, m_char_iter.m_current);
      std::cerr << "PAiter at new pos" << std::endl;
      return;
    }
  }
}

template <class P>
void PatAssocLIDegGap<P>::init_front_iter() {
  m_mode = FrontMode;
  m_gap = 0;
  m_pos = 0;
  m_char_iter.restart_null();
  // One new position in front holds the first letter; later letters only replace it with
  // change_char(0, ...).
  m_assoc->push_front(m_char_iter.m_current);
}

template <class P>
void PatAssocLIDegGap<P>::incr_front() {
  ++m_char_iter;
  if (m_char_iter.m_valid) {
    m_assoc->change_char(0, m_char_iter.m_current);
    return;
  }
  ++m_gap;
  m_assoc->revert();
  if (m_gap >= m_max_gap) {
    std::cerr << "to back iter, max_gap is " << m_max_gap << std::endl;
    init_back_iter();
    return;
  }
  // The wildcards go in before the letter so the letter stands at position 0, where the next
  // letters replace it.
  for (int i = 0; i < m_gap; ++i) m_assoc->push_front(DnaSeqDegChar(DnaSeqDegChar::Any));
  m_char_iter.restart_null();
  m_assoc->push_front(m_char_iter.m_current);
}

template <class P>
void PatAssocLIDegGap<P>::init_back_iter() {
  m_mode = BackMode;
  m_gap = 0;
  // The appended letter stands right after the focus, at index m_len.
  m_pos = m_len;
  m_char_iter.restart_null();
  m_assoc->push_back(m_char_iter.m_current);
}

template <class P>
void PatAssocLIDegGap<P>::incr_back() {
  ++m_char_iter;
  if (m_char_iter.m_valid) {
    m_assoc->change_char(m_pos, m_char_iter.m_current);
    return;
  }
  ++m_gap;
  // m_pos follows the gap, so with gap 1 the letter is replaced at index m_len + 1, the new last
  // position.
  ++m_pos;
  m_assoc->revert();
  if (m_gap >= m_max_gap) {
    init_range_from_iter();
    return;
  }
  for (int i = 0; i < m_gap; ++i) m_assoc->push_back(DnaSeqDegChar(DnaSeqDegChar::Any));
  m_char_iter.restart_null();
  m_assoc->push_back(m_char_iter.m_current);
}

template <class P>
void PatAssocLIDegGap<P>::init_range_from_iter() {
  if (!m_range_iter) {
    // The search was reverted just before, so the walk ends showing the focus.
    m_valid = false;
    return;
  }
  check_range_step();
  m_mode = RangeFromMode;
  m_range_from = 0;
  // Window starts 0, RangeStep, ... below the focus's end: end 90 and step 40 give 0, 40 and 80. A
  // focus end of 0 or below gives none.
  if (m_focus.m_to_range > 0) {
    m_assoc->change_from_range(m_range_from);
    return;
  }
  init_range_to_iter();
}

template <class P>
void PatAssocLIDegGap<P>::incr_range_from() {
  m_range_from += m_range_step;
  if (m_range_from < m_focus.m_to_range) {
    m_assoc->change_from_range(m_range_from);
    return;
  }
  m_assoc->revert();
  init_range_to_iter();
}

template <class P>
void PatAssocLIDegGap<P>::init_range_to_iter() {
  m_mode = RangeToMode;
  // Window ends count down from MaxRange while above the focus's start: start 10, MaxRange 100 and
  // step 40 give 100, 60 and 20.
  m_range_to = m_max_range;
  if (m_range_to > m_focus.m_from_range) {
    std::cerr << "PAIter change to r " << m_range_to << std::endl;
    m_assoc->change_to_range(m_range_to);
    return;
  }
  // No end move exists; the search already shows the focus, since no move has been made since the
  // last revert.
  m_valid = false;
}

template <class P>
void PatAssocLIDegGap<P>::incr_range_to() {
  m_range_to -= m_range_step;
  if (m_range_to > m_focus.m_from_range) {
    std::cerr << "PAIter change to r " << m_range_to << std::endl;
    m_assoc->change_to_range(m_range_to);
    return;
  }
  // The revert is needed here so that the finished walk leaves the search on the focus.
  m_assoc->revert();
  m_valid = false;
}

template <class P>
PatAssocLIDegGap<P>& PatAssocLIDegGap<P>::operator++() {
  // Stepping past the end changes nothing.
  if (!m_valid) return *this;
  std::cerr << "PAIter ++ mode " << m_mode << std::endl;
  switch (m_mode) {
    case CharMode: incr_char(); break;
    case FrontMode: incr_front(); break;
    case BackMode: incr_back(); break;
    case RangeFromMode: incr_range_from(); break;
    default: incr_range_to(); break;
  }
  return *this;
}

template <class P>
void PatAssocLIDegGap<P>::get_cur_modification(PatternModification<P>& mod) const {
  switch (m_mode) {
    case CharMode: mod.init_char(m_pos, m_char_iter.m_current); break;
    case FrontMode: mod.init_gap_front(m_gap, m_char_iter.m_current); break;
    case BackMode: mod.init_gap_back(m_gap, m_char_iter.m_current); break;
    case RangeFromMode: mod.init_range(m_range_from, m_focus.m_to_range); break;
    default: mod.init_range(m_focus.m_from_range, m_range_to); break;
  }
}

template class PatAssocLIDegGap<DnaSeqPattern>;
template class PatAssocLIDegGap<Dna8MerPattern>;
