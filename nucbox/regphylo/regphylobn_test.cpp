// The regulatory network: ids and structure, indel masks, sensors and the construction report.
#include "nucbox/regphylo/regphylobn.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <list>
#include <sstream>

#include "nucbox/pssm.h"
#include "nucbox/regphylo/multialign.h"
#include "nucbox/regphylo/regparams.h"
#include "nucbox/regphylo/regphylo_testing.h"

namespace {

// Builds the network inside a stderr capture, because the constructor writes its report there.
struct NetFixture {
  explicit NetFixture(int L, int W, std::unique_ptr<SpeciesPhylogeny> t = regphylo_test::tree3())
      : tree(std::move(t)), models(tree->m_parent.size()), opts(regphylo_test::reg_options()) {
    // A motif of W columns sets motif_len.
    motif.resize(W);
    testing::internal::CaptureStderr();
    net = std::make_unique<RegPhyloBN>(*tree, models, motif, L, opts);
    err = testing::internal::GetCapturedStderr();
  }
  std::unique_ptr<SpeciesPhylogeny> tree;
  std::vector<ContextSub1Model> models;
  DnaPSSM motif;
  options opts;
  std::unique_ptr<RegPhyloBN> net;
  std::string err;
};

// Report lines: "node, start, parent base" and four "diff (value)" entries (the cell dump of
// variable 7 has no parentheses).
int report_lines(const std::string& err) {
  // Counts report rows only: lines starting with a digit and holding " (".
  std::istringstream in(err);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && isdigit(static_cast<unsigned char>(line[0])) &&
        line.find(" (") != std::string::npos)
      ++n;
  return n;
}

TEST(RegPhyloBN, IdsAndParentListsOfThreeNodes) {
  NetFixture f(5, 2);
  RegPhyloBN& bn = *f.net;
  // 3 regulation variables plus 3 nodes times 5 positions gives 18.
  EXPECT_EQ(bn.get_num_rvars(), 18);
  EXPECT_EQ(bn.nuc_rvid[2][4], 17);
  EXPECT_EQ(bn.reg_rvids, (std::list<int>{0, 1, 2}));
  // Regulation variables have cardinality L = 5, bases 4.
  EXPECT_EQ(bn.get_rvar_card(0), 5);
  EXPECT_EQ(bn.get_rvar_card(17), 4);
  // Node 0's regulation variable hangs under the root's, id 2.
  EXPECT_EQ(bn.get_parents(0), (std::list<int>{2}));
  EXPECT_TRUE(bn.get_parents(2).empty());
  EXPECT_EQ(bn.reg_lds[2]->m_parent_rvid, -1);
  // Node 0 at position 2 (id 9): parent base 11, regulation 0, previous base 6.
  EXPECT_EQ(bn.get_parents(9), (std::list<int>{11, 0, 6}));
  // Id 8 is node 2 at position 1, the parent of the previous base 6.
  EXPECT_EQ(bn.nuc_lds[9]->m_parent_prev_rvid, 8);
  // The root base at position 0 (id 5) has only its regulation variable as parent.
  EXPECT_EQ(bn.get_parents(5), (std::list<int>{2}));  // root at position 0
  EXPECT_EQ(bn.rv_prev[3], -1);
  EXPECT_EQ(bn.rv_next[17], -1);
  // The next base of the same node is N = 3 ids further.
  EXPECT_EQ(bn.rv_next[9], 12);
  // make_tree sets the first listed child first, so node 0 (id 9) is the first child and node 1
  // (id 10) the second.
  EXPECT_EQ(bn.rv_first_child[11], 9);
  EXPECT_EQ(bn.rv_second_child[11], 10);
  EXPECT_EQ(bn.rv_second_child[9], -1);
  EXPECT_EQ(bn.pos_rvids[1], (std::list<int>{6, 7, 8}));
  EXPECT_EQ(bn.get_ldist(9), bn.nuc_lds[9]);
  // nuc_lds is indexed by variable id, and regulation ids hold null.
  EXPECT_EQ(bn.nuc_lds[0], nullptr);
  // Report: two blocks of four lines per node at position W + 2; it leaves 3 everywhere it set.
  EXPECT_EQ(report_lines(f.err), 3 * 2 * 4);
  // Rows start with node, start and parent base; start 4 = W + 2 comes first.
  EXPECT_NE(f.err.find("\n0\t4\t0\t"), std::string::npos);
  // Start 3 and own base 3 are the last values the report loops set.
  EXPECT_EQ(bn.dispatch->m_values[0], 3);
  EXPECT_EQ(bn.dispatch->m_values[bn.nuc_rvid[1][4]], 3);
}

