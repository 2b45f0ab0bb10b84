// Transitive DOC builder: construction and options, the growth (transitivity, size limit,
// admission threshold, link counts, complete edges, identity) against a plain BFS, the seeding pass
// with its incomplete-edge report, the gluing report and the renumbered table.
#include "analysis/xspecies/maphdocs.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "analysis/xspecies/speciesdorthograph.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"

using xsp_testing::stderr_of;

namespace {

// Protein length 100 and end tolerance 10: an end is full-length when it starts below 10 and ends
// above 90. F is a full-length range, P a partial one.
constexpr int FS = 1, FE = 99, PS = 20, PE = 50;

// Builds three species with `genes` genes each. params is appended after the default options, and
// the tests rely on its lines overriding the defaults. MaxDocSize -1 means no size limit.
struct Builder {
  std::unique_ptr<SpeciesPhylogeny> phylo;
  std::unique_ptr<SpeciesDorthoGraph> graph;
  options opts;
  std::unique_ptr<MapHDocs> map;

  explicit Builder(const std::string& params = "", int genes = 6) {
    phylo = xsp_testing::three_species(genes, genes, genes);
    // stderr_of runs the call with standard error captured and returns what it printed. Here it is
    // used only to keep the graph's messages out of the test output.
    stderr_of([&] { graph = std::make_unique<SpeciesDorthoGraph>(*phylo, 1.0f, 10); });
    read_options_text(opts, "[H]\nMaxDomDelta = 1\nWgtMargin = 0.25\nMaxParalouges = 1\n"
                            "HugeParalouges = 1\nMaxDocSize = -1\nOnlyComplete = 0\nLogit = 0\n" +
                                params);
    stderr_of([&] { map = std::make_unique<MapHDocs>(*graph, opts, "H"); });
  }
  // The first end always spans FS..FE, so it is full-length. An edge made with complete = false is
  // therefore full-length at its first end only.
  void edge(int s1, int g1, int s2, int g2, float w, bool complete = true) {
    graph->graphs_[s1][s2].insert_edge(g1, FS, FE, g2, complete ? FS : PS, complete ? FE : PE, w);
  }
  // Inserts the same edge in both directions, which growth and transitivity need to reach each
  // gene from the other.
  void link(int s1, int g1, int s2, int g2, float w) {
    edge(s1, g1, s2, g2, w);
    edge(s2, g2, s1, g1, w);
  }
  std::string grow(int sp, int g, float w) {
    return stderr_of([&] { map->grow(sp, g, w); });
  }
  // Stores a DOC of the given (species, gene) members as the growth would.
  void add_doc(const std::vector<std::pair<int, int>>& genes) {
    // Mirrors grow's storing steps exactly: zero positions, ancestral presence, ids registered per
    // gene, and a kept flag of 1.
    DorthoClust d(phylo.get());
    for (auto [s, g] : genes) d.domains[s].push_back(OrDomain{(unsigned short)g, 0, 0});
    d.compute_ancestral_presence();
    const int k = (int)map->docs.size();
    for (auto [s, g] : genes) map->gene_docs[s][g].push_back(k);
    map->docs.push_back(d);
    map->doc_kept.push_back(1);
  }
  // Returns DOC d's print() text, so tests can compare against it.
  std::string printed(int d) {
    std::ostringstream o;
    map->docs[d].print(o);
    return o.str();
  }
};

}  // namespace

// With 5 and 9 genes, gene_marks has 10 entries, one past the larger count. With no DOC,
// dump_table writes nothing to out.
TEST(MapHDocsTest, ConstructionSizesTablesToTheSpecies) {
  auto p = xsp_testing::two_species(5, 9);
  std::unique_ptr<SpeciesDorthoGraph> g;
  stderr_of([&] { g = std::make_unique<SpeciesDorthoGraph>(*p, 1.0f, 0); });
  options o = options_from_text(
      "MaxDomDelta = 1\nWgtMargin = 0\nMaxParalouges = 1\nHugeParalouges = 1\nMaxDocSize = 3\n"
      "OnlyComplete = 1\nLogit = 1\n");
  std::unique_ptr<MapHDocs> m;
  stderr_of([&] { m = std::make_unique<MapHDocs>(*g, o, ""); });
  EXPECT_EQ(m->gene_docs[0].size(), 5u);
  EXPECT_EQ(m->gene_docs[1].size(), 9u);
  EXPECT_EQ(m->gene_marks.size(), 10u);
  EXPECT_EQ(m->max_doc_size, 3);
  EXPECT_EQ(m->only_complete, 1);
  EXPECT_TRUE(m->logit);
  std::ostringstream out;
  EXPECT_EQ(stderr_of([&] { m->dump_table(out); }), "will dump table, docs size 0\n");
  EXPECT_EQ(out.str(), "");
}

