// Test helpers of the cluster rate estimators and the two-cluster optimiser: random substitution
// graphs whose edge weights are the length-weighted sums of their branch counts.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nucbox/phylomotif/sitegraph.h"

// Reads a graph from its variant and edge rows over branches of the given lengths, every count
// kept (minimum count below 0), the reader's progress lines swallowed.
inline void read_rate_graph(SiteSubsGraph& g, const std::vector<float>& lens,
                            const std::string& samples, const std::string& edges) {
  g.branch_num = static_cast<int>(lens.size());
  g.branch_weights = lens;
  g.min_count = -1.0f;
  std::istringstream ss(samples), ees(edges);
  testing::internal::CaptureStderr();
  g.read_ndx(ees, "edges.tab", ss, "samples.tab");
  testing::internal::GetCapturedStderr();
}

// N variants (4-letter names), E edges (self-loops and parallel edges included) with V branch
// counts from 0 to 3 (0 on branches of length 0); a variant's count is the weight of its out-edges plus a positive rest.
inline void random_rate_graph(SiteSubsGraph& g, std::mt19937& gen, int N, int E,
                              const std::vector<float>& lens) {
  const int V = static_cast<int>(lens.size());
  std::vector<int> src(E), dst(E);
  std::vector<std::vector<int>> vals(E, std::vector<int>(V));
  std::vector<float> out_w(N, 0.0f);
  for (int e = 0; e < E; ++e) {
    src[e] = static_cast<int>(gen() % N);
    dst[e] = e % 9 == 4 ? src[e] : static_cast<int>(gen() % N);
    for (int b = 0; b < V; ++b) {
      vals[e][b] = lens[b] == 0.0f ? 0 : static_cast<int>(gen() % 4);  // none on a zero length
      out_w[src[e]] += lens[b] * vals[e][b];
    }
  }
  static const char kB[4] = {'A', 'C', 'G', 'T'};
  std::ostringstream s, es;
  for (int n = 0; n < N; ++n) {
    s << n << " ";
    for (int k = 0, v = n; k < 4; ++k, v /= 4) s << kB[v % 4];  // distinct for N <= 256
    s << " " << out_w[n] + 1.0f + static_cast<float>(gen() % 5);
    for (int b = 0; b < V; ++b) s << " 0";
    s << "\n";
  }
  for (int e = 0; e < E; ++e) {
    es << src[e] << " " << dst[e];
    for (int b = 0; b < V; ++b) es << " " << vals[e][b];
    es << " 1 0 1\n";
  }
  read_rate_graph(g, lens, s.str(), es.str());
}
