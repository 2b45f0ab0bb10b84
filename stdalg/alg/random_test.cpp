// Tests of the process-wide generator, the uniform-draw helpers and the urn.
#include "stdalg/alg/random.h"

#include <climits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<unsigned> first_words(int seed, int count) {
  Random::reset(seed);
  std::vector<unsigned> w;
  for (int i = 0; i < count; ++i) w.push_back(Random::bits());
  return w;
}

// Empties the bit buffer so that a test starts from known buffer state.
void drain_buffer() {
  Random::bits_num = 0;
  Random::bits_data = 0;
}

TEST(Random, ReproducesPublishedFirstWords) {
  EXPECT_EQ(first_words(1, 3), (std::vector<unsigned>{2028035174u, 706546291u, 3441477334u}));
  EXPECT_EQ(first_words(12345, 3),
            (std::vector<unsigned>{1192117365u, 3292382134u, 334957930u}));
}

TEST(Random, SeedRules) {
  EXPECT_EQ(first_words(0, 20), first_words(1, 20));
  EXPECT_EQ(first_words(-5, 20), first_words(5, 20));
  EXPECT_NE(first_words(2, 20), first_words(1, 20));
  // The most negative seed stays negative after negation; the generator still runs normally.
  std::vector<unsigned> w = first_words(INT_MIN, 1000);
  EXPECT_EQ(w, first_words(INT_MIN, 1000));
  EXPECT_EQ(w[0], 1287979300u);
  std::set<unsigned> distinct(w.begin(), w.end());
  EXPECT_EQ(distinct.size(), w.size());
}

// The clock is read between the two readings around the reset, which a loaded machine can hold
// more than a second apart: any second from the first to the last is the seed's.
TEST(Random, MinusOneSeedsFromTheClock) {
  const int before = Random::time_seed();
  Random::reset(-1);
  const unsigned w = Random::bits();
  const int after = Random::time_seed();
  bool found = false;
  for (int s = before; s <= after && !found; ++s) found = w == first_words(s, 1)[0];
  EXPECT_TRUE(found) << "seconds " << before << " to " << after;
}

TEST(Random, WordsAreNeverZeroAndUniformDrawsLieInZeroOne) {
  Random::reset(77);
  for (int i = 0; i < 100000; ++i) {
    float u = rand_uniform();
    ASSERT_GT(u, 0.0f);
    ASSERT_LE(u, 1.0f);
  }
  Random::reset(78);
  for (int i = 0; i < 100000; ++i) ASSERT_NE(Random::bits(), 0u);
}

TEST(Random, BitBufferHandsOutFieldsOfOneWord) {
  drain_buffer();
  std::vector<unsigned> w = first_words(9, 3);
  Random::reset(9);
  EXPECT_EQ(Random::bits(5), w[0] & 31u);
  EXPECT_EQ(Random::bits(5), (w[0] >> 5) & 31u);
  EXPECT_EQ(Random::bits(5), (w[0] >> 10) & 31u);
  EXPECT_EQ(Random::bits(0), 0u);
  EXPECT_EQ(Random::bits_num, 17);
  // 17 bits left are too few for 20: they are dropped and a new word is drawn.
  EXPECT_EQ(Random::bits(20), w[1] & 0xFFFFFu);
  EXPECT_EQ(Random::boolean(), (w[1] >> 20) & 1u);
  EXPECT_EQ(Random::bits(32), w[2]);
  EXPECT_EQ(Random::bits_num, 0);
}

TEST(Random, ResetKeepsBufferedBits) {
  drain_buffer();
  std::vector<unsigned> w = first_words(4, 1);
  Random::reset(4);
  EXPECT_EQ(Random::bits(8), w[0] & 0xFFu);
  Random::reset(123);
  EXPECT_EQ(Random::bits(8), (w[0] >> 8) & 0xFFu);
}

TEST(RandomDeathTest, BitRequestAboveWordWidthIsFatal) {
  EXPECT_DEATH(Random::bits(33), "cannot hand out 33 bits");
}

