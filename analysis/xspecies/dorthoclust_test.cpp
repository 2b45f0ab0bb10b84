// DOC record: printing and table rows, ancestral presence against a parent walk, equality with its
// operand asymmetry, and reset.
#include "analysis/xspecies/dorthoclust.h"

#include <gtest/gtest.h>

#include <sstream>

#include "analysis/xspecies/xspecies_testing.h"

using xsp_testing::three_species;
using xsp_testing::two_species;

namespace {
// Builds a DOC from triples given per species as gene id, start and end, each cast to the 16-bit
// fields of OrDomain; species without a list, or with an empty one, keep an empty domain list.
DorthoClust make_doc(SpeciesPhylogeny* p,
                     const std::vector<std::vector<std::vector<int>>>& per_species) {
  DorthoClust d(p);
  for (size_t s = 0; s < per_species.size(); ++s)
    for (const auto& dom : per_species[s])
      d.domains[s].push_back(OrDomain{(unsigned short)dom[0], (unsigned short)dom[1],
                                      (unsigned short)dom[2]});
  return d;
}
}  // namespace

TEST(DorthoClustTest, NewDocIsEmptyWithNoAncestor) {
  auto p = three_species(2, 2, 2);
  DorthoClust d(p.get());
  EXPECT_EQ(d.domains.size(), 3u);
  // The three-species phylogeny has five tree nodes (three species, then nodes 3 and 4), so
  // presence holds five zeros.
  EXPECT_EQ(d.presence, (std::vector<int>(5, 0)));
  EXPECT_EQ(d.lca, -1);
  EXPECT_EQ(d.score, std::numeric_limits<float>::lowest());
}

TEST(DorthoClustTest, PrintWritesAncestorAndOneLinePerSpecies) {
  auto p = two_species(20, 20);
  DorthoClust d = make_doc(p.get(), {{{12, 5, 80}, {13, 1, 60}}, {}});
  d.lca = 7;
  std::ostringstream out;
  d.print(out);
  EXPECT_EQ(out.str(), "appeared in 7\nSp0: 12(5,80) 13(1,60)\nSp1:\n");

  // reset empties only the domain lists: lca stays 7, so the second print still opens with
  // "appeared in 7" and then gives bare species lines.
  d.reset();
  std::ostringstream empty;
  d.print(empty);
  EXPECT_EQ(empty.str(), "appeared in 7\nSp0:\nSp1:\n");
}

TEST(DorthoClustTest, DumpToTableWritesRowsBySpeciesThenInsertion) {
  auto p = three_species(20, 20, 20);
  std::ostringstream none;
  // A DOC without domains writes no row at all, not even one for its id.
  DorthoClust(p.get()).dump_to_table(4, none);
  EXPECT_EQ(none.str(), "");

  DorthoClust d = make_doc(p.get(), {{}, {{9, 1, 2}, {3, 4, 5}}, {{7, 10, 20}}});
  std::ostringstream out;
  d.dump_to_table(4, out);
  EXPECT_EQ(out.str(), "4\t1\t9\t1\t2\n4\t1\t3\t4\t5\n4\t2\t7\t10\t20\n");
}

TEST(DorthoClustTest, AncestralPresenceMatchesParentWalk) {
  auto p = three_species(5, 5, 5);
  struct Case {
    std::vector<int> species;
    int lca;
    std::vector<int> presence;
  };
  // Each case lists the species that hold a domain, with the expected lca and presence. For
  // example, species 0 and 2 meet only at root 4, so all three species get presence 1, while the
  // inner nodes 3 and 4 stay 0. A single species is its own lca.
  const std::vector<Case> cases = {
      {{1}, 1, {0, 1, 0, 0, 0}},
      {{0, 1}, 3, {1, 1, 0, 0, 0}},
      {{0, 2}, 4, {1, 1, 1, 0, 0}},
      {{1, 2}, 4, {1, 1, 1, 0, 0}},
      {{0, 1, 2}, 4, {1, 1, 1, 0, 0}},
      {{}, -1, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    DorthoClust d(p.get());
    for (int s : c.species) d.domains[s].push_back(OrDomain{1, 0, 0});
    d.compute_ancestral_presence();
    EXPECT_EQ(d.lca, c.lca) << c.species.size();
    EXPECT_EQ(d.lca, xsp_testing::walk_lca(*p, c.species));
    EXPECT_EQ(d.presence, c.presence);
  }
  // A DOC emptied after an earlier computation loses its ancestor and presence.
  DorthoClust d = make_doc(p.get(), {{{1, 0, 0}}, {}, {{2, 0, 0}}});
  // The first computation sets lca 4 and marks all three species, so the second computation, on
  // the emptied lists, has to clear both.
  d.compute_ancestral_presence();
  d.reset();
  d.compute_ancestral_presence();
  EXPECT_EQ(d.lca, -1);
  EXPECT_EQ(d.presence, (std::vector<int>(5, 0)));
}

TEST(DorthoClustTest, EqualityComparesGenesPerSpeciesNotPositions) {
  auto p = two_species(20, 20);
  // moved holds the same genes per species at other positions and in another order. repeated holds
  // gene 4 twice in species 1. longer has an extra domain in species 0. other holds gene 8 where a
  // holds 9.
  const DorthoClust a = make_doc(p.get(), {{{4, 1, 10}}, {{4, 0, 0}, {9, 0, 0}}});
  const DorthoClust moved = make_doc(p.get(), {{{4, 50, 60}}, {{9, 3, 3}, {4, 8, 8}}});
  const DorthoClust repeated = make_doc(p.get(), {{{4, 1, 10}}, {{4, 0, 0}, {4, 0, 0}}});
  const DorthoClust longer = make_doc(p.get(), {{{4, 1, 10}, {5, 1, 10}}, {{4, 0, 0}, {9, 0, 0}}});
  const DorthoClust other = make_doc(p.get(), {{{4, 1, 10}}, {{4, 0, 0}, {8, 0, 0}}});
  EXPECT_TRUE(a == moved);
  EXPECT_TRUE(moved == a);
  // b's genes are checked against a's set only.
  EXPECT_TRUE(a == repeated);
  // Counts match (2 and 2), but a's gene 9 is not in repeated's set {4} for species 1.
  EXPECT_FALSE(repeated == a);
  EXPECT_FALSE(a == longer);
  EXPECT_FALSE(longer == a);
  EXPECT_FALSE(a == other);
}

TEST(DorthoClustTest, EqualityOfLongListsUsesTheSameRule) {
  auto p = two_species(100, 100);
  DorthoClust a(p.get()), b(p.get()), c(p.get());
  for (int g = 0; g < 40; ++g) {
    a.domains[1].push_back(OrDomain{(unsigned short)g, 0, 0});
    // b holds the same 40 genes in reverse order, with other positions.
    b.domains[1].push_back(OrDomain{(unsigned short)(39 - g), 1, 1});
    // c replaces gene 0 by a second gene 1, so its set for species 1 is {1..39}.
    c.domains[1].push_back(OrDomain{(unsigned short)(g == 0 ? 1 : g), 0, 0});
  }
  EXPECT_TRUE(a == b);
  // Every gene of c lies in a's set {0..39}, and the counts are 40 and 40.
  EXPECT_TRUE(a == c);
  // a's gene 0 is not in c's set, so the order of the operands decides the result.
  EXPECT_FALSE(c == a);
}
