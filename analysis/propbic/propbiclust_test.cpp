// Property biclusters: incremental weights against from-scratch sums, margins, fillers, hashing,
// the dynamic bicluster's event sequences and the table output.
#include "analysis/propbic/propbiclust.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "analysis/propbic/binrel.h"
#include "analysis/propbic/pdynbiclust.h"
#include "analysis/propbic/propbic_testing.h"
#include "analysis/propbic/propwgt.h"

using namespace propbic_test;

namespace {

// A property scheme with hand-set tables over a given binning.
class TableScheme : public PropWgtSchemeBase {
 public:
  float get_edge_weight(int e) const override { return edge_w[e]; }
  float get_edge_cnc(int e) const override { return edge_c[e]; }
  float get_edge_prop_weight(int n, int b) const override { return non_edge[b][n] + 1.0f; }
  float get_non_edge_prop_weight(int n, int b) const override { return non_edge[b][n]; }
  float get_edge_prop_cnc(int, int) const override { return 1.0f; }
  const ds_bitvec& get_pos_genes(int n) const override { return pos[n]; }
  VarNodesBinsBase& get_var_nodes_bins() override { return bins; }
  int get_var_node_bin(int v) const override { return bins.m_var_node_bin[v]; }
  // Node weights reach W through add_var_node and verify.
  float get_var_node_weight(int v) const override { return node_w[v]; }

  VarNodesBinsBase bins;
  Matrix<float> non_edge;  // [bin][property node]
  std::vector<float> edge_w, edge_c, node_w;
  std::vector<ds_bitvec> pos;
};

class RelScheme : public BinRelWgtSchemeBase {
 public:
  float get_edge_weight(int e) const override { return w[e]; }
  float get_edge_cnc(int e) const override { return c[e]; }
  // Bin terms are zero and every gene sits in bin 0, so only the per-edge tables w and c matter.
  float get_bins_edge_weight(int, int) const override { return 0.0f; }
  float get_bins_non_edge_weight(int, int) const override { return 0.0f; }
  float get_bins_cnc(int, int) const override { return 0.0f; }
  const BRLayerGraphBins& get_nodes_bins() const override { return *bins; }
  int get_node_bin(int) const override { return 0; }
  const BRLayerGraphBins* bins = nullptr;
  std::vector<float> w, c;
};

// Two property groups (slots 0 and 1) of `props` nodes, two gene groups of `genes` genes, random
// edges; three bins; relations among the genes with a self-loop; random tables.
struct TinyWorld {
  SmallData d;
  options o;
  // Declared after d and o, so both are built before g reads them.
  PropVarGraphLayers g{d.univ, o, "Default"};
  TableScheme s;
  std::unique_ptr<BinRelGraphLayers> rel = std::make_unique<BinRelGraphLayers>();
  RelScheme rs;
  // SmallData takes the gene count first and the property count second.
  TinyWorld(int props, int genes, unsigned seed) : d(genes, props) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    stderr_of([&] {
      // Every property and every gene gets a node in each of the two groups. That gives 2 * props
      // property nodes and two nodes per gene.
      for (int grp = 0; grp < 2; ++grp)
        for (int p = 0; p < props; ++p) g.add_prop_node_to_group(grp, p);
      for (int grp = 0; grp < 2; ++grp)
        for (int v = 0; v < genes; ++v) g.add_var_node_to_group(grp, v);
      // Property node ids lie below max_prop_node and gene node ids from there up to num_nodes.
      // Each pair is an edge with probability 0.4.
      for (int p = 0; p < g.max_prop_node; ++p)
        for (int v = g.max_prop_node; v < g.num_nodes; ++v)
          if (unit(rng) < 0.4f) g.add_edge(p, v, unit(rng), 1.0f);
    });
    g.prop_group_layer = {0, 1};
    g.layers.assign(2, nullptr);
    const int N = g.num_nodes, B = 3;
    s.bins.m_bins_num = B;
    s.bins.m_var_node_bin.assign(N, 0);
    s.node_w.assign(N, 0.0f);
    // Only gene nodes get a random bin and a node weight in -0.5 .. 0.5.
    for (int v = g.max_prop_node; v < N; ++v) {
      s.bins.m_var_node_bin[v] = static_cast<int>(rng() % B);
      s.node_w[v] = unit(rng) - 0.5f;
    }
    s.non_edge.resize(B, g.max_prop_node, 0.0f);
    // Non-edge weights lie in -1 .. 0.
    for (float& x : s.non_edge.data) x = -unit(rng);
    s.pos.assign(g.max_prop_node, ds_bitvec(N));
    // Each edge weight is its non-edge weight plus 0 .. 2, and the correction is exactly the
    // difference, so non-edge weight plus correction always gives the edge weight, as the
    // incremental sum requires. Edges with positive weight make the gene positive to the property.
    for (int e = 0; e < g.num_edges; ++e) {
      const float ne = s.non_edge[s.bins.m_var_node_bin[g.edge_dest(e)]][g.edge_source(e)];
      s.edge_w.push_back(ne + 2.0f * unit(rng));
      s.edge_c.push_back(s.edge_w.back() - ne);
      if (s.edge_w.back() > 0.0f) s.pos[g.edge_source(e)].set_ind(g.edge_dest(e));
    }
    std::ostringstream r;
    // Writes 3 * genes random relation rows between gene ids (repeats and self-loops possible),
    // then one fixed row.
    for (int i = 0; i < 3 * genes; ++i) r << "0 " << rng() % genes << " " << rng() % genes << " 1\n";
    r << "0 1 1 1\n";  // a self-loop
    std::istringstream key("0 a\n"), rin(r.str());
    rel->read_tables(key, rin, genes, "key.tab", "rel.tab");
    // One weight in -0.3 .. 0.7 and one correction in 0 .. 1 per relation edge id.
    for (int e = 0; e < rel->get_glob_graph().edges_id_space_size(); ++e) {
      rs.w.push_back(unit(rng) - 0.3f);
      rs.c.push_back(unit(rng));
    }
  }