TEST(RandIndex, MatchesTruncatedProductOfTheUniformDraw) {
  for (int count : {1, 2, 7, 1000, 1 << 20}) {
    Random::reset(31);
    std::vector<int> got;
    for (int i = 0; i < 50; ++i) got.push_back(rand_index(count));
    Random::reset(31);
    for (int i = 0; i < 50; ++i) {
      double u = static_cast<float>(static_cast<double>(Random::bits()) / 4294967295.0);
      ASSERT_EQ(got[i], static_cast<int>(u * count)) << count;
      ASSERT_LT(got[i], count);
    }
  }
}

TEST(RandIndex, ADrawOfExactlyOneGivesTheLastIndex) {
  // The first word after this seed is 4294967227, whose uniform draw rounds to 1.0.
  Random::reset(11126925);
  EXPECT_EQ(rand_uniform(), 1.0f);
  for (int count : {1, 5, 10000}) {
    Random::reset(11126925);
    EXPECT_EQ(rand_index(count), count - 1);
  }
  // The urns draw through the same helper: both modes stay inside the id range.
  Random::reset(11126925);
  EXPECT_EQ(UniformUrn(20001).sample(), 20000);
  Random::reset(11126925);
  EXPECT_EQ(UniformUrn(7).sample(), 6);
}

TEST(RandIndexDeathTest, EmptyCountIsFatal) { EXPECT_DEATH(rand_index(0), "rand_index"); }

TEST(UniformUrn, AutoModeChoosesByMaxId) {
  EXPECT_EQ(UniformUrn(10000).get_mode(), UniformUrn::VectorMode);
  EXPECT_EQ(UniformUrn(10001).get_mode(), UniformUrn::SetMode);
  EXPECT_EQ(UniformUrn(5, UniformUrn::SetMode).get_mode(), UniformUrn::SetMode);
}

TEST(UniformUrn, VectorModeDrawsEveryIdOnceThenMinusOne) {
  Random::reset(3);
  UniformUrn urn(3);
  for (int round = 0; round < 2; ++round) {
    std::set<int> got;
    for (int i = 0; i < 3; ++i) got.insert(urn.sample());
    EXPECT_EQ(got, (std::set<int>{0, 1, 2}));
    EXPECT_EQ(urn.sample(), -1);
    urn.restart();
  }
  UniformUrn empty(0);
  EXPECT_EQ(empty.sample(), -1);
}

TEST(UniformUrn, VectorModeDrawIsUniformOverTheIdsLeft) {
  // Every id must be equally likely to come first; a half-weight last slot would give id 3 a
  // share of 1/7 instead of 1/4.
  Random::reset(2024);
  UniformUrn urn(4);
  int hits[4] = {0, 0, 0, 0};
  const int trials = 20000;
  for (int t = 0; t < trials; ++t) {
    urn.restart();
    ++hits[urn.sample()];
  }
  double chi2 = 0.0;
  for (int h : hits) chi2 += (h - trials / 4.0) * (h - trials / 4.0) / (trials / 4.0);
  EXPECT_LT(chi2, 16.27);  // chi-square, 3 degrees of freedom, 0.1% level
}

TEST(UniformUrn, SetModeAllowsHalfTheIdsBetweenRestarts) {
  Random::reset(5);
  UniformUrn urn(20001);
  for (int round = 0; round < 2; ++round) {
    std::set<int> got;
    for (int i = 0; i < 10000; ++i) {
      int id = urn.sample();
      ASSERT_GE(id, 0);
      ASSERT_LT(id, 20001);
      got.insert(id);
    }
    EXPECT_EQ(got.size(), 10000u);
    urn.restart();
  }
}

TEST(UniformUrnDeathTest, SetModeBeyondHalfIsFatal) {
  Random::reset(6);
  UniformUrn urn(20001);
  for (int i = 0; i < 10000; ++i) urn.sample();
  EXPECT_DEATH(urn.sample(),
               "random\\([0-9]+\\): Shouldn't use UnifromUrn with max_id 20001 for more then 10000 "
               "samples without restarting or without forcing  construction to work in "
               "VectorMode!");
}

TEST(UniformUrnDeathTest, NegativeMaxIdIsFatal) {
  EXPECT_DEATH(UniformUrn(-1), "UniformUrn with negative max_id -1");
}

}  // namespace
