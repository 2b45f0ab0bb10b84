// Letter table and iterators of the degenerate DNA alphabet (see dnachar.h).
#include "nucbox/dnachar.h"

#include <array>
#include <istream>
#include <ostream>

namespace {

// Code -> letter. Three-base sets take the lower-case letter of the base they lack ("t" is A G C);
// lower-case letters other than a c g t, and "-" and "#", carry the gap bit.
constexpr char kLetters[33] = "0AGRCMStTWKcYga*-zxrvmsouwkdyhb#";

struct LetterToCode {
  std::array<unsigned char, 256> code{};  // 0 for every character outside the table
  LetterToCode() {
    for (int c = 0; c < 32; ++c) code[static_cast<unsigned char>(kLetters[c])] = static_cast<unsigned char>(c);
  }
};
const LetterToCode kInverse;

}  // namespace

char DnaSeqDegChar::get_char_encoding() const { return m_code < 32 ? kLetters[m_code] : 'E'; }

void DnaSeqDegChar::set_char_encoding(char c) { m_code = kInverse.code[static_cast<unsigned char>(c)]; }

int DnaSeqDegChar::get_multip() const { return __builtin_popcount(m_code & 31u); }

void DnaSeqDegChar::read(std::istream& in) {
  char c = 0;
  if (in >> c) set_char_encoding(c);
  else m_code = 0;
}

void DnaSeqDegChar::write(std::ostream& out) const { out << get_char_encoding(); }

DnaSeqAlphabeth::DnaSeqAlphabeth()
    : m_levels{{}, {1, 2, 4, 8}, {3, 5, 9, 6, 10, 12}, {7, 11, 13, 14}, {15}} {}

bool DnaDegCharIter::qualifies(int c) const {
  const int diff = c ^ m_base;
  return (diff == 1 || diff == 2 || diff == 4 || diff == 8) && (c & m_avoid) == 0 &&
         (c & m_force) == m_force;
}

void DnaDegCharIter::restart(const DnaSeqDegChar& b, const DnaSeqDegChar& avoid,
                             const DnaSeqDegChar& force) {
  m_base = b.m_code;
  m_avoid = avoid.m_code;
  m_force = force.m_code;
  m_cur = 1;
  m_current = 1;
  m_valid = true;
  if (!qualifies(1)) ++*this;
}

void DnaDegCharIter::restart_null() {
  m_base = 0;
  m_cur = 1;
  m_current = 1;
  m_valid = true;
}

DnaDegCharIter& DnaDegCharIter::operator++() {
  for (int c = m_cur + 1; c <= 15; ++c) {
    if (qualifies(c)) {
      m_cur = c;
      m_current = c;
      return *this;
    }
  }
  m_cur = 16;
  m_valid = false;
  return *this;
}