  // From-scratch sums over member pairs.
  double weight(const PropVarBiclust& b) const {
    // Brute force over member pairs in double precision: the reference for m_weight.
    double t = 0;
    for (int v = g.max_prop_node; v < g.num_nodes; ++v) {
      if (!b.m_var_nodes.get_ind(v)) continue;
      t += s.node_w[v];
      for (int p = 0; p < g.max_prop_node; ++p)
        if (b.m_prop_nodes.get_ind(p)) {
          const int e = g.get_edge(p, v);
          t += e != -1 ? s.edge_w[e] : s.non_edge[s.bins.m_var_node_bin[v]][p];
        }
    }
    return t;
  }
  // With only_gene set, sums the correction or weight of each non-loop edge joining that gene to a
  // member gene. Otherwise sums the weights of non-loop edges whose ends are both members, the
  // same as R.
  double rel_weight(const PropVarBiclust& b, bool cnc, int only_gene = -1) const {
    const GraphWeb& glob = rel->get_glob_graph();
    std::vector<bool> member(g.max_vid, false);
    for (int v = g.max_prop_node; v < g.num_nodes; ++v)
      if (b.m_var_nodes.get_ind(v)) member[g.node_vid[v]] = true;
    double t = 0;
    for (int e = 0; e < glob.edges_id_space_size(); ++e) {
      const int a = glob.edge_source(e), c = glob.edge_dest(e);
      if (a == c) continue;
      if (only_gene >= 0) {
        const int other = a == only_gene ? c : (c == only_gene ? a : -1);
        if (other >= 0 && member[other]) t += cnc ? rs.c[e] : rs.w[e];
      } else if (member[a] && member[c]) {
        t += rs.w[e];
      }
    }
    return t;
  }
};

}  // namespace

