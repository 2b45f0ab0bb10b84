// Two-rate cluster estimator: incremental per-member sums, memoised branch probabilities, the
// likelihood and the shared-rate and two-rate climbs.
#include "nucbox/phylomotif/twoclustrate.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "nucbox/phylomotif/clustrate.h"
#include "nucbox/phylomotif/sitegraph.h"
#include "nucbox/phylomotif/subcluster.h"
#include "nucbox/phylomotif/vbranches.h"

// Fatal when the memo of branch probabilities could outgrow kMaxBranchProbBytes. A member with d
// out-edges (loops aside) at rates up to MaxRate has a total rate up to MaxRate x d, so its grid
// index, truncated from float arithmetic, is at most MaxRate x d / RateStep up to rounding (the
// factor 1 + 2^-21 covers the three float roundings).
static void check_branch_prob_memo(const SiteSubsGraph& graph, size_t V, const std::string& scope,
                                   float max_rate, float step) {
  // A non-positive or NaN MaxRate makes calc_like reject every rate, so no row is ever built and
  // there is nothing to check.
  if (!(max_rate > 0.0f)) return;  // no admissible rate: the memo stays empty
  std::vector<long long> out_edges(static_cast<size_t>(graph.nodes_id_space_size()), 0);
  long long busiest = 0;
  const int E = graph.edges_id_space_size();
  // Only used edges count, each by its source, and loops are left out because update_add_node
  // skips them; busiest ends as the largest such out-degree.
  for (int e = 0; e < E; ++e) {
    if (!graph.edge_use(e)) continue;
    const int src = graph.edge_source(e);
    if (src != graph.edge_dest(e)) busiest = std::max(busiest, ++out_edges[src]);
  }
  const double top =
      static_cast<double>(max_rate) * static_cast<double>(busiest) / static_cast<double>(step);
  const double row_bytes =
      static_cast<double>(V * sizeof(float) + sizeof(std::vector<float>) + sizeof(int));
  // Rows run from index 0 to the top index, hence the +1. Example: MaxRate 10, RateStep 0.01 and 5
  // out-edges give top 5000, so 5001 rows of row_bytes each.
  if ((std::floor(top * (1.0 + 0x1p-21)) + 1.0) * row_bytes >
      static_cast<double>(TwoClusterRateMaxLike::kMaxBranchProbBytes))
    FATAL("Two-cluster rates: " << scope << "::RateStep " << step << " is too small for "
                                << scope << "::MaxRate " << max_rate << ": a variant with "
                                << busiest << " out-edges reaches rate index " << std::fixed
                                << std::setprecision(0) << std::floor(top)
                                << ", and the branch probabilities up to it (" << row_bytes
                                << " bytes an index) exceed "
                                << TwoClusterRateMaxLike::kMaxBranchProbBytes << " bytes");
}

