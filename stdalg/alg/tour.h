// Tour heuristic: a short open tour from a start node to an end node through every node id of a
// graph, under a (possibly asymmetric) cost matrix. Randomised nearest-neighbour construction,
// then rounds of single-node relocation (one-opt) and random segment moves that cut a run of nodes
// out and put each back at its cheapest place; the best tour seen is kept. The graph gives only
// the number of node ids. Draws come from the process-wide generator (random.h).
#pragma once

#include <list>
#include <vector>

#include "stdalg/ds/graph.h"

class TSPBase {
 public:
  using Tour = std::list<int>;

  explicit TSPBase(const GraphBase& graph);
  virtual ~TSPBase() = default;

  // Runs the search; afterwards best_tour () and best_score () hold the result, tour () and
  // score () the state after the last iteration.
  virtual void solve(const std::vector<std::vector<float>>& costs, int start, int end,
                     int iterations);

  void init(float randomness);
  void one_opt();
  void change_segment();
  // The position before which inserting x costs least, when that change (less removal_gain,
  // truncated to hundredths) is below best; best is lowered to it.
  Tour::iterator find_optimal_insert(int x, float removal_gain, float& best);

  float tour_cost(const Tour& t) const;

  const Tour& tour() const { return m_tour; }
  const Tour& best_tour() const { return m_best_tour; }
  float score() const { return m_score; }
  float best_score() const { return m_best_score; }

  // For tests that start from a given tour.
  void set_problem(const std::vector<std::vector<float>>& costs, int start, int end) {
    m_costs = costs;
    m_start = start;
    m_end = end;
  }
  void set_tour(const Tour& t) {
    m_tour = t;
    m_score = tour_cost(t);
  }

 private:
  float cost(int i, int j) const { return m_costs[i][j]; }

  const GraphBase* m_graph;
  Tour m_tour;
  Tour m_best_tour;
  float m_score = 0;
  float m_best_score = 0;
  int m_start = -1;
  int m_end = -1;
  std::vector<std::vector<float>> m_costs;
};