TEST(PropVarBiclust, RandomMovesKeepWeightsTablesAndMarginsEqualToScratchSums) {
  TinyWorld w(4, 6, 17);
  PropVarBiclust b(w.g, w.s, w.rel.get(), &w.rs);
  std::mt19937 rng(3);
  const int P = w.g.max_prop_node, G = w.g.max_vid;
  // At most one member node per gene, so the gene-id bitset m_br_genes, cleared on any deletion of
  // the gene, stays in step with the node set.
  std::vector<int> gene_node(G, -1);  // the member node of each gene, one at a time
  for (int step = 0; step < 400; ++step) {
    const float before = b.m_weight, br_before = b.m_br_weight;
    if (rng() % 2) {
      const int p = static_cast<int>(rng() % P);
      // The margin is taken before the move it predicts.
      const float margin = b.get_prop_margin(p);
      if (b.m_prop_nodes.get_ind(p)) {
        b.del_prop_node(p);
        EXPECT_NEAR(before - b.m_weight, margin, 1e-4);
      } else {
        b.add_prop_node(p);
        EXPECT_NEAR(b.m_weight - before, margin, 1e-4);
      }
      EXPECT_EQ(b.m_br_weight, br_before);
    } else {
      const int gene = static_cast<int>(rng() % G);
      int v = gene_node[gene];
      const bool adding = v == -1;
      // A new member gene picks one of its two nodes at random.
      if (adding) v = w.g.var_group_nodes[rng() % 2][gene];
      // The margin of a member gene counts relations to the other members only.
      if (!adding) gene_node[gene] = -1;
      // The copy's bit is cleared without touching b. The defaulted copy keeps b's graph and
      // schemes.
      PropVarBiclust probe = b;
      if (!adding) probe.m_br_genes.clr_ind(gene);
      const float margin = adding ? b.get_var_margin(v) : probe.get_var_margin(v);
      const double rel_cnc = w.rel_weight(b, true, gene);
      if (adding) {
        b.add_var_node(v);
        gene_node[gene] = v;
        // W holds no relation terms (those go to R), while the margin adds relation corrections.
        // So W's change, minus the node weight the margin leaves out, plus rel_cnc must equal the
        // margin.
        EXPECT_NEAR(b.m_weight - before - w.s.node_w[v] + rel_cnc, margin, 1e-4) << step;
      } else {
        b.del_var_node(v);
        EXPECT_NEAR(before - b.m_weight - w.s.node_w[v] + rel_cnc, margin, 1e-4) << step;
      }
    }
    // Incremental W and R are compared against the brute-force sums after every move.
    ASSERT_NEAR(b.m_weight, w.weight(b), 1e-3) << step;
    ASSERT_NEAR(b.m_br_weight, w.rel_weight(b, false), 1e-3) << step;
    // The bin tables are compared against counts and sums recomputed from the members.
    for (int bin = 0; bin < 3; ++bin) {
      int count = 0;
      for (int v = P; v < w.g.num_nodes; ++v)
        if (b.m_var_nodes.get_ind(v) && w.s.bins.m_var_node_bin[v] == bin) ++count;
      double sum = 0;
      for (int p = 0; p < P; ++p)
        if (b.m_prop_nodes.get_ind(p)) sum += w.s.non_edge[bin][p];
      EXPECT_EQ(b.m_bin_var_count[bin], count);
      EXPECT_NEAR(b.m_bin_non_edge_sum[bin], sum, 1e-4);
    }
    // Near 0 the 1 per cent band of verify is below float rounding.
    if (std::fabs(b.m_weight) > 1.0f) {
      EXPECT_TRUE(b.verify()) << step;
    }
  }
  // Emptying in any order returns every table to zero.
  for (int p = 0; p < P; ++p)
    if (b.m_prop_nodes.get_ind(p)) b.del_prop_node(p);
  for (int v : gene_node)
    if (v != -1) b.del_var_node(v);
  EXPECT_NEAR(b.m_weight, 0.0f, 1e-4);
  EXPECT_NEAR(b.m_br_weight, 0.0f, 1e-4);
}

