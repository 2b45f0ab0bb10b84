// Substitution matrix: the stream reader's row-sum test and incomplete last row, the options form.
#include "protein/substmat.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/options_testing.h"

namespace {

std::string four_rows(float third_row_last) {
  std::ostringstream s;
  s << "0.25 0.25 0.25 0.25\n0.7 0.1 0.1 0.1\n0.1 0.2 0.3 " << third_row_last << "\n0 0 0 1\n";
  return s.str();
}

TEST(SymbSubstMat, RowSumsWithinOnePercentPass) {
  for (float last : {0.395f, 0.405f, 0.4f}) {
    SymbSubstMat m(4);
    std::istringstream in(four_rows(last));
    testing::internal::CaptureStderr();
    m.read(in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "init symb mat, max_sybm 4\n");
    ASSERT_EQ(m.m_mat.size(), 16u);
    EXPECT_FLOAT_EQ(m.m_mat[11], last);
  }
}

TEST(SymbSubstMatDeathTest, RowSumsOffByTwoPercentAreFatal) {
  for (float last : {0.38f, 0.42f}) {
    SymbSubstMat m(4);
    std::istringstream in(four_rows(last));
    EXPECT_DEATH(m.read(in), "SymbSubstMat\\([0-9]+\\): bad sum (0\\.98|1\\.02)[0-9]* at symb 2");
  }
}

TEST(SymbSubstMat, EmptyStreamAndIncompleteLastRow) {
  SymbSubstMat m(4);
  std::istringstream empty("");
  testing::internal::CaptureStderr();
  m.read(empty);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m.m_mat.empty());
  std::istringstream in(four_rows(0.4f) + "0.5 9\n");
  testing::internal::CaptureStderr();
  m.read(in);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.m_mat.size(), 18u);  // the last two are kept untested
  std::istringstream bad("0.5 0.5\n0.2 x 0.8");
  SymbSubstMat two(2);
  testing::internal::CaptureStderr();
  two.read(bad);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(two.m_mat.size(), 3u);  // reading stops at the token that is not a number
}

TEST(SymbSubstMat, OptionsFormTakesAnyListUnchecked) {
  options o = options_from_text("[Subst]\nMaxSymbolID = 3\nMatrix = { f 4\n5\n-1\n2\n7\n}\n");
  SymbSubstMat m(o, "Subst");
  EXPECT_EQ(m.m_max_symbol_id, 3);
  EXPECT_EQ(m.m_mat, (std::vector<float>{5, -1, 2, 7}));
}

}  // namespace