// Removing any single unused key from a copy of the options still kills construction. A phylogeny
// whose second species carries no lengths fails on species 1. A species sharing another's universe
// constructs without dying.
TEST(MapHDocsDeathTest, UnusedOptionsAreStillRequiredAndLengthsNeeded) {
  Builder b;
  for (const char* key : {"MaxDomDelta", "MaxParalouges", "HugeParalouges"}) {
    options o = b.opts;
    o.values.erase(std::string("H::") + key);
    EXPECT_DEATH(MapHDocs(*b.graph, o, "H"), std::string("option does not exists: H::") + key);
  }
  auto p = xsp_testing::make_phylogeny({{"x", 3, 2, {5, 5, 5}}, {"y", 2, 2, {}}}, {{2, -1, 1}});
  std::unique_ptr<SpeciesDorthoGraph> g;
  stderr_of([&] { g = std::make_unique<SpeciesDorthoGraph>(*p, 1.0f, 0); });
  EXPECT_DEATH(MapHDocs(*g, b.opts, "H"), "Species 1 has no protein lengths");
  // A species sharing another's universe takes that species' lengths.
  auto shared = xsp_testing::make_phylogeny({{"x", 3, 2, {5, 5, 5}}, {"y", 0, 2, {}, 0}}, {{2, -1, 1}});
  stderr_of([&] {
    g = std::make_unique<SpeciesDorthoGraph>(*shared, 1.0f, 0);
    MapHDocs ok(*g, b.opts, "H");
  });
}

// Trace: a0 is reached by b0 and c0, giving a count of 2. b0 and c0 are reached only by a0, giving
// 1 each. Three members need 2, so nothing is stored.
TEST(MapHDocsTest, NonTransitiveGrowthStoresNothing) {
  Builder b;
  // x = a0, y = b0, z = c0: x -> y, x -> z, y -> x, z -> x.
  b.link(0, 0, 1, 0, 1.0f);
  b.link(0, 0, 2, 0, 1.0f);
  EXPECT_EQ(b.grow(0, 0, 1.0f),
            "will grow spid 0 gid 0 w 1\n0 0 2\n1 0 1\n2 0 1\ndone growing: dsize 3 NON TRAN\n");
  EXPECT_TRUE(b.map->docs.empty());
}

// Logit = 1 is needed for the identity message. The second growth rebuilds the same two members,
// finds DOC 0 under gene a3 and stores nothing.
TEST(MapHDocsTest, TransitiveGrowthStoresOneDocWithZeroPositions) {
  Builder b("Logit = 1\n");
  b.link(0, 3, 1, 1, 1.0f);
  EXPECT_EQ(b.grow(0, 3, 1.0f), "will grow spid 0 gid 3 w 1\n0 3 1\n1 1 1\ndone growing: dsize 2\n");
  ASSERT_EQ(b.map->docs.size(), 1u);
  EXPECT_EQ(b.printed(0), "appeared in 3\nSp0: 3(0,0)\nSp1: 1(0,0)\nSp2:\n");
  EXPECT_EQ(b.map->doc_kept, (std::vector<int>{1}));
  EXPECT_EQ(b.map->gene_docs[1][1], (std::list<int>{0}));
  // The same growth again stops at the identity test.
  EXPECT_EQ(b.grow(0, 3, 1.0f), "will grow spid 0 gid 3 w 1\n0 3 1\n1 1 1\ndone growing: dsize 2\n"
                                "new oc is identical to 0 skip\n");
  EXPECT_EQ(b.map->docs.size(), 1u);
}

// A margin of -1 raises the floor to 2, so the weight-1 edge only counts and never admits. The
// lone seed needs 0 links, so it is stored as a one-member DOC.
TEST(MapHDocsTest, SeedWithoutAdmittedPartnerIsAOneGeneDoc) {
  Builder b("WgtMargin = -1\n");
  b.link(0, 2, 1, 2, 1.0f);
  EXPECT_EQ(b.grow(0, 2, 1.0f), "will grow spid 0 gid 2 w 1\n0 2 0\ndone growing: dsize 1\n");
  ASSERT_EQ(b.map->docs.size(), 1u);
  EXPECT_EQ(b.map->docs[0].lca, 0);
}

