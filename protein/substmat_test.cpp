// Substitution matrix: the stream reader's row-sum test and incomplete last row, the options form.
#include "protein/substmat.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/options_testing.h"

namespace {

// Four rows of four in which only the third row's last entry varies: that row sums to 0.6 plus the
// argument, and each of the others to exactly 1.
std::string four_rows(float third_row_last) {
  std::ostringstream s;
  s << "0.25 0.25 0.25 0.25\n0.7 0.1 0.1 0.1\n0.1 0.2 0.3 " << third_row_last << "\n0 0 0 1\n";
  return s.str();
}

// 0.395 and 0.405 put the third row at 0.995 and 1.005, inside the open interval; entry 11 is row
// 2, column 3 (2 * 4 + 3).
TEST(SymbSubstMat, RowSumsWithinOnePercentPass) {
  for (float last : {0.395f, 0.405f, 0.4f}) {
    SymbSubstMat m(4);
    std::istringstream in(four_rows(last));
    testing::internal::CaptureStderr();
    m.read(in, "subst.txt");
    // The exact captured text shows that the row-length line is the only output on standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "init symb mat, max_sybm 4\n");
    ASSERT_EQ(m.m_mat.size(), 16u);
    EXPECT_FLOAT_EQ(m.m_mat[11], last);
  }
}

TEST(SymbSubstMatDeathTest, RowSumsOffByTwoPercentAreFatal) {
  for (float last : {0.38f, 0.42f}) {
    SymbSubstMat m(4);
    std::istringstream in(four_rows(last));
    EXPECT_DEATH(m.read(in, "subst.txt"),
                 "SymbSubstMat\\([0-9]+\\): bad sum (0\\.98|1\\.02)[0-9]* at symb 2 \\(subst.txt line 3\\)");
  }
}

// With rows of two, a row may cross a line break, and a blank CRLF line adds no entry: the rows
// are 0.9 + 0.1 and 0.2 + 0.8.
TEST(SymbSubstMat, RowsMaySpanLinesAndEndInCrlf) {
  SymbSubstMat m(2);
  std::istringstream in("0.9\r\n0.1 0.2\r\n\r\n0.8\r\n");
  testing::internal::CaptureStderr();
  m.read(in, "subst.txt");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.m_mat, (std::vector<float>{0.9f, 0.1f, 0.2f, 0.8f}));
}

TEST(SymbSubstMatDeathTest, BadStreamsAreFatalInsteadOfKeepingWhatWasRead) {
  const std::string rows = four_rows(0.4f);
  const std::pair<std::string, std::string> cases[] = {
      {"", "subst.txt: the substitution matrix holds no entry"},
      {"\r\n\n", "subst.txt: the substitution matrix holds no entry"},
      {rows + "0.5 0.5\n", "subst.txt line 5: the last row holds 2 of its 4 entries"},
      {"0.25 0.25 0.25\n", "subst.txt line 1: the last row holds 3 of its 4 entries"},
      {"0.25 0.25 x 0.25\n", "subst.txt line 1: \"x\" is not a substitution probability"},
      {"0.25 0.25 0.25 0.25abc\n", "subst.txt line 1: \"0.25abc\" is not a substitution probability"},
      {"0.25 0.25 0.25 1e999\n", "subst.txt line 1: \"1e999\" is not a substitution probability"},
      {"0.25 0.25 0.25 nan\n", "subst.txt line 1: \"nan\" is not a substitution probability"},
      {"0.25 0.25 0.25 inf\n", "subst.txt line 1: \"inf\" is not a substitution probability"},
      {"0.5 0.5 0.5 -0.5\n", "subst.txt line 1: \"-0.5\" is not a substitution probability \\(must lie in 0..1\\)"},
      {"2147483647 0 0 0\n", "subst.txt line 1: \"2147483647\" is not a substitution probability"},
      // A header or text line is an error, not the end of the matrix.
      {"A C G T\n" + rows, "subst.txt line 1: \"A\" is not a substitution probability"},
      {rows.substr(0, 40) + "end\n" + rows.substr(40), "subst.txt line 3: \"end\" is not"},
  };
  for (const auto& [text, message] : cases) {
    SymbSubstMat m(4);
    std::istringstream in(text);
    EXPECT_DEATH(m.read(in, "subst.txt"), message) << text;
  }
  // A zero row length is rejected before any token is read.
  SymbSubstMat none(0);
  std::istringstream in(rows);
  EXPECT_DEATH(none.read(in, "subst.txt"), "SymbSubstMat\\([0-9]+\\): Bad row length 0 of the symb mat");
}

// Four entries with MaxSymbolID 3, one of them negative, are kept as given: the options form
// checks neither the row count nor the probability range.
TEST(SymbSubstMat, OptionsFormTakesAnyListUnchecked) {
  options o = options_from_text("[Subst]\nMaxSymbolID = 3\nMatrix = { f 4\n5\n-1\n2\n7\n}\n");
  SymbSubstMat m(o, "Subst");
  EXPECT_EQ(m.m_max_symbol_id, 3);
  EXPECT_EQ(m.m_mat, (std::vector<float>{5, -1, 2, 7}));
}

}  // namespace
