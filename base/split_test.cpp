// Line splitting and occurrence counting.
#include "base/split.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(SplitLineTest, FieldsOfSuccessiveLines) {
  // The input holds five lines: "a\t\tb", "x\r\ty\r", an empty line, a lone TAB and "last\tline"
  // with no newline after it.
  std::istringstream in("a\t\tb\nx\r\ty\r\n\n\t\nlast\tline");
  // The field list starts non-empty, which shows that each call clears it first.
  std::vector<std::string> f{"stale"};
  split_line(in, f, '\t');
  EXPECT_THAT(f, ElementsAre("a", "", "b"));
  split_line(in, f, '\t');
  EXPECT_THAT(f, ElementsAre("x", "y"));  // carriage returns dropped wherever they stand
  split_line(in, f, '\t');
  EXPECT_THAT(f, ElementsAre(""));  // an empty line is one empty field
  split_line(in, f, '\t');
  // One separator gives two empty fields.
  EXPECT_THAT(f, ElementsAre("", ""));
  split_line(in, f, '\t');
  EXPECT_THAT(f, ElementsAre("last", "line"));  // no final newline
  split_line(in, f, '\t');
  EXPECT_THAT(f, IsEmpty());
  EXPECT_TRUE(in.eof());
}

TEST(SplitLineTest, EndRightAfterANewlineGivesNoFields) {
  std::istringstream in("p,q\n");
  std::vector<std::string> f;
  split_line(in, f, ',');
  EXPECT_THAT(f, ElementsAre("p", "q"));
  // Nothing is left after the newline, so read_any stays false and no field is pushed.
  split_line(in, f, ',');
  EXPECT_THAT(f, IsEmpty());
  EXPECT_TRUE(in.eof());
}

TEST(CountMatchTest, OverlappingOccurrences) {
  // The search resumes at at + 1, so "aa" is found at positions 0, 1 and 2.
  EXPECT_EQ(count_match("aaaa", "aa"), 3);
  EXPECT_EQ(count_match("abcabc", "abc"), 2);
  EXPECT_EQ(count_match("abc", "x"), 0);
  EXPECT_EQ(count_match("ab", "abc"), 0);
  // An empty pattern is found at each of positions 0..3.
  EXPECT_EQ(count_match("abc", ""), 4);
}

}  // namespace
