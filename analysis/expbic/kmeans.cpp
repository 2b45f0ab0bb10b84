// K-means clustering of genes: seeding, cached distances, single-move descent and reports.
#include "analysis/expbic/kmeans.h"

#include <cmath>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "model/dataset.h"

// A negative num_vars sizes m_excluded at 0 and then stops the program at the range check.
KMeanClust::KMeanClust(int num_vars, StateDataSetReal& data, int num_clusters, options& opts,
                       const std::string& scope)
    : m_dataset(data), m_excluded(num_vars > 0 ? num_vars : 0), m_clust_num(num_clusters) {
  m_epsilon = opts.get_float(scope, "DEpsilon", true);
  opts.get_int(scope, "InfoExpThresh", true);
  // Cluster 0 never receives a gene, so fewer than two clusters cannot hold one.
  if (num_clusters < 2) FATAL("K-means needs at least 2 clusters, not " << num_clusters);
  if (num_vars < 0 || num_vars > data.num_vars())
    FATAL("K-means over " << num_vars << " genes, the data set has " << data.num_vars());
  m_max_eid = data.m_E;
  m_max_vid = num_vars;
  // Values are stored by condition, then gene, as m_vals[e][v].
  m_vals.assign(m_max_eid, std::vector<float>(m_max_vid, 0.0f));
  std::cerr << "m_max_eid = " << m_max_eid << std::endl;
  std::cerr << "m_max_vid = " << m_max_vid << std::endl;
  int excluded = 0;
  for (int v = 0; v < m_max_vid; ++v) {
    bool missing = false;
    for (int e = 0; e < m_max_eid; ++e) {
      m_vals[e][v] = data.get_var_s_state(e, v);
      if (!is_present_val(m_vals[e][v])) missing = true;
    }
    // A missing cell makes every distance of the gene infinite or undefined.
    if (missing) {
      m_excluded.set_ind(v);
      ++excluded;
    }
  }
  if (excluded > 0) std::cerr << "excluded " << excluded << " genes with missing values" << std::endl;
}

void KMeanClust::clear_dist_cache() {
  for (auto& row : m_dist) std::fill(row.begin(), row.end(), -1.0f);
}

// The mean is the cluster's sum over its size for each condition. For an empty cluster this is
// 0/0, so the distance is NaN and every comparison with it fails; no gene joins an empty cluster
// by distance. The clusters of the last move are always recomputed. Each pass asks for every
// cluster of every placed gene, so their entries are current again by the next pass.
float KMeanClust::calc_dist(int v, int c) {
  float& cached = m_dist[c][v];
  if (c == m_moved_from || c == m_moved_to || cached == -1.0f) {
    double s = 0;
    for (int e = 0; e < m_max_eid; ++e) {
      const double d = static_cast<double>(m_clust_sums[c][e] / static_cast<float>(m_clust_sizes[c])) -
                       m_vals[e][v];
      s += d * d;
    }
    cached = static_cast<float>(std::sqrt(s));
  }
  return cached;
}

// Sums and sizes change together, so the mean stays sum/size.
void KMeanClust::add_to_clust(int v, int c) {
  std::cerr << "add to clust " << v << " j " << c << std::endl;
  m_var_clust[v] = c;
  ++m_clust_sizes[c];
  for (int e = 0; e < m_max_eid; ++e) m_clust_sums[c][e] += m_vals[e][v];
}

void KMeanClust::remove_from_clust(int v, int c) {
  m_var_clust[v] = -1;
  --m_clust_sizes[c];
  for (int e = 0; e < m_max_eid; ++e) m_clust_sums[c][e] -= m_vals[e][v];
}

// Both clusters are updated in one loop, and the gene never passes through the unplaced state.
void KMeanClust::swap_clusts(int v, int from, int to) {
  m_var_clust[v] = to;
  --m_clust_sizes[from];
  ++m_clust_sizes[to];
  for (int e = 0; e < m_max_eid; ++e) {
    m_clust_sums[from][e] -= m_vals[e][v];
    m_clust_sums[to][e] += m_vals[e][v];
  }
}

