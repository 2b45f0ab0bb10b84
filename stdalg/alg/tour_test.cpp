// Tour heuristic: the example of costs |i - j|, tours that stay valid open paths from start to end
// under random moves (also when a move cuts every inner node), local optimality after one-opt,
// the truncation of gains to hundredths, and the trace of the iterations.
#include "stdalg/alg/tour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "stdalg/alg/random.h"
#include "stdalg/ds/webgraph.h"
#include "stdalg/ds/webgraph_testing.h"

namespace {

using Matrix = std::vector<std::vector<float>>;

std::unique_ptr<GraphWeb> nodes(int n) {
  auto g = quiet_graph();
  for (int v = 0; v < n; ++v) g->insert_node(v);
  return g;
}

Matrix random_costs(std::mt19937& rng, int n) {
  Matrix c(n, std::vector<float>(n));
  for (auto& row : c)
    for (float& x : row) x = (float)(rng() % 1000) / 10.0f;
  return c;
}

// A valid open tour: start first, end last, every node id exactly once.
void expect_valid(const TSPBase::Tour& t, int n, int start, int end) {
  ASSERT_EQ((int)t.size(), n);
  EXPECT_EQ(t.front(), start);
  EXPECT_EQ(t.back(), end);
  std::vector<int> seen(t.begin(), t.end());
  std::sort(seen.begin(), seen.end());
  for (int v = 0; v < n; ++v) EXPECT_EQ(seen[v], v);
}

TEST(Tour, AbsoluteDifferenceCostsGiveTheOrderedTour) {
  Matrix c(4, std::vector<float>(4));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) c[i][j] = (float)std::abs(i - j);
  auto g = nodes(4);
  for (int seed : {1, 2, 3, 4, 5}) {
    Random::reset(seed);
    TSPBase tsp(*g);
    testing::internal::CaptureStderr();
    tsp.solve(c, 0, 3, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(tsp.best_tour(), (TSPBase::Tour{0, 1, 2, 3}));
    EXPECT_EQ(tsp.best_score(), 3.0f);
  }
}

TEST(Tour, ToursStayValidAndOneOptLeavesNoRelocationWorthACent) {
  std::mt19937 rng(17);
  Random::reset(99);
  for (int round = 0; round < 15; ++round) {
    const int n = 2 + round % 8;
    Matrix c = random_costs(rng, n);
    auto g = nodes(n);
    TSPBase tsp(*g);
    const int start = rng() % n;
    int end = rng() % n;
    if (end == start) end = (start + 1) % n;
    testing::internal::CaptureStderr();
    tsp.solve(c, start, end, 6);
    testing::internal::GetCapturedStderr();
    SCOPED_TRACE(round);
    expect_valid(tsp.tour(), n, start, end);
    expect_valid(tsp.best_tour(), n, start, end);
    EXPECT_NEAR(tsp.best_score(), tsp.tour_cost(tsp.best_tour()), 1e-3);
    EXPECT_LE(tsp.best_score(), tsp.score());
    // No single relocation of an inner node shortens the last tour by 0.01 or more.
    std::vector<int> t(tsp.tour().begin(), tsp.tour().end());
    const float cur = tsp.tour_cost(tsp.tour());
    // (The link out of the start is never a place for a relocated node.)
    for (int i = 1; i + 1 < n; ++i)
      for (int j = 2; j + 1 < n; ++j) {
        std::vector<int> u = t;
        int x = u[i];
        u.erase(u.begin() + i);
        u.insert(u.begin() + j, x);
        TSPBase::Tour ut(u.begin(), u.end());
        EXPECT_GT(tsp.tour_cost(ut), cur - 0.0101f) << "moving " << x << " to " << j;
      }
  }
}

TEST(Tour, SegmentMovesKeepStartAndEnd) {
  std::mt19937 rng(23);
  Random::reset(7);
  for (int n = 2; n <= 6; ++n) {
    Matrix c = random_costs(rng, n);
    auto g = nodes(n);
    TSPBase tsp(*g);
    tsp.set_problem(c, 0, n - 1);
    TSPBase::Tour t;
    for (int v = 0; v < n; ++v) t.push_back(v);
    tsp.set_tour(t);
    for (int k = 0; k < 200; ++k) {
      tsp.change_segment();
      expect_valid(tsp.tour(), n, 0, n - 1);
    }
  }
}

TEST(Tour, CostsMustCoverTheNodeIds) {
  auto g = nodes(3);
  TSPBase tsp(*g);
  Matrix small(2, std::vector<float>(2, 1.0f));
  EXPECT_DEATH(tsp.solve(small, 0, 1, 0), "Tour costs do not cover the 3 node ids");
  Matrix ok(3, std::vector<float>(3, 1.0f));
  EXPECT_DEATH(tsp.solve(ok, 0, 3, 0), "Tour from 0 to 3 outside the 3 node ids");
  EXPECT_DEATH(tsp.solve(ok, 3, 1, 0), "Tour from 3 to 1 outside the 3 node ids");
}

TEST(Tour, InsertionPlaces) {
  Matrix c(4, std::vector<float>(4, 1.0f));
  c[1][3] = 0.0f;  // between 2 and 3 node 1 costs one less
  c[2][1] = 0.0f;
  auto g = nodes(4);
  TSPBase tsp(*g);
  tsp.set_problem(c, 0, 3);
  // With only start and end left, the place is before the end, never before the start.
  tsp.set_tour({0, 3});
  float best = FLT_MAX;
  auto pos = tsp.find_optimal_insert(1, 0.0f, best);
  EXPECT_EQ(*pos, 3);
  EXPECT_EQ(best, FLT_MAX);
  // The link out of the start is never a candidate; the link into the end is.
  tsp.set_tour({0, 2, 3});
  best = FLT_MAX;
  pos = tsp.find_optimal_insert(1, 0.0f, best);
  EXPECT_EQ(*pos, 3);
  EXPECT_EQ(best, -1.0f);
  // Changes are truncated toward zero to hundredths.
  best = 0.0f;
  tsp.find_optimal_insert(1, -1.004f, best);  // change 0.004 -> 0.00
  EXPECT_EQ(best, 0.0f);
  best = 0.0f;
  tsp.find_optimal_insert(1, 1.016f, best);  // change -2.016 -> -2.01
  EXPECT_FLOAT_EQ(best, -2.01f);
  // Equal changes: the earlier link keeps the place.
  Matrix flat(5, std::vector<float>(5, 1.0f));
  auto g5 = nodes(5);
  TSPBase tie(*g5);
  tie.set_problem(flat, 0, 4);
  tie.set_tour({0, 1, 2, 4});
  best = FLT_MAX;
  EXPECT_EQ(*tie.find_optimal_insert(3, 0.0f, best), 2);
  EXPECT_EQ(best, 1.0f);
}

TEST(Tour, GainsBelowACentAreNotTaken) {
  // Tour 0 1 2 3: moving 1 behind 2 gains exactly 0.005.
  Matrix c(4, std::vector<float>(4, 10.0f));
  c[0][1] = 1.0f;
  c[1][2] = 1.0f;
  c[2][3] = 1.0f;
  c[0][2] = 1.0f;
  c[2][1] = 1.0f;
  c[1][3] = 0.995f;
  auto g = nodes(4);
  TSPBase tsp(*g);
  tsp.set_problem(c, 0, 3);
  tsp.set_tour({0, 1, 2, 3});
  tsp.one_opt();
  EXPECT_EQ(tsp.tour(), (TSPBase::Tour{0, 1, 2, 3}));
  c[1][3] = 0.98f;  // a gain of 0.02 is taken
  tsp.set_problem(c, 0, 3);
  tsp.one_opt();
  EXPECT_EQ(tsp.tour(), (TSPBase::Tour{0, 2, 1, 3}));
  EXPECT_FLOAT_EQ(tsp.score(), 2.98f);
}

TEST(Tour, IterationsTraceScoresAndImprovements) {
  std::mt19937 rng(31);
  Matrix c = random_costs(rng, 9);
  auto g = nodes(9);
  Random::reset(12);
  TSPBase tsp(*g);
  testing::internal::CaptureStderr();
  tsp.solve(c, 0, 8, 12);
  std::string trace = testing::internal::GetCapturedStderr();
  std::istringstream in(trace);
  std::string line;
  int iters = 0;
  float best = 1e30f, last_best = 1e30f;
  while (std::getline(in, line)) {
    if (line.rfind("iter score ", 0) == 0) {
      ++iters;
    } else if (line.rfind("new best ", 0) == 0) {
      float b = std::stof(line.substr(9));
      EXPECT_LT(b, best);
      best = last_best = b;
    } else if (line.find("iter score ") != std::string::npos) {
      ++iters;  // the tour of a new best, then the next "iter score " on the same line
    }
  }
  EXPECT_EQ(iters, 12);
  if (last_best < 1e30f) {
    EXPECT_NEAR(tsp.best_score(), last_best, 1e-3);
  }
}

}  // namespace
