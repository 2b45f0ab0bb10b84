// The nucleotide alphabet of the DNA toolkit: degenerate characters (sets of bases, possibly with
// the gap), single bases, the table of base sets by size, and the walk over the sets one base away.
//
// Bits: A = 1, G = 2, C = 4, T = 8, gap = 16; a code is the OR of its members. Patterns (letter and
// packed), pattern templates, the association-pattern search and its edits all use these codes;
// sequences stay plain letters. The letter table here is the one of letter patterns; the packed
// words (dnaseq.h) have a table of their own that differs in two letters on purpose.
#pragma once

#include <iosfwd>
#include <vector>

// A set of bases plus the gap bit, code 0..31.
class DnaSeqDegChar {
 public:
  enum { A = 1, G = 2, C = 4, T = 8, Gap = 16, Any = 15 };

  DnaSeqDegChar() = default;
  DnaSeqDegChar(int code) : m_code(static_cast<unsigned char>(code)) {}

  // The letter of the code; a byte above 31 gives 'E'.
  char get_char_encoding() const;
  // The exact inverse of the letter table; every other character gives the empty set 0.
  void set_char_encoding(char c);
  // Number of members, the gap bit counted.
  int get_multip() const;
  // Extracts one character (leading whitespace skipped); at end of input the code becomes 0.
  void read(std::istream& in);
  void write(std::ostream& out) const;

  int code() const { return m_code; }
  bool operator==(const DnaSeqDegChar& o) const { return m_code == o.m_code; }
  bool operator!=(const DnaSeqDegChar& o) const { return m_code != o.m_code; }

  unsigned char m_code = 0;
};

// One base (1, 2, 4 or 8) in the same bits.
class DnaSeqChar {
 public:
  DnaSeqChar() = default;
  DnaSeqChar(int code) : m_code(static_cast<unsigned char>(code)) {}
  bool operator==(const DnaSeqChar& o) const { return m_code == o.m_code; }
  bool operator!=(const DnaSeqChar& o) const { return m_code != o.m_code; }

  unsigned char m_code = 0;
};

// The base sets without gap grouped by size: level k holds every set of exactly k bases, in the
// order A G C T / R M W S K Y / t c g a / *. Read-only after construction.
class DnaSeqAlphabeth {
 public:
  DnaSeqAlphabeth();
  std::vector<std::vector<DnaSeqDegChar>> m_levels;
};

// Walks, in ascending code order, the base sets (no gap, not empty) that add or remove exactly one
// base of m_base, contain no base of m_avoid and every base of m_force. Restart before first use.
class DnaDegCharIter {
 public:
  void restart(const DnaSeqDegChar& b, const DnaSeqDegChar& avoid, const DnaSeqDegChar& force);
  // Starts at A without testing the masks on it, then steps through G, C, T as the masks allow;
  // the masks are the ones of the last restart.
  void restart_null();
  DnaDegCharIter& operator++();

  bool valid() const { return m_valid; }
  const DnaSeqDegChar& current() const { return m_current; }

  int m_base = 0;
  int m_cur = 1;
  DnaSeqDegChar m_current = 1;
  int m_avoid = 0;
  int m_force = 0;
  bool m_valid = false;

 private:
  bool qualifies(int c) const;
};