// Trace with 3 clusters: the first gene sees only cluster 0, whose distance is NaN, so best stays
// -1 and it opens cluster 1. A later gene closer than DEpsilon to cluster 1 opens cluster 2;
// otherwise it joins cluster 1.
void KMeanClust::init_random() {
  m_moved_from = m_moved_to = -1;
  m_clust_sums.assign(m_clust_num, std::vector<float>(m_max_eid, 0.0f));
  m_var_clust.assign(m_max_vid, -1);
  m_clust_sizes.assign(m_clust_num, 0);
  m_dist.resize(m_clust_num, std::vector<float>(m_max_vid, -1.0f));
  // Distances of an earlier run belong to other means.
  clear_dist_cache();
  int open = 1;
  for (int v = 0; v < m_max_vid; ++v) {
    if (m_excluded.get_ind(v)) continue;
    int best = -1;
    float best_dist = 3.4028235e37f;
    for (int c = 0; c < open; ++c) {
      const float d = calc_dist(v, c);
      std::cerr << "dist " << v << " j " << c << " " << d << std::endl;
      if (d < best_dist) {
        best_dist = d;
        best = c;
      }
    }
    int chosen = best;
    if ((best == -1 || best_dist < m_epsilon) && open < m_clust_num) chosen = open++;
    // No cluster within reach and no room for another: the gene stays without a cluster.
    if (chosen == -1) continue;
    add_to_clust(v, chosen);
  }
  // Entries cached while genes were placed used the means of that moment.
  clear_dist_cache();
}

// Sums the cached distances without recomputing them. Cluster 0 and any emptied cluster print an
// average of 0/0.
void KMeanClust::report_clusters() {
  std::vector<float> sums(m_clust_num, 0.0f);
  for (int v = 0; v < m_max_vid; ++v)
    if (!m_excluded.get_ind(v) && m_var_clust[v] >= 0) sums[m_var_clust[v]] += m_dist[m_var_clust[v]][v];
  float total = 0.0f;
  for (int c = 0; c < m_clust_num; ++c) {
    std::cerr << "clust " << c << " size " << m_clust_sizes[c] << " avg dist "
              << sums[c] / static_cast<float>(m_clust_sizes[c]) << std::endl;
    total += sums[c];
  }
  std::cerr << "total dist = " << total << std::endl;
}

void KMeanClust::report_members(const char* head) {
  std::cerr << head;
  for (int v = 0; v < m_max_vid; ++v)
    if (!m_excluded.get_ind(v)) std::cerr << v << "\t" << m_var_clust[v] << std::endl;
}

// Each pass finds the single largest positive gain over all placed genes and clusters, and applies
// only that move. It records the two clusters of the move so calc_dist refreshes them. The first
// pass without a positive gain still prints its reports and then ends the loop.
void KMeanClust::go() {
  init_random();
  std::cerr << "done random\n";
  for (long long pass = 0;; ++pass) {
    bool moved = false;
    float best_gain = 0.0f;
    int best_var = -1, best_clust = -1;
    for (int v = 0; v < m_max_vid; ++v) {
      // Unplaced genes (-1) are neither measured nor moved.
      if (m_excluded.get_ind(v) || m_var_clust[v] < 0) continue;
      if (v % 100 == 0) std::cerr << "at v " << v << "\r";
      const float cur = calc_dist(v, m_var_clust[v]);
      for (int c = 0; c < m_clust_num; ++c) {
        const float gain = cur - calc_dist(v, c);
        // The test is strictly greater: the gene's own cluster gives gain 0, and a NaN gain is
        // never chosen.
        if (gain > best_gain) {
          moved = true;
          best_gain = gain;
          best_var = v;
          best_clust = c;
        }
      }
    }
    if (moved) {
      m_moved_from = m_var_clust[best_var];
      m_moved_to = best_clust;
      swap_clusts(best_var, m_moved_from, m_moved_to);
    }
    // Pass 0 prints both reports; after that, clusters print every 500th pass and members every
    // 10000th.
    if (pass % 500 == 0) report_clusters();
    if (pass % 10000 == 0) {
      std::cerr << "Iter " << pass << " clusters :\n";
      report_members("");
    }
    if (!moved) break;
  }
  report_members("Final clusters :\n");
}
