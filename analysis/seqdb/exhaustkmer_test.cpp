/*
 * Checks ExhaustScoreKMer against candidates worked out by hand and against a brute-force
 * enumeration of every window. PromoterDB builds a five-gene database from FASTA text and loads
 * its promoters, and scorer_opts writes the scorer's seven keys under [KM]. walk records
 * range_from, the pattern and its genes at each candidate, then advances until cur_pat meets
 * pat_end. enumerate rebuilds the same list from the pattern rules with a sorted map, so equal
 * lists mean the scorer gives the same windows, patterns, order and gene sets.
 */
#include "analysis/seqdb/exhaustkmer.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/seqdb/expseqdb.h"
#include "analysis/seqdb/seqdb_testing.h"

namespace {

using seqdb_test::stderr_of;
using seqdb_test::Study;

std::string scorer_opts(int k, int step, int interval, int max_p, int min_p, int min_gap,
                        int max_gap) {
  return "[KM]\nK = " + std::to_string(k) + "\nStep = " + std::to_string(step) +
         "\nRangeInterval = " + std::to_string(interval) + "\nMaxPromoter = " +
         std::to_string(max_p) + "\nMinPromoter = " + std::to_string(min_p) +
         "\nMinGapSize = " + std::to_string(min_gap) + "\nMaxGapSize = " +
         std::to_string(max_gap) + "\n";
}

// A database of 5 genes whose promoters (PromoterLength len) are the FASTA text.
struct PromoterDB {
  Study s;
  ExpSeqDB* db = nullptr;
  PromoterDB(const std::string& fasta, int len) {
    s.table("Promoters", "prom.fa", fasta);
    s.opt("[Tables]\nPromoterLength = " + std::to_string(len) + "\nUseOrf2ForFasta = 0\n");
    stderr_of([&] {
      db = new ExpSeqDB(s.o, "DB", false);
      db->init_sequence(false);
    });
  }
  ~PromoterDB() { delete db; }
};

ds_bitvec all_genes(int n) {
  ds_bitvec b(n);
  b.set(true);
  return b;
}

std::vector<int> members(const ds_bitvec& b) {
  std::vector<int> v;
  for (int i = 0; i < b.size; ++i)
    if (b.get_ind(i)) v.push_back(i);
  return v;
}

// (window start, pattern, genes) for every candidate, walking the scorer to its end.
using Candidate = std::tuple<int, std::string, std::vector<int>>;
std::vector<Candidate> walk(ExhaustScoreKMer& sc) {
  std::vector<Candidate> out;
  stderr_of([&] {
    // Each candidate is copied out before ++, since building a new window replaces the index that
    // cur_pat points into.
    while (sc.cur_pat != sc.pat_end) {
      out.emplace_back(sc.range_from, sc.cur_pat->first, members(sc.cur_pat->second));
      ++sc;
    }
  });
  return out;
}

TEST(ExhaustScoreKMerTest, OneStartGivesItsGappedCandidatesInByteOrder) {
  const std::string text = std::string(100, 'T') + "ACGTTGCAAT" + std::string(10, 'T');
  PromoterDB p(">A0\n" + text + "\n", 120);
  // RangeInterval K + MaxGapSize leaves exactly one start position, 100.
  read_options_text(p.s.o, scorer_opts(6, 5, 8, 108, 100, 0, 2));
  ds_bitvec genes = all_genes(5);
  ExhaustScoreKMer* sc = nullptr;
  stderr_of([&] { sc = new ExhaustScoreKMer(*p.db, genes, p.s.o, "KM"); });
  // At start 100, gap 0 gives ACGTTG. Gaps 1 and 2 keep 2 or 3 characters, skip g, and take the
  // rest. Digits sort before letters, so the gapped forms come first.
  const std::vector<Candidate> want = {
      {100, "AC1TTGC", {0}}, {100, "AC2TGCA", {0}}, {100, "ACG1TGC", {0}},
      {100, "ACG2GCA", {0}}, {100, "ACGTTG", {0}},
  };
  EXPECT_EQ(walk(*sc), want);
  // 105 exceeds MaxPromoter - RangeInterval = 100, so no second window is built.
  EXPECT_EQ(sc->range_from, 105);  // past the only window
  EXPECT_DEATH(++*sc, "Trying to \\+\\+ invalid state");
  delete sc;
}

TEST(ExhaustScoreKMerTest, WindowsStepUntilMaxPromoter) {
  PromoterDB p(">A0\n" + std::string(50, 'A') + "\n", 50);
  read_options_text(p.s.o, scorer_opts(4, 5, 20, 50, 0, 0, 0));
  ds_bitvec genes = all_genes(5);
  ExhaustScoreKMer* sc = nullptr;
  stderr_of([&] { sc = new ExhaustScoreKMer(*p.db, genes, p.s.o, "KM"); });
  std::vector<int> starts;
  for (const Candidate& c : walk(*sc)) starts.push_back(std::get<0>(c));
  EXPECT_EQ(starts, (std::vector<int>{0, 5, 10, 15, 20, 25, 30}));  // one "AAAA" each
  // Starts run while they are at most 50 - 20 = 30; the step to 35 ends the walk.
  EXPECT_EQ(sc->range_from, 35);
  delete sc;

  // MaxPromoter - RangeInterval below MinPromoter: the first window only.
  read_options_text(p.s.o, scorer_opts(4, 5, 20, 25, 10, 0, 0));
  stderr_of([&] { sc = new ExhaustScoreKMer(*p.db, genes, p.s.o, "KM"); });
  EXPECT_EQ(walk(*sc).size(), 1u);
  delete sc;
}

// Every window's candidates as the patterns are defined: plain k-mers, and for each gap g the
// splits s of 2 .. K-3 (s characters, the digit of g, K - s characters g further on).
std::vector<Candidate> enumerate(const ExpSeqDB& db, const ds_bitvec& genes, int k, int step,
                                 int interval, int max_p, int min_p, int min_gap, int max_gap) {
  std::vector<Candidate> out;
  // The first window is walked whatever MaxPromoter says; later ones only while r <= max_p -
  // interval.
  for (int r = min_p; r == min_p || r <= max_p - interval; r += step) {
    std::map<std::string, std::set<int>> index;
    for (int v = 0; v < db.promoters.id_space_size(); ++v) {
      const auto& prom = db.promoters.get_promoter(v);
      if (!genes.get_ind(v) || prom.is_empty()) continue;
      const std::string& t = prom.get_sequence();
      // The last start leaves room inside the window for K + MaxGapSize characters, the widest
      // pattern.
      for (int q = r; q <= r + interval - k - max_gap; ++q)
        for (int g = min_gap; g <= max_gap; ++g) {
          if (g == 0) {
            index[t.substr(q, k)].insert(v);
            continue;
          }
          // A gapped pattern keeps s characters, the gap digit, and K - s more characters after
          // the gap, for s from 2 to K-3. A K below 5 leaves no split.
          for (int s = 2; s <= k - 3; ++s)
            index[t.substr(q, s) + char('0' + g) + t.substr(q + s + g, k - s)].insert(v);
        }
    }
    // std::map orders texts by byte, and std::set lists each pattern's genes once, ascending.
    for (const auto& [text, vs] : index)
      out.emplace_back(r, text, std::vector<int>(vs.begin(), vs.end()));
  }
  return out;
}

TEST(ExhaustScoreKMerTest, EveryWindowMatchesAnEnumeration) {
  // Gene 2 has no promoter, gene 3 a short one (slack in front), gene 4 lower case in part.
  const std::string fasta =
      ">A0\nACGTACGTTTGACCAGTACGATCGATCGGGTACCATGACGTAGCATG\n"
      ">A1\nTTGACCAGTAAACGTACGTTTGACCAGTACGATCGGTACCGGATCA\n"
      ">A3\nGGTACCATGACGTAGCATGTTGA\n"
      ">A4\nacgtacgtttgaccagTACGATCGATCGGGTACCATGACGTAGCATG\n";
  PromoterDB p(fasta, 40);
  const int k = 6, step = 4, interval = 15, max_p = 40, min_p = 2, min_gap = 0, max_gap = 3;
  read_options_text(p.s.o, scorer_opts(k, step, interval, max_p, min_p, min_gap, max_gap));
  ds_bitvec genes = all_genes(5);
  // Clearing gene 1 checks that promoters outside the set are left out.
  genes.clr_ind(1);
  ExhaustScoreKMer* sc = nullptr;
  stderr_of([&] { sc = new ExhaustScoreKMer(*p.db, genes, p.s.o, "KM"); });
  const std::vector<Candidate> want =
      enumerate(*p.db, genes, k, step, interval, max_p, min_p, min_gap, max_gap);
  // Keeps the comparison from passing on two empty lists.
  ASSERT_GT(want.size(), 100u);
  EXPECT_EQ(walk(*sc), want);

  // A restart on another set walks that set's candidates from the first window.
  ds_bitvec two(5);
  two.set_ind(1);
  stderr_of([&] { sc->restart(two); });
  // restart resets range_from to MinPromoter and rebuilds the first window for the new set.
  EXPECT_EQ(sc->range_from, min_p);
  EXPECT_EQ(walk(*sc), enumerate(*p.db, two, k, step, interval, max_p, min_p, min_gap, max_gap));
  delete sc;
}

TEST(ExhaustScoreKMerTest, ScorersWithoutCandidatesAreFinishedAtOnce) {
  PromoterDB p(">A0\nACGTACGTTTGACCAGTACGATCG\n", 24);
  ds_bitvec genes = all_genes(5);
  const std::string cases[] = {
      scorer_opts(6, 2, 7, 24, 0, 0, 2),  // RangeInterval below K + MaxGapSize
      scorer_opts(6, 2, 12, 24, 0, 3, 1),  // MinGapSize above MaxGapSize
      scorer_opts(4, 2, 12, 24, 0, 1, 2),  // gaps only, and K below 5
  };
  for (const std::string& text : cases) {
    read_options_text(p.s.o, text);
    stderr_of([&] {
      ExhaustScoreKMer sc(*p.db, genes, p.s.o, "KM");
      // Each case leaves the first window's index empty, so the scorer starts finished.
      EXPECT_TRUE(sc.cur_pat == sc.pat_end) << text;
    });
  }
  // Promoters never loaded.
  Study s;
  read_options_text(s.o, scorer_opts(6, 2, 12, 24, 0, 0, 2));
  stderr_of([&] {
    ExpSeqDB db(s.o, "DB", false);
    // With no promoters read, the index holds nothing to walk.
    ExhaustScoreKMer sc(db, genes, s.o, "KM");
    EXPECT_TRUE(sc.cur_pat == sc.pat_end);
  });
}

TEST(ExhaustScoreKMerDeathTest, BadStepGapAndGeneSetAreFatal) {
  PromoterDB p(">A0\nACGTACGTTTGACCAGTACGATCG\n", 24);
  ds_bitvec genes = all_genes(5);
  options step = p.s.o;
  read_options_text(step, scorer_opts(6, 0, 12, 24, 0, 0, 2));
  EXPECT_DEATH(ExhaustScoreKMer(*p.db, genes, step, "KM"), "KM::Step is 0, it must be at least 1");
  options gap = p.s.o;
  read_options_text(gap, scorer_opts(6, 1, 12, 24, 0, -1, 2));
  EXPECT_DEATH(ExhaustScoreKMer(*p.db, genes, gap, "KM"), "KM::MinGapSize is -1");
  options ok = p.s.o;
  read_options_text(ok, scorer_opts(6, 1, 12, 24, 0, 0, 2));
  ds_bitvec short_set(3);
  // A three-bit set under a five-gene database fails when gene 3 is read.
  EXPECT_DEATH(ExhaustScoreKMer(*p.db, short_set, ok, "KM"), "Bit index 3 out of bounds");
  options missing = p.s.o;
  read_options_text(missing, "[KX]\nK = 6\n");
  // Every key is required: this scope has K but no Step, and reading Step fails.
  EXPECT_DEATH(ExhaustScoreKMer(*p.db, genes, missing, "KX"), "option does not exists: KX::Step");
}

}  // namespace