TEST(PropVarBiclust, InitCliqueGeneSetAndFatalMoves) {
  TinyWorld w(3, 5, 5);
  PropVarBiclust b(w.g, w.s, nullptr, nullptr);
  // Property nodes 1 and 4 with gene nodes 6, 9 and 13; gene node ids start at max_prop_node,
  // which is 6 here.
  ds_bitvec props(w.g.max_prop_node);
  props.set_ind(1);
  props.set_ind(4);
  const std::set<int> vars = {6, 9, 13};
  float node_sum = 0.0f;
  for (int v : vars) node_sum += w.s.node_w[v];
  // full is the brute-force weight of the same members built by moves. init gets it without node
  // weights because init adds them back.
  const float full = static_cast<float>(w.weight([&] {
    PropVarBiclust t(w.g, w.s, nullptr, nullptr);
    for (int p : {1, 4}) t.add_prop_node(p);
    for (int v : vars) t.add_var_node(v);
    return t;
  }()));
  b.init(full - node_sum, vars, props);
  EXPECT_NEAR(b.m_weight, full, 1e-4);
  // The same bicluster from a weighted gene set; a lone gene gets its set made inside the holder.
  std::set<int> held = vars;
  WeightedVarSet wvs(held, full - node_sum);
  PropVarBiclust from_set(w.g, w.s, wvs, props, nullptr, nullptr);
  EXPECT_TRUE(from_set == b);
  EXPECT_NEAR(from_set.m_weight, full, 1e-4);
  // No gene set is given, only m_single_var, so the constructor makes the set holding gene 6
  // inside lone.
  WeightedVarSet lone;
  lone.m_single_var = 6;
  PropVarBiclust just6(w.g, w.s, nullptr, nullptr);
  just6.add_var_node(6);
  lone.m_weight = just6.m_weight - w.s.node_w[6];
  PropVarBiclust one(w.g, w.s, lone, ds_bitvec(w.g.max_prop_node), nullptr, nullptr);
  ASSERT_NE(lone.m_vars, nullptr);
  EXPECT_EQ(*lone.m_vars, std::set<int>{6});
  EXPECT_TRUE(one.m_var_nodes.get_ind(6));
  // Offsetting w by 1 puts the given and computed weights out of agreement here, so init stops
  // with its check 141.
  EXPECT_DEATH(b.init(full - node_sum + 1.0f, vars, props), "PropVarBiclust\\(141\\): Weight calc mismatch at bic init ");
  // Exact agreement at 0 (nothing to weigh) passes.
  PropVarBiclust empty(w.g, w.s, nullptr, nullptr);
  empty.init(0.0f, {}, ds_bitvec(w.g.max_prop_node));
  EXPECT_EQ(empty.m_weight, 0.0f);

  // Each illegal move stops with its tag and number: node 6 is a member, 7 is not, property 1 is a
  // member, 0 is not.
  EXPECT_DEATH(b.add_var_node(6), "PropVarBiclust\\(183\\): Trying to multiply add the node 6 to the nbicluster");
  EXPECT_DEATH(b.del_var_node(7), "PropVarBiclust\\(234\\): Trying delete non existent node 7 from the bic");
  EXPECT_DEATH(b.add_prop_node(1), "PropVarBiclust\\(279\\): Trying to multiply add the prop node 1");
  EXPECT_DEATH(b.del_prop_node(0), "PropVarBiclust\\(314\\): Trying to delete non existing bic prop node 0 from the bicluster");

  // Clique: the genes positive to both properties, the given weight, no node moves.
  SmallPropSet s;
  s.slots[0] = 1;
  s.slots[1] = 4;
  // Slots 2 to 5 stay empty, so the seed loop stops after properties 1 and 4.
  b.init_prop_set_clique(s, 2.5f);
  ds_bitvec both = w.s.pos[1];
  both.andeq(w.s.pos[4]);
  EXPECT_TRUE(b.m_var_nodes == both);
  EXPECT_EQ(b.m_weight, 2.5f);
  int counted = 0;
  for (int c : b.m_bin_var_count) counted += c;
  // The bin counts add up to the number of seeded genes.
  EXPECT_EQ(counted, static_cast<int>(both.on_bits()));

  // Gene set: nodes of group 1, and back to gene ids; two nodes of one gene give one bit.
  ds_bitvec genes(w.g.max_vid);
  genes.set_ind(0);
  genes.set_ind(3);
  // Adds genes 0 and 3 of group 1. Gene 3's group-0 node then joins as well, yet get_vars_set (no
  // relation graph here) still gives the same two gene ids.
  b.add_var_set(genes, 1);
  EXPECT_TRUE(b.m_var_nodes.get_ind(w.g.var_group_nodes[1][3]));
  b.add_var_node(w.g.var_group_nodes[0][3]);
  ds_bitvec out;
  b.get_vars_set(out);
  EXPECT_TRUE(out == genes);
}

