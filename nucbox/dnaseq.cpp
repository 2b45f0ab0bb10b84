// Packed 8-mer words, dense sequences and letter sequences with their FASTA body readers.
#include "nucbox/dnaseq.h"

#include <array>
#include <istream>
#include <ostream>

namespace {

// Letters of the packed table indexed by 4-bit code: sixteen letters plus the NUL that ends the
// literal.
constexpr char kDenseLetters[17] = "0AGRCLStTWKcMga*";

// The reverse of kDenseLetters is built once at start-up. Every byte that is not in the table
// keeps its value-initialised 0, which is why decode gives 0 for unknown letters.
struct DenseLetterToCode {
  std::array<unsigned char, 256> code{};
  DenseLetterToCode() {
    for (int c = 0; c < 16; ++c)
      code[static_cast<unsigned char>(kDenseLetters[c])] = static_cast<unsigned char>(c);
  }
};
const DenseLetterToCode kDenseInverse;

struct Popcounts {
  unsigned char n[256];
  Popcounts() {
    for (int b = 0; b < 256; ++b) n[b] = static_cast<unsigned char>(__builtin_popcount(b));
  }
};

// Body characters: the four bases, everything else the filler code.
int body_code(char c) {
  switch (c) {
    case 'A': return 1;
    case 'G': return 2;
    case 'C': return 4;
    case 'T': return 8;
    default: return DnaDenseSequence::filler;
  }
}

}  // namespace

// P2(n) lists the bit counts of the four 2-bit values on top of n (adding 0, 1, 1, 2). P4 and P6
// nest this for 4 and 6 bits, and the outer four P6 groups add the top two bits, giving 256
// entries in byte order; for example 17 (binary 00010001) falls in P6(0) and counts 2.
#define P2(n) n, n + 1, n + 1, n + 2
#define P4(n) P2(n), P2(n + 1), P2(n + 1), P2(n + 2)
#define P6(n) P4(n), P4(n + 1), P4(n + 1), P4(n + 2)
const unsigned char DnaDegChar8Mer::ones[256] = {P6(0), P6(1), P6(1), P6(2)};
#undef P6
#undef P4
#undef P2

char DnaDegChar8Mer::encode(int code) const {
  return code >= 0 && code < 16 ? kDenseLetters[code] : 'E';
}

// The cast keeps characters above 127 from indexing below the table.
int DnaDegChar8Mer::decode(char c) const { return kDenseInverse.code[static_cast<unsigned char>(c)]; }

void DnaDegChar8Mer::read(const char* s) {
  m_word = 0;
  // Reads s[0..7] unconditionally, so s must offer eight characters.
  for (int i = 0; i < 8; ++i) set(i, decode(s[i]));
}

void DnaDegChar8Mer::read(std::istream& in) {
  m_word = 0;
  char c;
  // Nibbles left unread after a failed extraction stay 0 from the clear.
  for (int i = 0; i < 8 && (in >> c); ++i) set(i, decode(c));
}

void DnaDegChar8Mer::write(std::ostream& out) const {
  for (int i = 0; i < 8; ++i) out << encode(get(i));
}

void DnaDenseSequence::read_fasta(std::istream& in) {
  m_words.clear();
  int n = 0;
  DnaDegChar8Mer block;
  // n counts the characters read so far and n & 7 is the nibble within the current block; once the
  // eighth nibble is filled, the block is appended and zeroed for reuse.
  auto put = [&](char ch) {
    block.set(n & 7, body_code(ch));
    if ((n & 7) == 7) {
      m_words.push_back(block);
      block.m_word = 0;
    }
    ++n;
  };
  std::string line;
  char c;
  // Operator >> skips whitespace, so blank lines and leading blanks disappear and the first
  // character of each line is taken here; a '>' in that place ends the body and stays consumed.
  while ((in >> c) && c != '>') {
    put(c);
    std::getline(in, line);  // the rest of the line, any length; the newline is dropped
    if (!line.empty() && line.back() == '\r') line.pop_back();  // CRLF files
    for (char ch : line) put(ch);
    if (in.eof()) in.clear(std::ios::eofbit);  // a last line without newline is not a failure
  }
  // Example: 5 characters leave n = 5 and one word with nibbles 5..7 at 0; 16 characters leave n &
  // 7 = 0, so nothing is added here.
  if ((n & 7) != 0) m_words.push_back(block);  // unused nibbles stay 0
  m_length = n;
}

std::vector<unsigned char> DnaDenseSequence::unpack() const {
  std::vector<unsigned char> codes(static_cast<size_t>(m_length));
  for (int i = 0; i < m_length; ++i) codes[i] = static_cast<unsigned char>(get_char(i));
  return codes;
}

void DnaDenseSequence::pack(const std::vector<unsigned char>& codes) {
  m_length = static_cast<int>(codes.size());
  // (size + 7) / 8 words are created, all zeroed first, so 10 codes give 2 words with six unused
  // nibbles at 0.
  m_words.assign((codes.size() + 7) / 8, DnaDegChar8Mer());
  for (size_t i = 0; i < codes.size(); ++i) m_words[i >> 3].set(static_cast<int>(i & 7), codes[i]);
}

std::string DnaDenseSequence::to_string() const {
  std::string s(static_cast<size_t>(m_length), ' ');
  DnaDegChar8Mer w;
  // A default word is used only for its letter table.
  for (int i = 0; i < m_length; ++i) s[i] = w.encode(get_char(i));
  return s;
}

void DnaSequence::read_fasta(std::istream& in) {
  clear();
  bool line_start = true;
  int c;
  // get() reads raw characters, so blanks and lower case are kept, unlike in the dense reader.
  while ((c = in.get()) != std::char_traits<char>::eof()) {
    if (c == '\n') {
      line_start = true;
      continue;
    }
    if (c == '\r' && in.peek() == '\n') continue;  // CRLF files
    // Only a '>' at the start of a line ends the body; because line_start begins true, a body that
    // starts with '>' is empty.
    if (line_start && c == '>') break;
    line_start = false;
    push_back(static_cast<char>(c));
  }
}
