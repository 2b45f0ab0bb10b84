// Test helpers of the bicluster scoring library: temporary file names, assessment options and the
// exact statistics of small gene sets, enumerated subset by subset. Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/expbic/expbic_testing.h"
#include "base/scratch_testing.h"

namespace bicscore_test {

inline std::string temp_path(const std::string& name) {
  return kit_testing::scratch_path("bicscore", name);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Calls f(subset) for every k-subset of 0 .. n - 1, as a vector of indices.
template <class F>
void for_subsets(int n, int k, F&& f) {
  std::vector<int> idx(k);
  for (int i = 0; i < k; ++i) idx[i] = i;
  while (true) {
    f(idx);
    int i = k - 1;
    while (i >= 0 && idx[i] == n - k + i) --i;
    if (i < 0) return;
    ++idx[i];
    for (int j = i + 1; j < k; ++j) idx[j] = idx[j - 1] + 1;
  }
}

}  // namespace bicscore_test