// Linking a0 and b0 yields 2 members after the seed's step. Limits 0 and 1 abandon the growth
// before "done growing" is printed. Limit 2 is not exceeded, and -1 compares as the largest
// unsigned value.
TEST(MapHDocsTest, MaxDocSizeAbandonsOnlyLargerGrowths) {
  for (const auto& [limit, stored] : std::vector<std::pair<int, bool>>{{0, false}, {1, false},
                                                                       {2, true}, {-1, true}}) {
    Builder b("MaxDocSize = " + std::to_string(limit) + "\n");
    b.link(0, 0, 1, 0, 1.0f);
    const std::string err = b.grow(0, 0, 1.0f);
    EXPECT_EQ(b.map->docs.size(), stored ? 1u : 0u) << limit;
    if (!stored) {
      EXPECT_EQ(err, "will grow spid 0 gid 0 w 1\n") << limit;
    }
  }
}

// With a seed weight of 1 and a margin of 0.25 the floor is 0.75. An edge exactly at the floor is
// admitted and one just below is not.
TEST(MapHDocsTest, AdmissionThresholdIsSeedWeightLessMargin) {
  for (const auto& [w, admitted] : std::vector<std::pair<float, bool>>{{0.75f, true}, {0.74f, false}}) {
    Builder b;
    b.link(0, 0, 1, 0, w);
    b.grow(0, 0, 1.0f);
    EXPECT_EQ(b.map->members.count({1, 0}), admitted ? 1u : 0u) << w;
  }
}

// Three parallel a0-to-b4 edges add one link, not three. In the second builder the incomplete
// edges still count b4 once, but OnlyComplete keeps b4 out of the members.
TEST(MapHDocsTest, SeveralEdgesToOneGeneCountOnceAndIncompleteOnesOnlyCount) {
  Builder b;
  for (int k = 0; k < 3; ++k) b.edge(0, 0, 1, 4, 1.0f);
  b.grow(0, 0, 1.0f);
  EXPECT_EQ(b.map->link_counts[std::make_pair(1, 4)], 1);

  Builder c("OnlyComplete = 1\n");
  c.edge(0, 0, 1, 4, 1.0f, false);
  c.edge(1, 4, 0, 0, 1.0f, false);
  c.grow(0, 0, 1.0f);
  EXPECT_EQ(c.map->link_counts[std::make_pair(1, 4)], 1);
  EXPECT_EQ(c.map->members.count({1, 4}), 0u);
}

// Runs 30 random graphs over 3 species of 5 genes, every third with OnlyComplete. Weights are
// multiples of 1/8, so w - 0.25 is exact and the reference comparison matches the double-precision
// threshold. The reference counts each distinct reached gene once per expanded member, just as
// gene_marks does.
TEST(MapHDocsTest, GrowthMatchesPlainBreadthFirstSearch) {
  std::mt19937 rng(4141);
  for (int round = 0; round < 30; ++round) {
    const bool only_complete = round % 3 == 0;
    Builder b(only_complete ? "OnlyComplete = 1\n" : "", 5);
    struct E {
      int s1, g1, s2, g2;
      float w;
      bool complete;
    };
    std::vector<E> edges;
    for (int k = 0; k < 40; ++k) {
      E e{(int)(rng() % 3), (int)(rng() % 5), (int)(rng() % 3), (int)(rng() % 5),
          (float)(rng() % 8) / 8.0f, rng() % 4 != 0};
      edges.push_back(e);
      b.edge(e.s1, e.g1, e.s2, e.g2, e.w, e.complete);
    }
    const int seed_s = rng() % 3, seed_g = rng() % 5;
    const float w = 0.5f + (float)(rng() % 4) / 8.0f;
    b.grow(seed_s, seed_g, w);

    // BFS over admitted edges; a member's reached genes each count once.
    std::set<std::pair<int, int>> members{{seed_s, seed_g}};
    std::vector<std::pair<int, int>> queue{{seed_s, seed_g}};
    std::map<std::pair<int, int>, int> counts{{{seed_s, seed_g}, 0}};
    for (size_t q = 0; q < queue.size(); ++q) {
      std::set<std::pair<int, int>> reached;
      for (const E& e : edges) {
        if (std::make_pair(e.s1, e.g1) != queue[q]) continue;
        reached.insert({e.s2, e.g2});
        const bool admit = e.w >= w - 0.25 && (!only_complete || e.complete);
        if (admit && members.insert({e.s2, e.g2}).second) queue.push_back({e.s2, e.g2});
      }
      for (const auto& k : reached) ++counts[k];
    }
    std::set<std::pair<int, int>> got;
    for (const auto& [k, v] : b.map->members) got.insert(k);
    EXPECT_EQ(got, members) << "round " << round;
    EXPECT_EQ(b.map->link_counts, counts) << "round " << round;
    // Stored exactly when every member is reached by all the others.
    bool transitive = true;
    for (const auto& m : members)
      if (counts[m] < (int)members.size() - 1) transitive = false;
    EXPECT_EQ(b.map->docs.size(), transitive ? 1u : 0u) << "round " << round;
  }
}

