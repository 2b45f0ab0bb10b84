// Pattern neighbourhood iterator: walks every pattern one move away from the current pattern of an
// association-pattern search, performing each move on the search itself.
//
// After every step the search shows one neighbour (its pattern and its gene set); the caller
// scores it and may ask for the PatternModification (patmod.h) that leads to it from the focus,
// the pattern taken at restart. The walk goes through five modes in order:
//   0 character changes: each position, each code one base away (avoid and force masks apply);
//   1 front extensions: letter A G C T after 0, 1, ... wildcards (gap count below MaxGap);
//   2 back extensions, the mirror image;
//   3 window-start moves 0, RangeStep, ... below the focus's window end;
//   4 window-end moves MaxRange, MaxRange - RangeStep, ... above the focus's window start.
// Each move is an incremental edit of the search; the search is reverted to the focus (saved by
// remember at restart) only when a group of moves is left, and again when the walk ends. The motif
// taboo search drives the packed instance. Instantiated for DnaSeqPattern and Dna8MerPattern.
#pragma once

#include <string>

#include "nucbox/assocsearch.h"
#include "nucbox/dnachar.h"
#include "nucbox/patmod.h"
#include "stdalg/ds/bitvec.h"

class options;

template <class P>
class PatAssocLIDegGap {
 public:
  enum Mode { CharMode = 0, FrontMode = 1, BackMode = 2, RangeFromMode = 3, RangeToMode = 4 };

  // Reads the required integers "MaxGap", "RangeStep" and "MaxRange" of the scope.
  PatAssocLIDegGap(options& opts, const std::string& scope);
  PatAssocLIDegGap(int max_gap, int range_step, int max_range);
  // Masks of code 0 at every position of the search's pattern, then restart on the search.
  PatAssocLIDegGap(int max_gap, int range_step, int max_range, AssocPatternBase<P>& search);

  // Binds the search, takes its pattern as the focus, remembers the search's state and shows the
  // first neighbour. With window moves on, a RangeStep below 1 is fatal (the moves would not end).
  void restart(AssocPatternBase<P>& search);
  // The next neighbour, or the end of the walk (the search then shows the focus again).
  PatAssocLIDegGap& operator++();

  bool is_valid() const { return m_valid; }
  const P& get_cur() const { return m_assoc->get_pattern(); }
  const ds_bitvec& get_cur_genes() const { return m_assoc->get_genes(); }
  AssocPatternBase<P>& get_assoc_cur() { return *m_assoc; }
  P& get_avoid_chars() { return m_avoid_chars; }
  P& get_force_chars() { return m_force_chars; }
  const P& get_focus() const { return m_focus; }
  int get_mode() const { return m_mode; }
  void set_range_iter_flag(bool on) { m_range_iter = on; }
  // The move from the focus to the neighbour now shown.
  void get_cur_modification(PatternModification<P>& mod) const;

 private:
  void init_char_iter();
  void incr_char();
  void init_front_iter();
  void incr_front();
  void init_back_iter();
  void incr_back();
  void init_range_from_iter();
  void incr_range_from();
  void init_range_to_iter();
  void incr_range_to();
  // Restarts the character iterator on the focus and the masks at m_pos; true when it yields.
  bool restart_chars_at_pos();
  void check_range_step() const;

  P m_focus;
  P m_avoid_chars;
  P m_force_chars;
  AssocPatternBase<P>* m_assoc = nullptr;
  DnaDegCharIter m_char_iter;
  int m_mode = CharMode;
  int m_pos = 0;
  int m_len = 0;
  int m_gap = 0;
  int m_max_gap = 0;
  int m_range_from = 0;
  int m_range_to = 0;
  bool m_range_iter = true;
  int m_range_step = 1;
  int m_max_range = 0;
  bool m_valid = false;
};

extern template class PatAssocLIDegGap<DnaSeqPattern>;
extern template class PatAssocLIDegGap<Dna8MerPattern>;
