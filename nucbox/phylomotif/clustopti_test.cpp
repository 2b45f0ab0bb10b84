// Two-cluster optimiser: growth in shortest-path order, the local search's stopping point and
// bookkeeping, and the best split over restarts.
#include "nucbox/phylomotif/clustopti.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "base/options_testing.h"
#include "nucbox/phylomotif/rate_testing.h"
#include "nucbox/phylomotif/vbranches.h"
#include "stdalg/alg/random.h"

namespace {

// Tests how SubClusterOpti grows, refines and restarts a two-way split of a random substitution
// graph. Each case builds this fixture: a seeded random graph over three virtual branches, with
// rate options MaxRate 2, RateStep 0.1 and Logit 0. The tests reset Random just before init, so
// the start can be redrawn and the growth reproduced. The local search and the restarts are
// checked only through the lines they write to stderr. Every check ends by confirming that each id
// sits in exactly one of the two clusters.
struct OptiFixture {
  std::vector<float> lens = {0.4f, 1.0f, 0.7f};
  TreeVBranches vb;
  SiteSubsGraph g;
  options opts = options_from_text("[Rate]\nMaxRate = 2\nRateStep = 0.1\nLogit = 0\n");
  OptiFixture(unsigned seed, int N, int E) {
    std::istringstream in("0 0 3 0.4\n1 1 3 1.0\n2 2 4 0.7\n");
    testing::internal::CaptureStderr();
    vb.read(in, "vbranches.tab");
    testing::internal::GetCapturedStderr();
    std::mt19937 gen(seed);
    random_rate_graph(g, gen, N, E, lens);
  }
};

// Node ids in order of their shortest distance from s, over edges in both directions of length
// count(source) / weight (infinite for a zero weight or count).
std::vector<int> dijkstra_order(const SiteSubsGraph& g, int s) {
  // A plain O(N²) selection with no heap; ids never reached from s do not appear in the result at
  // all.
  const int N = g.nodes_id_space_size();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> dist(N, inf);
  std::vector<bool> done(N, false);
  std::vector<int> order;
  dist[s] = 0;
  for (;;) {
    int v = -1;
    for (int u = 0; u < N; ++u)
      if (!done[u] && dist[u] < inf && (v == -1 || dist[u] < dist[v])) v = u;
    if (v == -1) break;
    done[v] = true;
    order.push_back(v);
    std::unique_ptr<GraphBaseEdgeIter> it(g.new_edge_iter(v, GraphBaseEdgeIter::dir_both));
    for (; it->m_edge != -1; ++*it) {
      const int e = it->m_edge;
      // The length uses the count of the edge's source, not of v, so an in-edge of v reached
      // through dir_both is weighted by its other end.
      const float cnt = g.mot_counts[g.edge_source(e)];
      // The length 1 / w equals cnt / weight; for example, a source count of 2 and an edge weight
      // of 0.5 give a length of 4.
      const float w = cnt == 0 ? 0 : g.edge_weights[e] / cnt;
      // A zero weight or a zero count means an infinite length, so that edge can never lower a
      // distance.
      if (w == 0) continue;
      dist[it->m_other] = std::min(dist[it->m_other], dist[v] + 1.0 / w);
    }
  }
  return order;
}

TEST(SubClusterOpti, GrowthFollowsShortestPathsFromTheSeed) {
  OptiFixture f(31, 16, 40);
  const int N = f.g.nodes_id_space_size();
  testing::internal::CaptureStderr();
  SubClusterOpti opti(f.g, f.vb, f.opts, "Rate", 0.5f, 1, 0);
  testing::internal::GetCapturedStderr();
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    // Resetting Random to the same state before rand_index and before init makes start the same id
    // that init is expected to grow from.
    Random::reset(static_cast<int>(seed));
    const int start = rand_index(N);
    Random::reset(static_cast<int>(seed));
    opti.init();
    const std::vector<int> order = dijkstra_order(f.g, start);
    // The growth stops at floor(N × fraction); for example, 16 ids with the fraction 0.5 give 8.
    const int limit = static_cast<int>(N * 0.5f);
    // If fewer ids are reachable than the limit, comparing prefixes would mean nothing, so the
    // case stops here.
    ASSERT_GE(static_cast<int>(order.size()), limit) << "graph not connected enough";
    std::vector<int> grown(opti.clust1.nodes.begin(), opti.clust1.nodes.end());
    // This compares whole sequences, so clust1.nodes must keep the order in which ids were added.
    EXPECT_EQ(grown, std::vector<int>(order.begin(), order.begin() + limit));
    EXPECT_EQ(opti.clust1.nodes.size() + opti.clust2.nodes.size(), static_cast<size_t>(N));
    for (int n = 0; n < N; ++n) EXPECT_NE(opti.clust1.in_clust[n], opti.clust2.in_clust[n]);
  }
}

