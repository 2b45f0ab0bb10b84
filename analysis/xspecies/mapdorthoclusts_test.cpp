// Edge-seeded DOC builder: a three-species clique, the drop on a heavier foreign edge, used seed
// ranges, paralogue limits, one domain per reached gene, crossed ranges, the trace lines, the table
// and its round trip through the DOC universe.
#include "analysis/xspecies/mapdorthoclusts.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/speciesdorthograph.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"

using xsp_testing::stderr_of;

namespace {

struct Builder {
  std::unique_ptr<SpeciesPhylogeny> phylo = xsp_testing::three_species(4, 4, 4);
  std::unique_ptr<SpeciesDorthoGraph> graph;
  options opts;
  std::unique_ptr<MapDorthoClusts> map;

  explicit Builder(const std::string& params = "") {
    stderr_of([&] { graph = std::make_unique<SpeciesDorthoGraph>(*phylo, 1.0f, 0); });
    read_options_text(opts, "[Doc]\nMaxDomDelta = 5\nWgtMargin = 0.5\nMaxParalouges = 2\n"
                            "HugeParalouges = 3\nLogit = 0\n" + params);
  }
  void edge(int s1, int g1, int a, int b, int s2, int g2, int c, int d, float w) {
    graph->graphs_[s1][s2].insert_edge(g1, a, b, g2, c, d, w);
  }
  // Edges in both directions between two domains.
  void link(int s1, int g1, int s2, int g2, float w, int a = 10, int b = 90) {
    edge(s1, g1, a, b, s2, g2, a, b, w);
    edge(s2, g2, a, b, s1, g1, a, b, w);
  }
  std::string run() {
    return stderr_of([&] {
      map = std::make_unique<MapDorthoClusts>(*graph, opts, "Doc");
      map->calc();
    });
  }
  std::string table() {
    std::ostringstream out;
    stderr_of([&] { map->dump_table(out); });
    return out.str();
  }
};

}  // namespace

TEST(MapDorthoClustsTest, CliqueOfThreeSpeciesGivesOneDoc) {
  Builder b("Logit = 1\n");
  b.link(0, 0, 1, 0, 1.0f);
  b.link(0, 0, 2, 0, 1.0f);
  b.link(1, 0, 2, 0, 1.0f);
  const std::string err = b.run();
  EXPECT_EQ(b.table(), "0\t0\t0\t10\t90\n0\t1\t0\t10\t90\n0\t2\t0\t10\t90\n");
  EXPECT_EQ(b.map->docs[0].lca, 4);
  EXPECT_EQ(b.map->docs[0].presence, (std::vector<int>{1, 1, 1, 0, 0}));
  EXPECT_EQ(b.map->gene_docs[2][0], (std::list<int>{0}));
  EXPECT_NE(err.find("building from gid 0\ngrowing from 0 10 90\n"
                     "new doc defined by 0-1 0 (10,90) -> 0 (10,90) +1 id 0\n"
                     "growing from 0 10 90\nnew oc is identical to 0 skip\n"),
            std::string::npos)
      << err;
  // Every later seed finds the DOC already held by its seed gene; a second calc adds nothing.
  stderr_of([&] { b.map->calc(); });
  EXPECT_EQ(b.map->docs.size(), 1u);
}

TEST(MapDorthoClustsTest, HeavierEdgeToAGeneTheSeedMissesDropsTheCandidate) {
  // Partner b0 reaches c1, which the seed a0 has no edge to; c0 would join the candidate.
  for (float foreign : {2.0f, 1.0f}) {
    Builder b;
    b.link(0, 0, 1, 0, 1.0f);
    b.link(0, 0, 2, 0, 1.0f);
    b.link(1, 0, 2, 0, 1.0f);
    b.edge(1, 0, 10, 90, 2, 1, 10, 90, foreign);
    const std::string err = stderr_of([&] {
      b.map = std::make_unique<MapDorthoClusts>(*b.graph, b.opts, "Doc");
      b.map->init_neig(0, 0);
      b.map->grow_edge(0, 1, b.graph->graphs_[0][1].edges[0].front());
    });
    if (foreign > 1.0f) {
      EXPECT_TRUE(b.map->docs.empty());
    } else {
      // An equal weight does not drop it.
      EXPECT_EQ(b.table(), "0\t0\t0\t10\t90\n0\t1\t0\t10\t90\n0\t2\t0\t10\t90\n");
    }
    EXPECT_EQ(err.find("get sp for"), 0u);
    EXPECT_EQ(err.find("is huge"), std::string::npos);
  }
  // With only a0 - b0 and the heavier foreign edge, a0's seed gives nothing; b0 seeds the pair
  // with a0 (a0 has no foreign edge) and, through its own edge to c1, the pair with c1.
  Builder b;
  b.link(0, 0, 1, 0, 1.0f);
  b.edge(1, 0, 10, 90, 2, 1, 10, 90, 2.0f);
  b.run();
  EXPECT_EQ(b.table(), "0\t0\t0\t10\t90\n0\t1\t0\t10\t90\n1\t1\t0\t10\t90\n1\t2\t1\t10\t90\n");
}

TEST(MapDorthoClustsTest, SeedInsideAnEarlierRangeIsSkipped) {
  for (int start : {6, 5}) {
    Builder b("Logit = 1\n");
    b.edge(0, 0, 10, 90, 1, 0, 10, 90, 1.0f);
    b.edge(0, 0, start, 94, 1, 1, 10, 90, 2.0f);
    const std::string err = b.run();
    size_t grown = 0;
    for (size_t p = err.find("growing from"); p != std::string::npos; p = err.find("growing from", p + 1))
      ++grown;
    // start 6 lies inside (10 - 5, 90 + 5); start 5 does not.
    EXPECT_EQ(grown, start == 6 ? 1u : 2u) << start;
  }
}

