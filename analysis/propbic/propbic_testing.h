// Test helpers of the property biclustering library: small universes with data sets over a stub
// value space, annotation tables made in memory, and graph options as options-file text.
// Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/expbic/expbic_testing.h"
#include "analysis/propbic/propgraph.h"
#include "base/options.h"
#include "base/options_testing.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"

namespace propbic_test {

using expbic_test::SmallData;
using expbic_test::stderr_of;

// An annotation table of n genes whose class k holds the genes of members[k].
inline VarClasses make_classes(int n, const std::vector<std::vector<int>>& members) {
  VarClasses c;
  for (const auto& m : members) {
    ds_bitvec b(n);
    for (int g : m) b.set_ind(g);
    c.m_members.push_back(b);
  }
  return c;
}

// A graph scope "G" with the given gene groups (VarCardinality - 1, no orientation), Logit 0.
inline std::string graph_opts(int gene_groups) {
  return "[G]\nLogit = 0\nVarCardinality = " + std::to_string(gene_groups + 1) +
         "\nVarOrientation = 0\n";
}

}  // namespace propbic_test
