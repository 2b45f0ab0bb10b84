// Pattern-overlap reduction on a small database: hot genes against rescoring, merges of one
// pattern on overlapping ranges, the reduction order and fractions, and the exact tables.
#include "analysis/bicscore/patoverlap.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/expbic/bicset.h"
#include "analysis/seqdb/expseqdb.h"
#include "analysis/seqdb/seqdb_testing.h"

namespace {

using seqdb_test::stderr_of;
using seqdb_test::Study;
using seqdb_test::kValSpace;

const char* const kGraphs = seqdb_test::kOneGroupGraphs;

// Rows "condition set-size mean max second-max" for 4 conditions and sizes 0-9.
std::string stat_rows(float second_max) {
  std::ostringstream o;
  for (int c = 0; c < 4; ++c)
    for (int n = 0; n < 10; ++n) o << c << " " << n << " 0 1 " << second_max << "\n";
  return o.str();
}

// 8 genes in 4 conditions: gene g is high in condition g % 4, genes 0-3 also in condition 3.
// Bicluster tables as given; every condition counts when second_max is very low.
struct World {
  Study s{8};
  std::unique_ptr<ExpSeqDB> db;
  std::unique_ptr<BicSetPatOverlapReduce> red;
  World(const std::string& bick, const std::string& bicd, const std::string& bicm,
        float second_max = -1000.0f, const std::string& graph_extra = "") {
    s.opt(kValSpace);
    s.opt(kGraphs);
    s.opt(graph_extra);
    std::string rows;
    for (int g = 0; g < 8; ++g) rows += std::to_string(g) + " " + std::to_string(g % 4) + " 2\n";
    for (int g = 0; g < 3; ++g) rows += std::to_string(g) + " 3 2\n";
    s.expression(4, rows);
    s.table("bick", "bic.key", bick);
    s.table("bicd", "bic.dat", bicd);
    s.table("bicm", "bic.bicm", bicm);  // empty: every bicluster has pattern "none"
    bicscore_test::put_score_tables(s, stat_rows(second_max));
    s.opt("[PatScore]\nNumOfScoreConds = 2\nVarGroup = 0\nVarGroup = { i 1\n0\n}\n"
          "AssessMaxVars = 10\nCacheCondScores = 0\nLogit = 0\n");
    db = bicscore_test::bicset_db(s.o);
  }
  void build() {
    stderr_of([&] { red = std::make_unique<BicSetPatOverlapReduce>(*db, s.o, "R"); });
  }
  BicSet& set() { return *db->bic_set; }
  // The score of a gene set, taken on the reduction's own scorer.
  float score_of(const std::vector<int>& genes) {
    ds_bitvec b(8);
    for (int g : genes) b.set_ind(g);
    return red->pat_score.score_set(b, nullptr, -1);
  }
};

// Bicluster data rows: conditions then genes, group 0.
std::string bic_rows(int id, const std::vector<int>& conds, const std::vector<int>& genes) {
  std::string r;
  for (int c : conds) r += std::to_string(id) + " 0 " + std::to_string(c) + " 0 0\n";
  for (int g : genes) r += std::to_string(id) + " 1 " + std::to_string(g) + " 0 0\n";
  return r;
}

std::vector<int> members(const ds_bitvec& v) {
  std::vector<int> out;
  for (ds_bitvec_iter it(v); it >= 0; ++it) out.push_back(it);
  return out;
}

TEST(BicSetPatOverlapReduce, HotGenesAreThoseWhoseRemovalLowersTheScore) {
  World w("0 1\n1 1\n2 1\n", bic_rows(0, {0, 1}, {0, 1, 4}) + bic_rows(1, {2}, {}) +
                                 bic_rows(2, {3}, {2, 6}),
          "", 0.0f);
  w.build();
  w.set().active.clr_ind(2);
  std::string err = stderr_of([&] { w.red->find_hot_genes(); });
  EXPECT_EQ(err, "test bic 0 for hot genes\nbic 0 hot genes " +
                     std::to_string(w.red->hot_genes[0].on_bits()) +
                     "\ntest bic 1 for hot genes\nbic 1 hot genes 0\ntest bic 2 for hot genes\n");
  ASSERT_EQ(w.red->hot_genes.size(), 3u);
  const std::vector<int> set{0, 1, 4};
  const float full = w.score_of(set);
  std::vector<int> want;
  for (int g : set) {
    std::vector<int> rest;
    for (int h : set)
      if (h != g) rest.push_back(h);
    if (w.score_of(rest) < full) want.push_back(g);
  }
  EXPECT_EQ(want, (std::vector<int>{0, 4}));  // gene 1 only lowers condition 0
  EXPECT_EQ(members(w.red->hot_genes[0]), want);
  EXPECT_EQ(w.red->hot_genes[2].on_bits(), 0u);  // inactive: untouched
  // A second call refills the entries: nothing stale survives.
  w.red->hot_genes[0].set_ind(7);
  w.red->hot_genes[1].set_ind(7);
  stderr_of([&] { w.red->find_hot_genes(); });
  EXPECT_EQ(members(w.red->hot_genes[0]), want);
  EXPECT_EQ(w.red->hot_genes[1].on_bits(), 0u);
}

TEST(BicSetPatOverlapReduce, UnchangedScoreIsNotHot) {
  // No condition ever beats its second maximum: every set scores 0.
  World w("0 1\n", bic_rows(0, {0, 1}, {0, 1, 4, 5}), "", 1e9f);
  w.build();
  stderr_of([&] { w.red->find_hot_genes(); });
  EXPECT_EQ(w.red->hot_genes[0].on_bits(), 0u);
}

TEST(BicSetPatOverlapReduce, SetUpFailures) {
  World w("0 1\n", bic_rows(0, {0}, {0}), "");
  read_options_text(w.s.o, "[Tables]\nscore_tab = " + w.s.dir + "/none.tab\n");
  EXPECT_DEATH(BicSetPatOverlapReduce(*w.db, w.s.o, "R"), "patoverlap\\([0-9]+\\): Cannot open score table .*none.tab");
  World v("0 1\n", bic_rows(0, {0}, {0}), "");
  read_options_text(v.s.o, "[PatScore]\nVarGroup = { i 1\n5\n}\n");
  EXPECT_DEATH(BicSetPatOverlapReduce(*v.db, v.s.o, "R"), "PatScore::VarGroup names gene group 5, the graph has 2");
  World u("0 1\n", bic_rows(0, {0}, {0}), "");
  read_options_text(u.s.o, "[PatScore]\nVarGroup = { i 0\n}\n");
  EXPECT_DEATH(BicSetPatOverlapReduce(*u.db, u.s.o, "R"), "PatScore::VarGroup names no gene group");
  World t("0 1\n", bic_rows(0, {0}, {0}), "");
  read_options_text(t.s.o, "[PatScore]\nVarGroup = { i 1\n2\n}\n");
  EXPECT_DEATH(BicSetPatOverlapReduce(*t.db, t.s.o, "R"), "PatScore::VarGroup names gene group 2, the graph has 2");
}

// Ranges sharing an end overlap; a union scoring exactly both stored scores merges; a group of
// three that all pass ends as its first member.
TEST(BicSetPatOverlapReduce, UnifyMergesOnePatternOnOverlappingRanges) {
  World w("0 0\n1 0\n2 0\n3 0\n4 0\n",
          bic_rows(0, {0}, {0}) + bic_rows(1, {1}, {1}) + bic_rows(2, {2}, {2}) +
              bic_rows(3, {0}, {4}) + bic_rows(4, {1}, {5}),
          "0 ACGT 10 20\n1 ACGT 20 30\n2 ACGT 25 26\n3 TTTT 0 5\n4 TTTT 6 9\n");
  w.build();
  BicSet& s = w.set();
  const float m = w.score_of({0, 1, 2});
  const float m01 = w.score_of({0, 1});
  s.scores[0] = std::min(m, m01);
  s.scores[1] = m01;                    // equal to the union score of 0 and 1
  s.scores[2] = std::min(m, m01);
  s.scores[3] = s.scores[4] = -1e9f;    // disjoint ranges: never scored
  std::string err = stderr_of([&] { w.red->unify_on_range(); });
  EXPECT_NE(err.find("will integrate 0\t1\npats are ACGT ranges are 10 20 and 20 30\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("will integrate 0\t2\npats are ACGT ranges are 10 30 and 25 26\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(members(s.active), (std::vector<int>{0, 3, 4}));
  ds_bitvec genes;
  s.bics[0].get_vars_set(genes);
  EXPECT_EQ(members(genes), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(s.range_starts[0], 10);
  EXPECT_EQ(s.range_ends[0], 30);
  EXPECT_EQ(s.scores[0], std::min(m, m01));  // the stored score stays
  EXPECT_EQ(err.find("will integrate 3"), std::string::npos);
}

TEST(BicSetPatOverlapReduce, UnifyNeedsBothStoredScoresAndMergesPatternlessSets) {
  // No motif table: both read as "none", -1 to -1, and form one group.
  World w("0 0\n1 0\n", bic_rows(0, {0}, {0}) + bic_rows(1, {1}, {1}), "");
  w.build();
  BicSet& s = w.set();
  const float m = w.score_of({0, 1});
  s.scores[0] = m;
  s.scores[1] = std::nextafter(m, 1e9f);  // just above the union score
  std::string err = stderr_of([&] { w.red->unify_on_range(); });
  EXPECT_EQ(err.find("will integrate"), std::string::npos);
  s.scores[1] = m;
  err = stderr_of([&] { w.red->unify_on_range(); });
  EXPECT_NE(err.find("will integrate 0\t1\npats are none ranges are -1 -1 and -1 -1\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(members(s.active), (std::vector<int>{0}));
  EXPECT_EQ(s.patterns[0], "none");
}

// Hand-set hot genes for the pass: bicluster b holds conditions and genes as given.
struct PassWorld : World {
  PassWorld(const std::vector<std::vector<int>>& conds, const std::vector<std::vector<int>>& hot,
            const std::vector<float>& scores)
      : World(keys(scores), rows(conds), motifs(conds.size())) {
    build();
    red->hot_genes.assign(conds.size(), ds_bitvec(8));
    for (size_t b = 0; b < hot.size(); ++b)
      for (int g : hot[b]) red->hot_genes[b].set_ind(g);
  }
  static std::string keys(const std::vector<float>& scores) {
    std::ostringstream o;
    for (size_t b = 0; b < scores.size(); ++b) o << b << " " << scores[b] << "\n";
    return o.str();
  }
  static std::string rows(const std::vector<std::vector<int>>& conds) {
    std::string r;
    for (size_t b = 0; b < conds.size(); ++b)
      r += bic_rows(static_cast<int>(b), conds[b], {static_cast<int>(b), 7});
    return r;
  }
  static std::string motifs(size_t n) {
    std::string r;
    for (size_t b = 0; b < n; ++b)
      r += std::to_string(b) + " " + std::string(1, "ACGT"[b]) + " " + std::to_string(b) + " 9\n";
    return r;
  }
  std::string run(float max_overlap, std::string& key, std::string& data, std::string& motif) {
    std::ostringstream k, d, m;
    std::string err = stderr_of([&] { red->reduce_pass(max_overlap, k, d, m); });
    key = k.str(), data = d.str(), motif = m.str();
    return err;
  }
};

TEST(BicSetPatOverlapReduce, DroppedFirstMemberIsReplacedByTheLastId) {
  // 0 and 1 share their block; 0 scores lower and goes, 3 takes its place.
  PassWorld w({{0}, {0}, {1}, {2}}, {{0, 7}, {0, 7}, {2}, {3}}, {1, 2, 3, 4});
  std::string key, data, motif;
  std::string err = w.run(0.5f, key, data, motif);
  EXPECT_NE(err.find("overlap, ser1 0 ser2 1\nbic1 0 pat1 A bic2 1 pat2 C\n"
                     "size1 2 size2 2 v_inter 2 e_inter 1 frac 1\nremove b1 \n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("reduced set \n3\tT\t9\t3\n1\tC\t9\t1\n2\tG\t9\t2\n"), std::string::npos)
      << err;
  EXPECT_EQ(motif, "0\tT\t3\t9\t0.5\n1\tC\t1\t9\t1\n2\tG\t2\t9\t0.5\n");
  std::ostringstream k3;
  k3 << "0\t" << w.set().bics[3].weight << "\n1\t" << w.set().bics[1].weight << "\n2\t"
     << w.set().bics[2].weight << "\n";
  EXPECT_EQ(key, k3.str());
  EXPECT_EQ(data.substr(0, data.find('\n') + 1), "0\t0\t2\t0\t" +
            [&] { std::ostringstream o; o << w.set().bics[3].get_exp_margin(
                      w.db->exp_graph.exp_node_table[0][2]); return o.str(); }() + "\n");
  // The pass changes nothing in the set.
  EXPECT_EQ(members(w.set().active), (std::vector<int>{0, 1, 2, 3}));
}

TEST(BicSetPatOverlapReduce, FractionAtThresholdOrNaNKeepsBoth) {
  // frac exactly 1 with max_overlap 1: kept; two empty blocks: 0/0, neither traced nor dropped.
  PassWorld w({{0}, {0}, {}, {}}, {{0}, {0}, {}, {}}, {1, 2, 3, 4});
  std::string key, data, motif;
  std::string err = w.run(1.0f, key, data, motif);
  EXPECT_NE(err.find("frac 1\n"), std::string::npos);
  EXPECT_EQ(err.find("remove"), std::string::npos);
  EXPECT_EQ(err.find("ser1 2"), std::string::npos);
  EXPECT_EQ(std::count(motif.begin(), motif.end(), '\n'), 4);
  // Above the threshold the higher-scored first member keeps its place.
  PassWorld v({{0}, {0}}, {{0}, {0}}, {5, 2});
  err = v.run(0.9f, key, data, motif);
  EXPECT_NE(err.find("remove b2 \n"), std::string::npos);
  EXPECT_EQ(motif, "0\tA\t0\t9\t0.5\n");
  // A fraction of exactly 0.1 is not traced: 1 shared cell of blocks 1 and 10.
  PassWorld u({{0}, {0}}, {{0}, {0, 1, 2, 3, 4, 5, 6, 7, 1}}, {5, 2});
  u.red->hot_genes[1] = ds_bitvec(8);
  for (int g : {0, 1, 2, 3, 4}) u.red->hot_genes[1].set_ind(g);
  u.set().bics[1].add_exp_node(u.db->exp_graph.exp_node_table[0][1]);
  err = u.run(0.01f, key, data, motif);
  EXPECT_EQ(err.find("overlap, ser1"), std::string::npos) << err;
  EXPECT_NE(err.find("remove b2"), std::string::npos);
}

TEST(BicSetPatOverlapReduce, FractionCountsConditionNodesAndCanExceedOne) {
  // Two condition groups: b1 holds condition 0 in group 0, b2 in both groups.
  World w("0 1\n1 2\n", "0 0 0 0 0\n0 1 0 0 0\n1 0 0 0 0\n1 0 0 1 0\n1 1 0 0 0\n", "",
          -1000.0f,
          "[G]\nAllowConditionOrientation = 1\nStateOfGroupPair = { i 6\n0 0 2\n1 0 0\n}\n");
  ASSERT_EQ(w.db->exp_graph.exp_groups_num, 2);
  w.build();
  w.red->hot_genes.assign(2, ds_bitvec(8));
  w.red->hot_genes[0].set_ind(0);
  w.red->hot_genes[1].set_ind(0);
  std::ostringstream k, d, m;
  std::string err = stderr_of([&] { w.red->reduce_pass(1.5f, k, d, m); });
  EXPECT_NE(err.find("size1 1 size2 2 v_inter 1 e_inter 2 frac 2\nremove b1 \n"),
            std::string::npos)
      << err;
  EXPECT_EQ(m.str(), "0\tnone\t-1\t-1\t1\n");
}

TEST(BicSetPatOverlapReduce, GenelessBiclusterWritesHotFractionZero) {
  World w("0 1\n", bic_rows(0, {0}, {}), "0 AC 1 2\n");
  w.build();
  std::ostringstream k, d, m;
  stderr_of([&] { w.red->reduce_bic_set(0.5f, k, d, m); });
  EXPECT_EQ(m.str(), "0\tAC\t1\t2\t0\n");
  // An empty active list writes nothing.
  w.set().active.clr_ind(0);
  std::ostringstream k2, d2, m2;
  std::string err = stderr_of([&] { w.red->reduce_bic_set(0.5f, k2, d2, m2); });
  EXPECT_EQ(k2.str() + d2.str() + m2.str(), "");
  EXPECT_EQ(err, "test bic 0 for hot genes\nreduced set \n");
}

TEST(BicSetPatOverlapReduce, FailedTableWriteIsFatal) {
  World w("0 1\n", bic_rows(0, {0}, {0}), "0 AC 1 2\n");
  w.build();
  const char* const msgs[] = {"Cannot write the reduced bicluster key table",
                              "Cannot write the reduced bicluster data table",
                              "Cannot write the reduced bicluster motif table"};
  for (int bad = 0; bad < 3; ++bad) {
    std::ostringstream outs[3];
    outs[bad].setstate(std::ios::badbit);
    EXPECT_DEATH(w.red->reduce_bic_set(0.5f, outs[0], outs[1], outs[2]), msgs[bad]);
  }
}

}  // namespace
