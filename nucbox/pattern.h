// Degenerate DNA patterns matched against letter sequences, and the plain-string wildcard helpers.
//
// A DnaSeqPattern is one DnaSeqDegChar per position (a set of allowed bases, or the gap) with its
// text, a search window and an allowed number of failing positions. It matches promoter letter
// strings (promoters.h) and hands out prefixes, suffixes and kernel windows of its text as keys
// into the k-mer indexes of the association-pattern search; templates and aggregators build them,
// and bicluster motif tables store their texts. dnapat_match and count_dnapat_match know only the
// wildcard "*" and compare letters exactly.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "nucbox/dnachar.h"

// Bit of a sequence letter in the pattern codes: A 1, G 2, C 4, T 8, "-" 16; letters that are no
// base or gap match nothing, not even "*". Shared with the incremental matchers (incmatch.h).
inline int letter_bit(char c) {
  switch (c) {
    case 'A': return 1;
    case 'G': return 2;
    case 'C': return 4;
    case 'T': return 8;
    case '-': return 16;
    default: return 0;
  }
}

class DnaSeqPattern {
 public:
  using pos_iter = std::string::const_iterator;

  DnaSeqPattern() = default;
  explicit DnaSeqPattern(const std::string& text) { init_str(text); }

  // "0".."@" stand for that many "*" positions (code of the character minus that of "0"); every
  // other character is one position decoded with the letter-pattern table (unknown characters
  // allow nothing) and stored as typed. The window and m_mismatch stay as they are.
  void init_str(const std::string& text);

  // Searches over the start positions of the window (see window_end); an empty sequence never
  // matches.
  bool match(const std::string& seq) const;
  int match_count(const std::string& seq) const;
  // The first matching start at or after from inside the window; seq.end() when there is none
  // (an empty pattern matching only just past the last letter also gives seq.end()).
  pos_iter match_from(const std::string& seq, pos_iter from) const;

  // The pattern against the L letters from pos (the caller guarantees them). Sequence letters A,
  // G, C, T and "-" match positions holding their bit; every other letter matches nothing. With
  // m_mismatch > 0 up to m_mismatch positions may fail; mismatches gets the failures counted
  // (m_mismatch + 1 once the allowance is exceeded; 1 for a failure in exact mode).
  bool match_prefix(pos_iter pos) const;
  bool match_prefix(pos_iter pos, int& mismatches) const;

  void get_prefix(DnaSeqPattern& out, int n) const;
  void get_prefix(std::string& out, int n) const;
  void get_suffix(DnaSeqPattern& out, int n) const { out.init_suffix(*this, n); }
  void get_suffix(std::string& out, int n) const;
  void init_suffix(const DnaSeqPattern& src, int n);
  // Keeps the first n positions; extra positions allow nothing and have NUL text.
  void prune(int n);
  // The k-window around pos with the most specific positions (single bases or gap), the leftmost
  // on ties, with pos's character replaced by the letter of c. Needs 0 <= pos < L and k <= L.
  void get_kernel_substr(int pos, DnaSeqDegChar c, std::string& out, int k) const;

  int length() const { return static_cast<int>(m_pat.size()); }

  std::vector<DnaSeqDegChar> m_pat;
  std::string m_str;
  int m_to_range = -1;    // a match ends before this position; -1: no limit
  int m_from_range = 0;   // first start position
  int m_mismatch = 0;     // failing positions allowed
};

std::ostream& operator<<(std::ostream& os, const DnaSeqPattern& p);

// Pattern characters are "*" or equal to the letter at the same offset (case counts).
bool dnapat_match(const std::string& pat, std::string::const_iterator pos);
// Occurrences of pat in [begin, end), pat expanded first: characters above "@" stay, every other
// character c stands for c - '0' stars (none when that is not positive; so "*" and "-" vanish).
int count_dnapat_match(std::string::const_iterator begin, std::string::const_iterator end,
                       const std::string& pat);
int count_dnapat_match(const std::string& seq, const std::string& pat);