TEST(SubClusterOpti, GrowthEndsOnceEveryIdIsReached) {
  // A fraction of 5.0 puts the limit above the id count, so growth has to go on through every
  // disconnected part of the graph.
  OptiFixture f(5, 6, 3);  // sparse: growth must draw new starts
  testing::internal::CaptureStderr();
  SubClusterOpti opti(f.g, f.vb, f.opts, "Rate", 5.0f, 1, 0);
  testing::internal::GetCapturedStderr();
  Random::reset(9);
  opti.init();
  EXPECT_EQ(static_cast<int>(opti.clust1.nodes.size()), f.g.nodes_id_space_size());
  EXPECT_TRUE(opti.clust2.nodes.empty());
}

TEST(SubClusterOpti, LocalSearchStopsWhereNoSingleMoveImproves) {
  OptiFixture f(12, 10, 36);
  const int N = f.g.nodes_id_space_size();
  testing::internal::CaptureStderr();
  SubClusterOpti opti(f.g, f.vb, f.opts, "Rate", 0.4f, 1, 1);
  testing::internal::GetCapturedStderr();
  Random::reset(17);
  opti.init();
  testing::internal::CaptureStderr();
  // The search is run with stderr captured so that each trial and each move can be read back from
  // the log.
  opti.opti_iter();
  const std::string log = testing::internal::GetCapturedStderr();
  // Trial lines "score diff of n = d": every sweep but the last took a move that raised the score.
  std::vector<double> diffs;
  std::istringstream lines(log);
  std::string line;
  int moves = 0;
  while (std::getline(lines, line)) {
    // Text after the '=' of a trial line is that single move's change in score.
    if (line.rfind("score diff of ", 0) == 0) diffs.push_back(std::stod(line.substr(line.find('=') + 1)));
    if (line.find("move ") != std::string::npos && line.find(" new score ") != std::string::npos) ++moves;
  }
  // Each sweep tries every id once, so the trial count must be a whole multiple of N.
  ASSERT_EQ(diffs.size() % N, 0u);
  const int sweeps = static_cast<int>(diffs.size()) / N;
  EXPECT_GE(sweeps, 2);
  // Each sweep except the last takes exactly one move; the last sweep finds none and ends the
  // search.
  EXPECT_EQ(moves, sweeps - 1);
  for (int s = 0; s < sweeps; ++s) {
    // Within each sweep, the largest diff decides whether a move was taken: above zero means a
    // move, and at most zero means the search stopped.
    const double best = *std::max_element(diffs.begin() + s * N, diffs.begin() + (s + 1) * N);
    if (s + 1 < sweeps) EXPECT_GT(best, 0.0) << "sweep " << s;
    else EXPECT_LE(best, 0.0);
  }
  EXPECT_NE(log.find("final score "), std::string::npos);
  EXPECT_NE(log.find("pssm clust 1 "), std::string::npos);
  EXPECT_NE(log.find("LocOpt clust1 "), std::string::npos);
  EXPECT_EQ(log.find("MISMATCH"), std::string::npos);  // the bookkeeping survived every move
  EXPECT_EQ(opti.clust1.nodes.size() + opti.clust2.nodes.size(), static_cast<size_t>(N));
}

TEST(SubClusterOpti, OptimizeKeepsTheBestSplitOverRestarts) {
  OptiFixture f(44, 8, 24);
  const int N = f.g.nodes_id_space_size();
  testing::internal::CaptureStderr();
  SubClusterOpti opti(f.g, f.vb, f.opts, "Rate", 0.5f, 0, 0);
  // With zero restarts, optimize never records a best split.
  opti.optimize(0);  // no restarts: nothing changes
  EXPECT_TRUE(opti.best_clust1.nodes.empty());
  opti.num_restarts = 3;
  Random::reset(2);
  opti.optimize(0);
  const std::string log = testing::internal::GetCapturedStderr();
  // The last new best is the highest final score of the restarts.
  std::istringstream lines(log);
  std::string line;
  double top = -1e300, last_best = -1e300;
  int finals = 0;
  while (std::getline(lines, line)) {
    // The 12 characters of "final score " are skipped to reach the number.
    if (line.rfind("final score ", 0) == 0) {
      top = std::max(top, std::stod(line.substr(12)));
      ++finals;
    }
    // The 15 characters of "new best score " are skipped to reach the number.
    if (line.rfind("new best score ", 0) == 0) last_best = std::stod(line.substr(15));
  }
  // Each restart ends with exactly one final score.
  EXPECT_EQ(finals, 3);
  // A new best is only reported on improvement, so the last one reported must equal the highest
  // final score.
  EXPECT_DOUBLE_EQ(last_best, top);
  EXPECT_EQ(opti.best_clust1.nodes.size() + opti.best_clust2.nodes.size(), static_cast<size_t>(N));
  for (int n = 0; n < N; ++n) EXPECT_NE(opti.best_clust1.in_clust[n], opti.best_clust2.in_clust[n]);
}

}  // namespace
