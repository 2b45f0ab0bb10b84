// Condition-gene biclusters and the dynamic bicluster's change events.
#include "analysis/expbic/biclust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <unordered_set>

#include "analysis/expbic/expbic_testing.h"
#include "analysis/expbic/observers.h"
#include "stdalg/alg/random.h"

namespace {

using expbic_test::RandomBicGraph;
using expbic_test::SmallData;
using expbic_test::stderr_of;
using expbic_test::TableScheme;

// Recomputes a bicluster's weight from scratch so the tests can check the weight kept by each add
// and delete. It sums the scheme's node weight of every member gene, then the value r.pair gives
// for every member condition paired with every member gene.
double brute_weight(const RandomBicGraph& r, const ExpVarBiclust& b) {
  double t = 0;
  for (ds_bitvec_iter v(b.var_nodes); v != -1; ++v) t += r.scheme->node_w[v];
  for (ds_bitvec_iter e(b.exp_nodes); e != -1; ++e)
    for (ds_bitvec_iter v(b.var_nodes); v != -1; ++v) t += r.pair(e, v);
  return t;
}

// Toggles 300 randomly drawn nodes. After each toggle it checks that the weight moved by the
// margin read beforehand and that it matches a fresh sum. It then checks that copies compare and
// hash the same as the original.
TEST(ExpVarBiclustTest, WeightAndMarginsFollowEveryChange) {
  RandomBicGraph r(5, 8, 2, 3, 0.4, 4, true);
  ExpVarBiclust b(r.g, *r.scheme);
  EXPECT_EQ(b.weight, 0.0f);
  EXPECT_EQ(b.hash(), 0u);
  std::mt19937 rng(9);
  for (int step = 0; step < 300; ++step) {
    // Any node id below next_node_id can be drawn. Ids under max_exp_node go through the condition
    // calls and the rest through the gene calls.
    const int n = static_cast<int>(rng() % r.g.next_node_id);
    const bool cond = n < r.g.max_exp_node;
    const bool in = cond ? b.exp_nodes.get_ind(n) : b.var_nodes.get_ind(n);
    const float before = b.weight;
    // The margin is read before the change. For an add it is the gain and for a delete it is the
    // loss, which is why the expected step flips sign when the node was already in.
    const float margin = cond ? b.get_exp_margin(n) : b.get_var_margin(n);
    if (cond)
      in ? b.del_exp_node(n) : b.add_exp_node(n);
    else
      in ? b.del_var_node(n) : b.add_var_node(n);
    // A gene's margin leaves out its node weight.
    const float node_w = cond ? 0.0f : r.scheme->node_w[n];
    // For example, deleting a gene with margin 0.7 and node weight 0.2 must lower the weight by
    // 0.9.
    EXPECT_NEAR(b.weight - before, in ? -(margin + node_w) : margin + node_w, 1e-4);
    // The fresh sum is a double and the kept weight a float, so drift over many steps is allowed
    // up to 1e-3.
    EXPECT_NEAR(b.weight, brute_weight(r, b), 1e-3);
    // Resets at steps 0, 97, 194 and 291, so the bicluster is emptied and refilled several times
    // within one run.
    if (step % 97 == 0) b.reset();
  }
  EXPECT_TRUE(b.verify());
  ExpVarBiclust copy(b);
  EXPECT_TRUE(copy == b);
  EXPECT_EQ(copy.hash(), b.hash());
  // The copy gets its own edge_iter even though its members equal the original's.
  EXPECT_NE(copy.edge_iter, b.edge_iter);
  copy.weight += 5.0f;
  // Equality ignores the weight: after the copy's weight is raised by 5 it still compares equal,
  // and it is still found in a set built from the original.
  EXPECT_TRUE(copy == b);
  std::unordered_set<ExpVarBiclust> set{b};
  EXPECT_EQ(set.count(copy), 1u);
  EXPECT_TRUE(ExpVarBiclustPtrEq()(&copy, &b));
  EXPECT_EQ(ExpVarBiclustPtrHash()(&copy), b.hash());
}

// init must discard earlier members and rebuild the bicluster from the given genes and conditions.
// It aborts when the expected weight it is handed disagrees with the weight it computes.
TEST(ExpVarBiclustTest, InitRefillsAndChecksTheExpectedWeight) {
  RandomBicGraph r(3, 4, 1, 2, 0.5, 2, true);
  ExpVarBiclust b(r.g, *r.scheme);
  ds_bitvec exps(r.g.max_exp_node);
  exps.set_ind(0);
  exps.set_ind(2);
  std::set<int> genes{3, 5};
  ExpVarBiclust probe(r.g, *r.scheme);
  for (int e : {0, 2}) probe.add_exp_node(e);
  for (int v : genes) probe.add_var_node(v);
  // The expected weight passed to init leaves out the genes' node weights. For example,
  // probe.weight minus node_w[3] minus node_w[5]; afterwards b.weight equals probe.weight, node
  // weights included.
  const float without_node_w = probe.weight - r.scheme->node_w[3] - r.scheme->node_w[5];
  // Gene 6 is added first, so the equality check below shows that init dropped it.
  b.add_var_node(6);
  b.init(without_node_w, genes, exps);
  EXPECT_TRUE(b == probe);
  EXPECT_FLOAT_EQ(b.weight, probe.weight);
  EXPECT_DEATH(b.init(without_node_w + 100.0f, genes, exps), "Weight calc mismatch at bic init ");
  ExpVarBiclust empty(r.g, *r.scheme);
  // An empty refill aborts even though both weights print as 0, so init is only usable with a
  // non-empty bicluster.
  EXPECT_DEATH(empty.init(0.0f, {}, ds_bitvec(r.g.max_exp_node)),
               "Weight calc mismatch at bic init 0 != 0");
}

// A second add of a member and a delete of a non-member both abort with a message naming the node.
// BicSet::read repeats the two add messages with their tags.
TEST(ExpVarBiclustDeathTest, MembershipFaultsNameTheNode) {
  RandomBicGraph r(2, 3, 1, 1, 0.5, 1, false);
  ExpVarBiclust b(r.g, *r.scheme);
  b.add_var_node(3);
  b.add_exp_node(1);
  EXPECT_DEATH(b.add_var_node(3), "ExpVarBiclust\\(106\\): Trying to multiply add the node 3 to the nbicluster");
  EXPECT_DEATH(b.del_var_node(4), "ExpVarBiclust\\(138\\): Trying delete non existent node 4 from the bic");
  EXPECT_DEATH(b.add_exp_node(1), "ExpVarBiclust\\(170\\): Trying to multiply add the exp node 1 to the nbicluster");
  EXPECT_DEATH(b.del_exp_node(0), "Trying to delete non existing bic exp node 0 from the bicluster");
}

TEST(ExpVarBiclustTest, TextDumpsAndGeneSets) {
  RandomBicGraph r(3, 3, 2, 1, 0.0, 1, false);  // conditions 0-5, genes 6-11 (genes 0-2 twice)
  r.scheme->non_edge[0][4] = -1.23456f;
  r.scheme->non_edge[0][1] = 0.0009f;
  ExpVarBiclust b(r.g, *r.scheme);
  b.add_exp_node(1);
  b.add_exp_node(4);
  b.add_var_node(8);
  b.add_var_node(11);
  std::ostringstream dump;
  b.log_dump_with_weights(dump);
  // Both member gene nodes, 8 and 11, print as Gene2, once each.
  EXPECT_EQ(dump.str(), "Gene2\t0\t-1.234\nGene2\t0\t-1.234\n");
  ds_bitvec genes;
  b.get_vars_set(genes);
  // get_vars_set folds gene nodes of every group onto gene ids. Nodes 8 and 11 both land on gene
  // 2, giving a 3-bit set with one bit on.
  EXPECT_EQ(genes.size, 3);
  EXPECT_EQ(genes.on_bits(), 1u);
  EXPECT_TRUE(genes.get_ind(2));
  std::ostringstream text;
  b.print(text);
  std::ostringstream w;
  w << b.weight;
  // Prints the condition nodes, then the gene nodes, each with a second field, then the weight.
  // The weight is formatted through a stream so its text matches exactly.
  EXPECT_EQ(text.str(), "Experiments: \n1 1\n4 1\nVariables: \n8 2\n11 2\nTotal weight = " +
                            w.str() + "\n");
  // verify: an empty bicluster passes (0 / 0); a kept weight of 0 against a real one fails.
  ExpVarBiclust empty(r.g, *r.scheme);
  EXPECT_TRUE(empty.verify());
  b.weight = 0.0f;
  // A failing verify returns false and writes its reason to standard error.
  EXPECT_FALSE(stderr_of([&] { EXPECT_FALSE(b.verify()); }).empty());
}

// The weight check against a fresh sum: the ratio within [0.99, 1.01], or a difference no larger
// than a float rounding residue. A kept weight of about 1e-7 against a fresh 0 (everything deleted
// again) is such a residue; it used to fail and abort growths logged with Logit 1.
TEST(ExpVarBiclustTest, VerifyAcceptsRoundingResiduesAndRefusesRealErrors) {
  RandomBicGraph r(5, 8, 2, 3, 0.4, 4, true);
  struct Case {
    bool members;
    float factor, offset;  // kept = fresh * factor + offset
    bool passes;
  };
  // With no members the fresh sum is 0, so only the small offsets pass and 0.01 fails. With
  // members, factor 1.005 is inside the ratio bound while 1.05, 0 and -1 fall outside it. An
  // offset of 2e-6 on a weight above 0.1 passes.
  const Case cases[] = {
      {false, 1.0f, 1.2e-7f, true}, {false, 1.0f, -3e-7f, true}, {false, 1.0f, 0.0f, true},
      {false, 1.0f, 0.01f, false},  {false, 1.0f, -0.5f, false}, {true, 1.0f, 0.0f, true},
      {true, 1.005f, 0.0f, true},   {true, 1.0f, 2e-6f, true},   {true, 0.0f, 0.0f, false},
      {true, 1.05f, 0.0f, false},   {true, -1.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    ExpVarBiclust b(r.g, *r.scheme);
    if (c.members) {
      b.add_exp_node(1);
      b.add_exp_node(3);
      b.add_var_node(r.g.max_exp_node + 1);
      b.add_var_node(r.g.max_exp_node + 4);
    }
    const float fresh = static_cast<float>(brute_weight(r, b));
    // With members the fresh weight must stay clear of 0, so those cases test the ratio rather
    // than the rounding-residue rule.
    ASSERT_TRUE(!c.members || std::fabs(fresh) > 0.1f) << fresh;
    b.weight = fresh * c.factor + c.offset;
    bool ok = false;
    const std::string err = stderr_of([&] { ok = b.verify(); });
    EXPECT_EQ(ok, c.passes) << c.members << " " << c.factor << " " << c.offset;
    // Standard error gets output exactly when verify fails.
    EXPECT_EQ(err.empty(), c.passes);
  }
}

// Records the codes it is called with.
struct Recorder {
  std::vector<int> codes;
  std::vector<int> edges;
  DynBiclust* bic = nullptr;
  void on(int code) {
    codes.push_back(code);
    // Records cur_edge at the moment of each event, so the test can see which edge an event fired
    // on.
    edges.push_back(bic->cur_edge);
  }
};

// A dynamic bicluster keeps its conditions' edge lists; after the graph's edges are rewired
// it reads them afresh, so a refill weighs the new pairs. (One gene bin: an edge's correction
// stays right when it moves to another gene.)
TEST(DynBiclustTest, KeptConditionEdgeListsFollowTheGraphsEdges) {
  RandomBicGraph r(5, 12, 1, 1, 0.5, 6, true);
  std::unique_ptr<DynBiclust> b;
  // The constructor writes a line to standard error, which is swallowed here.
  stderr_of([&] { b = std::make_unique<DynBiclust>(r.g, *r.scheme); });
  const int M = r.g.max_exp_node;
  auto fill = [&] {
    b->reset();
    // Adds every other gene and all conditions, then leaves condition 1 out again, so the fill
    // goes through deletes as well as adds.
    for (int v = M; v < r.g.next_node_id; v += 2) b->add_var_node(v);
    for (int c = 0; c < M; ++c) b->add_exp_node(c);
    b->del_exp_node(1);
  };
  using Lists = std::vector<std::vector<std::pair<int, int>>>;
  auto kept = [&] {
    Lists l(M);
    for (int c = 0; c < M; ++c)
      for (const EdgeEnd& x : b->cond_edges(c)) l[c].emplace_back(x.edge, x.node);
    return l;
  };
  auto walked = [&] {
    Lists l(M);
    for (int c = 0; c < M; ++c)
      r.g.for_out_edges(c, [&](int edge, int v) { l[c].emplace_back(edge, v); });
    return l;
  };
  fill();
  EXPECT_NEAR(b->weight, brute_weight(r, *b), 1e-3);
  const Lists before = kept();
  EXPECT_EQ(before, walked());
  // Reseeding makes the rewiring repeatable; the assertion after it confirms that edges really
  // moved.
  Random::reset(6);
  stderr_of([&] { r.g.randomize(3); });
  ASSERT_NE(walked(), before);  // the rewiring moved edges of some conditions to other genes
  fill();
  EXPECT_NEAR(b->weight, brute_weight(r, *b), 1e-3);
  // After the refill, the kept lists equal the rewired graph's lists and the weight matches a
  // fresh sum, so no stale pair was weighed.
  EXPECT_EQ(kept(), walked());
}

// Builds one condition (node 0) and one gene (node 1) joined by edge 0. It then checks the code
// tables and the exact order of events each operation fires.
TEST(DynBiclustTest, EventOrderOnTheTwoNodeGraph) {
  SmallData d(1, 1);
  options o;
  ExpVarGraphBase g(d.univ, d.data, o, "Default");
  g.add_exp_node_to_group(0, 0);
  g.add_var_node_to_group(0, 0);
  g.add_edge(0, 1, 1, 1.0f);
  TableScheme s(2, 1, 1, 1);
  std::unique_ptr<DynBiclust> b;
  EXPECT_EQ(stderr_of([&] { b = std::make_unique<DynBiclust>(g, s); }),
            "in dispatch construction\n");
  // Each table has one entry per node, with -1 where that node has no code of that kind.
  EXPECT_EQ(b->node_codes, (std::vector<int>{7, 10}));
  EXPECT_EQ(b->add_adj_var_codes, (std::vector<int>{8, -1}));
  EXPECT_EQ(b->del_adj_var_codes, (std::vector<int>{9, -1}));
  EXPECT_EQ(b->add_adj_exp_codes, (std::vector<int>{-1, 11}));
  EXPECT_EQ(b->del_adj_exp_codes, (std::vector<int>{-1, 12}));
  Recorder rec;
  rec.bic = b.get();
  // Subscribes the recorder to every code from 0 to 12, so no fired event goes unrecorded.
  for (int code = 0; code <= 12; ++code)
    subscribe_handler(*b, code, rec, &Recorder::on);
  const struct {
    std::function<void()> op;
    std::vector<int> codes;
  } steps[] = {
      {[&] { b->add_var_node(1); }, {1, 10, 8}},
      {[&] { b->add_exp_node(0); }, {2, 7, 11}},
      {[&] { b->del_var_node(1); }, {3, 10, 9}},
      {[&] { b->del_exp_node(0); }, {4, 7, 12}},
  };
  for (const auto& st : steps) {
    rec.codes.clear();
    rec.edges.clear();
    st.op();
    EXPECT_EQ(rec.codes, st.codes);
    EXPECT_EQ(rec.edges.back(), 0);
  }
  ExpVarBiclust src(g, s);
  src.add_exp_node(0);
  src.add_var_node(1);
  rec.codes.clear();
  b->set_to_bic(src);
  // set_to_bic fires one code of its own, then the condition-add triple, then the gene-add triple.
  EXPECT_EQ(rec.codes, (std::vector<int>{0, 2, 7, 11, 1, 10, 8}));
  EXPECT_TRUE(*b == src);
  ExpVarBiclust snap(g, s);
  rec.codes.clear();
  b->remember(snap);
  b->del_var_node(1);
  b->revert(snap);
  // remember and revert each fire one code around the delete's triple. revert restores gene 1
  // without firing the add triple.
  EXPECT_EQ(rec.codes, (std::vector<int>{5, 3, 10, 9, 6}));
  EXPECT_TRUE(*b == src);
  // The reverted bicluster holds gene 1 again, so adding it a second time aborts.
  EXPECT_DEATH(b->add_var_node(1), "Trying to multiply add the node 1");
}

}  // namespace
