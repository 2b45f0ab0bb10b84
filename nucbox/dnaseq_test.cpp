// Packed 8-mer words, dense FASTA bodies and letter FASTA bodies.
#include "nucbox/dnaseq.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

std::vector<int> nibbles(const DnaDegChar8Mer& w) {
  std::vector<int> v;
  for (int i = 0; i < 8; ++i) v.push_back(w.get(i));
  return v;
}

TEST(DnaDegChar8Mer, PacksEightLettersLowNibbleFirst) {
  DnaDegChar8Mer w;
  w.read("ACGT****");
  EXPECT_EQ(nibbles(w), (std::vector<int>{1, 4, 2, 8, 15, 15, 15, 15}));
  // Nibbles 1, 4, 2, 8 from the low end read 8241 in hex, and the four filler nibbles fill the
  // high half.
  EXPECT_EQ(w.m_word, 0xFFFF8241u);
  std::ostringstream out;
  w.write(out);
  EXPECT_EQ(out.str(), "ACGT****");
}

TEST(DnaDegChar8Mer, OwnLetterTableDiffersFromThePatternTable) {
  DnaDegChar8Mer w;
  const char letters[] = "0AGRCLStTWKcMga*";
  for (int code = 0; code < 16; ++code) {
    EXPECT_EQ(w.encode(code), letters[code]);
    EXPECT_EQ(w.decode(letters[code]), code);
  }
  // Here M is the C T pair 12, while Y, the gap and N are not in this table and decode to 0.
  EXPECT_EQ(w.decode('M'), 12);
  EXPECT_EQ(w.decode('Y'), 0);
  EXPECT_EQ(w.decode('-'), 0);
  EXPECT_EQ(w.decode('N'), 0);
  EXPECT_EQ(w.encode(16), 'E');
}

TEST(DnaDegChar8Mer, StreamReadStopsAtEndOfInput) {
  std::istringstream in(" A\nC");
  DnaDegChar8Mer w(0xFFFFFFFFu);
  w.read(in);
  // Only A and C are extracted; the clear at the start zeroes the six nibbles the stream could not
  // supply, whatever the word held before.
  EXPECT_EQ(nibbles(w), (std::vector<int>{1, 4, 0, 0, 0, 0, 0, 0}));
}

TEST(DnaDegChar8Mer, OnesTableCountsBits) {
  for (int b = 0; b < 256; ++b) ASSERT_EQ(DnaDegChar8Mer::ones[b], __builtin_popcount(b)) << b;
  EXPECT_EQ(DnaDegChar8Mer::ones[255], 8);
  // 17 is binary 00010001, which has two bits set.
  EXPECT_EQ(DnaDegChar8Mer::ones[17], 2);
}

// Codes of a body as read, with the character the stream offers next (-1 at end of input).
struct DenseCase {
  const char* text;
  std::vector<int> codes;
  int next;
};

TEST(DnaDenseSequence, ReadsBodiesPackingBasesAndFillerForEverythingElse) {
  const int F = DnaDenseSequence::filler;
  const DenseCase cases[] = {
      {"ACGTA\n", {1, 4, 2, 8, 1}, -1},
      {"ACGTACGT\nACGTACGT\n>next", {1, 4, 2, 8, 1, 4, 2, 8, 1, 4, 2, 8, 1, 4, 2, 8}, 'n'},
      {"acgt\n", {F, F, F, F}, -1},
      {"NNNN", {F, F, F, F}, -1},
      {"\n  AC\n\n   G T\n>x", {1, 4, 2, F, 8}, 'x'},
      {"AC\r\nG", {1, 4, 2}, -1},  // CRLF line ends read as LF
      {">h", {}, 'h'},
      {"", {}, -1},
  };
  for (const DenseCase& c : cases) {
    std::istringstream in(c.text);
    DnaDenseSequence s;
    // Stale words must not survive the read.
    s.m_words.resize(5);  // replaced by the read
    s.read_fasta(in);
    ASSERT_EQ(s.m_length, static_cast<int>(c.codes.size())) << c.text;
    // The word count is the length rounded up to whole words, so an empty body keeps no word.
    EXPECT_EQ(s.m_words.size(), (c.codes.size() + 7) / 8) << c.text;
    std::vector<int> got;
    for (int i = 0; i < s.m_length; ++i) got.push_back(s.get_char(i));
    EXPECT_EQ(got, c.codes) << c.text;
    // Nibbles past m_length in the last word must be 0.
    for (int i = s.m_length; i < 8 * static_cast<int>(s.m_words.size()); ++i)
      EXPECT_EQ(s.m_words[i / 8].get(i % 8), 0) << c.text;
    // The stream may have failed at end of input; clearing it lets get() show what the read left,
    // either the character after a consumed '>' or -1.
    in.clear();
    EXPECT_EQ(in.get(), c.next) << c.text;
  }
}

// A 1000-character line must be read in one piece, with the final T (code 8) at index 999.
TEST(DnaDenseSequence, LongLinesAreReadWholeAndTheNextRecordFollows) {
  std::string body(1000, 'G');
  body[999] = 'T';
  std::istringstream in(">" + std::string("h1\n") + body + "\n>h2\nAC\n");
  std::string header;
  std::getline(in, header);
  DnaDenseSequence s;
  s.read_fasta(in);
  EXPECT_EQ(s.m_length, 1000);
  EXPECT_EQ(s.get_char(998), 2);
  EXPECT_EQ(s.get_char(999), 8);
  std::getline(in, header);
  // The body read stopped at the '>' of the second record, so its header line comes next.
  EXPECT_EQ(header, "h2");
  s.read_fasta(in);
  EXPECT_EQ(s.to_string(), "AC");
}

TEST(DnaDenseSeqCharIter, StepsAcrossWordBoundaries) {
  DnaDenseSequence s;
  // Ten codes make two words; index 8, the filler 15, is the first nibble of the second word.
  s.pack({1, 2, 4, 8, 1, 2, 4, 8, 15, 1});
  DnaDenseSeqCharIter it(s.m_words.begin(), 7);
  ++it;
  EXPECT_EQ(it.m_word, s.m_words.begin() + 1);
  EXPECT_EQ(it.m_phase, 0);
  EXPECT_EQ(it.get_char(), 15);
  --it;
  // Stepping back from phase 0 returns to phase 7 of the previous word.
  EXPECT_EQ(it, DnaDenseSeqCharIter(s.m_words.begin(), 7));
  EXPECT_EQ(it.get_char(), 8);
}

TEST(DnaSequence, KeepsEveryCharacterOfALineAndStopsAtALineStartingWithGt) {
  // The '>x' in the middle of a line is kept; only the '>' at the start of the fourth line ends
  // the body.
  std::istringstream in("AC gt\r\n\nN>x\n>h2\nA");
  DnaSequence s;
  s.read_fasta(in);
  EXPECT_EQ(s, "AC gtN>x");  // a CR before the newline is no character
  EXPECT_EQ(in.get(), 'h');
  std::string rest;
  std::getline(in, rest);
  s.read_fasta(in);
  EXPECT_EQ(s, "A");
  std::string longline(5000, 'C');
  // Two 5000-character lines join into 10000 characters, with the newline dropped.
  std::istringstream in2(longline + "\n" + longline);
  s.read_fasta(in2);
  EXPECT_EQ(s.size(), 10000u);
}

}  // namespace
