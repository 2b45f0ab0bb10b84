// The dose-threshold graph: node numbering, the pricing enumeration and its incremental counters,
// the exact re-fit against brute force over every admissible table, ties and failures.
#include "nucbox/motifreg/darograph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "nucbox/motifreg/motifreg_testing.h"

namespace {

using motifreg_test::ModelLayout;
using motifreg_test::quietly;
using motifreg_test::TestModel;

// Nodes are numbered layer by layer: a dose vector of R - 1 thresholds is a base-D number whose
// digit i has weight D^i, and each of the A + 1 layers holds D^(R-1) vectors. Here D = 4, R = 3, A
// = 2 gives weights {1, 4}, 16 vectors and 3 × 16 = 48 node ids, with one edge cost per node.
TEST(DarOptiGraph, NodeIdsCountDoseVectorsInBaseD) {
  ModelLayout sp;
  sp.D = 4;
  sp.R = 3;
  sp.A = 2;
  sp.tfs = 1;
  TestModel tm(sp);
  DarOptiGraph& g = tm.model->m_tf_graphs[0];
  EXPECT_EQ(g.m_multip, (std::vector<int>{1, 4}));
  EXPECT_EQ(g.m_dosevec_num, 16);
  EXPECT_EQ(g.m_max_node_id, 48);
  EXPECT_EQ(g.m_edge_costs.size(), 48u);
  g.init_max_dose_vec(15);  // the start node
  EXPECT_EQ(g.m_max_dose_vec[0], 3);
  EXPECT_EQ(g.m_max_dose_vec[1], 3);
  // A node id taken modulo 16 gives its vector: 22 % 16 = 6 = 2 + 1 × 4, so digit 0 is 2 and digit
  // 1 is 1; below, 21 % 16 = 5 = 1 + 1 × 4.
  g.init_max_dose_vec(22 % 16);
  EXPECT_EQ(g.m_max_dose_vec[0], 2);
  EXPECT_EQ(g.m_max_dose_vec[1], 1);
  g.init_max_dose_vec(21 % 16);
  EXPECT_EQ(g.m_max_dose_vec[0], 1);
  EXPECT_EQ(g.m_max_dose_vec[1], 1);

  sp.D = 3;
  sp.R = 2;
  sp.A = 1;
  TestModel small(sp);
  // D = 3, R = 2, A = 1: one threshold, 3^1 = 3 vectors, two layers of them.
  EXPECT_EQ(small.model->m_tf_graphs[0].m_dosevec_num, 3);
  EXPECT_EQ(small.model->m_tf_graphs[0].m_max_node_id, 6);

  // A graph built without a model allocates no edge costs and keeps no model pointer.
  DarOptiGraph empty(nullptr, nullptr, 0, 0.0f);
  EXPECT_TRUE(empty.m_edge_costs.empty());
  EXPECT_EQ(empty.m_opti, nullptr);
}

// With D = 200 and R = 5 a vector has four thresholds: 200^4 = 1.6e9 still fits an int, but three
// layers need 4.8e9 ids, above the int maximum of about 2.1e9. R = 5 needs 3 bits, since 2^2 - 1 =
// 3 is below 5.
TEST(DarOptiGraph, NodeIdsThatDoNotFitAnIntAreFatal) {
  ModelLayout sp;
  sp.D = 200;
  sp.R = 5;
  sp.tfs = 1;
  sp.bits = 3;
  TestModel tm(sp, false);
  // The activity tables are rebuilt for 200 dose levels to match DoseCard 200, so that the model's
  // dose-level check passes and the node-id check is the one that fails.
  tm.activ = std::make_unique<TfActivities>(200);
  tm.activ->m_activ.resize(1, sp.conds, 0.0f);
  quietly([&] { tm.activ->init_dose_id_spaces(); });
  EXPECT_DEATH(tm.build(),
               "the dose-threshold graph of TF 0: 3 layers of 200\\^4 dose vectors do not fit");
}

// Records every priced dose vector of bin 0 and checks the counters against a recount.
struct PricingCheck {
  // Ids of the dose vectors priced while bin 0 is costed (m_cost_base 0), in visiting order.
  std::vector<int> ids;
  // Count of gene-and-vector pairs whose incremental counters differ from the recount.
  int mismatches = 0;
  void attach(DarOptiGraph& g, const SiteGeneModelDiscOpti& m) {
    // Installed as the graph's per-vector hook; it captures this object, the graph and the model
    // by reference, so all three must outlive the pricing run.
    g.m_on_priced = [this, &g, &m](int id) {
      if (g.m_cost_base == 0) ids.push_back(id);
      const int R = g.m_resp_card;
      for (size_t j = 0; j < g.m_cur_genes.size(); ++j) {
        const int gene = g.m_cur_genes[j];
        Matrix<std::vector<int>> want(g.m_ec_counters[j].row_size(), R,
                                      std::vector<int>(g.m_expr_card, 0));
        // Recount from scratch: each dose level's conditions go to the response the current
        // thresholds give it (the first r whose threshold exceeds the dose, else R - 1, as
        // DarAParam::eval does), in the gene's row for that condition and the column of its
        // discretised expression.
        for (int d = 0; d < g.m_dose_card; ++d) {
          int r = 0;
          while (r < R - 1 && g.m_threshes[r] <= d) ++r;
          for (int c : g.m_dose_conds[d]) ++want[g.m_gene_cond_ec[j][c]][r][m.m_disc_expr[c][gene]];
        }
        // The whole counter table is compared, so any number of differing cells counts the gene
        // once.
        if (want.data != g.m_ec_counters[j].data) ++mismatches;
      }
    };
  }
};

// With D = 3 and R = 3 ids are t0 + 3 t1; the non-decreasing vectors in order of t0, then t1, are
// (0,0), (0,1), (0,2), (1,1), (1,2), (2,2), that is ids 0, 3, 6, 4, 7, 8: six of the nine vectors.
TEST(DarOptiGraph, PricingVisitsNonDecreasingVectorsInNestedOrder) {
  ModelLayout sp;
  sp.D = 3;
  sp.R = 3;
  sp.tfs = 2;
  TestModel tm(sp);
  DarOptiGraph& g = tm.model->m_tf_graphs[0];
  PricingCheck check;
  check.attach(g, *tm.model);
  quietly([&] { g.reoptimize(); });
  EXPECT_EQ(check.ids, (std::vector<int>{0, 3, 6, 4, 7, 8}));
  EXPECT_EQ(check.mismatches, 0);
}

TEST(DarOptiGraph, CountersEqualARecountAtEveryPricedVector) {
  // R from 2 to 4 changes the thresholds per vector; R = 4 with ExpressionCard 3 needs 3 bits,
  // since 2^2 - 1 = 3 is below 4.
  for (int R : {2, 3, 4}) {
    ModelLayout sp;
    sp.genes = 14;
    sp.conds = 20;
    sp.D = 4;
    sp.R = R;
    sp.K = 3;
    sp.bits = R < 4 ? 2 : 3;
    sp.A = 2;
    sp.seed = 7 + R;
    TestModel tm(sp);
    PricingCheck check;
    // Fit every TF twice, so that later fits price against fitted regulators.
    for (int round = 0; round < 2; ++round)
      for (DarOptiGraph& g : tm.model->m_tf_graphs) {
        // Reattached for each graph; the mismatch count accumulates over all TFs and both rounds.
        check.attach(g, *tm.model);
        quietly([&] { g.reoptimize(); });
      }
    EXPECT_EQ(check.mismatches, 0) << "R = " << R;
  }
}

// Every admissible table: rows of non-decreasing thresholds with a first threshold of at least 1,
// each bin's row no higher, entry by entry, than the row of the bin below it.
void for_each_table(int D, int R, int A, const std::function<void(const DarAParam&)>& f) {
  // Every non-decreasing row over 1..D-1; with D = 3 and R = 3 these are (1,1), (1,2) and (2,2).
  std::vector<std::vector<int>> rows;
  std::vector<int> row(R - 1);
  std::function<void(int, int)> gen = [&](int i, int lo) {
    if (i == R - 1) {
      rows.push_back(row);
      return;
    }
    // Starting each entry at the previous one keeps the row non-decreasing.
    for (int t = lo; t < D; ++t) {
      row[i] = t;
      gen(i + 1, t);
    }
  };
  gen(0, 1);
  DarAParam dar;
  dar.m_dose_card = D;
  dar.m_resp_card = R;
  dar.m_dose_thresh.assign(A, {});
  // Activity thresholds stay zero: the brute-force cost reads the table only through eval, which
  // uses the dose thresholds alone.
  dar.m_activ_thresh.assign(A, std::vector<float>(R - 1, 0.0f));
  std::function<void(int)> pick = [&](int b) {
    if (b == A) {
      f(dar);
      return;
    }
    for (const auto& r : rows) {
      bool ok = true;
      // Bin 0 takes any row; bin b needs each entry at or below the entry of bin b - 1.
      for (int i = 0; b > 0 && i < R - 1; ++i) ok &= r[i] <= dar.m_dose_thresh[b - 1][i];
      if (!ok) continue;
      dar.m_dose_thresh[b] = r;
      pick(b + 1);
    }
  };
  pick(0);
}

// Each TF is fitted in turn and its cost compared with the least targets_cost over every table
// from for_each_table, at the current doses; the tolerance is relative, 1e-3 × (1 + |best|).
TEST(DarOptiGraph, ReoptimizeFindsTheLeastCostOfBruteForce) {
  const struct {
    int D, R, A;
    const char* score;
  } cases[] = {{3, 3, 2, "MInfo"}, {4, 2, 3, "MInfo"}, {3, 4, 2, "MInfo"}, {4, 3, 2, "BDe"},
               {2, 2, 1, "BDe"}};
  for (const auto& c : cases) {
    ModelLayout sp;
    sp.genes = 10;
    sp.conds = 15;
    sp.D = c.D;
    sp.R = c.R;
    sp.A = c.A;
    sp.score = c.score;
    sp.bits = c.R < 4 ? 2 : 3;
    sp.seed = 3 * c.D + c.R;
    TestModel tm(sp);
    SiteGeneModelDiscOpti& m = *tm.model;
    for (int tf = 0; tf < sp.tfs; ++tf) {
      DarOptiGraph& g = m.m_tf_graphs[tf];
      quietly([&] { g.reoptimize(); });
      const std::vector<int> doses = motifreg_test::current_doses(m, tf);
      double best = 1e30;
      for_each_table(c.D, c.R, c.A, [&](const DarAParam& dar) {
        best = std::min(best, motifreg_test::targets_cost(m, tf, dar, doses));
      });
      const double tol = 1e-3 * (1.0 + std::fabs(best));
      EXPECT_NEAR(g.m_cur_cost, best, tol) << c.score << " D " << c.D << " R " << c.R << " tf " << tf;
      // The table written to the model must reach the least cost itself, not only the reported
      // number.
      EXPECT_NEAR(motifreg_test::targets_cost(m, tf, m.m_dars[tf], doses), best, tol);
      // The written table is admissible and the data sets carry it.
      const DarAParam& dar = m.m_dars[tf];
      for (int a = 0; a < c.A; ++a) {
        EXPECT_GE(dar.m_dose_thresh[a][0], 1);
        for (int i = 0; i < c.R - 1; ++i) {
          if (i > 0) {
            EXPECT_GE(dar.m_dose_thresh[a][i], dar.m_dose_thresh[a][i - 1]);
          }
          if (a > 0) {
            EXPECT_LE(dar.m_dose_thresh[a][i], dar.m_dose_thresh[a - 1][i]);
          }
          // Each activity threshold is the model's m_dose_min_activ entry for the chosen dose
          // threshold.
          EXPECT_EQ(dar.m_activ_thresh[a][i],
                    tm.activ->m_dose_min_activ[tf][dar.m_dose_thresh[a][i]]);
        }
      }
      for (int gi : m.m_tf_target_list[tf])
        EXPECT_TRUE(motifreg_test::same_cells(m.m_gene_dsets[gi],
                                              motifreg_test::rebuilt_dset(m, tf, gi, dar, doses)));
      const double fit = m.m_fit;
      const std::vector<float> gene_fit = m.m_gene_fit;
      // A from-scratch refit must reproduce the fit kept incrementally, and the per-gene fits must
      // match exactly.
      quietly([&] { m.update_fits(-1); });
      EXPECT_NEAR(m.m_fit, fit, 1e-3);
      EXPECT_EQ(m.m_gene_fit, gene_fit);
    }
  }
}

// flag_prob 1 flags every gene for the single TF; the captured trace must show bin 1's table
// written before bin 0's, and with Logit 0 no extract-min lines.
TEST(DarOptiGraph, WalkBackWritesHighestBinFirstAndTracesWithoutLogit) {
  ModelLayout sp;
  sp.D = 3;
  sp.R = 2;
  sp.A = 2;
  sp.tfs = 1;
  sp.flag_prob = 1.0;
  TestModel tm(sp);
  std::string err = quietly([&] { tm.model->m_tf_graphs[0].reoptimize(); });
  const size_t at1 = err.find(" affin 1\n"), at0 = err.find(" affin 0\n");
  ASSERT_NE(at1, std::string::npos);
  ASSERT_NE(at0, std::string::npos);
  EXPECT_LT(at1, at0);
  EXPECT_NE(err.find("will reoptimize,  cur fit = "), std::string::npos);
  EXPECT_NE(err.find("will update optimal dar\n"), std::string::npos);
  EXPECT_NE(err.find("done init counters\n"), std::string::npos);
  EXPECT_EQ(err.find("extract min"), std::string::npos);
  // With D = 3 and R = 2 the start node is vector 2 of layer 0, the top dose level.
  EXPECT_EQ(tm.model->m_tf_graphs[0].m_cur_node, 2);  // back at the start node
}

TEST(DarOptiGraph, EqualPathCostsGoToTheLargerPredecessor) {
  ModelLayout sp;
  sp.D = 3;
  sp.R = 2;
  sp.A = 2;
  sp.tfs = 1;
  TestModel tm(sp);
  DarOptiGraph& g = tm.model->m_tf_graphs[0];
  // An empty heap and unvisited nodes leave attempt_neighbor to see only the moves below; every
  // node's entry cost is 1.
  g.m_heap.reset(0);
  std::fill(g.m_visited.begin(), g.m_visited.end(), 0);
  std::fill(g.m_edge_costs.begin(), g.m_edge_costs.end(), 1.0f);
  const int into = 7;  // layer 2, threshold 1
  g.m_cur_node = 5;
  g.m_cur_cost = 2.0f;
  // From node 5 (layer 1, threshold 2) at cost 2, node 7 gets 2 + 1 = 3 and predecessor 5.
  g.attempt_neighbor(into);
  EXPECT_EQ(g.m_pred[into], 5);
  g.m_cur_node = 4;  // same total from a smaller node: kept
  g.attempt_neighbor(into);
  EXPECT_EQ(g.m_pred[into], 5);
  g.m_cur_node = 3;
  g.m_cur_cost = std::nanf("");  // not a number: nothing changes
  g.attempt_neighbor(into);
  EXPECT_EQ(g.m_pred[into], 5);
  g.m_cur_cost = 1.0f;  // cheaper
  g.attempt_neighbor(into);
  EXPECT_EQ(g.m_pred[into], 3);
  // A node's cost is charged on entering it: 1 + 1 = 2.
  EXPECT_EQ(g.m_heap.value(into), 2.0);
}

TEST(DarOptiGraphDeath, NoPathToTheLastLayerIsFatal) {
  ModelLayout sp;
  sp.tfs = 1;
  TestModel tm(sp);
  DarOptiGraph& g = tm.model->m_tf_graphs[0];
  // One dose level: the start node's thresholds are 0, so no successor has a first threshold of 1.
  g.m_dose_card = 1;
  // The search empties its heap before reaching the last layer, which stops the program.
  EXPECT_DEATH(g.reoptimize(),
               "DarOptiGraph\\(101\\): Heap is empty before reaching the end, this should not "
               "happen\n\n");
}

TEST(DarOptiGraphDeath, CounterBelowZeroIsFatal) {
  ModelLayout sp;
  sp.tfs = 1;
  sp.flag_prob = 1.0;
  TestModel tm(sp);
  DarOptiGraph& g = tm.model->m_tf_graphs[0];
  quietly([&] {
    g.remove_tf_from_model();
    g.calc_edge_costs(0);
  });
  // The enumeration has moved every dose level out of the last response column already.
  EXPECT_DEATH(g.update_counters(0, 0), "DarOptiGraph\\(348\\): NEgative counter, -1");
}

}  // namespace
