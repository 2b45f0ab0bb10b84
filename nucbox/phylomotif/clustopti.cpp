// Two-cluster optimiser: random shortest-path growth of the first cluster, best-improvement node
// moves with incremental rate refits, restarts and the end-of-search report.
#include "nucbox/phylomotif/clustopti.h"

#include <cfloat>
#include <iostream>
#include <limits>
#include <memory>

#include "nucbox/phylomotif/sitegraph.h"
#include "nucbox/pssm.h"
#include "stdalg/alg/random.h"
#include "stdalg/ds/heap.h"

// Members initialise in declaration order, so clust1 and clust2 exist before the rate models built
// on them. node_dist and node_reached are sized to the id space once and refilled by each init.
SubClusterOpti::SubClusterOpti(SiteSubsGraph& graph, TreeVBranches& vbranches, options& opts,
                               const std::string& rate_scope, float init_frac, int num_restarts,
                               int verbose)
    : graph(graph),
      clust1(graph),
      clust2(graph),
      best_clust1(graph),
      best_clust2(graph),
      rate_model1(graph, clust1, vbranches, opts, rate_scope),
      rate_model2(graph, clust2, vbranches, opts, rate_scope),
      init_frac(init_frac),
      num_restarts(num_restarts),
      node_dist(static_cast<size_t>(graph.nodes_id_space_size()), -1.0f),
      node_reached(static_cast<size_t>(graph.nodes_id_space_size()), false),
      verbose(verbose) {}

// Moves n to the other cluster, updates both rate models incrementally and refits their rates.
// Calling it twice returns n to its first cluster, which opti_iter relies on to probe each move.
void SubClusterOpti::apply_move(int n) {
  if (clust1.in_clust[n]) {
    if (verbose) std::cerr << "move to c2\n";
    clust1.remove_node(n);
    clust2.insert_node(n);
    rate_model1.update_del_node(n);
    rate_model2.update_add_node(n);
  } else {
    if (verbose) std::cerr << "move to c1\n";
    clust2.remove_node(n);
    clust1.insert_node(n);
    rate_model2.update_del_node(n);
    rate_model1.update_add_node(n);
  }
  rate_model1.opti_rate(false);
  rate_model2.opti_rate(false);
}

void SubClusterOpti::init() {
  clust1.clear();
  clust2.clear();
  const int N = graph.nodes_id_space_size();
  if (N == 0) return;
  const int seed = rand_index(N);
  HeapBin heap(true);
  // N x init_frac truncated; kept within 0 .. N so that the conversion is defined.
  const float share = static_cast<float>(N) * init_frac;
  // Example: 10 ids and init_frac 0.35 give 3.5, so limit 3. A share of 0 or below, or NaN, gives
  // 0, and a share of N or more gives N.
  const int limit = !(share > 0.0f) ? 0 : share >= static_cast<float>(N) ? N : static_cast<int>(share);
  std::fill(node_dist.begin(), node_dist.end(), -1.0f);
  std::fill(node_reached.begin(), node_reached.end(), false);
  std::unique_ptr<GraphBaseEdgeIter> it(graph.new_edge_iter(seed, GraphBaseEdgeIter::dir_both));
  int reached = 0;
  int cur = seed;
  int count = 0;
  // The body runs at least once, so the seed always joins cluster 1; with limit 3 it adds the seed
  // and two more ids.
  do {
    clust1.insert_node(cur);
    rate_model1.update_add_node(cur);
    node_reached[cur] = true;
    ++reached;
    for (it->restart(cur, GraphBaseEdgeIter::dir_both); it->m_edge != -1; ++*it) {
      const int e = it->m_edge;
      const int m = it->m_other;
      if (node_reached[m]) continue;
      const int s = graph.edge_source(e);
      const float cnt = graph.mot_counts[s];
      const float w = cnt == 0.0f ? 0.0f : graph.edge_weights[e] / cnt;
      // The length is count over weight, so heavier edges are shorter. A zero weight or count
      // gives infinite length, and such a neighbour still enters the heap behind finite ones.
      const float d = (w == 0.0f ? std::numeric_limits<float>::infinity() : 1.0f / w) + node_dist[cur];
      // -1 marks an id not yet in the heap; a shorter path to one already there lowers its key.
      if (node_dist[m] == -1.0f) {
        node_dist[m] = d;
        heap.insert(m, d);
      } else if (d < node_dist[m]) {
        node_dist[m] = d;
        heap.change(m, d);
      }
    }
    cur = heap.extract_min();
    // An empty heap means the grown part has no unreached neighbour left; growth jumps to a random
    // unreached id unless every id is taken.
    if (cur == -1) {
      if (reached == N) break;  // every id taken: growth ends
      do cur = rand_index(N);
      while (node_reached[cur]);
    }
    ++count;
  } while (count < limit);
  // Every id not taken into cluster 1 goes to cluster 2, including the last id drawn from the
  // heap, so each id sits in exactly one cluster.
  for (int v = 0; v < N; ++v) {
    if (node_reached[v]) continue;
    clust2.insert_node(v);
    rate_model2.update_add_node(v);
  }
}