TEST(PropVarBiclust, HashAndEqualityOfBiclustersAndSmallSets) {
  TinyWorld w(20, 2, 1);  // 40 property nodes: node 33 exists
  PropVarBiclust a(w.g, w.s, nullptr, nullptr), b(w.g, w.s, nullptr, nullptr);
  // An empty bicluster hashes to 0.
  EXPECT_EQ(std::hash<PropVarBiclust>()(a), 0u);
  a.m_prop_nodes.set_ind(0);
  a.m_prop_nodes.set_ind(33);
  a.m_var_nodes.set_ind(2);
  EXPECT_EQ(a.hash(), 7u);
  b = a;
  // Weights are not part of either equality or the hash.
  b.m_weight = 5.0f;
  EXPECT_TRUE(std::equal_to<PropVarBiclust>()(a, b));
  EXPECT_EQ(std::hash<const PropVarBiclust*>()(&b), 7u);
  EXPECT_TRUE(std::equal_to<const PropVarBiclust*>()(&a, &b));
  std::unordered_map<PropVarBiclust, int> seen;
  seen.emplace(a, 1);
  EXPECT_EQ(seen.count(b), 1u);

  SmallPropSet none, ab, ba;
  // In the empty set each word is 65535 + 65535 * 65536 = 2^32 - 1, and three of them sum to 2^32
  // - 3 modulo 2^32.
  EXPECT_EQ(std::hash<SmallPropSet>()(none), 4294967293u);
  ab.slots[0] = 3;
  ab.slots[1] = 7;
  ba.slots[0] = 7;
  ba.slots[1] = 3;
  // Word 0 is 3 + 7 * 65536. The other two words are 2^32 - 1 each and together add -2 modulo
  // 2^32, giving 7 * 65536 + 1.
  EXPECT_EQ(ab.hash(), 7u * 65536u + 1u);
  // Likewise 7 + 3 * 65536 - 2 = 3 * 65536 + 5.
  EXPECT_EQ(std::hash<const SmallPropSet*>()(&ba), 3u * 65536u + 5u);
  EXPECT_FALSE(std::equal_to<SmallPropSet>()(ab, ba));
  SmallPropSet big;
  big.slots[0] = 40000;  // ids up to 65534 stay unsigned
  // Slot 1 is still empty, so the high half of word 0 is 65535.
  EXPECT_EQ(big.word(0), 40000u + 65535u * 65536u);
}

namespace {

// Records every event of interest with the members it announces.
struct Recorder {
  std::vector<std::string> log;
  PDynBiclust* b = nullptr;
  void on(int code) {
    // Codes 8 and up are logged together with the edge the bicluster reports as current.
    log.push_back(std::to_string(code) + (code >= 8 ? "@" + std::to_string(b->m_cur_edge) : ""));
  }
  void subscribe_all(PDynBiclust& d, int max_code) {
    b = &d;
    for (int c = 0; c <= max_code; ++c)
      d.m_dispatch.subscribe(c, makeFunctor(static_cast<CBFunctor1<int>*>(nullptr), *this, &Recorder::on));
  }
};

}  // namespace

