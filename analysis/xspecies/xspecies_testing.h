// Test support for the cross-species classes: small species phylogenies written to scratch files
// and read back through the phylogeny's own reader, with generated gene names.
//
// Gene g of species "sp" is named "sp_g<g>", with alias "sp_a<g>" and synonym "sp_s<g>".
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/scratch_testing.h"
#include "model/phylogeny.h"

namespace xsp_testing {

struct Leaf {
  std::string name;
  int genes;
  int parent;
  std::vector<int> prot_len;  // empty: no length table
  int share = -1;             // species whose universe this one uses
};
struct Inner {
  int id;
  int parent;
  int level;
};

inline std::string scratch(const std::string& name) {
  return kit_testing::scratch_path("xsp", name);
}

// Reads the tree of leaves 0 .. L-1 and the inner nodes given, the universes over the value
// space given; species traces are swallowed.
inline std::unique_ptr<SpeciesPhylogeny> make_phylogeny(const std::vector<Leaf>& leaves,
                                                        const std::vector<Inner>& inner,
                                                        ValSpaceBase* space = nullptr) {
  std::ostringstream table;
  for (size_t s = 0; s < leaves.size(); ++s) {
    const Leaf& l = leaves[s];
    if (l.share >= 0) {
      table << s << " " << l.name << " " << -(l.share + 1) << " map " << l.parent
            << " 0 0.1 0.2 w none\n";
      continue;
    }
    const std::string vars = scratch("sp" + std::to_string(s) + "_vars.txt");
    {
      std::ofstream v(vars);
      for (int g = 0; g < l.genes; ++g)
        v << g << " " << l.name << "_g" << g << " gene 0 0 " << l.name << "_a" << g << " "
          << l.name << "_s" << g << " c\n";
    }
    std::string plen = "none";
    if (!l.prot_len.empty()) {
      plen = scratch("sp" + std::to_string(s) + "_plen.txt");
      std::ofstream p(plen);
      for (size_t g = 0; g < l.prot_len.size(); ++g) p << g << " " << l.prot_len[g] << "\n";
    }
    table << s << " " << l.name << " 0 " << vars << " " << l.parent << " 0 0.1 0.2 w " << plen
          << "\n";
  }
  for (const Inner& n : inner)
    table << n.id << " in" << n.id << " 1 x " << n.parent << " " << n.level << " 0.1 0.2 w none\n";
  auto phylo = std::make_unique<SpeciesPhylogeny>(space);
  std::istringstream in(table.str());
  testing::internal::CaptureStderr();
  phylo->read_tables(in);
  testing::internal::GetCapturedStderr();
  return phylo;
}

// Species a, b, c with the given gene counts: node 3 joins a and b (level 1), the root 4 joins 3
// and c (level 2). Every gene's protein is len long.
inline std::unique_ptr<SpeciesPhylogeny> three_species(int ga, int gb, int gc, int len = 100) {
  return make_phylogeny({{"a", ga, 3, std::vector<int>(ga, len)},
                         {"b", gb, 3, std::vector<int>(gb, len)},
                         {"c", gc, 4, std::vector<int>(gc, len)}},
                        {{3, 4, 1}, {4, -1, 2}});
}

// Species x and y under the root 2.
inline std::unique_ptr<SpeciesPhylogeny> two_species(int gx, int gy, int len = 100) {
  return make_phylogeny({{"x", gx, 2, std::vector<int>(gx, len)},
                         {"y", gy, 2, std::vector<int>(gy, len)}},
                        {{2, -1, 1}});
}

// The lowest common ancestor of a set of species by walking parents: the deepest node above the
// first species whose subtree holds all of them.
inline int walk_lca(const SpeciesPhylogeny& p, const std::vector<int>& species) {
  if (species.empty()) return -1;
  for (int v = species[0]; v != -1; v = p.m_parent[v]) {
    bool all = true;
    for (int s : species) {
      int u = s;
      while (u != -1 && u != v) u = p.m_parent[u];
      if (u != v) all = false;
    }
    if (all) return v;
  }
  return -1;
}

// The whole text of a file (empty when it does not open).
inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs f with standard error captured and returns what it wrote.
template <class F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace xsp_testing
