// Helpers of the regulatory phylogeny tests: small species trees built member by member, the
// regulation options and temporary files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/options_testing.h"
#include "base/scratch_testing.h"
#include "model/phylogeny.h"

namespace regphylo_test {

// A tree from its parent list; species are nodes 0 .. species-1; children in id order, the first
// one listed being the first child.
inline std::unique_ptr<SpeciesPhylogeny> make_tree(const std::vector<int>& parent, int species) {
  auto t = std::make_unique<SpeciesPhylogeny>(nullptr);
  const int n = static_cast<int>(parent.size());
  t->m_parent = parent;
  t->m_left.assign(n, -1);
  t->m_right.assign(n, -1);
  for (int v = 0; v < n; ++v) {
    const int p = parent[v];
    if (p == -1) {
      t->m_root_node = v;
    } else if (t->m_left[p] == -1) {
      t->m_left[p] = v;
    } else {
      t->m_right[p] = v;
    }
  }
  t->m_univs.assign(species, nullptr);
  return t;
}

// Species 0 and 1 under root 2.
inline std::unique_ptr<SpeciesPhylogeny> tree3() { return make_tree({2, 2, -1}, 2); }
// Species 0, 1, 2: 0 and 1 under 3, 3 and 2 under root 4.
inline std::unique_ptr<SpeciesPhylogeny> tree5() { return make_tree({3, 3, 4, 4, -1}, 3); }

inline options reg_options() {
  return options_from_text(
      "[SingReg]\nGamma = 0.8\nRho = 0.05\nEpsilon = 0.01\nLambda = 0.1\nNeu = 0.99\n"
      "NoRegPrior = 0.7\n");
}

// A scratch file named after the running test, removed when the test process ends.
inline std::string write_file(const std::string& name, const std::string& text) {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  std::string path = kit_testing::scratch_path(
      "regphylo", std::string(t->test_suite_name()) + "_" + t->name() + "_" + name);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return path;
}

}  // namespace regphylo_test
