// Tests of the property score assessment: sampled statistics against the exact ones of every
// subset, the flat mark, the capped set-stage scores and the rejected inputs.
#include "analysis/bicscore/kelpassess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/bicscore/statstab.h"
#include "analysis/propbic/pbicgreedy_testing.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/options_testing.h"
#include "stdalg/alg/random.h"

namespace {

using bicscore_test::all_of;
using bicscore_test::temp_path;

using propbic_test::HandScheme;

// Two property groups of `props` numbers, one gene group, random edges and weights.
struct PropWorld {
  // Member order matters: d and o must be built before g, which is constructed from d.univ and o.
  expbic_test::SmallData d;
  options o;
  PropVarGraphBase g{d.univ, o, "Default"};
  HandScheme s;
  PropWorld(int props, int genes, unsigned seed, bool flat) : d(genes, props) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Both groups hold the same property numbers. The loops below treat node ids below
    // max_prop_node as property nodes and the rest as gene nodes.
    for (int grp = 0; grp < 2; ++grp)
      for (int p = 0; p < props; ++p) g.add_prop_node_to_group(grp, p);
    for (int v = 0; v < genes; ++v) g.add_var_node_to_group(0, v);
    // A flat world has no edges, so every pair is the non-edge weight 0.5.
    if (!flat)
      for (int p = 0; p < g.max_prop_node; ++p)
        for (int v = g.max_prop_node; v < g.num_nodes; ++v)
          if (unit(rng) < 0.4f) g.add_edge(p, v, unit(rng), 1.0f);
    s.bins.m_bins_num = 2;
    s.bins.m_var_node_bin.assign(g.num_nodes, 0);
    for (int v = g.max_prop_node; v < g.num_nodes; ++v) s.bins.m_var_node_bin[v] = flat ? 0 : rng() % 2;
    s.non_edge = Matrix<float>(2, g.max_prop_node, 0.5f);
    if (!flat)
      for (int b = 0; b < 2; ++b)
        for (int p = 0; p < g.max_prop_node; ++p) s.non_edge[b][p] = unit(rng) - 0.6f;
    for (int e = 0; e < g.num_edges; ++e) {
      s.edge_w.push_back(0.5f + unit(rng));
      // cnc is the edge weight minus the non-edge weight of the gene's bin, so non-edge plus cnc
      // equals the edge weight that pair() returns.
      s.cnc.push_back(s.edge_w.back() -
                      s.non_edge[s.bins.m_var_node_bin[g.edge_dest(e)]][g.edge_source(e)]);
    }
  }
  double pair(int p, int v) const {
    const int u = g.var_group_nodes[0][v];
    const int e = g.get_edge(p, u);
    return e != -1 ? s.edge_w[e] : s.non_edge[s.bins.m_var_node_bin[u]][p];
  }
};

std::string opts_text(int var_group, int samp, int glob, int max_vars, int cap) {
  std::ostringstream o;
  o << "[A]\nVarGroup = " << var_group << "\nNumAssessSamp = " << samp
    << "\nNumGlobAssessSamp = " << glob << "\nAssessMaxVars = " << max_vars
    << "\nNodeMaxScore = " << cap << "\nLogit = 0\nStatTable = " << temp_path("p.stat")
    << "\nGlobStatTable = " << temp_path("p.glob") << "\n";
  return o.str();
}

