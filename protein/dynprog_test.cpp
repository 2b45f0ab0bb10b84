// Global DP alignment: optimal scores against brute force and against Biopython's global
// PairwiseAligner (same integer matrix, linear gap), tie rules, truncation, empty sequences and
// the matrix-size check.
#include "protein/dynprog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <sstream>

#include "stdalg/alg/random.h"

namespace {

constexpr int kR = 24;

// Integer scores over the protein codes, the same formula as the reference script used.
SymbSubstMat formula_matrix() {
  SymbSubstMat m(kR);
  for (int s = 0; s < kR; ++s)
    for (int t = 0; t < kR; ++t) m.m_mat.push_back(s == t ? 4 + s % 5 : ((s + t) * 7 % 11) - 6);
  return m;
}

SymbolSequence protein(const std::string& letters) {
  SymbolSequence s;
  for (char c : letters) s.push_back(ProteinSequence::code_aa(c));
  return s;
}

int column_score(const SymbSubstMat& m, int gap, const SeqAlignment& al) {
  int sc = 0;
  for (const auto& [i, j] : al.m_pairs)
    sc += i < 0 || j < 0 ? gap
                         : static_cast<int>(m.m_mat[static_cast<signed char>(al.m_seq_a[i]) * m.m_max_symbol_id +
                                                    static_cast<signed char>(al.m_seq_b[j])]);
  return sc;
}

// Every global alignment of a[i..] with b[j..].
int brute_best(const SymbSubstMat& m, int gap, const SymbolSequence& a, const SymbolSequence& b, size_t i, size_t j) {
  if (i == a.size()) return gap * static_cast<int>(b.size() - j);
  if (j == b.size()) return gap * static_cast<int>(a.size() - i);
  const int sub = static_cast<int>(m.m_mat[a[i] * m.m_max_symbol_id + b[j]]);
  return std::max({sub + brute_best(m, gap, a, b, i + 1, j + 1), gap + brute_best(m, gap, a, b, i + 1, j),
                   gap + brute_best(m, gap, a, b, i, j + 1)});
}

TEST(DynProgAlign, ScoreEqualsBruteForceOnShortRandomSequences) {
  const SymbSubstMat m = formula_matrix();
  DynProgAlign dp(m, -3);
  Random::reset(99);
  for (int trial = 0; trial < 40; ++trial) {
    SymbolSequence a, b;
    for (int i = rand_index(7); i > 0; --i) a.push_back(char(1 + rand_index(5)));
    for (int i = rand_index(7); i > 0; --i) b.push_back(char(1 + rand_index(5)));
    SeqAlignment al(a, b);
    dp.align(a, b, al);
    const int want = brute_best(m, -3, a, b, 0, 0);
    EXPECT_EQ(dp.score(), want) << trial;
    EXPECT_EQ(column_score(m, -3, al), want) << trial;
    // Every index of both sequences appears once, in order.
    int ni = 0, nj = 0;
    for (const auto& [i, j] : al.m_pairs) {
      if (i >= 0) {
        EXPECT_EQ(i, ni++);
      }
      if (j >= 0) {
        EXPECT_EQ(j, nj++);
      }
    }
    EXPECT_EQ(ni, static_cast<int>(a.size()));
    EXPECT_EQ(nj, static_cast<int>(b.size()));
  }
}

// Scores of Biopython's PairwiseAligner (mode global, this matrix, open = extend = -4).
TEST(DynProgAlign, ScoresAgreeWithBiopythonGlobalAligner) {
  struct Case {
    const char* a;
    const char* b;
    int score;
  };
  const Case cases[] = {
      {"TTEIYYVQ", "WVSWRIAYDELERASMHPKNN", -26},
      {"DMDVVLLRFWLANNRQDPWVSEQTY", "SPTKQWSTTAWIFCTEYQSFSIERSVKVPLVTS", 19},
      {"HLKACFYRTSNHKSRTSQVCLMRERT", "KRGQSDKSNEHQFRADARWVDYHIEYCV", 23},
      {"FAMWWSFVISWFYTLDQG", "FWLTQPFTHPAEPDCNNAATSML", 5},
      {"ESRWYGFWTHQYMRYIDVPCHGCVCRHSA", "FTHTFGGPKQVQDPLGNGKRS", 22},
      {"RGMTSRETTKEHIADRMQVGANGNVWV", "HEYKVWHWLWKVFEKEQGE", 17},
      {"GETM", "KWDLMGKKDAQKQACEIALEEVW", -61},
      {"RYYCPMYHYRQENTKPLNCQALM", "LELQMWAVMHVCEGYEECFTN", 4},
      {"AQWFNQPPIQIFGVAVVPKFIAAKVSQKMFWDGVCTKMT", "MCAISCITFPNIVKMHNNRR", -4},
      {"WLHGQFSANTQCGDLNVKFEAVHWLWCPPVTGTEDF", "PMVKLCWHGLLVLNFPHAYSQNVGTAGMVFG", 34},
      {"TA", "NDNLHVFY", -18},
      {"FEMSEDPKYLENSSEVTINRWNDDDSLKIGMQTVMMSPMG", "HRINNQWPHFRWFQKM", -37},
      {"KRKFVKIM", "FVEKLWRPPAVMQMESVTHQN", -20},
      {"PGAKVKFMWYQSSMACIEKMAH", "RTKY", -57},
      {"VHVAEFMIRHYGLDWQTWVFEAKQ", "CGVTIS", -50},
      {"NMYSKSMKCSFASNKRHNKTPL", "HWCQDTVLSYDTTYMSMMNGDV", 4},
      {"TTPEYHARIHQT", "TFTHKSFVMNPVYVHFY", 7},
      {"FFWCCKLGFKVNFRGGCGFQYSVALITNVDRQFMFT", "CSACENWKMA", -58},
      {"HDQQHGIISHN", "GVQQRNHLRVYSDHHEDNYGEGHQHQAVFKLNP", -39},
      {"T", "RKNSFEFVINRPYWCVMKDRRNVTTEKLCDW", -113},
  };
  const SymbSubstMat m = formula_matrix();
  DynProgAlign dp(m, -4);
  for (const Case& c : cases) {
    const SymbolSequence a = protein(c.a), b = protein(c.b);
    SeqAlignment al(a, b);
    dp.align(a, b, al);
    EXPECT_EQ(dp.score(), c.score) << c.a << " " << c.b;
    EXPECT_EQ(column_score(m, -4, al), c.score) << c.a << " " << c.b;
  }
}

TEST(DynProgAlign, TiesAndTruncation) {
  // Codes 0 and 1: match 2.9 (scores 2), mismatch -2.9 (scores -2).
  SymbSubstMat m(2);
  m.m_mat = {2.9f, -2.9f, -2.9f, 2.9f};
  const SymbolSequence a(std::string("\0", 1)), b(std::string("\0\1", 2));
  {
    DynProgAlign dp(m, -1);
    SeqAlignment al(a, b);
    dp.align(a, b, al);
    EXPECT_EQ(dp.score(), 1);  // 2 - 1: the scores are truncated
    EXPECT_EQ(al.m_pairs, (std::list<std::pair<int, int>>{{0, 0}, {-1, 1}}));
  }
  {
    // Aligning 1 with 0 (-2) ties with two gaps (-1 each): the symbols are aligned.
    const SymbolSequence one(std::string("\1", 1)), zero(std::string("\0", 1));
    SeqAlignment al(one, zero);
    DynProgAlign tie(m, -1);
    tie.align(one, zero, al);
    // -2 (aligned) against -1 + -1 (two gaps): the diagonal wins the tie.
    EXPECT_EQ(tie.score(), -2);
    EXPECT_EQ(al.m_pairs, (std::list<std::pair<int, int>>{{0, 0}}));
  }
  {
    // Only the two gap steps tie: the step along the second sequence, a gap in the first.
    SymbSubstMat bad(2);
    bad.m_mat = {-9, -9, -9, -9};
    const SymbolSequence x(std::string("\0", 1)), y(std::string("\1", 1));
    DynProgAlign dp(bad, -1);
    SeqAlignment al(x, y);
    dp.align(x, y, al);
    EXPECT_EQ(al.m_pairs, (std::list<std::pair<int, int>>{{0, -1}, {-1, 0}}));
  }
}

TEST(DynProgAlign, EmptySequences) {
  const SymbSubstMat m = formula_matrix();
  DynProgAlign dp(m, -2);
  const SymbolSequence empty, two(std::string("\1\2", 2));
  SeqAlignment a1(empty, two), a2(two, empty), a3(empty, empty);
  dp.align(empty, two, a1);
  EXPECT_EQ(a1.m_pairs, (std::list<std::pair<int, int>>{{-1, 0}, {-1, 1}}));
  dp.align(two, empty, a2);
  EXPECT_EQ(a2.m_pairs, (std::list<std::pair<int, int>>{{0, -1}, {1, -1}}));
  EXPECT_EQ(dp.score(), -4);
  dp.align(empty, empty, a3);
  EXPECT_TRUE(a3.m_pairs.empty());
  EXPECT_EQ(dp.score(), 0);
}

TEST(DynProgAlignDeathTest, MatrixTooSmallForTheCodes) {
  SymbSubstMat m(4);
  m.m_mat.assign(10, 1.0f);  // rows 0, 1 and half of row 2
  DynProgAlign dp(m, -1);
  const SymbolSequence ok(std::string("\1", 1)), high(std::string("\2\3", 2)), wide(std::string("\4", 1));
  SeqAlignment al(ok, high);
  EXPECT_DEATH(dp.align(high, high, al), "Substitution matrix of 10 entries is too small for codes 3 and 3");
  EXPECT_DEATH(dp.align(ok, wide, al), "Symbol code 4 is outside the substitution matrix of row length 4");
  EXPECT_DEATH(dp.align(SymbolSequence(std::string(1, char(-1))), ok, al), "Symbol code -1 is outside");
  // Codes 2 and 2 need entry 10, one past the end; codes 2 and 1 use the last entry, 9.
  const SymbolSequence two(std::string("\2", 1));
  EXPECT_DEATH(dp.align(two, two, al), "Substitution matrix of 10 entries is too small for codes 2 and 2");
  dp.align(two, ok, al);
  EXPECT_EQ(dp.score(), 1);
}

}  // namespace