void SubClusterOpti::opti_iter() {
  DnaPSSM pssm;
  // The PSSM serves only the consensus report and takes the length of the first non-empty motif
  // name.
  for (const std::string& name : graph.mot_names)
    if (!name.empty()) {
      pssm.resize(static_cast<int>(name.size()));
      break;
    }
  const int N = graph.nodes_id_space_size();
  TwoClusterRateMaxLike& m1 = rate_model1;
  TwoClusterRateMaxLike& m2 = rate_model2;
  m1.opti_rate(true);
  m2.opti_rate(true);
  score = m1.like_gain + m2.like_gain;
  if (verbose)
    std::cerr << m1.like_gain << " " << m1.rate_in << "," << m1.rate_out << "," << m2.like_gain
              << " " << m2.rate_in << "," << m2.rate_out << std::endl;
  for (;;) {
    float best = score;
    int best_n = -1;
    // Each id is moved, scored and moved back; only a strictly higher score wins, so on ties the
    // lowest id is kept.
    for (int n = 0; n < N; ++n) {
      apply_move(n);
      const float s = m1.like_gain + m2.like_gain;
      if (verbose) {
        std::cerr << "score diff of " << n << " = " << s - score << std::endl;
        std::cerr << "rates = " << m1.like_gain << " " << m1.rate_in << "," << m1.rate_out << " "
                  << m2.like_gain << " " << m2.rate_in << "," << m2.rate_out << " ";
      }
      if (s > best) {
        best = s;
        best_n = n;
      }
      apply_move(n);
    }
    if (best_n == -1) break;
    if (verbose) {
      std::cerr << "move " << best_n << " new score " << best << std::endl;
      std::cerr << "rates = " << m1.like_gain << " " << m1.rate_in << "," << m1.rate_out << " || "
                << m2.like_gain << " " << m2.rate_in << "," << m2.rate_out << " ";
      m1.verify();
    }
    score = best;
    apply_move(best_n);
  }
  // This report is written whatever the verbose setting.
  std::cerr << "final score " << score << " size " << clust1.nodes.size() << " "
            << clust2.nodes.size() << std::endl;
  std::cerr << "rates = " << m1.like_gain << " " << m1.rate_in << "," << m1.rate_out << " "
            << m2.like_gain << " " << m2.rate_in << "," << m2.rate_out << " " << std::endl;
  clust1.calc_consensus(pssm);
  std::cerr << "pssm clust 1 " << pssm.get_consensus() << std::endl;
  std::cerr << pssm << std::endl;
  clust2.calc_consensus(pssm);
  std::cerr << "pssm clust 2 " << pssm.get_consensus() << std::endl;
  std::cerr << pssm << std::endl;
  std::cerr << "LocOpt clust1 " << score << " " << m1.rate_in << "," << m1.rate_out << " "
            << " " << m2.rate_in << "," << m2.rate_out << " " << clust1 << std::endl;
}

void SubClusterOpti::optimize(int) {
  float best = -FLT_MAX;
  for (int r = 0; r < num_restarts; ++r) {
    init();
    opti_iter();
    // best starts at -FLT_MAX, so a first restart with any higher score is kept and later ones
    // must beat it strictly. With no restarts the best clusters are never set.
    if (score > best) {
      std::cerr << "new best score " << score << " clust " << clust1 << std::endl;
      best_clust1 = clust1;
      best_clust2 = clust2;
      best = score;
    }
  }
}
