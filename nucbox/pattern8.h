// Packed degenerate patterns matched eight sequence characters at a time against dense sequences.
//
// Every pattern position is held as the 4-bit mask of the bases it forbids (A 1, G 2, C 4, T 8;
// "*" is 0), and the masks are kept in eight phase copies: in copy k position i sits at nibble i + k
// of the word vector. A match starting at nibble k of a sequence word lays copy k on the words from
// there, so one AND per word tests eight positions: a non-zero AND means some sequence character
// holds a forbidden base. The dense association-pattern search, its incremental matcher, its
// modifications and neighbourhood iterator, and the bicluster motif searches use this type.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nucbox/dnachar.h"
#include "nucbox/dnaseq.h"

class Dna8MerPattern {
 public:
  using word_iter = std::vector<DnaDegChar8Mer>::const_iterator;

  // Builds the pattern from text: "0".."@" stand for that many "*" positions, every other
  // character is one position decoded with the packed letter table (unknown letters, "N", "Y" and
  // "-" among them, allow nothing). The window and m_mismatch stay as they are.
  void init_str(const std::string& text);

  // Single-position edits, applied to all eight copies. add/del widen or narrow the allowed set;
  // the text character becomes the letter-pattern letter of the set now allowed.
  void add_deg_char(int pos, DnaSeqDegChar c);
  void add_char(int pos, DnaSeqChar b);
  void del_deg_char(int pos, DnaSeqDegChar c);
  void del_char(int pos, DnaSeqChar b);
  void set_deg_char(int pos, DnaSeqDegChar c);

  void push_back(DnaSeqDegChar c);
  // The letter goes into the text as given; its set is decoded with the letter-pattern table.
  void push_back(char letter);
  void push_front(DnaSeqDegChar c);
  // A, C, G, T allow their base; any other letter is reported and allows every base ("*").
  void push_front(char letter);
  // Remove a position of a non-empty pattern and return 16 plus the set it allowed.
  DnaSeqDegChar pop_front();
  DnaSeqDegChar pop_back();

  bool match(const DnaDenseSequence& seq) const;
  // The first match at or after from inside the window; (end of the words, 0) when there is none.
  DnaDenseSeqCharIter match_from(const DnaDenseSequence& seq, DnaDenseSeqCharIter from) const;
  // The first phase in [first_phase, end_phase) at which the pattern matches the words from w, or
  // -1. The caller guarantees that the words of every tested phase lie inside the sequence.
  int match_prefix(word_iter w, int first_phase, int end_phase) const;
  // The earliest start inside the window with the most positions free of forbidden bases.
  DnaDenseSeqCharIter best_match(const DnaDenseSequence& seq) const;
  // Over the phases: the fewest forbidden bases hit (best, starting at L); score = L - best.
  void best_match_prefix(word_iter w, int first_phase, int end_phase, int& score,
                         int& best_phase) const;

  void get_prefix(std::string& out, int n) const;
  void get_suffix(std::string& out, int n) const;
  // A k-window of the text around pos (pos - k/2, kept inside the pattern) with pos's character
  // replaced by the letter of c.
  void get_kernel_substr(int pos, DnaSeqDegChar c, std::string& out, int k) const;

  int length() const { return static_cast<int>(m_str.size()); }
  // The mask (forbidden bases) of position pos, read from copy 0.
  int get_mask(int pos) const { return m_phases[0][pos >> 3].get(pos & 7); }

  void dbg_print(std::ostream& os) const;

  std::vector<DnaDegChar8Mer> m_phases[8];
  std::string m_str;
  int m_to_range = -1;
  int m_from_range = 0;
  int m_mismatch = 0;

 private:
  // Writes a mask into position pos of every copy, growing copies by zero words as needed.
  void write_mask(int pos, int mask);
  // Number of words of copy k that hold pattern positions.
  size_t used_words(int k) const;
  // First and end start positions of the window in a sequence of n characters.
  void window(int n, int from, int& start, int& end) const;
};

std::ostream& operator<<(std::ostream& os, const Dna8MerPattern& p);