TEST(KELPAssess, SampledStatisticsMatchTheExactOnesOfEverySubset) {
  PropWorld w(3, 6, 5, false);
  options o = options_from_text(opts_text(0, 2000, 3, 8, 4));
  Random::reset(3);
  KELPAssess a(w.g, w.s, all_of(6), o, "A");
  // AssessMaxVars 8 is clipped to 6 genes, giving sizes 1 .. 5. Two groups of 3 numbers make 6
  // property nodes.
  ASSERT_EQ(a.m_max_vars, 6);
  for (int p = 0; p < w.g.max_prop_node; ++p)
    for (int k = 1; k < 6; ++k) {
      double sum = 0, sq = 0, max = -1e300;
      int count = 0;
      bicscore_test::for_subsets(6, k, [&](const std::vector<int>& idx) {
        double s = 0;
        for (int v : idx) s += w.pair(p, v);
        sum += s;
        sq += s * s;
        max = std::max(max, s);
        ++count;
      });
      const double mean = sum / count;
      const double sd = std::sqrt(std::max(0.0, sq / count - mean * mean));
      EXPECT_NEAR(a.m_stat_mean[p][k], mean, 5 * sd / std::sqrt(2000.0) + 1e-4) << p << " " << k;
      if (a.m_stat_max[p][k] != score_stats::kFlatMark) {
        EXPECT_NEAR(a.m_stat_max[p][k], max, 1e-4) << p << " " << k;
      }
    }
  // Normalised, capped at NodeMaxScore, nothing at or below the second maximum.
  const float mean = a.m_stat_mean[0][2], max = a.m_stat_max[0][2];
  EXPECT_FLOAT_EQ(a.score_node(0, 2 * max - mean, 2), 2.0f);
  // 9 max - 8 mean normalises to 9, which is cut to the cap of 4.
  EXPECT_FLOAT_EQ(a.score_node(0, 9 * max - 8 * mean, 2), 4.0f);
  EXPECT_EQ(a.score_node(0, a.m_stat_max2[0][2], 2), 0.0f);
  // One line per (node, size) and per size.
  const std::string stat = bicscore_test::read_file(temp_path("p.stat"));
  // 6 property nodes × 5 set sizes gives 30 stat lines.
  EXPECT_EQ(std::count(stat.begin(), stat.end(), '\n'), 6 * 5);
}

TEST(KELPAssess, EqualWeightsAreFlatAndANegativeCapIsReported) {
  // Two groups of 2 property numbers give 4 property nodes, each with pair weight 0.5 for every
  // gene.
  PropWorld w(2, 5, 1, true);
  options o = options_from_text(opts_text(0, 10, 1, 4, -1));
  std::string err = expbic_test::stderr_of([&] {
    KELPAssess a(w.g, w.s, all_of(5), o, "A");
    for (int p = 0; p < 4; ++p)
      for (int k = 1; k < 4; ++k) {
        EXPECT_FLOAT_EQ(a.m_stat_mean[p][k], 0.5f * k);
        EXPECT_EQ(a.m_stat_max[p][k], score_stats::kFlatMark);
      }
    // Every flat node scores 0, above the cap of -1: the cap is used, so each total is -2.
    EXPECT_FLOAT_EQ(a.m_glob_max[1], -2.0f);
  });
  EXPECT_NE(err.find("Score too high -1 node 0 count 1 wgt 0.5\n"), std::string::npos);
  EXPECT_NE(err.find("max prop 4\n"), std::string::npos);
}

TEST(KELPAssessDeath, RejectsSettingsAndGenesItCannotSample) {
  PropWorld w(2, 4, 1, false);
  auto run = [&](const std::string& text, const ds_bitvec& genes) {
    options o = options_from_text(text);
    KELPAssess a(w.g, w.s, genes, o, "A");
  };
  // The world has only gene group 0, so VarGroup 1 is rejected.
  EXPECT_DEATH(run(opts_text(1, 1, 1, 3, 1), all_of(4)), "VarGroup names gene group 1, the graph has 1");
  EXPECT_DEATH(run(opts_text(0, 0, 1, 3, 1), all_of(4)), "NumAssessSamp must be at least 1");
  EXPECT_DEATH(run(opts_text(0, 1, 1, -2, 1), all_of(4)), "AssessMaxVars must not be negative");
  // all_of(5) over 4 genes: gene 4 has no node.
  EXPECT_DEATH(run(opts_text(0, 1, 1, 3, 1), all_of(5)), "Gene 4 of the sampled set has no node in gene group 0");
  // A table that cannot be written (disk full) is fatal, never a silent success.
  for (const std::string key : {"StatTable = ", "GlobStatTable = "}) {
    std::string full = opts_text(0, 1, 1, 3, 1);
    // The key is matched after a newline, so "StatTable = " does not match inside "GlobStatTable =
    // ". Its value is replaced with /dev/full, where writing fails.
    const std::size_t at = full.find("\n" + key) + 1 + key.size();
    full.replace(at, full.find('\n', at) - at, "/dev/full");
    EXPECT_DEATH(run(full, all_of(4)), "Cannot write score statistics table /dev/full");
  }
}

}  // namespace
