// PSSM reduction on a small database: the pattern-to-PSSM match test, the five tables, the
// set-up, PSSMs from patterns, and the reduction walk's overlap, score and condition rules.
#include "analysis/bicscore/pssmreduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <sstream>

#include "analysis/bicscore/bicscore_testing.h"
#include "analysis/expbic/bicset.h"
#include "analysis/seqdb/expseqdb.h"
#include "analysis/seqdb/seqdb_testing.h"

namespace {

using seqdb_test::stderr_of;
using seqdb_test::Study;
using seqdb_test::kValSpace;
using bicscore_test::pssm_of;

const char* const kGraphs = seqdb_test::kOneGroupGraphs;

// Scope R holds the reduction thresholds. PaddingString is blank, so each EM seed is the pattern
// alone.
const char* const kScorers =
    "[KELP]\nVarGroup = 0\nAssessMaxVars = 12\nNodeMaxScore = 5\nLogit = 0\n"
    "[EM]\nMaxVars = 8\nMinVars = 1\nUseMaxCondScore = 0\nLogit = 0\n"
    "PriorMultip = { f 4\n1 1 1 1\n}\nMaxPosEntropy = 1.3\nRangeStep = 10\nMaxRange = 60\n"
    "[R]\nMinPForMatch = 0.2\nMinAvgPForMatch = 0.5\nIsSamePssmFrac = 0.5\nMinScore = 1\n"
    "MinReduceScore = 0\nMaxGeneOverlap = 0.5\nMaxReduceFactor = 0\nMinCondReduceScore = 0\n"
    "PaddingString = \n";

// 12 genes, 4 conditions: genes 0-5 high in conditions 0 and 1, the others in 2 or 3. Promoters
// of 80 random bases; genes 0-5 carry ACGTTA. Statistics: mean 0, max 2, second max 0.05.
struct World {
  Study s{12};
  std::unique_ptr<ExpSeqDB> db;
  std::unique_ptr<BicSetPssmizeReduce> red;
  // This builds everything except the reducer; build() constructs that later, so a test can change
  // options first.
  World(const std::string& bick, const std::string& bicd, const std::string& bicm) {
    s.opt(kValSpace);
    s.opt(kGraphs);
    s.opt(kScorers);
    std::string rows;
    // Genes 0-5 get the value 2 in conditions 0 and 1; genes 6-11 go to condition 2 when even and
    // to condition 3 when odd.
    for (int g = 0; g < 12; ++g) {
      if (g < 6)
        rows += std::to_string(g) + " 0 2\n" + std::to_string(g) + " 1 2\n";
      else
        rows += std::to_string(g) + " " + std::to_string(2 + g % 2) + " 2\n";
    }
    s.expression(4, rows);
    s.table("bick", "bic.key", bick);
    s.table("bicd", "bic.dat", bicd);
    s.table("bicm", "bic.bicm", bicm);
    std::ostringstream stat;
    // There is one statistics row for each condition and each count from 0 to 11.
    for (int c = 0; c < 4; ++c)
      for (int n = 0; n < 12; ++n) stat << c << " " << n << " 0 2 0.05\n";
    bicscore_test::put_score_tables(s, stat.str());
    db = bicscore_test::bicset_db(s.o);
    // A fixed seed keeps the random promoters, and with them every score, the same from run to
    // run.
    std::mt19937 rng(11);
    db->promoters.m_promoters.resize(12);
    for (int g = 0; g < 12; ++g) {
      std::string t;
      for (int i = 0; i < 80; ++i) t.push_back("ACGT"[rng() % 4]);
      // Gene g carries the motif at 10 + 7g, so gene 5's copy spans bases 45-50, inside the 80.
      if (g < 6) t.replace(static_cast<size_t>(10 + 7 * g), 6, "ACGTTA");
      db->promoters.m_promoters[g].m_seq = DnaSequence(t);
    }
  }
  std::string build() {
    // The set-up's standard error is returned so tests can check its progress line.
    return stderr_of([&] { red = std::make_unique<BicSetPssmizeReduce>(*db, s.o, "R"); });
  }
};

const std::string kOneBic = "0 1\n";
// Data rows follow the id, type, index, group, score layout that dump_bic writes: type 0 is a
// condition and type 1 is a gene.
const std::string kOneBicData = "0 0 0 0 0\n0 1 0 0 0\n";
const std::string kOneBicMotif = "0 ACGTTA 5 60\n";

TEST(BicSetPssmizeReduce, SetUpWritesItsLineAndNeedsTheScoreTable) {
  World w(kOneBic, kOneBicData, kOneBicMotif);
  std::string err = w.build();
  // "PSMize constructed" plus its newline is 19 characters, the last the set-up writes.
  EXPECT_EQ(err.substr(err.size() - 19), "PSMize constructed\n");
  EXPECT_TRUE(w.red->pssms.empty() && w.red->pssm_order.empty());
  EXPECT_EQ(w.red->seed_flank, "");
  EXPECT_EQ(w.red->min_score, 1.0f);
  World v(kOneBic, kOneBicData, kOneBicMotif);
  // Pointing score_tab at a file that does not exist must end the set-up with the open failure.
  read_options_text(v.s.o, "[Tables]\nscore_tab = " + v.s.dir + "/none.tab\n");
  EXPECT_DEATH(BicSetPssmizeReduce(*v.db, v.s.o, "R"),
               "pssmreduce\\([0-9]+\\): Cannot open score table .*none.tab");
}

// Columns: A-rich, C-rich, G/T split, uniform.
TEST(BicSetPssmizeReduce, PatternMatchesEveryPlacementWithDegenerateLetters) {
  World w(kOneBic, kOneBicData, kOneBicMotif);
  w.build();
  w.red->pssms.push_back(pssm_of({{0.7f, 0.1f, 0.1f, 0.1f},
                                  {0.1f, 0.7f, 0.1f, 0.1f},
                                  {0.05f, 0.05f, 0.45f, 0.45f},
                                  {0.25f, 0.25f, 0.25f, 0.25f}}));
  struct Case {
    std::string pat;
    bool match;
  };
  // MinPForMatch 0.2, MinAvgPForMatch 0.5 (strictly above).
  const Case cases[] = {
      {"AC", true},      // offset 0: average 0.7
      {"ACG", true},     // 0.7, 0.7, 0.45: average 0.6167
      {"CK", true},      // offset 1: C 0.7, K = G|T 0.9: average 0.8
      {"KN", false},     // N names no base
      {"Ka", true},      // last placement: K 0.9, a = not A: 0.75 -> average 0.825
      {"GA", false},     // G at 0 is 0.1 < 0.2; placements 1, 2 fail too
      {"ACKAC", false},  // longer than the PSSM
      {"", false},
      {"none", false},
  };
  for (const Case& c : cases) {
    const bool want = c.match;
    bool got = false;
    std::string err = stderr_of([&] { got = w.red->is_match_pssms(c.pat); });
    EXPECT_EQ(got, want) << c.pat;
    // The match trace line is written only on success, and it comes first.
    EXPECT_EQ(err.find("Matched pssm 0 aver p ") == 0, want) << c.pat << err;
  }
  // An average equal to MinAvgPForMatch is no match.
  w.red->pssms[0] = pssm_of({{0.5f, 0.2f, 0.2f, 0.1f}, {0.5f, 0.2f, 0.2f, 0.1f}});
  EXPECT_FALSE(w.red->is_match_pssms("AA"));
  EXPECT_TRUE(w.red->is_match_pssms("AR"));  // R = A|G: 0.7, average 0.6
}

TEST(BicSetPssmizeReduce, DumpWritesTheFiveTables) {
  World w(kOneBic, kOneBicData, kOneBicMotif);
  w.build();
  BicSetPssmizeReduce& r = *w.red;
  // pdata expects each probability printed to two decimals, so 0.125 appears as 0.12 and 0.0625 as
  // 0.06.
  r.pssms.push_back(pssm_of({{0.75f, 0.125f, 0.0625f, 0.0625f}, {0.125f, 0.0625f, 0.0625f, 0.75f}}));
  r.pssms[0].m_from = 1005;
  r.pssms[0].m_to = 1060;
  r.pssms[0].m_dir = true;
  r.pssm_genes = {{3, 1}};
  r.pssm_conds = {{2, 0, 1}};
  r.pssm_cond_groups = {{0, 0, 0}};
  // The conditions are 2, 0 and 1 with only 2 and 1 in the set, so the data table lists condition
  // 2, then condition 1, and leaves out condition 0.
  r.pssm_cond_sets = {ds_bitvec(4)};
  r.pssm_cond_sets[0].set_ind(2);
  r.pssm_cond_sets[0].set_ind(1);
  r.pssm_gene_contribs = {std::vector<float>(12, 0.0f)};
  r.pssm_gene_contribs[0][3] = 0.5f;
  r.pssm_gene_contribs[0][1] = 0.25f;
  r.pssm_cond_scores = {{0.1f, 1.5f, 2.5f, 0.0f}};
  r.pssm_thresholds = {-3.25f};
  r.pssm_scores = {4.5f};
  std::ostringstream key, data, motif, pkey, pdata;
  std::string err = stderr_of([&] { r.dump_bic(4, 0, key, data, motif, pkey, pdata); });
  EXPECT_EQ(key.str(), "4\t4.5\n");
  EXPECT_EQ(motif.str(), "4\t" + r.pssms[0].get_consensus() + "\t1005\t1060\tPSSM\t4\t-3.25\n");
  EXPECT_EQ(pkey.str(), "4\tBic4\t1005\t1060\t1\n");
  EXPECT_EQ(pdata.str(), "4\t0\t0.75\t0.12\t0.06\t0.06\n4\t1\t0.12\t0.06\t0.06\t0.75\n");
  // Condition scores are looked up by condition number (2 gives 2.5, 1 gives 1.5) and gene
  // contributions by gene number (3 gives 0.5, 1 gives 0.25); VarGroup 0 tags the gene rows.
  EXPECT_EQ(data.str(), "4\t0\t2\t0\t2.5\n4\t0\t1\t0\t1.5\n4\t1\t3\t0\t0.5\n4\t1\t1\t0\t0.25\n");
  EXPECT_EQ(err.find("will tab report pssm id 4 pssm is "), 0u) << err;
}

// Three biclusters of one pattern: the first becomes a PSSM, the second (score exactly
// MinScore) is matched by it, the third lies below MinScore.
TEST(BicSetPssmizeReduce, PatternsBecomePssmsUnlessAnEarlierOneMatches) {
  // Scores are 3, 1 and 0.5 against MinScore 1: bicluster 1 passes at equality, and bicluster 2
  // never gets a trace line.
  World w("0 3\n1 1\n2 0.5\n", kOneBicData + "1 1 1 0 0\n2 1 2 0 0\n",
          "0 ACGTTA -995 -940\n1 ACGTTA -995 -940\n2 TTTTTT -995 -930\n");
  // One count over a flat prior gives 0.4 for the seed's letters.
  read_options_text(w.s.o, "[R]\nMinAvgPForMatch = 0.35\n");
  w.build();
  std::ostringstream key, data, motif, pkey, pdata;
  std::string err = stderr_of([&] { w.red->reduce_bic_set(key, data, motif, pkey, pdata); });
  BicSetPssmizeReduce& r = *w.red;
  ASSERT_EQ(r.pssms.size(), 1u) << err;
  EXPECT_NE(err.find("PSSMize At bic 0 pat ACGTTA no match\n"), std::string::npos) << err;
  EXPECT_NE(err.find("PSSMize At bic 1 pat ACGTTA"), std::string::npos);
  EXPECT_NE(err.find(" Matched prev, cont\n"), std::string::npos);
  EXPECT_EQ(err.find("PSSMize At bic 2"), std::string::npos);
  EXPECT_NE(err.find("at index 1 cur genes " + std::to_string(r.pssm_genes[0].size()) + " but "),
            std::string::npos);
  // The entry holds what the better EM run chose; its conditions are its condition set.
  EXPECT_EQ(r.pssm_order, (std::list<std::pair<float, int>>{{-r.pssm_scores[0], 0}}));
  EXPECT_EQ(static_cast<int>(r.pssm_cond_sets[0].on_bits()),
            static_cast<int>(r.pssm_conds[0].size()));
  EXPECT_GE(r.pssms[0].m_to, 60);  // the bicluster range -995..-940 shifted by 1000
  EXPECT_LE(r.pssms[0].m_from, 5);
  // An entry left with no conditions is skipped by the walk and writes no table line, so the
  // tables are checked only when it has some.
  if (!r.pssm_conds[0].empty()) {
    std::ostringstream k0;
    k0 << "0\t" << r.pssm_scores[0] << "\n";
    EXPECT_EQ(key.str(), k0.str());
    EXPECT_EQ(pkey.str().substr(0, 7), "0\tBic0\t");
  }
}

// Two hand-made entries over the planted motif; the reduced score of the second is measured
// first, then the bounds are set at it.
struct ReduceWorld : World {
  ReduceWorld() : World(kOneBic, kOneBicData, kOneBicMotif) {
    build();
    BicSetPssmizeReduce& r = *red;
    const DnaPSSM motif = pssm_of({{0.85f, 0.05f, 0.05f, 0.05f},
                                   {0.05f, 0.85f, 0.05f, 0.05f},
                                   {0.05f, 0.05f, 0.85f, 0.05f},
                                   {0.05f, 0.05f, 0.05f, 0.85f},
                                   {0.05f, 0.05f, 0.05f, 0.85f},
                                   {0.85f, 0.05f, 0.05f, 0.05f}});
    // Both entries start from the same scoring of the motif over all focus genes and differ only
    // in the gene lists and scores set afterwards: entry 0 has genes 0,1 and score 10, entry 1 has
    // genes 2-5 and score 9.
    for (const std::vector<int>& genes : {std::vector<int>{0, 1}, std::vector<int>{2, 3, 4, 5}}) {
      r.pssm_score.score(motif);
      r.motif_em.m_pssm = motif;
      const int k = static_cast<int>(r.pssms.size());
      r.add_pssm_from_em(k);
      r.pssm_genes[k] = genes;
      r.pssm_scores[k] = 10.0f - k;  // entry 0 first
      r.pssm_order.emplace_back(-r.pssm_scores[k], k);
    }
    // The reduced scoring of entry 1 with entry 0's genes withheld.
    for (int g : r.pssm_genes[0]) r.pssm_score.genes.clr_ind(g);
    r.pssm_score.score(r.pssms[1]);
    reduced = r.pssm_score.cur_score;
    conds = r.pssm_score.bic_conds;
    cond_scores = r.pssm_score.cond_scores;
    // The focus set is restored so the walk starts from the full gene set.
    for (int g : r.pssm_genes[0]) r.pssm_score.genes.set_ind(g);
  }
  std::string run() {
    std::ostringstream a, b, c, d, e;
    return stderr_of([&] { red->reduce_pssms(a, b, c, d, e); });
  }
  float reduced = 0.0f;
  std::vector<int> conds;
  std::vector<float> cond_scores;
};

TEST(BicSetPssmizeReduce, ReducedScoreAtTheBoundsStays) {
  ReduceWorld w;
  // Entry 0 must keep conditions to be written, and the reduced scoring must choose some, or the
  // checks below would test nothing.
  ASSERT_FALSE(w.red->pssm_cond_sets[0].on_bits() == 0);
  ASSERT_FALSE(w.conds.empty());
  BicSetPssmizeReduce& r = *w.red;
  ds_bitvec focus = r.pssm_score.genes;
  // Both erase bounds are placed at the reduced score itself: the absolute bound directly, and the
  // factor so that 9 times it lands on the reduced score.
  r.min_reduce_score = w.reduced;
  r.max_reduce_factor = w.reduced / r.pssm_scores[1];
  r.min_cond_reduce_score = w.cond_scores[w.conds[0]];  // equal: removed
  std::string err = w.run();
  std::ostringstream line;
  line << "pssm 1 reduced socre " << w.reduced << "\n";
  EXPECT_NE(err.find("looking at 1\n"), std::string::npos);
  EXPECT_NE(err.find(line.str()), std::string::npos) << err;
  EXPECT_EQ(r.pssm_order.size(), 2u);
  EXPECT_FALSE(r.pssm_cond_sets[1].get_ind(w.conds[0]));
  // Each other condition is kept exactly when its reduced score is above the bound.
  for (size_t j = 1; j < w.conds.size(); ++j)
    EXPECT_EQ(r.pssm_cond_sets[1].get_ind(w.conds[j]),
              w.cond_scores[w.conds[j]] > r.min_cond_reduce_score);
  EXPECT_TRUE(r.pssm_score.genes == focus);  // the withheld genes are back
}

TEST(BicSetPssmizeReduce, ReducedScoreBelowABoundErases) {
  for (int which : {0, 1}) {
    ReduceWorld w;
    BicSetPssmizeReduce& r = *w.red;
    // Case 0 puts the absolute bound one float step above the reduced score. Case 1 puts the
    // factor bound just above it and then moves the absolute bound out of the way.
    if (which == 0)
      r.min_reduce_score = std::nextafter(w.reduced, 1e9f);
    else
      r.max_reduce_factor = std::nextafter(w.reduced, 1e9f) / r.pssm_scores[1] * 1.001f;
    r.min_reduce_score = which == 0 ? r.min_reduce_score : -1e9f;
    std::string err = w.run();
    EXPECT_NE(err.find("will erase 1\n"), std::string::npos) << which << err;
    EXPECT_EQ(r.pssm_order.size(), 1u);
  }
}

TEST(BicSetPssmizeReduce, GeneOverlapAboveTheBoundErasesAtItRescores) {
  ReduceWorld w;
  BicSetPssmizeReduce& r = *w.red;
  r.pssm_genes[1] = {0, 7, 8, 9};  // 1 shared of max(4, 2): 0.25
  r.max_gene_overlap = 0.25f;
  r.min_reduce_score = -1e9f;
  std::string err = w.run();
  EXPECT_NE(err.find("pssm 1 reduced socre "), std::string::npos);
  EXPECT_EQ(r.pssm_order.size(), 2u);
  ReduceWorld v;
  v.red->pssm_genes[1] = {0, 7, 8, 9};
  // At 0.24 the same 0.25 overlap erases entry 1 before any scoring, and the log shows the shared
  // count 1 and the larger gene count 4.
  v.red->max_gene_overlap = 0.24f;
  err = v.run();
  EXPECT_NE(err.find("will erase 1 inter 1 size 4\n"), std::string::npos) << err;
  EXPECT_EQ(v.red->pssm_order.size(), 1u);
}

TEST(BicSetPssmizeReduce, EntryWithoutConditionsIsSkippedAndIdsHaveNoGaps) {
  ReduceWorld w;
  BicSetPssmizeReduce& r = *w.red;
  // Clearing entry 0's conditions makes the walk skip it, so entry 1 takes id 0 and is written
  // with score 9; its negated order key shows as -9.
  r.pssm_cond_sets[0].set(false);
  r.min_reduce_score = -1e9f;
  std::ostringstream key, data, motif, pkey, pdata;
  std::string err = stderr_of([&] { r.reduce_pssms(key, data, motif, pkey, pdata); });
  EXPECT_EQ(err.find("new pssm is 0"), std::string::npos);
  EXPECT_NE(err.find("new pssm is 1 score -9 pssm "), std::string::npos);
  EXPECT_EQ(key.str(), "0\t9\n");
}

TEST(BicSetPssmizeReduce, FailedTableWriteIsFatal) {
  // No bicluster reaches MinScore: nothing is written, yet a stream that cannot be written fails.
  World w("0 0\n", kOneBicData, kOneBicMotif);
  w.build();
  const char* const msgs[] = {"Cannot write the reduced bicluster key table",
                              "Cannot write the reduced bicluster data table",
                              "Cannot write the reduced bicluster motif table",
                              "Cannot write the PSSM key table", "Cannot write the PSSM data table"};
  // Each round breaks one of the five streams, and the run must die with that stream's message.
  for (int bad = 0; bad < 5; ++bad) {
    std::ostringstream outs[5];
    outs[bad].setstate(std::ios::badbit);
    EXPECT_DEATH(w.red->reduce_bic_set(outs[0], outs[1], outs[2], outs[3], outs[4]), msgs[bad]);
  }
}

TEST(BicSetPssmizeReduce, EqualScoresAreWalkedInOrderOfCreation) {
  ReduceWorld w;
  BicSetPssmizeReduce& r = *w.red;
  r.pssm_scores[0] = r.pssm_scores[1] = 9.0f;
  // The entries are appended in reverse, yet equal scores still sort by entry index, so entry 0 is
  // written first and entry 1 is rescored under it.
  r.pssm_order = {{-9.0f, 1}, {-9.0f, 0}};
  r.min_reduce_score = -1e9f;
  const std::string err = w.run();
  const size_t first = err.find("new pssm is 0 score -9 pssm ");
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_NE(err.find("looking at 1\n", first), std::string::npos) << err;
  EXPECT_EQ(r.pssm_order.front(), (std::pair<float, int>{-9.0f, 0}));
}

// Everything the reduction leaves behind: its tables, its trace and its entries.
struct ReduceResult {
  std::string key, data, motif, pkey, pdata, err;
  std::list<std::pair<float, int>> order;
  std::vector<ds_bitvec> cond_sets;
  ds_bitvec genes;
};

// Everything observable must agree, the trace included.
void expect_same(const ReduceResult& a, const ReduceResult& b) {
  EXPECT_EQ(a.key, b.key);
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.motif, b.motif);
  EXPECT_EQ(a.pkey, b.pkey);
  EXPECT_EQ(a.pdata, b.pdata);
  EXPECT_EQ(a.err, b.err);
  EXPECT_EQ(a.order, b.order);
  ASSERT_EQ(a.cond_sets.size(), b.cond_sets.size());
  for (size_t k = 0; k < a.cond_sets.size(); ++k) EXPECT_TRUE(a.cond_sets[k] == b.cond_sets[k]) << k;
  EXPECT_TRUE(a.genes == b.genes);
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Searching again one character past each hit also counts overlapping occurrences.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Four hand-made entries of different PSSMs and gene sets under loose bounds, so later entries
// are rescored after each written one and lose conditions on the way.
ReduceResult reduce_four_entries(bool reuse) {
  ReduceWorld w;
  BicSetPssmizeReduce& r = *w.red;
  const DnaPSSM shifted = pssm_of({{0.05f, 0.85f, 0.05f, 0.05f},
                                   {0.05f, 0.05f, 0.85f, 0.05f},
                                   {0.05f, 0.05f, 0.05f, 0.85f},
                                   {0.4f, 0.2f, 0.2f, 0.2f}});
  const DnaPSSM weak = pssm_of({{0.4f, 0.1f, 0.1f, 0.4f}, {0.1f, 0.4f, 0.4f, 0.1f},
                                {0.3f, 0.3f, 0.2f, 0.2f}});
  // The two extra entries get all four conditions and the scores 8 and 7, placing them after
  // entries 0 (score 10) and 1 (score 9).
  const std::vector<std::pair<DnaPSSM, std::vector<int>>> more = {{shifted, {1, 4, 6}},
                                                                  {weak, {2, 7, 8, 10}}};
  for (const auto& [pssm, genes] : more) {
    stderr_of([&] { r.pssm_score.score(pssm); });
    r.motif_em.m_pssm = pssm;
    const int k = static_cast<int>(r.pssms.size());
    r.add_pssm_from_em(k);
    r.pssm_genes[k] = genes;
    r.pssm_conds[k] = {0, 1, 2, 3};
    r.pssm_cond_groups[k] = {0, 0, 0, 0};
    r.pssm_cond_sets[k].set(true);
    r.pssm_scores[k] = 10.0f - k;
    r.pssm_order.emplace_back(-r.pssm_scores[k], k);
  }
  // The bounds are loosened: no absolute score bound, an overlap ratio that can never exceed 1,
  // and only conditions whose reduced score is at most 0 get dropped.
  r.min_reduce_score = -1e9f;
  r.max_gene_overlap = 1.0f;
  r.min_cond_reduce_score = 0.0f;
  r.reuse_rankings = reuse;
  ReduceResult out;
  std::ostringstream key, data, motif, pkey, pdata;
  out.err = stderr_of([&] { r.reduce_pssms(key, data, motif, pkey, pdata); });
  out.key = key.str();
  out.data = data.str();
  out.motif = motif.str();
  out.pkey = pkey.str();
  out.pdata = pdata.str();
  out.order = r.pssm_order;
  out.cond_sets = r.pssm_cond_sets;
  out.genes = r.pssm_score.genes;
  return out;
}

TEST(BicSetPssmizeReduce, ReusedRankingsGiveWhatFullRescoringGives) {
  const ReduceResult full = reduce_four_entries(false);
  const ReduceResult reuse = reduce_four_entries(true);
  expect_same(full, reuse);
  // Entry 3 is rescored once under each of the three entries above it, which gives three
  // reduced-score lines in both modes.
  EXPECT_EQ(count_of(full.err, "pssm 3 reduced socre "), 3u) << full.err;
  EXPECT_GE(count_of(full.key, "\n"), 2u) << full.key << full.data;
  // Both phases from bicluster patterns, the second matched by no PSSM of the first.
  ReduceResult both[2];
  for (bool reuse_on : {false, true}) {
    // Three patterns scoring 3, 2 and 1.5, all at or above MinScore 1, go through both phases in
    // each ranking mode.
    World w("0 3\n1 2\n2 1.5\n", kOneBicData + "1 1 1 0 0\n1 1 2 0 0\n2 1 8 0 0\n",
            "0 ACGTTA -995 -940\n1 CCGGAT -995 -930\n2 TGCA -990 -960\n");
    read_options_text(w.s.o, "[R]\nMinReduceScore = -1000\nMaxGeneOverlap = 1\n");
    w.build();
    w.red->reuse_rankings = reuse_on;
    // The bool indexes the pair: slot 0 is full rescoring and slot 1 is reused rankings.
    ReduceResult& o = both[reuse_on];
    std::ostringstream key, data, motif, pkey, pdata;
    o.err = stderr_of([&] { w.red->reduce_bic_set(key, data, motif, pkey, pdata); });
    o.key = key.str();
    o.data = data.str();
    o.motif = motif.str();
    o.pkey = pkey.str();
    o.pdata = pdata.str();
    o.order = w.red->pssm_order;
    o.cond_sets = w.red->pssm_cond_sets;
    o.genes = w.red->pssm_score.genes;
  }
  expect_same(both[0], both[1]);
  // At least one reduced scoring must happen for the comparison to cover the ranking path.
  EXPECT_GE(count_of(both[0].err, " reduced socre "), 1u) << both[0].err;
}

}  // namespace