TEST(PDynBiclust, AnnouncesMovesInTheirOrder) {
  TinyWorld w(2, 3, 9);
  PDynBiclust d(w.g, w.s, w.rel.get(), &w.rs);
  const int N = w.g.nodes_id_space_size(), G = w.g.max_vid;
  // The expected codes are 8 + 3n for a node's own move, 9 + 3n and 10 + 3n for neighbour codes,
  // and relation codes from 8 + 3N at two per gene.
  EXPECT_EQ(d.m_node_change_code[N - 1], 8 + 3 * (N - 1));
  EXPECT_EQ(d.m_var_prop_add_code[0], -1);
  EXPECT_EQ(d.m_prop_var_del_code[0], 10);
  EXPECT_EQ(d.m_br_del_code[G - 1], 9 + 3 * N + 2 * (G - 1));
  Recorder r;
  // Subscribes the recorder to every code up to the last relation code.
  r.subscribe_all(d, 9 + 3 * N + 2 * G);
  d.m_ranked_layers = {0, 1};

  // Gene node v of gene 1 (which has a self-loop, never announced).
  const int v = w.g.var_group_nodes[0][1];
  // Adding v is expected to give its own code with no edge, then 1, then one code per edge to a
  // property. Relation codes follow, by out-list then in-list with the self-loop left out, and
  // finally 7 for the pending ranked change.
  std::vector<std::string> want = {std::to_string(8 + 3 * v) + "@-1", "1"};
  w.g.for_in_edges(v, [&](int e, int p) { want.push_back(std::to_string(9 + 3 * p) + "@" + std::to_string(e)); });
  const GraphWeb& glob = w.rel->get_glob_graph();
  // Relation edges with gene 1 as source come first, then those with gene 1 as destination, the
  // order for_br_edges walks.
  for (int e = 0; e < glob.edges_id_space_size(); ++e)
    if (glob.edge_source(e) == 1 && glob.edge_dest(e) != 1)
      want.push_back(std::to_string(8 + 3 * N + 2 * glob.edge_dest(e)) + "@" + std::to_string(e));
  for (int e = 0; e < glob.edges_id_space_size(); ++e)
    if (glob.edge_dest(e) == 1 && glob.edge_source(e) != 1)
      want.push_back(std::to_string(8 + 3 * N + 2 * glob.edge_source(e)) + "@" + std::to_string(e));
  d.m_ranked_changed = true;
  d.add_var_node(v);
  want.push_back("7");
  EXPECT_EQ(r.log, want);
  EXPECT_EQ(d.m_cur_var_node, v);
  // Announcing 7 clears the flag.
  EXPECT_FALSE(d.m_ranked_changed);

  // A pending ranked change survives deletions and property moves.
  r.log.clear();
  d.m_ranked_changed = true;
  d.del_var_node(v);
  // A gene deletion announces 3 right after its own code.
  EXPECT_EQ(r.log[1], "3");
  EXPECT_NE(r.log.back(), "7");
  // Property node 3 (slot 1, ranked): 2, own code, gene neighbours, 7.
  r.log.clear();
  d.add_prop_node(3);
  std::vector<std::string> gene_codes;
  w.g.for_out_edges(3, [&](int e, int g2) { gene_codes.push_back(std::to_string(9 + 3 * g2) + "@" + std::to_string(e)); });
  ASSERT_EQ(r.log.size(), 3 + gene_codes.size());
  EXPECT_EQ(r.log[0], "2");
  // Property node 3's own code is 8 + 3 * 3 = 17.
  EXPECT_EQ(r.log[1].substr(0, 2), "17");
  EXPECT_EQ(std::vector<std::string>(r.log.begin() + 2, r.log.end() - 1), gene_codes);
  EXPECT_EQ(r.log.back(), "7");
  EXPECT_TRUE(d.m_ranked_changed);
  r.log.clear();
  d.del_prop_node(3);
  EXPECT_EQ(r.log[0], "4");
  EXPECT_EQ(r.log.back(), "7");
  // A slot-0 property: no 7.
  r.log.clear();
  d.add_prop_node(0);
  EXPECT_NE(r.log.back(), "7");

  // reset fires 0 while the members are still there; set_to_bic replays a bicluster.
  PropVarBiclust src(w.g, w.s, w.rel.get(), &w.rs);
  src.add_prop_node(1);
  src.add_var_node(w.g.var_group_nodes[1][2]);
  src.add_var_node(w.g.var_group_nodes[0][0]);
  r.log.clear();
  // The recorder subscribes to 0 a second time. Peek then counts member properties at the moment 0
  // fires.
  d.m_dispatch.subscribe(0, makeFunctor(static_cast<CBFunctor1<int>*>(nullptr), r, &Recorder::on));
  struct Peek {
    PDynBiclust* b;
    int* count;
    void on(int) { *count = static_cast<int>(b->m_prop_nodes.on_bits()); }
  };
  int props_at_reset = -1;
  Peek peek{&d, &props_at_reset};
  d.m_dispatch.subscribe(0, makeFunctor(static_cast<CBFunctor1<int>*>(nullptr), peek, &Peek::on));
  d.set_to_bic(src);
  // d still held property 0 when 0 fired, hence the count of 1.
  EXPECT_EQ(props_at_reset, 1);
  EXPECT_EQ(r.log[0], "0");
  EXPECT_TRUE(d == src);
  EXPECT_NEAR(d.m_weight, src.m_weight, 1e-5);
  EXPECT_NEAR(d.m_br_weight, src.m_br_weight, 1e-5);
  PropVarBiclust snap(w.g, w.s, nullptr, nullptr);
  r.log.clear();
  // remember announces only 5 and revert only 6. revert brings back the remembered members.
  d.remember(snap);
  EXPECT_EQ(r.log, std::vector<std::string>{"5"});
  d.reset();
  r.log.clear();
  d.revert(snap);
  EXPECT_EQ(r.log, std::vector<std::string>{"6"});
  EXPECT_TRUE(d == src);
}