TEST(MapDorthoClustsTest, ParalogueLimitsDropCandidates) {
  {
    Builder b("MaxParalouges = 0\n");
    b.link(0, 0, 1, 0, 1.0f);
    b.run();
    EXPECT_TRUE(b.map->docs.empty());
  }
  {
    Builder b("HugeParalouges = 0\n");
    b.link(0, 0, 1, 0, 1.0f);
    const std::string err = b.run();
    EXPECT_TRUE(b.map->docs.empty());
    EXPECT_NE(err.find("is huge, ospid 0 size 1\nis huge, ospid 1 size 1\n"), std::string::npos);
  }
  {
    // One species within the limits makes a candidate eligible.
    Builder b("MaxParalouges = 1\n");
    b.link(0, 0, 1, 0, 1.0f);
    b.link(0, 0, 1, 1, 1.0f);
    b.link(1, 0, 1, 1, 1.0f);
    b.run();
    EXPECT_EQ(b.map->docs[0].domains[1].size(), 2u);
  }
}

TEST(MapDorthoClustsTest, ReachedGeneGetsOneDomainFromTheFirstPassingEdge) {
  Builder b;
  b.link(0, 0, 1, 0, 1.0f);
  b.edge(0, 0, 10, 90, 2, 0, 50, 90, 1.0f);
  // Two edges of the partner to c0; the first one's far range overlaps the seed's, the second not.
  b.edge(1, 0, 10, 90, 2, 0, 10, 40, 1.0f);
  b.edge(1, 0, 10, 90, 2, 0, 60, 70, 1.0f);
  stderr_of([&] {
    b.map = std::make_unique<MapDorthoClusts>(*b.graph, b.opts, "Doc");
    b.map->init_neig(0, 0);
    b.map->grow_edge(0, 1, b.graph->graphs_[0][1].edges[0].front());
  });
  // c0 gets max(10, 50) .. min(40, 90): start above end, kept as computed.
  EXPECT_EQ(b.table(), "0\t0\t0\t10\t90\n0\t1\t0\t10\t90\n0\t2\t0\t50\t40\n");
}

TEST(MapDorthoClustsTest, CoverAndWeightTestsGateThirdSpeciesDomains) {
  struct Case {
    const char* what;
    int f_start;   // near start of the partner's edge to c0
    float n_w;     // weight of the seed's edge to c0
    float f_w;     // weight of the partner's edge to c0
    int n_start;   // near start of the seed's edge to c0
    bool added;
  };
  const std::vector<Case> cases = {
      {"all pass", 10, 1.0f, 1.0f, 10, true},
      {"partner edge misses the partner domain", 16, 1.0f, 1.0f, 10, false},
      {"partner edge at the tolerance", 15, 1.0f, 1.0f, 10, true},
      {"both weights below the margin", 10, 0.4f, 0.4f, 10, false},
      {"partner edge weight is enough", 10, 0.4f, 0.5f, 10, true},
      {"seed edge misses the seed domain", 10, 1.0f, 1.0f, 16, false},
  };
  for (const Case& c : cases) {
    Builder b;
    b.edge(0, 0, 10, 90, 1, 0, 10, 90, 1.0f);
    b.edge(0, 0, c.n_start, 90, 2, 0, 10, 90, c.n_w);
    b.edge(1, 0, c.f_start, 90, 2, 0, 10, 90, c.f_w);
    stderr_of([&] {
      b.map = std::make_unique<MapDorthoClusts>(*b.graph, b.opts, "Doc");
      b.map->init_neig(0, 0);
      b.map->grow_edge(0, 1, b.graph->graphs_[0][1].edges[0].front());
    });
    ASSERT_EQ(b.map->docs.size(), 1u) << c.what;
    EXPECT_EQ(b.map->docs[0].domains[2].size(), c.added ? 1u : 0u) << c.what;
  }
}

TEST(MapDorthoClustsTest, EmptyBuilderWritesOnlyTheSizeLine) {
  Builder b;
  b.run();
  std::ostringstream out;
  EXPECT_EQ(stderr_of([&] { b.map->dump_table(out); }), "will dump table, docs size 0\n");
  EXPECT_EQ(out.str(), "");
}

TEST(MapDorthoClustsTest, TableRoundTripsThroughTheUniverse) {
  Builder b;
  b.link(0, 0, 1, 0, 1.0f);
  b.link(0, 0, 2, 0, 1.0f);
  b.link(1, 0, 2, 0, 1.0f);
  b.link(0, 1, 1, 2, 3.0f, 5, 50);
  b.link(1, 2, 2, 3, 3.0f, 5, 50);
  b.link(0, 2, 1, 3, 2.0f, 1, 20);
  b.run();
  const std::string table = b.table();
  ASSERT_GE(b.map->docs.size(), 3u);
  options o;
  DorthoUniverse u(*b.phylo, o, "U");
  std::istringstream in(table);
  stderr_of([&] { u.read_tab(in, "docs.tab"); });
  ASSERT_EQ(u.docs.size(), b.map->docs.size());
  std::ostringstream again;
  for (size_t d = 0; d < u.docs.size(); ++d) {
    EXPECT_TRUE(u.docs[d] == b.map->docs[d]);
    u.docs[d].dump_to_table((int)d, again);
  }
  EXPECT_EQ(again.str(), table);
}

TEST(MapDorthoClustsDeathTest, MissingOptionIsFatal) {
  Builder b;
  b.opts.values.erase("Doc::HugeParalouges");
  EXPECT_DEATH(MapDorthoClusts(*b.graph, b.opts, "Doc"), "option does not exists: Doc::HugeParalouges");
}