TwoClusterRateMaxLike::TwoClusterRateMaxLike(SiteSubsGraph& graph, SubCluster& clust,
                                             TreeVBranches& vbranches, options& opt,
                                             const std::string& scope)
    : graph(graph), clust(clust) {
  const size_t V = vbranches.vbranch_lens.size();
  branch_lens.assign(V, 0.0f);
  const size_t N = static_cast<size_t>(graph.nodes_id_space_size());
  in_deg.assign(N, 0);
  out_deg.assign(N, 0);
  in_counts.assign(N, std::vector<float>(V, 0.0f));
  out_counts.assign(N, std::vector<float>(V, 0.0f));
  node_stay.assign(N, 0.0f);
  node_ll.assign(N, 0.0f);
  // All three keys are required, and the checks run before the iterator or any memo row exists, so
  // a bad grid fails before any work is done.
  MaxRate = opt.get_float(scope, "MaxRate", true);
  RateStep = opt.get_float(scope, "RateStep", true);
  logit = opt.get_int(scope, "Logit", true) != 0;
  check_rate_grid("Two-cluster rates", scope, MaxRate, RateStep);
  check_edge_branch_vals(graph, V, "Two-cluster rates");
  check_branch_prob_memo(graph, V, scope, MaxRate, RateStep);
  // One iterator serves both update methods, which restart it at the node they handle.
  edge_iter.reset(graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
  for (size_t b = 0; b < V; ++b) {
    // Each length is copied into branch_lens and echoed to stderr.
    branch_lens[b] = vbranches.vbranch_lens[b];
    std::cerr << "branch time " << b << " " << branch_lens[b] << std::endl;
  }
}

void TwoClusterRateMaxLike::update_add_node(int n) {
  // n's sums are rebuilt from zero rather than adjusted, so stale counts left by update_del_node
  // do not matter.
  in_deg[n] = out_deg[n] = 0;
  std::vector<float>& in_n = in_counts[n];
  std::vector<float>& out_n = out_counts[n];
  std::fill(in_n.begin(), in_n.end(), 0.0f);
  std::fill(out_n.begin(), out_n.end(), 0.0f);
  // Stay starts at mot_counts and loses the weight of each non-loop out-edge below.
  node_stay[n] = graph.mot_counts[n];
  const size_t V = branch_lens.size();
  for (edge_iter->restart(n, GraphBaseEdgeIter::dir_both); edge_iter->m_edge != -1; ++*edge_iter) {
    const int e = edge_iter->m_edge;
    const int m = edge_iter->m_other;
    if (m == n) continue;
    const std::vector<float>& cnt = graph.edge_branch_vals[e];
    // m_part 1 marks n's own out-edges, split by the destination's membership. The other edges run
    // into n: a member m's edge to n turns from across to inside, so a second call for one join
    // would shift m's counts twice.
    if (edge_iter->m_part == 1) {
      if (clust.in_clust[m]) {
        ++in_deg[n];
        for (size_t b = 0; b < V; ++b) in_n[b] += cnt[b];
      } else {
        ++out_deg[n];
        for (size_t b = 0; b < V; ++b) out_n[b] += cnt[b];
      }
      node_stay[n] -= graph.edge_weights[e];
    } else if (clust.in_clust[m]) {
      ++in_deg[m];
      --out_deg[m];
      std::vector<float>& in_m = in_counts[m];
      std::vector<float>& out_m = out_counts[m];
      for (size_t b = 0; b < V; ++b) {
        in_m[b] += cnt[b];
        out_m[b] -= cnt[b];
      }
    }
  }
}

void TwoClusterRateMaxLike::update_del_node(int n) {
  const size_t V = branch_lens.size();
  // Only edges into n matter here: a member m with an edge to n loses an inside edge and gains an
  // across one. Loops and non-members are skipped.
  for (edge_iter->restart(n, GraphBaseEdgeIter::dir_in); edge_iter->m_edge != -1; ++*edge_iter) {
    const int e = edge_iter->m_edge;
    const int m = edge_iter->m_other;
    if (m == n || !clust.in_clust[m]) continue;
    --in_deg[m];
    ++out_deg[m];
    // A negative inside degree means the sums have lost track of membership, for example when a
    // node is deleted twice.
    if (in_deg[m] < 0)
      FATAL_AT("TwoClusterRateMaxLike", 104, "Neg Degree at del node " << n << " adj " << m);
    const std::vector<float>& cnt = graph.edge_branch_vals[e];
    std::vector<float>& in_m = in_counts[m];
    std::vector<float>& out_m = out_counts[m];
    for (size_t b = 0; b < V; ++b) {
      in_m[b] -= cnt[b];
      out_m[b] += cnt[b];
    }
  }
  // n's count vectors are left as they are: update_add_node clears them if n rejoins, and
  // calc_like reads only members.
  in_deg[n] = out_deg[n] = 0;
}

std::vector<float>& TwoClusterRateMaxLike::get_branch_probs(size_t k) {
  // Rows are built lazily. Growing to k+1 can reallocate branch_probs, so a returned reference
  // stays valid only until a call with a larger k.
  if (k < branch_probs_done.size() && branch_probs_done[k] == 1) return branch_probs[k];
  const size_t V = branch_lens.size();
  if (k >= branch_probs_done.size()) {
    branch_probs_done.resize(k + 1, 0);
    branch_probs.resize(k + 1, std::vector<float>(V, 0.0f));
  }
  const float rho = -(RateStep * static_cast<float>(k));
  std::vector<float>& row = branch_probs[k];
  // Row k holds ln(1 - e^(-k s t_b)). For s 0.1, k 20 and t_b 0.5 that is ln(1 - e^-1), about
  // -0.459; k 0 or a zero length gives ln 0, minus infinity.
  for (size_t b = 0; b < V; ++b) row[b] = std::log(1.0f - std::exp(rho * branch_lens[b]));
  branch_probs_done[k] = 1;
  return row;
}

float TwoClusterRateMaxLike::calc_like(float r_in, float r_out) {
  const float h = 0.5f * RateStep;
  // Rates at or below half a step score -FLT_MAX, so the grid point 0 and any climb below the
  // first step lose; so does any rate above MaxRate.
  if (r_in <= h || r_out <= h || r_in > MaxRate || r_out > MaxRate) return -FLT_MAX;
  float total = 0.0f;
  const size_t V = branch_lens.size();
  for (int n : clust.nodes) {
    const int a = in_deg[n], b = out_deg[n];
    // A member without out-edges adds nothing and keeps its previous node_ll.
    if (a + b == 0) continue;
    const float x = r_in * a, y = r_out * b;
    const float R = x + y;
    // Example: 2 inside and 1 across edges at rates 0.5 and 1 give x 1, y 1, R 2 and shares of 0.5
    // each.
    const float p_in = x / R, p_out = y / R;
    // Truncation picks the grid row at or below R: R 0.35 with step 0.1 uses k 3.
    const size_t k = static_cast<size_t>(R / RateStep);  // R > 0: both rates are admissible
    const std::vector<float>& P = get_branch_probs(k);
    const std::vector<float>& in_n = in_counts[n];
    const std::vector<float>& out_n = out_counts[n];
    float s_in = 0.0f, s_out = 0.0f, B = 0.0f;
    for (size_t v = 0; v < V; ++v) {
      s_in += in_n[v];
      s_out += out_n[v];
      // A zero count adds nothing, also where the row holds -inf (zero length, or k = 0).
      const float c = in_n[v] + out_n[v];
      if (c != 0.0f) B += c * P[v];
    }
    float L = B - R * node_stay[n];
    // A zero share means that class has no edges and so a zero count sum; its log term is dropped
    // rather than computing 0 × -inf.
    if (p_in > 0.0f) L += s_in * std::log(p_in);
    if (p_out > 0.0f) L += s_out * std::log(p_out);
    // node_ll keeps the last pair evaluated, which after opti_rate is a neighbour tried in the
    // final climb round, not the chosen pair.
    node_ll[n] = L;
    total += L;
  }
  return total;
}

void TwoClusterRateMaxLike::opti_rate(bool from_scratch) {
  const float s = RateStep;
  float best;
  if (from_scratch) {
    best = -FLT_MAX;
    float best_rate = 0.0f;
    if (MaxRate > 0.0f) {
      // The grid starts at 0, which calc_like refuses, and stops before MaxRate; if every point
      // scores -FLT_MAX the rates fall back to 0.
      for (float r = 0.0f; r < MaxRate; r += s) {
        const float L = calc_like(r, r);
        if (L > best) {
          best = L;
          best_rate = r;
        }
      }
    }
    rate = rate_in = rate_out = best_rate;
    like = best;
    if (logit) std::cerr << "done from scratch opti, rate " << rate << " ll " << like << std::endl;
  } else {
    if (logit) std::cerr << "start same opti, rate " << rate << " ll " << like << std::endl;
    // Membership may have changed since the last fit, so the old shared rate is rescored, and best
    // takes the old two-rate pair as the climb's start.
    like = calc_like(rate, rate);
    best = calc_like(rate_in, rate_out);
    float step = -s;
    // Going up is tried first, otherwise the walk goes down. Example: from 1 with step 0.1, a gain
    // at 1.1 moves there, and the loop then tries 1.2, 1.3 and so on.
    const float up = calc_like(rate + s, rate + s);
    if (up >= like) {
      rate += s;
      like = up;
      step = s;
    }
    for (;;) {
      rate += step;
      const float L = calc_like(rate, rate);
      if (L <= like) break;
      like = L;
    }
    // The loop stops one step past the best point, so one step is taken back; like already holds
    // that point's score.
    rate -= step;
    if (logit) std::cerr << "done same opti, rate " << rate << " ll " << like << std::endl;
  }
  if (logit)
    std::cerr << "start diff opti, rates " << rate_in << " " << rate_out << "  ll " << best
              << std::endl;
  // Coordinate ascent on the two rates: each round scores the four neighbours one step away, moves
  // along the axis with the better score (a tie goes to rate_in), and stops when the move brings
  // no strict gain.
  for (;;) {
    const float l1 = calc_like(rate_in, rate_out + s);
    const float l2 = calc_like(rate_in, rate_out - s);
    const float l3 = calc_like(rate_in + s, rate_out);
    const float l4 = calc_like(rate_in - s, rate_out);
    if (logit) std::cerr << l1 << " " << l2 << " " << l3 << " " << l4 << std::endl;
    const float m_out = l1 > l2 ? l1 : l2;
    const float m_in = l3 > l4 ? l3 : l4;
    if (m_out > m_in) {
      if (m_out <= best) break;
      best = m_out;
      rate_out += l1 > l2 ? s : -s;
    } else {
      if (m_in <= best) break;
      best = m_in;
      rate_in += l3 > l4 ? s : -s;
    }
    if (logit) std::cerr << "step " << rate_in << " " << rate_out << std::endl;
  }
  if (logit) std::cerr << "converged " << rate << " " << rate_in << " " << rate_out << std::endl;
  // From scratch, best starts equal to like, so the gain there is never negative.
  like_gain = best - like;
}

void TwoClusterRateMaxLike::debug_print(std::ostream& os) {
  os << "Nodes,deg =";
  // Each member prints two lines, inside then across: id, degree, stay, the counts per branch and
  // node_ll.
  for (int n : clust.nodes) {
    os << n << " " << in_deg[n] << " " << node_stay[n];
    for (float c : in_counts[n]) os << " " << c;
    os << " " << node_ll[n] << std::endl;
    os << n << " " << out_deg[n] << " " << node_stay[n];
    for (float c : out_counts[n]) os << " " << c;
    os << " " << node_ll[n] << std::endl;
  }
}

void TwoClusterRateMaxLike::verify() {
  const size_t V = branch_lens.size();
  for (int n : clust.nodes) {
    float tot = node_stay[n];
    for (size_t b = 0; b < V; ++b) tot += branch_lens[b] * in_counts[n][b];
    for (size_t b = 0; b < V; ++b) tot += branch_lens[b] * out_counts[n][b];
    // A member balances when its stay plus each branch length times its inside and across counts
    // gives back mot_counts within 0.01; a mismatch is printed, not fatal.
    if (std::fabs(tot - graph.mot_counts[n]) > 0.01f) {
      debug_print(std::cerr);
      std::cerr << "MISMATCH tot = " << tot << " samp " << graph.mot_counts[n] << std::endl;
    }
  }
}