// a0, b0 and c0 are linked pairwise, so each of the three seeds twice, once per partner: 6 growths
// in all. Only the first is stored, and the other five hit the identity test. The weight-0 edge
// from a1 never beats the initial best of 0.
TEST(MapHDocsTest, SeedingGrowsOncePerPartnerWithPositiveBestEdge) {
  Builder b("Logit = 1\n");
  b.link(0, 0, 1, 0, 1.0f);
  b.link(0, 0, 2, 0, 1.0f);
  b.link(1, 0, 2, 0, 1.0f);
  b.edge(0, 1, 1, 1, 0.0f);  // weight 0 never seeds
  const std::string err = stderr_of([&] { b.map->calc(); });
  size_t grows = 0;
  for (size_t p = err.find("will grow"); p != std::string::npos; p = err.find("will grow", p + 1))
    ++grows;
  EXPECT_EQ(grows, 6u);
  EXPECT_NE(err.find("get sp for 0\nbuilding from gid 0\nwill grow spid 0 gid 0 w 1\n"),
            std::string::npos);
  EXPECT_EQ(err.find("only incomp edge"), std::string::npos);
  std::ostringstream out;
  EXPECT_EQ(stderr_of([&] { b.map->dump_table(out); }),
            "will dump table, docs size 1\nmapped 0 to 0\n");
  EXPECT_EQ(out.str(), "0\t0\t0\t0\t0\n0\t1\t0\t0\t0\n0\t2\t0\t0\t0\n");
}

// Trace for a2: b0 at 0.5 and b1 at 0.7 are first-end-only edges, and b3 ties at 0.7 but is not
// strictly heavier, so b1 is kept. b4 is partial at a2, and the complete edge at -0.5 leaves best
// at 0. So a2 never grows and b1 is reported. a3's edge at -1 never beats the initial -1.
TEST(MapHDocsTest, OnlyIncompleteEdgesAreReported) {
  Builder b("OnlyComplete = 1\n");
  auto& P = b.graph->graphs_[0][1];
  P.insert_edge(2, FS, FE, 0, PS, PE, 0.5f);   // first end only
  P.insert_edge(2, FS, FE, 1, PS, PE, 0.7f);   // first end only, best
  P.insert_edge(2, FS, FE, 3, PS, PE, 0.7f);   // tie: the earlier stays
  P.insert_edge(2, PS, PE, 4, FS, FE, 0.9f);   // first end partial: neither grown nor reported
  P.insert_edge(2, FS, FE, 5, FS, FE, -0.5f);  // complete but not positive
  P.insert_edge(3, FS, FE, 0, PS, PE, -1.0f);  // never reported
  const std::string err = stderr_of([&] { b.map->calc(); });
  EXPECT_NE(err.find("only incomp edge 0 - 1 2 (1,99) -> 1 (20,50) +0.7 l1 = 100\n\n"),
            std::string::npos);
  EXPECT_EQ(err.find("only incomp edge 0 - 1 3"), std::string::npos);
  EXPECT_EQ(err.find("will grow"), std::string::npos);
  // Without OnlyComplete every edge counts towards the seed weight.
  Builder c;
  c.graph->graphs_[0][1].insert_edge(2, FS, FE, 1, PS, PE, 0.7f);
  const std::string err2 = stderr_of([&] { c.map->calc(); });
  EXPECT_NE(err2.find("will grow spid 0 gid 2 w 0.7\n"), std::string::npos);
  EXPECT_EQ(err2.find("only incomp edge"), std::string::npos);
}

