// One-rate cluster estimator: incremental per-member sums and the grid search of the rate.
#include "nucbox/phylomotif/clustrate.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "nucbox/phylomotif/disttree.h"
#include "nucbox/phylomotif/sitegraph.h"
#include "nucbox/phylomotif/subcluster.h"

// Keeps, for one cluster, each member's degree, per-branch counts and remaining time, and fits the
// single rate that maximises the likelihood. After every insert into or removal from the
// SubCluster, the matching update must be called; the update reads clust.in_clust, so the tests
// change membership first. The constructor sizes every table over the whole id space and creates
// one edge iterator, which each update then restarts. calc_like reads only the tables of current
// members, opti_rate scans the grid that check_rate_grid validated, and verify checks that each
// member's time balances against its count.
void check_rate_grid(const char* user, const std::string& scope, float max_rate, float step) {
  // This also catches a NaN max_rate, since the comparison is false; opti_rate skips its loop on
  // the same test, so an empty grid is never stepped.
  if (!(max_rate > 0.0f)) return;  // an empty grid
  // The negated form also rejects a NaN step.
  if (!(step > 0.0f))
    FATAL(user << ": " << scope << "::RateStep " << step << " must be positive when MaxRate is");
  // The spacing of the floats at the last value below max_rate is the largest the sum meets.
  const float gap = max_rate - std::nextafter(max_rate, 0.0f);
  // A sum r + step that rounds back to r never reaches max_rate. At 3, floats are spaced 2^-22
  // (about 2.4e-7), so 1e-7 is refused and 1.2e-7 is accepted.
  if (!(step > 0.5f * gap))
    FATAL(user << ": " << scope << "::RateStep " << step << " is too small to step a float up to "
               << scope << "::MaxRate " << max_rate << " (spacing " << gap << " there)");
}

