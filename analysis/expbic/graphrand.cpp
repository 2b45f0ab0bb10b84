// Degree-preserving randomisations of the condition-gene graph.
//
// randomize_all matches degree stubs: every condition node holds, per gene group, as many stubs as
// its weighted degree toward that group truncated to a whole number, and every gene node likewise
// per condition group. A stub is drawn on each side with probability proportional to its remaining
// count (the samplers see the counts as of the last time a stub ran out), and the two are joined
// when their groups fit and they are not joined yet. randomize rotates the gene ends of random
// triples of edges, so every edge id stays on its condition node and every gene node keeps its
// number of edges. Both rewire only the GraphWeb edges; the degree and value tables stay.
#include <cstdint>
#include <iostream>
#include <vector>

#include "analysis/expbic/expgraph.h"
#include "stdalg/alg/random.h"

namespace {

// A weighted draw of slots in O(log n): a Fenwick tree over the slot weights. sample() returns
// the first slot whose running sum reaches u * total, like DistribWgtSet, but one slot's weight
// can change without rebuilding the running sums of all slots after it.
class SlotSampler {
 public:
  void init(const std::vector<float>& w) {
    n_ = static_cast<int>(w.size());
    weight_.assign(w.begin(), w.end());
    tree_.assign(n_ + 1, 0.0);
    for (int i = 0; i < n_; ++i) {
      tree_[i + 1] += weight_[i];
      const int parent = (i + 1) + ((i + 1) & -(i + 1));
      if (parent <= n_) tree_[parent] += tree_[i + 1];
    }
    top_ = 1;
    while (top_ * 2 <= n_) top_ *= 2;
  }
  void set(int i, float w) {
    const double delta = static_cast<double>(w) - weight_[i];
    weight_[i] = w;
    for (int k = i + 1; k <= n_; k += k & -k) tree_[k] += delta;
  }
  double total() const {
    double s = 0;
    for (int k = n_; k > 0; k -= k & -k) s += tree_[k];
    return s;
  }
  int sample() const {
    const double target = static_cast<double>(rand_uniform()) * total();
    // Descend to the largest prefix whose sum stays below the target; the next slot reaches it.
    int pos = 0;
    double rest = target;
    for (int step = top_; step > 0; step /= 2) {
      const int next = pos + step;
      if (next <= n_ && tree_[next] < rest) {
        pos = next;
        rest -= tree_[next];
      }
    }
    return pos < n_ ? pos : n_ - 1;
  }

 private:
  int n_ = 0;
  int top_ = 1;
  std::vector<double> weight_;
  std::vector<double> tree_;
};

// Slots whose weight changed since the sampler last took the weights. When a stub runs out the
// sampler takes all of them, which is what rebuilding it from the whole array would do.
struct DirtySlots {
  std::vector<int> list;
  std::vector<char> mark;
  explicit DirtySlots(std::size_t n) : mark(n, 0) {}
  void add(int i) {
    if (!mark[i]) {
      mark[i] = 1;
      list.push_back(i);
    }
  }
  void flush(SlotSampler& s, const std::vector<float>& w) {
    for (int i : list) {
      s.set(i, w[i]);
      mark[i] = 0;
    }
    list.clear();
  }
};

}  // namespace

