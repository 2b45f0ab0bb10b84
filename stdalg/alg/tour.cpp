// Tour heuristic: randomised nearest-neighbour construction, one-opt relocation and random
// segment moves over an open tour.
#include "stdalg/alg/tour.h"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <iterator>

#include "base/error.h"
#include "stdalg/alg/random.h"

TSPBase::TSPBase(const GraphBase& graph) : m_graph(&graph) {}

float TSPBase::tour_cost(const Tour& t) const {
  float sum = 0;
  for (auto it = t.begin(); it != t.end() && std::next(it) != t.end(); ++it)
    sum += cost(*it, *std::next(it));
  return sum;
}

void TSPBase::solve(const std::vector<std::vector<float>>& costs, int start, int end,
                    int iterations) {
  const int n = m_graph->nodes_id_space_size();
  bool square = (int)costs.size() >= n;
  for (int i = 0; square && i < n; ++i) square = (int)costs[i].size() >= n;
  if (!square) FATAL("Tour costs do not cover the " << n << " node ids");
  if (start < 0 || start >= n || end < 0 || end >= n)
    FATAL("Tour from " << start << " to " << end << " outside the " << n << " node ids");
  m_costs = costs;
  m_start = start;
  m_end = end;
  init(1.0f);
  one_opt();
  m_best_score = m_score;
  m_best_tour = m_tour;
  for (int i = 0; i < iterations; ++i) {
    change_segment();
    one_opt();
    std::cerr << "iter score " << m_score << "\n";
    if (m_score < m_best_score) {
      m_best_score = m_score;
      m_best_tour = m_tour;
      std::cerr << "new best " << m_best_score << "\n";
      for (int v : m_best_tour) std::cerr << v << " ";
    }
  }
}

// Greedy construction: from the last node, every candidate's cost is scaled by a uniform draw
// times the randomness and compared with the plain cost of the choice so far.
void TSPBase::init(float r) {
  m_tour.assign(1, m_start);
  std::vector<int> cands;
  const int n = m_graph->nodes_id_space_size();
  for (int j = 0; j < n; ++j)
    if (j != m_start && j != m_end) cands.push_back(j);
  int last = m_start;
  while (!cands.empty()) {
    size_t choice = cands.size();
    float chosen = FLT_MAX;
    for (size_t k = 0; k < cands.size(); ++k) {
      float u = rand_uniform();
      if (u * r * cost(last, cands[k]) < chosen) {
        choice = k;
        chosen = cost(last, cands[k]);
      }
    }
    if (choice == cands.size()) choice = 0;  // no finite cost: take the first candidate
    last = cands[choice];
    m_tour.push_back(last);
    cands.erase(cands.begin() + choice);
  }
  m_tour.push_back(m_end);
}

// Candidate links (p, q) run from the second entry to the link into the last entry. The change
// of inserting x between p and q is truncated toward zero to hundredths, so gains under 0.01
// never count. Without any candidate link the place is before the last entry, never before the
// start.
TSPBase::Tour::iterator TSPBase::find_optimal_insert(int x, float g, float& best) {
  if (m_tour.empty()) return m_tour.begin();
  Tour::iterator result = std::prev(m_tour.end());
  for (auto it = std::next(m_tour.begin()); it != m_tour.end() && std::next(it) != m_tour.end();
       ++it) {
    const int p = *it;
    const auto qit = std::next(it);
    const int q = *qit;
    if (p == x || q == x) continue;
    float c = cost(p, x) + cost(x, q) - cost(p, q) - g;
    c = std::trunc(c * 100.0f) / 100.0f;
    if (c < best) {
      best = c;
      result = qit;
    }
  }
  return result;
}

void TSPBase::one_opt() {
  bool moved = m_tour.size() > 2;
  while (moved) {
    moved = false;
    auto it = std::next(m_tour.begin());
    while (it != m_tour.end() && std::next(it) != m_tour.end()) {
      const int x = *it;
      const int a = *std::prev(it);
      const int b = *std::next(it);
      const float g = cost(a, x) + cost(x, b) - cost(a, b);
      float best = 0;
      Tour::iterator pos = find_optimal_insert(x, g, best);
      auto following = std::next(it);
      if (best < 0) {
        m_tour.insert(pos, x);
        m_tour.erase(it);
        moved = true;
      }
      it = following;
    }
  }
  m_score = tour_cost(m_tour);
}

// Cuts the entries a .. b - 1 (a in 1 .. n - 2, b in a .. n - 1, short segments favoured by the
// squared draw) and puts each back at its cheapest link.
void TSPBase::change_segment() {
  const int n = (int)m_tour.size();
  int a;
  if (n - 2 >= 1) {
    a = rand_index(n - 2) + 1;
  } else {
    rand_uniform();  // keep two draws per move
    a = 1;
  }
  const float u2 = rand_uniform();
  int b = (int)((float)(n - a - 1) * u2 * u2 + (float)a);
  if (b > n - 1) b = n - 1;
  if (b < a) b = a;
  if (n < 2 || b == a) return;
  auto first = std::next(m_tour.begin(), a);
  auto last = std::next(first, b - a);
  std::vector<int> cut(first, last);
  m_tour.erase(first, last);
  for (int x : cut) {
    float best = FLT_MAX;
    Tour::iterator pos = find_optimal_insert(x, 0.0f, best);
    m_tour.insert(pos, x);
  }
}