SubClusterRateMaxLike::SubClusterRateMaxLike(SiteSubsGraph& graph, SubCluster& clust,
                                             DistTree& tree, bool within, options& opts,
                                             const std::string& scope)
    : graph(graph), clust(clust), within(within) {
  // This is fatal on a tree that is not binary or that lists a node before its descendants, as the
  // death tests show.
  tree.check_binary("Cluster rate", true);
  const int n = tree.node_count();
  // A tree of n nodes has n - 1 branches because the root, which comes last, has none; an empty
  // tree gives no branches.
  const size_t nb = n > 0 ? static_cast<size_t>(n - 1) : 0;
  // The per-node tables cover the whole id space and not just the members, so any id can join
  // without a resize.
  const size_t N = static_cast<size_t>(graph.nodes_id_space_size());
  branch_lens.assign(nb, 0.0f);
  node_deg.assign(N, 0);
  node_counts.assign(N, std::vector<float>(nb, 0.0f));
  node_stay.assign(N, 0.0f);
  node_ll.assign(N, 0.0f);
  MaxRate = opts.get_float(scope, "MaxRate", true);
  RateStep = opts.get_float(scope, "RateStep", true);
  // Any nonzero Logit turns on the per-term trace in calc_like.
  logit = opts.get_float(scope, "Logit", true) != 0.0f;
  check_rate_grid("Cluster rate", scope, MaxRate, RateStep);
  check_edge_branch_vals(graph, nb, "Cluster rate");
  // This single iterator is restarted by every update instead of being allocated on each call.
  edge_iter.reset(graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
  for (size_t b = 0; b < nb; ++b) {
    // Branch b sits above tree node b, so its length is stored with that node.
    branch_lens[b] = tree.length[b];
    std::cerr << "branch time " << b << " " << branch_lens[b] << std::endl;
  }
}

void SubClusterRateMaxLike::update_node_in_clust(int v) {
  // The member's time starts from its full count, and each counted out-edge then takes its weight
  // from it.
  node_stay[v] = graph.mot_counts[v];
  std::vector<float>& cv = node_counts[v];
  std::fill(cv.begin(), cv.end(), 0.0f);
  int d = 0;
  const size_t nb = branch_lens.size();
  // Out-edges of v rebuild v's own tables, and in-edges from members adjust those members, because
  // v joining changes whether their edge into v is counted.
  for (edge_iter->restart(v, GraphBaseEdgeIter::dir_both); edge_iter->m_edge != -1; ++*edge_iter) {
    const int e = edge_iter->m_edge;
    const int m = edge_iter->m_other;
    if (m == v) continue;
    const bool out = edge_iter->m_part == 1;
    const bool member = clust.in_clust[m];
    const std::vector<float>& cnt = graph.edge_branch_vals[e];
    // Only out-edges whose other end has the counted membership are counted: non-members when
    // within is false, members when it is true.
    if (out && member == within) {
      for (size_t b = 0; b < nb; ++b) cv[b] += cnt[b];
      ++d;
      node_stay[v] -= graph.edge_weights[e];
      // The 0.01 allowance absorbs float rounding; going further below zero means the weights
      // exceed the count.
      if (node_stay[v] < -0.01f) FATAL("Neg non tran at " << v << " " << node_stay[v]);
    } else if (!out && member) {
      std::vector<float>& cm = node_counts[m];
      // With within false, the edge m → v was counted while v was outside and now leaves; with
      // within true, it now starts to count.
      if (!within) {
        if (--node_deg[m] < 0) FATAL("Neg Degree at add node " << v << " adj " << m);
        for (size_t b = 0; b < nb; ++b) cm[b] -= cnt[b];
        node_stay[m] += graph.edge_weights[e];
      } else {
        ++node_deg[m];
        for (size_t b = 0; b < nb; ++b) cm[b] += cnt[b];
        node_stay[m] -= graph.edge_weights[e];
        if (node_stay[m] < -0.01f) FATAL("Neg non tran at " << m << " " << node_stay[m]);
      }
    }
  }
  // The degree is set only after the loop, since d counts just v's qualifying out-edges.
  node_deg[v] = d;
}

// Only members' edges into v are adjusted. v's own counts and time are left as they are, because
// calc_like reads only members and update_node_in_clust rebuilds them if v rejoins.
void SubClusterRateMaxLike::update_node_out_clust(int v) {
  const size_t nb = branch_lens.size();
  for (edge_iter->restart(v, GraphBaseEdgeIter::dir_in); edge_iter->m_edge != -1; ++*edge_iter) {
    const int e = edge_iter->m_edge;
    const int m = edge_iter->m_other;
    if (m == v || !clust.in_clust[m]) continue;
    const std::vector<float>& cnt = graph.edge_branch_vals[e];
    std::vector<float>& cm = node_counts[m];
    // With v now outside, an edge m → v starts to count when within is false and stops counting
    // when within is true.
    if (!within) {
      ++node_deg[m];
      for (size_t b = 0; b < nb; ++b) cm[b] += cnt[b];
      node_stay[m] -= graph.edge_weights[e];
    } else {
      if (--node_deg[m] < 0) FATAL("Neg Degree at del node " << v << " adj " << m);
      for (size_t b = 0; b < nb; ++b) cm[b] -= cnt[b];
      node_stay[m] += graph.edge_weights[e];
    }
  }
  node_deg[v] = 0;
}

float SubClusterRateMaxLike::calc_like(float r) {
  // Rate zero is excluded; returning -FLT_MAX means the grid's first point can never win a strict
  // comparison.
  if (r == 0.0f) return -FLT_MAX;
  float ll = 0.0f;
  const size_t nb = branch_lens.size();
  for (int m : clust.nodes) {
    const int d = node_deg[m];
    // A member with no counted edges adds nothing, and its node_ll keeps its old value.
    if (d == 0) continue;
    float loc = 0.0f;
    const std::vector<float>& cm = node_counts[m];
    for (size_t b = 0; b < nb; ++b) {
      if (logit)
        std::cerr << "t " << branch_lens[b] << " intrn " << cm[b] << " loc_ll " << loc << std::endl;
      // A zero count adds nothing, also on a zero-length branch where the log is -inf.
      if (cm[b] != 0.0f) loc += cm[b] * std::log(1.0f - std::exp(-r * d * branch_lens[b]));
    }
    // As a worked case, counts of 2 on a branch of length 1, degree 1, time 0.5 and r = 1 give
    // 2·log(1 − e⁻¹) − 0.5 ≈ −1.4174.
    loc -= d * node_stay[m] * r;
    ll += loc;
    // The member's share is kept only for debug_print.
    node_ll[m] = loc;
    if (logit) {
      std::cerr << "deg " << d << " tot " << node_stay[m] << std::endl;
      std::cerr << "ll aft " << ll << std::endl;
      std::cerr << (within ? 1 : 0) << " nid " << m << " r " << r << " " << loc << std::endl;
    }
  }
  if (logit) std::cerr << "r = " << r << " like " << ll << std::endl;
  return ll;
}

void SubClusterRateMaxLike::opti_rate() {
  float best = -FLT_MAX, best_rate = 0.0f, r = 0.0f;
  // With MaxRate at or below zero, or NaN, no point is tried, and the result is rate 0 with like
  // -FLT_MAX.
  if (MaxRate > 0.0f) {
    do {
      const float ll = calc_like(r);
      // The strict > keeps the lowest rate among equal likelihoods, and r = 0 never wins.
      if (ll > best) {
        best = ll;
        best_rate = r;
      }
      // The float sum stops once it reaches MaxRate, so MaxRate itself is never tried; MaxRate 2
      // with step 0.05 ends near 1.95.
      r += RateStep;
    } while (r < MaxRate);
  }
  rate = best_rate;
  // Re-evaluating at the chosen rate leaves node_ll holding that rate's terms rather than those of
  // the last grid point.
  calc_like(rate);
  like = best;
}

void SubClusterRateMaxLike::debug_print(std::ostream& os) {
  os << "Mode = " << (within ? 1 : 0) << std::endl;
  os << "Nodes,deg =";
  for (int m : clust.nodes) {
    // Each line gives a member's id, degree, remaining time, per-branch counts and last
    // log-likelihood share.
    os << m << " " << node_deg[m] << " " << node_stay[m];
    for (float c : node_counts[m]) os << " " << c;
    os << " " << node_ll[m] << std::endl;
  }
}

void SubClusterRateMaxLike::verify() {
  const size_t nb = branch_lens.size();
  for (int m : clust.nodes) {
    float tot = node_stay[m];
    // The remaining time plus the length-weighted counts should give back the member's count; this
    // holds when each edge weight equals its length-weighted branch values.
    for (size_t b = 0; b < nb; ++b) tot += branch_lens[b] * node_counts[m][b];
    if (std::fabs(tot - graph.mot_counts[m]) > 0.01f) {
      debug_print(std::cerr);
      std::cerr << "tot = " << tot << " samp " << graph.mot_counts[m] << std::endl;
      FATAL("time mismatch at " << m);
    }
  }
}
