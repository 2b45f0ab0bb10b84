// Cross-species annotation modules on a three-species fixture: modules only with two supporting
// species, numbering, the DOC choice in ascending score without overlaps, the class-size limit,
// the walked id range and the traces.
#include "analysis/xspecies/crospmodset.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sstream>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options_testing.h"
#include "model/dataset.h"

using xsp_testing::stderr_of;

namespace {

// Species a, b, c of 20 genes with one property each that ranks gene g at g. Annotations:
// 0 "ribosome" (GO:1): a {0,1,2,3}, b {0,1,2}, c {0,1,2}; 1 "stress" (GO:2): a {0,1,2} only;
// 2 "cilium" (GO:3): a {0,1,2}, b {5,12,18} (not concentrated); 3 "kinase" (GO:4): a and b
// {17,18,19} (the high end). DOCs: 0 {a0, b0}, 1 {a1, b1, c1},
// 2 {a0, b2}, 3 {a3}, 4 {a10, b10}.
struct Fixture {
  std::unique_ptr<SpeciesPhylogeny> phylo = xsp_testing::three_species(20, 20, 20);
  std::unique_ptr<SpeciesFuncDB> db;
  options opts;
  std::unique_ptr<DorthoUniverse> univ;

  Fixture() {
    stderr_of([&] {
      db = std::make_unique<SpeciesFuncDB>(*phylo);
      univ = std::make_unique<DorthoUniverse>(*phylo, opts, "U");
    });
    for (int s = 0; s < 3; ++s) {
      db->dsets_[s]->set_max_eid(1, 0.0f);
      for (int g = 0; g < 20; ++g) db->dsets_[s]->set_var_s_state(0, g, (float)g);
    }
    std::istringstream annots("0\tGO:1\tx\tribosome\t1\n1\tGO:2\tx\tstress\t1\n"
                              "2\tGO:3\tx\tcilium\t1\n3\tGO:4\tx\tkinase\t1\n");
    db->annots_key_.read(annots, "annots.txt");
    const char* assoc[3] = {
        "0 0\n0 1\n0 2\n0 3\n1 0\n1 1\n1 2\n2 0\n2 1\n2 2\n3 17\n3 18\n3 19\n",
        "0 0\n0 1\n0 2\n2 5\n2 12\n2 18\n3 17\n3 18\n3 19\n", "0 0\n0 1\n0 2\n"};
    const char* keys[3] = {"0\tGO:1\tr\t1\n1\tGO:2\ts\t1\n2\tGO:3\tc\t1\n3\tGO:4\tk\t1\n",
                           "0\tGO:1\tr\t1\n2\tGO:3\tc\t1\n3\tGO:4\tk\t1\n",
                           "0\tGO:1\tr\t1\n"};
    for (int s = 0; s < 3; ++s) {
      std::istringstream k(keys[s]), m(assoc[s]);
      stderr_of([&] { db->classes_[s].read(k, m, 20, nullptr); });
    }
    std::istringstream table("0 0 0 0 0\n0 1 0 0 0\n1 0 1 0 0\n1 1 1 0 0\n1 2 1 0 0\n"
                             "2 0 0 0 0\n2 1 2 0 0\n3 0 3 0 0\n4 0 10 0 0\n4 1 10 0 0\n");
    stderr_of([&] { univ->read_tab(table, "docs.tab"); });
  }
  // The baseline options, then params over them.
  void set_options(const std::string& params) {
    read_options_text(opts, "[Mod]\nMaxGok = -1\nMinGok = 0\nMaxClassSize = 10\nLogit = 0\n"
                            "SigLogPV = -3\nScoreThreshEachStep = 0\nSupLogit = 0\n" + params);
  }
  struct Out {
    std::string heads, docs, props, err;
  };
  Out run(const std::string& params = "") {
    set_options(params);
    Out o;
    std::ostringstream h, d, p;
    o.err = stderr_of([&] {
      CrosPModSet set(*db, *univ, opts, "Mod");
      set.init_from_annots(h, d, p);
    });
    o.heads = h.str();
    o.docs = d.str();
    o.props = p.str();
    return o;
  }
};

}  // namespace

TEST(CrosPModSetTest, AnnotationSupportedInTwoSpeciesBecomesAModuleOfDisjointDocs) {
  Fixture f;
  const Fixture::Out o = f.run();
  // Module numbers count the written modules only.
  EXPECT_EQ(o.heads, "0\tcross annotation from ribosome\n1\tcross annotation from kinase\n");
  // Candidates in discovery order 0, 2, 1, 3 (a0's DOCs, then a1's, a3's); scores: one equal
  // delta per tested domain, so 3 (one domain) first, then 0, 2, 1; 2 shares a0 with 0.
  // kinase touches no DOC: a header and property lines, no DOC line.
  EXPECT_EQ(o.docs, "0\t3\n0\t0\n0\t1\n");
  EXPECT_EQ(o.props, "0\t0\t0\n0\t1\t0\n0\t2\t0\n1\t0\t0\n1\t1\t0\n");
  EXPECT_NE(o.err.find("max gok 4\n"), std::string::npos);
  EXPECT_NE(o.err.find("gok 0 sup_count 3 ribosome\nwill docify\nwill sort\n"), std::string::npos);
  EXPECT_EQ(o.err.find("gok 1 sup_count"), std::string::npos);
  EXPECT_EQ(o.err.find("gok 2 sup_count"), std::string::npos);
}

