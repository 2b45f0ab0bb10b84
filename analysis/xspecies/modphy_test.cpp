// Module of DOCs: its tables, property growth, DOC insertion and intersection, clearing.
#include "analysis/xspecies/modphy.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/xspecies/dorthouniverse.h"
#include "analysis/xspecies/xspecies_testing.h"
#include "base/options.h"

using xsp_testing::stderr_of;

namespace {
// Each test builds its own fixture, so the module starts empty. Three species with 30 genes each,
// and the DOC table is read into the universe before the module is built.
struct Fixture {
  std::unique_ptr<SpeciesPhylogeny> phylo = xsp_testing::three_species(30, 30, 30);
  options opts;
  std::unique_ptr<DorthoUniverse> univ;
  std::unique_ptr<ModPhy> mod;
  Fixture() {
    std::istringstream table("0 0 1 0 0\n0 1 2 0 0\n1 2 3 0 0\n2 0 1 0 0\n2 2 4 0 0\n");
    // Construction runs under stderr_of, so any logging it writes is captured rather than printed.
    stderr_of([&] {
      univ = std::make_unique<DorthoUniverse>(*phylo, opts, "U");
      univ->read_tab(table, "docs.tab");
      // Appends empty DOCs so that ids up to 17 are valid. The tests below rely on DOC 5 having no
      // domains.
      for (int d = 3; d < 18; ++d) univ->docs.emplace_back(phylo.get());
      mod = std::make_unique<ModPhy>(*phylo, *univ);
    });
  }
};
// Returns the DOC table and the property table printed for id as a pair of strings.
std::pair<std::string, std::string> tables(const ModPhy& m, int id) {
  std::ostringstream docs, props;
  m.print_tables(docs, props, id);
  return {docs.str(), props.str()};
}
}  // namespace

TEST(ModPhyTest, TablesListDocsInOrderAndPropertiesBySpecies) {
  Fixture f;
  EXPECT_EQ(f.mod->sp_genes[1].size, 30);
  EXPECT_EQ(f.mod->sp_props[1].size, 0);
  // A fresh module prints nothing in either table.
  EXPECT_EQ(tables(*f.mod, 3), std::make_pair(std::string(), std::string()));
  f.mod->add_doc(17);
  f.mod->add_doc(5);
  f.mod->add_props(2, {4});
  f.mod->add_props(0, {9, 2, 9});
  // DOC rows follow insertion order (17 before 5). Property rows come sorted by species, then
  // property, and the repeated 9 gives a single row.
  EXPECT_EQ(tables(*f.mod, 3),
            std::make_pair(std::string("3\t17\n3\t5\n"), std::string("3\t0\t2\n3\t0\t9\n3\t2\t4\n")));
  f.mod->add_prop(1, 40);
  // Recording property 40 grows species 1's property set to 41 bits, with only that bit on.
  EXPECT_EQ(f.mod->sp_props[1].size, 41);
  EXPECT_EQ(f.mod->sp_props[1].on_bits(), 1u);
  f.mod->reset();
  // reset leaves the list of inserted DOCs as it was.
  EXPECT_EQ(f.mod->doc_ids, (std::list<int>{17, 5}));
}

TEST(ModPhyTest, DocsSetGenesAndIntersectUntilCleared) {
  Fixture f;
  EXPECT_FALSE(f.mod->doc_intersect(0));
  f.mod->add_doc(0);
  f.mod->add_doc(0);
  // Inserting the same DOC twice lists it twice.
  EXPECT_EQ(f.mod->doc_ids, (std::list<int>{0, 0}));
  EXPECT_TRUE(f.mod->sp_genes[0].get_ind(1));
  EXPECT_TRUE(f.mod->sp_genes[1].get_ind(2));
  EXPECT_TRUE(f.mod->doc_intersect(2));   // shares gene 1 of species 0
  EXPECT_FALSE(f.mod->doc_intersect(1));  // gene 3 of species 2 only
  EXPECT_FALSE(f.mod->doc_intersect(5));  // no domains
  f.mod->add_prop(0, 1);
  f.mod->clear_all_genes();
  EXPECT_FALSE(f.mod->doc_intersect(0));
  EXPECT_EQ(f.mod->sp_genes[0].size, 30);
  EXPECT_TRUE(f.mod->doc_ids.empty());
  // clear_all_genes drops the genes and the DOC list but keeps set sizes and the recorded
  // property.
  EXPECT_EQ(tables(*f.mod, 0).second, "0\t0\t1\n");
}
