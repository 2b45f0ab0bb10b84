// Species promoter sets: the promoter index, the pair prefixes, the parameter files with their
// default fallback, and the fatal cases of missing parameter files.
#include "nucbox/phylomotif/phylopromo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "nucbox/phylomotif/phylopromo_testing.h"

namespace {

// Three species s0, s1, s2 (node 3 joins s0 and s1, root 4) sharing one universe of 3 genes.
struct Three {
  // Every Three gets its own scratch directory, so the files written by one test never reach
  // another.
  std::string dir = scratch_dir("promo");
  SpeciesPhyloPromo pp{nullptr};
  Three() { read_tree(pp, {3, 3, 4, 4, -1}, 3, {"s0", "s1", "s2"}, 3, dir); }
};

void write_params(const std::string& prefix, float mm) {
  PairAlignParams p = test_pair_params();
  p.m_mm_lp = mm;
  std::ofstream subs(prefix + "subs.txt"), tran(prefix + "tran.txt");
  p.write(subs, tran);
}

}  // namespace

TEST(SpeciesPhyloPromoTest, ReadsIndexedFastaFilesAndReportsUnnamedSpecies) {
  Three t;
  const std::string f0 = write_file(t.dir + "/p0.fa", ">a0\nACGT\n>a2\nGGTTAACC\n");
  const std::string f1 = write_file(t.dir + "/p1.fa", ">a1\nTT\n");
  const std::string f1b = write_file(t.dir + "/p1b.fa", ">a1\nCCC\n");
  // The index has a CRLF ending, a species outside the tree, a blank line and s1 twice; the second
  // s1 line wins and its extra field is ignored.
  std::istringstream index("s0\t" + f0 + "\r\nother\tnowhere\n\ns1\t" + f1 + "\ns1\t" + f1b +
                           "\textra");
  testing::internal::CaptureStderr();
  t.pp.read_promo(6, index, "index.tab");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("promo of other is nowhere\n"), std::string::npos);
  EXPECT_NE(err.find("no promofor s2\n"), std::string::npos);
  EXPECT_NE(err.find("will read spid 1\nget sp for 1\nwill return 0\n"), std::string::npos);
  ASSERT_EQ(t.pp.promoters.size(), 3u);
  // Read at length 6, a 4-base promoter comes back with two NUL bytes in front of it, and the
  // 8-base one keeps its last six bases.
  EXPECT_EQ(t.pp.promoters[0].get_promoter(0).get_sequence(), std::string(2, '\0') + "ACGT");
  EXPECT_EQ(t.pp.promoters[0].get_promoter(2).get_sequence(), "TTAACC");
  // Gene a1 is not in s0's file, so that slot stays empty.
  EXPECT_TRUE(t.pp.promoters[0].get_promoter(1).is_empty());
  EXPECT_EQ(t.pp.promoters[1].get_promoter(1).get_sequence(), std::string(3, '\0') + "CCC");
  // s2 is not named in the index, so its promoter set is never read.
  EXPECT_EQ(t.pp.promoters[2].id_space_size(), 0);
}

TEST(SpeciesPhyloPromoDeathTest, BadIndexLinesAndMissingFastaFilesAreFatal) {
  Three t;
  const std::string f0 = write_file(t.dir + "/p0.fa", ">a0\nACGT\n");
  const struct {
    std::string index;
    std::string message;
  } cases[] = {
      {"", "index.tab: empty promoter index"},
      {" \r\n", "index.tab: empty promoter index"},
      {"s0\t" + f0 + "\ns1 " + f0 + "\n",
       "index.tab line 2: expected a species name, a TAB and a promoter FASTA path"},
      {"species\n", "index.tab line 1: expected a species name, a TAB"},
      {"s0\t" + f0 + "\r\ns1\t" + t.dir + "/none.fa\n",
       "index.tab line 2: cannot open the promoter FASTA file \"" + t.dir + "/none.fa\" of species s1"},
      {"s0\t" + t.dir + "\n", "index.tab line 1: cannot open the promoter FASTA file"},
  };
  for (const auto& c : cases) {
    std::istringstream index(c.index);
    EXPECT_DEATH(t.pp.read_promo(6, index, "index.tab"), c.message) << c.index;
  }
}

TEST(SpeciesPhyloPromoTest, PairPrefixesAndParameterFilesWithDefaults) {
  Three t;
  std::vector<PairAlignParams> none;
  // Before set_align_dir_base there are no prefixes, so nothing is read and the table stays empty.
  t.pp.read_align_params();  // before the base: nothing to read
  EXPECT_TRUE(t.pp.pair_params.empty());

  const std::string base = t.dir + "/run1";
  t.pp.set_align_dir_base(base);
  ASSERT_EQ(t.pp.pair_prefix.size(), 9u);
  EXPECT_EQ(t.pp.pair_prefix[0 * 3 + 1], base + "s0s1_");
  EXPECT_EQ(t.pp.pair_prefix[2 * 3 + 0], base + "s2s0_");
  // The diagonal pair s1s1 gets no prefix.
  EXPECT_EQ(t.pp.pair_prefix[1 * 3 + 1], "");

  write_params(base + "s0s1_", -0.5f);
  write_params(base + "default_", -0.25f);
  // s1s0 has only its transition file: both default files are read.
  write_file(base + "s1s0_tran.txt", "garbage");
  testing::internal::CaptureStderr();
  t.pp.read_align_params();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("try defaults " + base + "default_subs.txt " + base + "default_tran.txt\n"),
            std::string::npos);
  // Index 1 = 0 * 3 + 1 is s0s1, the only pair with its own subs file.
  EXPECT_FLOAT_EQ(t.pp.pair_params[1].m_mm_lp, -0.5f);
  // The other off-diagonal pairs fall back to the defaults, s1s0 (index 3) among them, even though
  // its own transition file exists.
  for (int k : {2, 3, 5, 6, 7}) EXPECT_FLOAT_EQ(t.pp.pair_params[k].m_mm_lp, -0.25f) << k;
  // Diagonal entries are never read and keep default-constructed parameters.
  EXPECT_FLOAT_EQ(t.pp.pair_params[4].m_mm_lp, PairAlignParams().m_mm_lp);
  EXPECT_NEAR(t.pp.pair_params[1].m_subs_lp[0], logf(0.2f), 1e-5);
}

TEST(SpeciesPhyloPromoDeathTest, MissingParameterFilesAreFatal) {
  Three t;
  const std::string base = t.dir + "/b_";
  t.pp.set_align_dir_base(base);
  // No file at all: the default substitution file is missing.
  EXPECT_DEATH(t.pp.read_align_params(), "SpeciesPhyloPromo\\(74\\): cannot open subs params for sp " + base + "s0s1_");
  write_file(base + "default_subs.txt", "");
  EXPECT_DEATH(t.pp.read_align_params(), "SpeciesPhyloPromo\\(75\\): cannot open tran params for sp " + base + "s0s1_");
  write_file(base + "s0s1_subs.txt", "");
  EXPECT_DEATH(t.pp.read_align_params(), "SpeciesPhyloPromo\\(79\\): cannot open tran params for sp " + base + "s0s1_");
}