TEST(CrosPModSetTest, ClassSizeLimitSkipsOnlyTheLargeSpecies) {
  Fixture f;
  // a's class of 4 genes is tested at MaxClassSize 4 and skipped at 3; b and c still support.
  EXPECT_EQ(f.run("MaxGok = 1\nMaxClassSize = 4\n").props, "0\t0\t0\n0\t1\t0\n0\t2\t0\n");
  const Fixture::Out o = f.run("MaxGok = 1\nMaxClassSize = 3\n");
  EXPECT_EQ(o.heads, "0\tcross annotation from ribosome\n");
  EXPECT_EQ(o.props, "0\t1\t0\n0\t2\t0\n");
  // a is untested: its genes neither seed candidates nor score; DOC 1 scores in b and c.
  EXPECT_EQ(o.docs, "0\t0\n0\t1\n");
  EXPECT_TRUE(f.run("MaxClassSize = 2\n").heads.empty());
  EXPECT_EQ(f.run("MinGok = 1\nMaxClassSize = 3\n").heads, "0\tcross annotation from kinase\n");
}

TEST(CrosPModSetTest, TiedValuesAtTheEndOfARankingStillGiveModules) {
  // kinase's genes 17, 18, 19 tie at the high end in a and b: the run counts as one threshold.
  Fixture f;
  for (int s = 0; s < 2; ++s)
    for (int g = 17; g < 20; ++g) f.db->dsets_[s]->set_var_s_state(0, g, 100.0f);
  const Fixture::Out o = f.run();
  EXPECT_EQ(o.heads, "0\tcross annotation from ribosome\n1\tcross annotation from kinase\n");
  EXPECT_EQ(o.props, "0\t0\t0\n0\t1\t0\n0\t2\t0\n1\t0\t0\n1\t1\t0\n");
}

TEST(CrosPModSetTest, WalkedRangeAndTraces) {
  Fixture f;
  const Fixture::Out none = f.run("MinGok = 4\n");
  EXPECT_EQ(none.err.substr(none.err.find("max gok")), "max gok 4\n");
  EXPECT_TRUE(none.heads.empty() && none.docs.empty() && none.props.empty());
  EXPECT_TRUE(f.run("MinGok = 1\nMaxGok = 3\n").heads.empty());
  EXPECT_EQ(f.run("MaxGok = 1\n").heads, "0\tcross annotation from ribosome\n");

  const Fixture::Out o = f.run("Logit = 1\n");
  // The module's universe lookups come between the annotation line and the species lines.
  const std::string lookups = "get sp for 0\nget sp for 1\nget sp for 2\n";
  EXPECT_NE(o.err.find("at gok 0 goid GO:1\n" + lookups + "have goid for sp 0 #gene 4\n"
                       "spid 0 gok 0 #g 4 support score = 8.4857 ribosome\n"),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("check intersect 3\nwill insert 3\n"), std::string::npos);
  EXPECT_NE(o.err.find("check intersect 2\ncheck intersect 1\nwill insert 1\n"), std::string::npos);
  // cilium: supported in a only (b's genes lie apart, c lacks the class): no module.
  const size_t from = o.err.find("at gok 2 goid GO:3\n");
  const std::string cilium = o.err.substr(from, o.err.find("at gok 3") - from);
  EXPECT_EQ(cilium.find("at gok 2 goid GO:3\n" + lookups + "have goid for sp 0 #gene 3\n"
                        "spid 0 gok 2 #g 3 support score = 7.03878 cilium\n"
                        "have goid for sp 1 #gene 3\n"),
            0u)
      << cilium;
  EXPECT_EQ(cilium.find("sup_count"), std::string::npos);
}

TEST(CrosPModSetDeathTest, WalkedIdsOutsideTheKeyTableAreFatal) {
  Fixture f;
  std::ostringstream h, d, p;
  f.set_options("MinGok = -1\n");
  EXPECT_DEATH(CrosPModSet(*f.db, *f.univ, f.opts, "Mod").init_from_annots(h, d, p),
               "MinGok -1 is below 0");
  f.set_options("MaxGok = 5\n");
  EXPECT_DEATH(CrosPModSet(*f.db, *f.univ, f.opts, "Mod").init_from_annots(h, d, p),
               "MaxGok 5 lies beyond the 4 annotation ids");
}

TEST(CrosPModSetDeathTest, AFailedWriteOfTheModuleTablesIsFatal) {
  Fixture f;
  f.set_options("");
  std::ostringstream h, p;
  std::ofstream full("/dev/full");
  EXPECT_DEATH(CrosPModSet(*f.db, *f.univ, f.opts, "Mod").init_from_annots(h, full, p),
               "cannot write the module tables");
}