void ExpVarGraphBase::randomize_all() {
  const int Ge = exp_groups_num;
  const int Gv = var_groups_num;
  const int M = max_exp_node;
  const int N = nodes_id_space_size();
  const float small = 0.0001f;

  std::vector<int> exp_stubs(static_cast<std::size_t>(Gv) * M, 0);
  std::vector<int> var_stubs(static_cast<std::size_t>(Ge) * N, 0);
  std::vector<float> exp_wgt(exp_stubs.size(), small);
  std::vector<float> var_wgt(var_stubs.size(), small);
  long long T = 0;
  for (int n = 0; n < M; ++n)
    for (int h = 0; h < Gv; ++h) {
      const int d = static_cast<int>(exp_degree_by_var_group[n][h]);
      exp_stubs[static_cast<std::size_t>(n) * Gv + h] = d;
      T += d;
      if (d != 0) exp_wgt[static_cast<std::size_t>(n) * Gv + h] = static_cast<float>(d);
    }
  for (int m = M; m < N; ++m) {
    if (m >= var_degree_by_exp_group.rows) break;
    for (int g = 0; g < Ge; ++g) {
      const int d = static_cast<int>(var_degree_by_exp_group[m][g]);
      var_stubs[static_cast<std::size_t>(m) * Ge + g] = d;
      if (d != 0) var_wgt[static_cast<std::size_t>(m) * Ge + g] = static_cast<float>(d);
    }
  }
  std::cerr << "will remove  all edges " << std::endl;
  SlotSampler var_sampler, exp_sampler;
  var_sampler.init(var_wgt);
  exp_sampler.init(exp_wgt);
  DirtySlots var_dirty(var_wgt.size()), exp_dirty(exp_wgt.size());
  const int old_space = edges_id_space_size();
  for (int e = 0; e < old_space; ++e)
    if (edge_use(e)) remove_edge(e);

  // Edge ids index edge_value and edge_state: a new edge never gets an id beyond those tables
  // (edge values above 1 can give more stubs than there were edges).
  const long long max_edges = T < next_edge_id ? T : next_edge_id;
  int e_count = 0;
  int miss = 0;
  int zero = 0;
  const bool any_slots = !exp_wgt.empty() && !var_wgt.empty();
  while (any_slots && e_count < max_edges) {
    if (miss > 10000) {
      std::cerr << "Miss consect breaking, e_count" << e_count << std::endl;
      break;
    }
    const int i = exp_sampler.sample();
    const int j = var_sampler.sample();
    const int n = i / Gv, h = i % Gv;
    const int m = j / Ge, g = j % Ge;
    if (exp_wgt[i] < 1.0f) {
      exp_wgt[i] = 0.0f;
      exp_dirty.add(i);
      if (zero > 1000) break;
      ++zero;
      std::cerr << "sampled zero " << exp_wgt[i] << std::endl;
      continue;
    }
    if (var_wgt[j] < 1.0f) {
      var_wgt[j] = 0.0f;
      var_dirty.add(j);
      if (zero > 1000) break;
      ++zero;
      std::cerr << "sampled zero " << var_wgt[j] << std::endl;
      continue;
    }
    zero = 0;
    if (node_group[n] != g || node_group[m] != h) {
      ++miss;
      continue;
    }
    if (get_edge(n, m) != -1) {
      std::cerr << "edge exists" << std::endl;
      ++miss;
      continue;
    }
    insert_edge(n, m, e_count);
    miss = 0;
    if (e_count % 1000 == 0) std::cerr << "e_count " << e_count << std::endl;
    --exp_stubs[i];
    ++e_count;
    exp_wgt[i] -= 1.0f;
    exp_dirty.add(i);
    if (exp_stubs[i] <= 0) {
      exp_wgt[i] = small;
      exp_dirty.flush(exp_sampler, exp_wgt);
    }
    --var_stubs[j];
    var_wgt[j] -= 1.0f;
    var_dirty.add(j);
    if (var_stubs[j] <= 0) {
      var_wgt[j] = small;
      var_dirty.flush(var_sampler, var_wgt);
    }
  }
  std::cerr << "terminated, remaining degrees :" << std::endl;
  for (std::size_t i = 0; i < exp_stubs.size(); ++i)
    if (exp_stubs[i] > 0)
      std::cerr << "exp " << i / Gv << " grp " << i % Gv << " exp_grp_d " << exp_stubs[i]
                << std::endl;
  for (std::size_t j = 0; j < var_stubs.size(); ++j)
    if (var_stubs[j] > 0)
      std::cerr << "var " << j / Ge << " grp " << j % Ge << " var_grp_d " << var_stubs[j]
                << std::endl;
  std::cerr << "final edges, " << e_count << " E = " << T << std::endl;
}

void ExpVarGraphBase::randomize(int factor) {
  // Only ids that hold an edge take part (after an early stop of randomize_all some do not).
  std::vector<int> ids;
  const int E = edges_id_space_size();
  for (int e = 0; e < E; ++e)
    if (edge_use(e)) ids.push_back(e);
  const long long wanted = static_cast<long long>(E) * factor;
  long long made = 0;
  const int K = static_cast<int>(ids.size());
  auto draw = [&]() {
    const int k = static_cast<int>((K - 0.5) * static_cast<double>(rand_uniform()));
    return ids[k < K ? k : K - 1];
  };
  // A rotation needs three distinct edges; a graph where no triple admits one would retry forever.
  const int max_rejects = 10000;
  bool stuck = false;
  while (K >= 3 && made < wanted && !stuck) {
    const int e1 = draw();
    const int s1 = edge_source(e1), d1 = edge_dest(e1);
    int rejects = 0;
    for (;;) {
      const int e2 = draw();
      const int e3 = draw();
      if (e1 != e2 && e2 != e3 && e1 != e3) {
        const int s2 = edge_source(e2), d2 = edge_dest(e2);
        const int s3 = edge_source(e3), d3 = edge_dest(e3);
        if (get_edge(s1, d2) == -1 && get_edge(s2, d3) == -1 && get_edge(s3, d1) == -1) {
          remove_edge(e1);
          remove_edge(e2);
          remove_edge(e3);
          insert_edge(s1, d2, e1);
          insert_edge(s2, d3, e2);
          insert_edge(s3, d1, e3);
          ++made;
          break;
        }
      }
      if (++rejects >= max_rejects) {
        std::cerr << "no rotation after " << max_rejects << " triples, stopping after " << made
                  << " rotations" << std::endl;
        stuck = true;
        break;
      }
    }
  }
  std::cerr << "changed " << made << " times" << std::endl;
}
