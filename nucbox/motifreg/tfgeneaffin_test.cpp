// TF-gene affinities: the stream reader, the data-set and PSSM initialisers, forced targets and
// the affinity bins.
#include "nucbox/motifreg/tfgeneaffin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "model/dataset.h"
#include "model/varuniverse.h"
#include "nucbox/motifreg/motifreg_testing.h"
#include "nucbox/pssmset.h"

namespace {

using motifreg_test::quietly;

// Reads the two strings as streams named "affin.tab" and "thresh.tab". The text returned by
// quietly, which holds the reader's messages, is handed back through err when it is given.
void read_streams(TfGeneAffinAParam& p, const std::string& affin, const std::string& thresh,
                  std::string* err = nullptr) {
  std::istringstream a(affin), t(thresh);
  std::string e = quietly([&] { p.read_affin_tab(a, "affin.tab", t, "thresh.tab"); });
  if (err) *err = e;
}

TEST(TfGeneAffinRead, LastThresholdStandsAndOnlyStrictlyHigherAffinitiesFlag) {
  // TF id 9 is TF index 1. Its thresholds 1.0 and then 2.0 leave 2.0 in place. Gene 5's 2.5 flags,
  // while gene 3's 2.0 does not. Gene 8 is flagged by 3, then overwritten by 1.
  TfGeneAffinAParam p({7, 9}, {3, 5, 8}, 2, 0.0f);
  read_streams(p, "9\n3 2.0\n5 2.5\n8 3\n8 1\r\n", "9 1.0 2.0\n");
  EXPECT_FLOAT_EQ(p.m_thresh[1], 2.0f);
  EXPECT_FLOAT_EQ(p.m_thresh[0], 0.0f);
  EXPECT_EQ(p.m_signif[1][0], 0);  // 2.0 is not above 2.0
  EXPECT_EQ(p.m_signif[1][1], 1);
  // A repeated gene keeps the later affinity, and the flag of the earlier one stays.
  EXPECT_FLOAT_EQ(p.m_affin[1][2], 1.0f);
  EXPECT_EQ(p.m_signif[1][2], 1);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(p.m_signif[0][j], 0);
}

TEST(TfGeneAffinRead, UnknownIdsAreSkippedWithACount) {
  TfGeneAffinAParam p({7}, {3, 5}, 2, 0.0f);
  std::string err;
  // TF id 4 is not listed, so both streams are only counted: 1 threshold and 2 records. No row
  // changes.
  read_streams(p, "4\n3 9.0\n5 9.0\n", "4 1.0\n", &err);
  EXPECT_EQ(p.m_signif[0][0] + p.m_signif[0][1], 0);
  EXPECT_FLOAT_EQ(p.m_thresh[0], 0.0f);
  EXPECT_NE(err.find("thresh.tab: TF id 4 is not in the TF list, 1 thresholds skipped"),
            std::string::npos);
  EXPECT_NE(err.find("TF id 4 is not in the TF list, 2 records skipped"), std::string::npos);
  // The threshold stream holds only the id, so m_thresh[0] stays 0 and gene 3's 9.0 flags it. Gene
  // id -1 is skipped and its line is named.
  read_streams(p, "7\n-1 9.0\n3 9.0\n", "7\n", &err);
  EXPECT_EQ(p.m_signif[0][0], 1);
  EXPECT_NE(err.find("affin.tab line 2: gene id -1 is not in the gene list"), std::string::npos);
  EXPECT_NE(err.find("1 records skipped"), std::string::npos);
  // Streams holding only the TF id store nothing.
  read_streams(p, "7", "7", &err);
  EXPECT_FLOAT_EQ(p.m_thresh[0], 0.0f);
}

TEST(TfGeneAffinReadDeath, BadRecordsNameTheLine) {
  const struct {
    const char* affin;
    const char* thresh;
    const char* message;
  } cases[] = {
      {"7\n3 1.0\n5\n", "7 1", "affin.tab line 3: record cut short before an affinity"},
      {"7\n3 one\n", "7 1", "affin.tab line 2: \"one\" is not an affinity"},
      {"7\n3 nan\n", "7 1", "affin.tab line 2: \"nan\" is not an affinity"},
      {"TF\n3 1\n", "7 1", "affin.tab line 1: \"TF\" is not a TF id"},
      {"7\n12abc 1\n", "7 1", "affin.tab line 2: \"12abc\" is not a gene id"},
      {"7\n2147483648 1\n", "7 1", "affin.tab line 2: \"2147483648\" is not a gene id"},
      {"7\n3 1\n", "7 1.0 x", "thresh.tab line 1: \"x\" is not a threshold"},
      {"7\n3 1\n", "7\r\n1.0\r\ninf\r\n", "thresh.tab line 3: \"inf\" is not a threshold"},
      {"7\n3 1\n", "", "thresh.tab: empty input, no TF id"},
      {"", "7 1", "affin.tab: empty input, no TF id"},
      {" \r\n", "7 1", "affin.tab: empty input, no TF id"},
  };
  for (const auto& c : cases) {
    // A fresh object is used per case, since a death case may run its statement in a child process
    // and leave nothing to reuse.
    TfGeneAffinAParam p({7}, {3, 5}, 2, 0.0f);
    std::istringstream a(c.affin), t(c.thresh);
    EXPECT_DEATH(p.read_affin_tab(a, "affin.tab", t, "thresh.tab"), c.message) << c.affin;
  }
  // A bin count of zero is fatal, while one bin is the smallest count accepted.
  EXPECT_DEATH(TfGeneAffinAParam({7}, {3, 5}, 0, 0.0f),
               "TfGeneAffinAParam needs at least one affinity bin, got 0");
  EXPECT_EQ(TfGeneAffinAParam({7}, {3, 5}, 1, 0.0f).m_affin_card, 1);
}

TEST(TfGeneAffinExpr, AffinityIsMinusLog10AndMissingValuesAreNoTargets) {
  VarUniverse univ(nullptr);
  univ.init_idspace(5);
  StateDataSetReal ds(&univ);
  ds.set_max_eid(2, 0.0f);
  // These values exercise each branch of -log10: an ordinary value, 1, zero, a negative value and
  // the missing marker.
  const float vals[5] = {0.01f, 1.0f, 0.0f, -0.5f, kMissingVal};
  // All values go into experiment 1, which the call below reads.
  for (int v = 0; v < 5; ++v) ds.set_var_s_state(1, v, vals[v]);
  TfGeneAffinAParam p({1, 2}, {0, 1, 2, 3, 4}, 2, 0.0f);
  p.m_signif[1][1] = 1;  // cleared: this initialiser decides every flag of its TF
  std::string err = quietly([&] { p.init_from_expr(ds, 1, 1, 0.0f); });
  // -log10(0.01) = 2, -log10(1) = 0, and -log10(0) is +infinity.
  EXPECT_FLOAT_EQ(p.m_affin[1][0], 2.0f);
  EXPECT_FLOAT_EQ(p.m_affin[1][1], 0.0f);
  EXPECT_TRUE(std::isinf(p.m_affin[1][2]));
  EXPECT_TRUE(std::isnan(p.m_affin[1][3]));
  EXPECT_TRUE(std::isnan(p.m_affin[1][4]));
  // The infinite affinity is above 0 and flags. Zero and the two NaNs do not, and gene index 1's
  // preset flag is cleared.
  EXPECT_EQ((std::vector<int>{p.m_signif[1][0], p.m_signif[1][1], p.m_signif[1][2],
                              p.m_signif[1][3], p.m_signif[1][4]}),
            (std::vector<int>{1, 0, 1, 0, 0}));
  EXPECT_EQ(err.substr(0, 13), "gi 0\tloc af 2");
  // Index 2 lies past the two TFs, and experiment 2 lies past the data set's two columns.
  EXPECT_DEATH(p.init_from_expr(ds, 2, 1, 0.0f), "init_from_expr: TF index 2 is not in the list of 2 TFs");
  EXPECT_DEATH(p.init_from_expr(ds, 0, 2, 0.0f), "init_from_expr: experiment 2 is not in the data set of 2");
}

TEST(TfGeneAffinPssm, BestWindowScoreIsTheAffinity) {
  std::istringstream key("0 m 0 100 0\n"), data("0 0 1 0 0 0\n0 1 0 1 0 0\n");
  PssmSet set;
  quietly([&] { set.read(key, data, 0, 0, 0.0f, false); });
  set.get_pssm(0).normalize();
  DnaSeqGenomePromoters<DnaSequence> proms;
  // Promoter 1 exists but is in no gene list, so it is never matched. The gene list {0, 2} makes
  // column 1 refer to promoter 2.
  proms.m_promoters.resize(3);
  proms.m_promoters[0].m_seq = DnaSequence("TTTACT");
  proms.m_promoters[2].m_seq = DnaSequence("GGGG");
  TfGeneAffinAParam p({5, 6}, {0, 2}, 1, 0.0f);
  // TF id 5 is marked -1, so its row keeps affinity 0 and no flags. TF id 6 uses PSSM 0 with
  // threshold -5.
  std::string err = quietly([&] { p.init_from_pssmset(set, proms, {-1, 0}, {0.0f, -5.0f}); });
  EXPECT_NEAR(p.m_affin[1][0], 0.0f, 1e-5);   // "AC": both columns certain
  EXPECT_LT(p.m_affin[1][1], -5.0f);           // no A, no C
  EXPECT_EQ(p.m_signif[1][0], 1);
  EXPECT_EQ(p.m_signif[1][1], 0);
  EXPECT_EQ(p.m_signif[0][0], 0);
  EXPECT_NE(err.find("will match gene 2 and pssm 0"), std::string::npos);
  // PSSM number 3 is outside a set of one.
  EXPECT_DEATH(p.init_from_pssmset(set, proms, {-1, 3}, {0.0f, 0.0f}),
               "TF index 1: PSSM number 3 is not in the set of 1");
}

// Affinities by gene index, genes flagged before binning, the bin count, the forced fraction, and
// the expected bins.
struct BinCase {
  std::vector<float> affin;
  std::vector<int> flagged;
  int bins;
  float forced_frac;
  std::vector<std::vector<int>> bin_genes;  // gene indices per bin, in insertion order
};

TEST(TfGeneAffinBins, ForcedTargetsAndQuotaFromTheLowEnd) {
  // For {3, 1} with fraction 1.0, both genes are forced. Bins fill from the low end, so gene 1
  // enters before gene 0. With no flags and nothing forced, as in {1, 2}, every bin stays empty.
  const BinCase cases[] = {
      // 5 targets in 2 bins: 3 then 2.
      {{1, 2, 3, 4, 5}, {0, 1, 2, 3, 4}, 2, 0.0f, {{0, 1, 2}, {3, 4}}},
      // The tie passes the quota of bin 0.
      {{1, 1, 1, 2}, {0, 1, 2, 3}, 2, 0.0f, {{2, 1, 0}, {3}}},
      // 2 targets in 3 bins: the highest bin stays empty.
      {{1, 2}, {0, 1}, 3, 0.0f, {{0}, {1}, {}}},
      // 10 genes, 0.25 forced: the two of highest affinity.
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 1, 0.25f, {{8, 9}}},
      // 0.7 held as a float lies below 0.7: 6 forced.
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, 1, 0.7f, {{4, 5, 6, 7, 8, 9}}},
      // A flagged gene beyond the first unflagged, unforced position is cut.
      {{5, 4, 3, 2}, {0, 2}, 1, 0.0f, {{0}}},
      {{1, 2}, {}, 2, 0.0f, {{}, {}}},
      {{3, 1}, {}, 1, 1.0f, {{1, 0}}},
  };
  for (const BinCase& bc : cases) {
    const int G = (int)bc.affin.size();
    std::vector<int> genes;
    // Gene ids 10 and up differ from gene indices, which shows that bins and flags are keyed by
    // index.
    for (int j = 0; j < G; ++j) genes.push_back(10 + j);
    TfGeneAffinAParam p({0}, genes, bc.bins, bc.forced_frac);
    for (int j = 0; j < G; ++j) p.m_affin[0][j] = bc.affin[j];
    for (int j : bc.flagged) p.m_signif[0][j] = 1;
    quietly([&] { p.generate_bins(); });
    EXPECT_EQ(p.m_bin_genes[0], bc.bin_genes);
    // Flags are exactly the binned genes, each with its bin.
    std::vector<int> flag(G, 0);
    // Every binned gene must carry its bin and a flag, and every other gene must have no flag.
    for (int b = 0; b < bc.bins; ++b)
      for (int j : bc.bin_genes[b]) {
        flag[j] = 1;
        EXPECT_EQ(p.m_affin_bin[0][j], b);
      }
    for (int j = 0; j < G; ++j) EXPECT_EQ(p.m_signif[0][j], flag[j]) << j;
  }
}

TEST(TfGeneAffinBins, AffinitiesThatAreNotNumbersSortLast) {
  // 0.8 * 5 truncates to 4 forced genes. The order is genes 1, 4, 3, 0 and 2, with the two NaNs
  // last by index. Gene 2 falls past the cut.
  TfGeneAffinAParam p({0}, {0, 1, 2, 3, 4}, 2, 0.8f);
  const float nan = std::nanf("");
  const float a[5] = {nan, 3, nan, 1, 2};
  for (int j = 0; j < 5; ++j) p.m_affin[0][j] = a[j];
  std::string err = quietly([&] { p.generate_bins(); });
  // forced 4: genes 1, 4, 3, then the first not-a-number gene by index.
  EXPECT_EQ(p.m_bin_genes[0], (std::vector<std::vector<int>>{{0, 3}, {4, 1}}));
  EXPECT_EQ(p.m_signif[0][2], 0);
  // The printed value is the negated affinity of gene 1, the first in the order.
  EXPECT_NE(err.find("forced signif 4\n-3 i = 0\n"), std::string::npos);
}

}  // namespace