TEST(PropVarBiclust, TableOutputRowsAndListing) {
  TinyWorld w(2, 3, 4);
  // Group 0 in slot 0, group 1 in slot 3 (a location layer).
  w.g.prop_group_layer = {0, 3};
  PropVarBiclust b(w.g, w.s, nullptr, nullptr);
  b.add_prop_node(1);
  b.add_prop_node(2);
  const int v = w.g.var_group_nodes[1][2];
  b.add_var_node(v);
  std::ostringstream key, data, s3, s4, s5, s6;
  // s4 is put in a failed state; only the other streams are checked.
  s4.setstate(std::ios::failbit);
  b.dump_to_tables(7, w.g, key, data, s3, s4, s5, s6, nullptr);
  std::ostringstream want_key, want_data;
  want_key << "7\t" << b.m_weight << "\n";
  // Property node 2 belongs to group 1, whose slot is layer 3. So it gives no data row, only the
  // s3 row with its property id 0.
  want_data << "7\t0\t1\t0\t" << b.get_prop_margin(1) << "\n7\t1\t2\t1\t" << b.get_var_margin(v)
            << "\n";
  EXPECT_EQ(key.str(), want_key.str());
  EXPECT_EQ(data.str(), want_data.str());
  EXPECT_EQ(s3.str(), "7\t0\n");
  EXPECT_EQ(s5.str(), "");
  std::vector<float> margins = {0.5f, 0.25f};
  std::ostringstream data2;
  // With prop_margins given, the row of property node 1 takes entry 1 of the vector (0.25) instead
  // of get_prop_margin.
  b.dump_to_tables(7, w.g, key, data2, s3, s4, s5, s6, &margins);
  EXPECT_EQ(data2.str().substr(0, 14), "7\t0\t1\t0\t0.25\n7");

  std::ostringstream listing;
  b.print(listing);
  std::ostringstream want_listing;
  // Each listing line shows a node id followed by its property id or gene id.
  want_listing << "Properiments: \n1 1\n2 0\nVariables: \n" << v << " 2\nTotal weight = " << b.m_weight
               << "\n";
  EXPECT_EQ(listing.str(), want_listing.str());
  std::ostringstream matrix;
  b.log_dump_with_weights(matrix);
  const std::string m = matrix.str();
  // The matrix line is the gene's name followed by one tab-separated weight per member property,
  // two here.
  EXPECT_EQ(m.substr(0, 6), "Gene2\t");
  EXPECT_EQ(std::count(m.begin(), m.end(), '\t'), 2);
}