TEST(RegPhyloBN, ShortNetworkSkipsTheReport) {
  // L = 4 is below W + 3 = 5, so no report rows; 3 + 3*4 = 15 variables.
  NetFixture f(4, 2);
  EXPECT_EQ(report_lines(f.err), 0);
  EXPECT_EQ(f.net->get_num_rvars(), 15);
  EXPECT_NE(f.err.find("0\t0\t0\t0\t"), std::string::npos);  // the cell dump of variable 7
}

TEST(RegPhyloBN, SensorVariablesHangFreeOfTheGraph) {
  NetFixture f(5, 2);
  // TN is given, but both rates read log 0.9.
  options o = options_from_text("[C]\nTP = 0.9\nTN = 0.2\nPoints = {f 4\n0\n0\n1\n1\n}\n");
  ChIPStatModel chip(o, "C");
  f.net->add_sensor(0, chip);
  // The first free id after (L + 1)*N = 18 variables.
  EXPECT_EQ(f.net->sensor_rvid[0], 18);
  EXPECT_TRUE(f.net->get_parents(18).empty());
  EXPECT_EQ(f.net->get_ldist(18), nullptr);
  EXPECT_FLOAT_EQ(f.net->sensor_lds[0]->m_tp, logf(0.9f));
  EXPECT_FLOAT_EQ(f.net->sensor_lds[0]->m_tn, logf(0.9f));
  f.net->add_sensor(0, chip);  // replaces the first
  // The replacement gets a new id, 19.
  EXPECT_EQ(f.net->sensor_rvid[0], 19);
  EXPECT_EQ(f.net->sensor_lds[0]->m_rvid, 19);
  EXPECT_DEATH(f.net->add_sensor(3, chip), "Sensor for node 3 outside the tree of 3 nodes");
}

TEST(RegPhyloBN, ReinitIndelsTakesTheLastColumnsAndMasksStarts) {
  NetFixture f(5, 2);
  RegPhyloBN& bn = *f.net;
  MultiAlignIndelStruct all_base;
  // All bases over exactly L columns first, so the next call must clear every mask this one set.
  all_base.in_indel.assign(3, std::vector<int>(5, 0));
  bn.reinit_indels(all_base);
  MultiAlignIndelStruct ind;  // 7 columns: positions are columns 2 .. 6
  // Offset 2: node 0 reads columns 2..6 as base, gap, base, base, base; node 1 is all gaps; node 2
  // all bases.
  ind.in_indel = {{1, 1, 0, 1, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0}};
  bn.reinit_indels(ind);
  using B = std::vector<bool>;
  EXPECT_EQ(bn.has_base[0], (B{true, false, true, true, true}));
  // With W = 2 the bases at 3 and 4 give limit 3, so starts at 3 and 4 are refused; position 1 is
  // a gap.
  EXPECT_EQ(bn.site_start[0], (B{true, false, true, false, false}));
  EXPECT_EQ(bn.has_base[1], (B(5, false)));
  EXPECT_EQ(bn.site_start[1], (B(5, false)));
  EXPECT_EQ(bn.has_base[2], (B(5, true)));
  EXPECT_EQ(bn.site_start[2], (B{true, true, true, false, false}));
  // Position 2 is covered by starts 2 and 0; start 0 reaches it past the gap at 1.
  EXPECT_EQ(bn.nuc_lds[bn.nuc_rvid[0][2]]->m_site_starts, (std::list<int>{2, 0}));
  // A gap position's minimum start stays INT_MAX.
  EXPECT_EQ(bn.nuc_lds[bn.nuc_rvid[1][3]]->m_min_start, INT_MAX);
  // A shorter alignment: positions past its end are gaps.
  MultiAlignIndelStruct short_ind;
  // Three columns: offset 0, positions 3 and 4 lie past the alignment and become gaps, and limit 1
  // leaves only start 0.
  short_ind.in_indel.assign(3, std::vector<int>(3, 0));
  bn.reinit_indels(short_ind);
  EXPECT_EQ(bn.has_base[2], (B{true, true, true, false, false}));
  EXPECT_EQ(bn.site_start[2], (B{true, false, false, false, false}));
  MultiAlignIndelStruct none;
  EXPECT_DEATH(bn.reinit_indels(none), "Indel structure of 0 nodes for a network of 3 nodes");
}

// A network of one position per node is the shortest; none is refused.
TEST(RegPhyloBNDeathTest, LengthOneIsTheShortest) {
  // One position and a one-column motif: 3 + 3 = 6 variables, and no report since 1 < W + 3.
  NetFixture f(1, 1);
  EXPECT_EQ(f.net->get_num_rvars(), 6);
  EXPECT_DEATH(RegPhyloBN(*f.tree, f.models, f.motif, 0, f.opts),
               "Regulatory network needs a positive length, got 0");
}

}  // namespace