// DOC 0 is {a4, b4} and DOC 1 is {c1, c2}. The edge from a4 is full-length at a4 and partial at
// c1, so c1 becomes a candidate and DOC 1 is tested. Each of c1 and c2 reaches both members,
// giving degree 2 = q. In the extra case b4 reaches 3 and nothing is reported. Equal tables before
// and after show gluing stored nothing.
TEST(MapHDocsTest, GluingReportsCandidatesWithEqualConnectionDegrees) {
  for (bool extra : {false, true}) {
    Builder b;
    b.add_doc({{0, 4}, {1, 4}});
    b.add_doc({{2, 1}, {2, 2}});
    // a4 reaches c1 full-length at a4 only: DOC 1 becomes a candidate of DOC 0.
    b.graph->graphs_[0][2].insert_edge(4, FS, FE, 1, PS, PE, 1.0f);
    for (int g : {1, 2})
      for (int s : {0, 1}) b.graph->graphs_[2][s].insert_edge(g, PS, PE, 4, FS, FE, 1.0f);
    if (extra) b.graph->graphs_[2][1].insert_edge(1, PS, PE, 4, FS, FE, 1.0f);
    std::ostringstream before;
    stderr_of([&] { b.map->dump_table(before); });
    const std::string err = stderr_of([&] { b.map->glue_docs(); });
    if (!extra) {
      EXPECT_EQ(err, "test join 1 dsize 2\ndoc2_size 2\n0 4 con deg 2\n1 4 con deg 2\n"
                     "can join 0 1\n" + b.printed(0) + "and\n" + b.printed(1));
    } else {
      EXPECT_EQ(err, "test join 1 dsize 2\ndoc2_size 2\n0 4 con deg 2\n1 4 con deg 3\n");
    }
    std::ostringstream after;
    stderr_of([&] { b.map->dump_table(after); });
    EXPECT_EQ(before.str(), after.str());
  }
}

// Each case stops test_docs_con without further output except the last. A shared b4 is found at
// species 1, before c1 is scanned. In the last case only a4 is reached, so 1 degree entry against
// 2 members prints "no size match".
TEST(MapHDocsTest, GluingRejectsSharedGenesBadEdgesAndUnreachedMembers) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> cand;
    int cs1, ce1, cs2, ce2;  // the candidate's edges to the members: first end, member end
    bool to_both;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"shares a gene", {{2, 1}, {1, 4}}, PS, PE, FS, FE, true, ""},
      {"complete edge to a member", {{2, 1}}, FS, FE, FS, FE, true, ""},
      {"partial at the member", {{2, 1}}, PS, PE, PS, PE, true, ""},
      {"a member without qualifying edge", {{2, 1}}, PS, PE, FS, FE, false, "no size match\n"},
  };
  for (const Case& c : cases) {
    Builder b;
    b.add_doc({{0, 4}, {1, 4}});
    b.add_doc(c.cand);
    b.graph->graphs_[0][2].insert_edge(4, FS, FE, 1, PS, PE, 1.0f);
    b.graph->graphs_[2][0].insert_edge(1, c.cs1, c.ce1, 4, c.cs2, c.ce2, 1.0f);
    if (c.to_both) b.graph->graphs_[2][1].insert_edge(1, c.cs1, c.ce1, 4, c.cs2, c.ce2, 1.0f);
    const std::string err = stderr_of([&] { b.map->glue_docs(); });
    EXPECT_EQ(err, "test join 1 dsize 2\n" + c.tail) << c.what;
  }
}

// The middle DOC is unkept, so its row is skipped and DOC 2 is written as DOC 1.
TEST(MapHDocsTest, DumpTableRenumbersKeptDocs) {
  Builder b;
  b.add_doc({{0, 1}});
  b.add_doc({{1, 2}, {2, 3}});
  b.add_doc({{2, 5}});
  b.map->doc_kept[1] = 0;
  std::ostringstream out;
  EXPECT_EQ(stderr_of([&] { b.map->dump_table(out); }),
            "will dump table, docs size 3\nmapped 0 to 0\nmapped 2 to 1\n");
  EXPECT_EQ(out.str(), "0\t0\t1\t0\t0\n1\t2\t5\t0\t0\n");
}
