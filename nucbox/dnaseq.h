// Sequences of the DNA toolkit: the packed 8-mer word, the dense (packed) sequence with its
// position iterator, and the plain letter sequence, each with its FASTA body reader.
//
// A DnaDegChar8Mer holds eight 4-bit base sets (A 1, G 2, C 4, T 8), character i in bits 4i..4i+3,
// so that a packed pattern (pattern8.h) tests eight positions with one AND. A DnaDenseSequence is a
// vector of such words; promoter tables (promoters.h) hold either dense or letter sequences, and
// the incremental matchers and association-pattern search walk them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Eight 4-bit base sets in one word; the first character in the low nibble.
class DnaDegChar8Mer {
 public:
  // ones[b] is the number of set bits of the byte b: ANDing a pattern mask word with a sequence
  // word and summing ones[] over the four bytes counts the forbidden bases hit.
  static const unsigned char ones[256];

  DnaDegChar8Mer() = default;
  explicit DnaDegChar8Mer(uint32_t w) : m_word(w) {}

  // The letter of a 4-bit code in the packed table ('E' above 15). This table is not the one of
  // DnaSeqDegChar: A C is "L" and C T is "M" here ("Y" means nothing). Packed pattern text is read
  // with this table, letter pattern text with the other; both tables are kept as they are.
  char encode(int code) const;
  // The code of a letter in the packed table; every other character gives 0.
  int decode(char c) const;
  // The word from exactly eight characters; a NUL decodes like any other character (to 0).
  void read(const char* s);
  // Clears the word, then extracts up to eight characters (whitespace skipped before each),
  // stopping at the first failed extraction.
  void read(std::istream& in);
  void write(std::ostream& out) const;

  int get(int i) const { return (m_word >> (4 * i)) & 15u; }
  void set(int i, int code) {
    m_word = (m_word & ~(15u << (4 * i))) | ((static_cast<uint32_t>(code) & 15u) << (4 * i));
  }
  // Sum of ones[] over the four bytes of the word.
  int popcount() const {
    return ones[m_word & 255u] + ones[(m_word >> 8) & 255u] + ones[(m_word >> 16) & 255u] +
           ones[m_word >> 24];
  }

  uint32_t m_word = 0;
};

// A sequence of 4-bit base sets packed eight to a word. The nibbles of the last word beyond
// m_length are 0.
class DnaDenseSequence {
 public:
  // The code of a body character that is no base (N, masked lower case, blanks, filler of a forced
  // length): all four bits set, so a packed pattern counts it as a mismatch at every position but
  // a full wildcard. It never matches a specific base.
  static constexpr int filler = 15;

  // Reads one FASTA body (the header was consumed by the caller), replacing what was held: blank
  // lines and leading blanks of a line are skipped; every other character of a line counts, A C G
  // T as their base and anything else as the filler code. Lines may have any length. Stops after
  // consuming the '>' of the next record, or at end of input.
  void read_fasta(std::istream& in);

  int length() const { return m_length; }
  int get_char(int i) const { return m_words[i >> 3].get(i & 7); }
  // The characters as one code per byte, and back (any length).
  std::vector<unsigned char> unpack() const;
  void pack(const std::vector<unsigned char>& codes);
  // Letters A C G T for the four bases, "*" for the filler, the packed table for other codes.
  std::string to_string() const;

  std::vector<DnaDegChar8Mer> m_words;
  int m_length = 0;
};

// A position in a dense sequence: the word and the character index 0..7 within it.
class DnaDenseSeqCharIter {
 public:
  using word_iter = std::vector<DnaDegChar8Mer>::const_iterator;

  DnaDenseSeqCharIter() = default;
  DnaDenseSeqCharIter(word_iter w, int phase) : m_word(w), m_phase(phase) {}

  DnaDenseSeqCharIter& operator++() {
    if (++m_phase == 8) {
      m_phase = 0;
      ++m_word;
    }
    return *this;
  }
  DnaDenseSeqCharIter& operator--() {
    if (m_phase-- == 0) {
      m_phase = 7;
      --m_word;
    }
    return *this;
  }
  int get_char() const { return m_word->get(m_phase); }
  bool operator==(const DnaDenseSeqCharIter& o) const {
    return m_word == o.m_word && m_phase == o.m_phase;
  }
  bool operator!=(const DnaDenseSeqCharIter& o) const { return !(*this == o); }

  word_iter m_word{};
  int m_phase = 0;
};

// A nucleotide sequence as letters, case kept; every string operation applies. Only upper-case A,
// C, G, T are bases; everything else is kept as read. NUL is the filler of a forced length.
class DnaSequence : public std::string {
 public:
  using std::string::string;
  DnaSequence() = default;
  DnaSequence(const std::string& s) : std::string(s) {}

  // Clears the sequence and reads one FASTA body: at the start and after every newline a '>' ends
  // the read (and is consumed); every other character but the newline is appended, blanks and
  // carriage returns included. Lines may have any length.
  void read_fasta(std::istream& in);
};
