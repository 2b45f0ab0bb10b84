// Pattern containment and distances, on the worked cases.
#include "nucbox/patdist.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

// Cases cover letter inside set, set not inside letter, a window starting too early or ending too
// late, s1 longer than s2, and an open end of -1 counted as the smallest.
TEST(PatternDistance, Containment) {
  struct Case { const char* s1; int f1, t1; const char* s2; int f2, t2; bool want; };
  const Case cases[] = {
      {"A", 0, 100, "R", 0, 100, true},     {"R", 0, 100, "A", 0, 100, false},
      {"AC", 0, 100, "GRCT", 0, 100, true}, {"A", 0, 100, "A", 10, 100, false},
      {"A", 10, 100, "A", 0, 50, false},    {"ACGTA", 0, 1, "ACGT", 0, 1, false},
      {"N", 0, 1, "C", 0, 1, true},  // N decodes to the empty set
      {"A", 0, -1, "A", 0, 5, true},        {"*", 0, 5, "A", 0, 5, false}};
  for (const Case& c : cases)
    EXPECT_EQ(is_subpat(c.s1, c.f1, c.t1, c.s2, c.f2, c.t2), c.want) << c.s1 << " " << c.s2;
  Dna8MerPattern a, b;
  a.init_str("AC");
  b.init_str("GRCT");
  EXPECT_TRUE(is_subpat(a, b));
  // Same texts, but b's window now starts at 1, after a's start of 0, so containment fails on the
  // window alone.
  b.m_from_range = 1;
  EXPECT_FALSE(is_subpat(a, b));
}

TEST(PatternDistance, LetterAgreementAndWindowTerms) {
  struct Case { const char* s1; int f1, t1; const char* s2; int f2, t2; float want; };
  // "ACGT" against "CGTA": at offset 3 of "****CGTA****" three characters agree, min(4, 4) - 3 =
  // 1, and equal windows nest, so 1.
  const Case cases[] = {
      {"ACGT", 0, 100, "ACGT", 0, 100, 0},  {"ACGT", 0, 100, "CGTA", 0, 100, 1},
      {"ACGT", 0, 10, "ACGT", 20, 30, 10},  {"ACGT", 0, 25, "ACGT", 20, 30, 1},
      {"ACGT", 0, 50, "ACGT", 20, 30, 0},   {"****", 0, 1, "A", 0, 1, 0},  // clamped at 0
  };
  // calc_dist writes each compared pair to standard error; capturing keeps that out of the test
  // output and lets its first line be checked.
  testing::internal::CaptureStderr();
  for (const Case& c : cases)
    EXPECT_EQ(calc_dist(c.s1, c.f1, c.t1, c.s2, c.f2, c.t2), c.want) << c.s1 << " " << c.s2;
  Dna8MerPattern a, b;
  a.init_str("ACGT");
  b.init_str("ACGT");
  EXPECT_EQ(calc_dist(a, b), 0.0f);
  const std::string err = testing::internal::GetCapturedStderr();
  // Only the first line is checked; it belongs to the first case and shows s2 with its four "*" on
  // each side.
  EXPECT_EQ(err.substr(0, err.find('\n') + 1), "seq ACGT seq2 ****ACGT****\n");
}

TEST(PatternDistance, BestOffsetWithHalfCosts) {
  struct Case { const char* s1; const char* s2; float want; int offset; };
  // "A2" against "AC": expanded "A**", d = 0 overlaps two characters (A = A, "*" against C 0.5)
  // and overhangs one (0.5), so 1.0.
  const Case cases[] = {{"ACGT", "ACGT", 0, 0}, {"ACGT", "CGT", 0.5f, 1}, {"A2", "AC", 1.0f, 0},
                        {"AC", "GT", 2.0f, -2}, {"", "", FLT_MAX, -1}};
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(no_gap_dist(c.s1, c.s2), c.want) << c.s1 << " " << c.s2;
    const std::string err = testing::internal::GetCapturedStderr();
    // Each case's chosen offset is read back from the trace line on standard error.
    EXPECT_NE(err.find("best_offset = " + std::to_string(c.offset) + "\n"), std::string::npos)
        << err;
  }
  testing::internal::CaptureStderr();
  no_gap_dist("A2", "AC");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Dist A**\tAC\nbest_d = 1\nbest_offset = 0\n");
}

}  // namespace
