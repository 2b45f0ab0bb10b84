// Tests of the association-pattern search: random edit sequences checked against fresh scans,
// the events of each operation, saving and restoring, and what the search demands of its index.
#include "nucbox/assocsearch.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/options.h"
#include "nucbox/patmod.h"
#include "nucbox/test_genome.h"

namespace {

// The index the search needs: plain k-mers of whole promoters of every gene.
KMerAggragator<DnaSequence> make_index(TestGenome& t, int k) {
  options opts;
  ds_bitvec all(t.size());
  all.set(true);
  return KMerAggragator<DnaSequence>(t.univ, t.letters, k, 0, 0, 0, all, opts, "", 0, -1, nullptr);
}

// Records (event, gene) pairs of every event id the search fires.
class EventLog {
 public:
  explicit EventLog(event_dispatch& d, const std::function<int()>& gene) : gene_(gene) {
    for (int e = 0; e <= 5; ++e) d.subscribe(e, makeFunctor((CBFunctor1<int>*)nullptr, *this, &EventLog::on));
  }
  void on(int e) { log.emplace_back(e, e <= 1 ? gene_() : -1); }
  std::vector<std::pair<int, int>> take() { return std::exchange(log, {}); }
  std::vector<std::pair<int, int>> log;

 private:
  std::function<int()> gene_;
};

using Events = std::vector<std::pair<int, int>>;

template <class M, class P, class S>
struct Instance {
  using Search = AssocPatternHash<M, P, S>;
  static const DnaSeqGenomePromoters<S>& promoters(TestGenome& t);
};
template <>
const DnaSeqGenomePromoters<DnaSequence>&
Instance<SeqIncrementMatch, DnaSeqPattern, DnaSequence>::promoters(TestGenome& t) {
  return t.letters;
}
template <>
const DnaSeqGenomePromoters<DnaDenseSequence>&
Instance<DenseSeqIncrMatch, Dna8MerPattern, DnaDenseSequence>::promoters(TestGenome& t) {
  return t.dense;
}

// Every gene of the subset is in the set exactly when a fresh matcher finds the pattern, genes
// outside the subset never are, and every member's start list equals a fresh scan's.
template <class M, class P, class S>
::testing::AssertionResult agrees_with_fresh_scan(AssocPatternHash<M, P, S>& search,
                                                  const DnaSeqGenomePromoters<S>& proms) {
  const ds_bitvec& genes = search.get_genes();
  for (int g = 0; g < search.num_genes(); ++g) {
    M fresh(proms.get_promoter(g).get_sequence(), &search.get_pattern());
    const bool expect = search.get_subset().get_ind(g) && fresh.match();
    if (genes.get_ind(g) != expect)
      return ::testing::AssertionFailure() << "gene " << g << " in set " << genes.get_ind(g)
                                           << ", fresh scan " << expect;
    if (expect && fresh.is_incremental() &&
        search.get_matcher(g).start_positions() != fresh.start_positions())
      return ::testing::AssertionFailure() << "gene " << g << " keeps other starts than a scan";
  }
  if (!search.verify()) return ::testing::AssertionFailure() << "verify";
  return ::testing::AssertionSuccess();
}

// One random run: a search over random promoters, a random first pattern, then random edits of
// every kind, each followed by the comparison with fresh scans.
template <class M, class P, class S>
void random_run(unsigned seed, int max_code) {
  std::mt19937 rng(seed);
  std::vector<std::string> seqs;
  const int n = 10;
  for (int g = 0; g < n; ++g)
    seqs.push_back(random_seq(rng, 25 + static_cast<int>(rng() % 40), "ACGTACGTACGTACGTNa-"));
  TestGenome t(seqs);
  const int k = 3;
  auto index = make_index(t, k);
  ds_bitvec subset(n);
  for (int g = 0; g < n; ++g)
    if (rng() % 5 != 0) subset.set_ind(g);
  AssocPatternHash<M, P, S> search(const_cast<DnaSeqGenomePromoters<S>&>(
                                       Instance<M, P, S>::promoters(t)),
                                   index, subset, k);
  auto len = [&] { return PatternEditOps<P>::length(search.get_pattern()); };
  auto any = [&](int m) { return static_cast<int>(rng() % static_cast<unsigned>(m)); };
  const std::string letters = "ACGTACGTACGTRSWK*";
  auto random_text = [&](int l) {
    std::string s;
    for (int i = 0; i < l; ++i) s.push_back(letters[any(static_cast<int>(letters.size()))]);
    return s;
  };
  auto new_pattern = [&] {
    return pattern_of<P>(random_text(1 + any(6)), any(3) == 0 ? any(15) : 0,
                         any(3) == 0 ? 20 + any(40) : -1, any(6) == 0 ? 1 : 0);
  };
  search.match(new_pattern());
  ASSERT_TRUE(agrees_with_fresh_scan(search, Instance<M, P, S>::promoters(t)));
  bool saved = false;
  for (int step = 0; step < 80; ++step) {
    const int op = any(12);
    const int l = len();
    std::ostringstream what;
    what << "seed " << seed << " step " << step << " op " << op << " on " << search.get_pattern();
    SCOPED_TRACE(what.str());
    const int pos = l > 0 ? any(l) : 0;
    const DnaSeqDegChar c(any(max_code + 1));
    switch (op) {
      case 0: if (l > 0) search.change_char(pos, c); break;
      case 1: if (l < 9) search.push_back(DnaSeqDegChar(1 + any(15))); break;
      case 2: if (l < 9) search.push_front(DnaSeqDegChar(1 + any(15))); break;
      case 3: if (l > 0) search.reduce_char(pos, c); break;
      case 4: if (l > 0) search.extend_char(pos, c); break;
      case 5: if (l > 1) search.del_back(); break;
      case 6: if (l > 1) search.del_front(); break;
      case 7: search.change_to_range(any(4) == 0 ? -1 : any(70)); break;
      case 8: search.change_from_range(any(30)); break;
      case 9: search.remember(); saved = true; break;
      case 10: if (saved) search.revert(); break;
      default: search.match(new_pattern()); break;
    }
    ASSERT_TRUE(agrees_with_fresh_scan(search, Instance<M, P, S>::promoters(t)));
  }
}

TEST(AssocPatternSearch, LetterInstanceAgreesWithFreshScansAfterEveryEdit) {
  for (unsigned seed = 1; seed <= 40; ++seed)
    random_run<SeqIncrementMatch, DnaSeqPattern, DnaSequence>(seed, 31);
}

TEST(AssocPatternSearch, PackedInstanceAgreesWithFreshScansAfterEveryEdit) {
  for (unsigned seed = 1; seed <= 40; ++seed)
    random_run<DenseSeqIncrMatch, Dna8MerPattern, DnaDenseSequence>(seed, 15);
}

// Fixture: four promoters, k = 3.
//   gene 0 holds ACGTA, gene 1 ACGTT, gene 2 ACGGA, gene 3 nothing of interest.
class SearchEvents : public ::testing::Test {
 protected:
  SearchEvents()
      : t({"TTACGTATT", "GGACGTTGG", "CCACGGACC", "TTTTTTTTT"}), index(make_index(t, 3)),
        search(t.letters, index, 3),
        log(search.get_dispatch(), [this] { return search.get_cur_oper_gene(); }) {}

  TestGenome t;
  KMerAggragator<DnaSequence> index;
  AssocPatternLetter search;
  EventLog log;
};

TEST_F(SearchEvents, EachOperationFiresItsEventsInGeneOrder) {
  const DnaSeqDegChar A(1), G(2), C(4), T(8);
  struct Step {
    const char* name;
    std::function<void()> run;
    Events events;
  };
  const std::vector<Step> steps = {
      // Short pattern: every gene of the subset is scanned.
      {"match short", [&] { search.match(pattern_of<DnaSeqPattern>("AC")); },
       {{5, -1}, {0, 0}, {0, 1}, {0, 2}}},
      {"push_back G", [&] { search.push_back(G); }, {}},
      {"push_back T", [&] { search.push_back(T); }, {{1, 2}}},
      {"push_back A", [&] { search.push_back(A); }, {{1, 1}}},
      {"del_back", [&] { search.del_back(); }, {{0, 1}}},
      // T -> A at position 3: the extension (A added) joins before the reduction (T) leaves.
      {"change_char", [&] { search.change_char(3, A); }, {{1, 0}, {1, 1}}},
      {"extend_char", [&] { search.extend_char(3, DnaSeqDegChar(10)); }, {{0, 0}, {0, 1}, {0, 2}}},
      {"reduce_char", [&] { search.reduce_char(3, DnaSeqDegChar(3)); }, {{1, 2}}},
      {"remember", [&] { search.remember(); }, {{4, -1}}},
      {"change_to_range narrow", [&] { search.change_to_range(5); }, {{1, 0}, {1, 1}}},
      {"change_to_range widen", [&] { search.change_to_range(-1); }, {{0, 0}, {0, 1}}},
      {"change_from_range narrow", [&] { search.change_from_range(3); }, {{1, 0}, {1, 1}}},
      {"revert", [&] { search.revert(); }, {{3, -1}}},
      {"push_front G", [&] { search.push_front(G); }, {{1, 0}}},
      {"del_front", [&] { search.del_front(); }, {{0, 0}}},
      {"match long", [&] { search.match(pattern_of<DnaSeqPattern>("ACGG")); },
       {{5, -1}, {0, 2}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.run();
    EXPECT_EQ(log.take(), s.events);
    EXPECT_TRUE(agrees_with_fresh_scan(search, t.letters));
  }
}

TEST_F(SearchEvents, RevertRestoresPatternSetAndMatchersAfterAnyEdits) {
  search.match(pattern_of<DnaSeqPattern>("ACGT"));
  search.remember();
  const DnaSeqPattern before = search.get_pattern();
  const ds_bitvec genes = search.get_genes();
  std::vector<std::vector<int>> starts;
  for (int g = 0; g < 4; ++g) starts.push_back(search.get_matcher(g).start_positions());
  log.take();
  for (int round = 0; round < 2; ++round) {
    search.push_back(DnaSeqDegChar(1));
    search.change_char(0, DnaSeqDegChar(15));
    search.change_to_range(5);
    search.revert();
    EXPECT_EQ(search.get_pattern().m_str, before.m_str);
    EXPECT_EQ(search.get_pattern().m_to_range, -1);
    EXPECT_TRUE(search.get_genes() == genes);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(search.get_matcher(g).start_positions(), starts[g]);
  }
}

TEST_F(SearchEvents, LongMatchWritesTheProbeLinesAndAnAbsentProbeGivesAnEmptySet) {
  ::testing::internal::CaptureStderr();
  search.match(pattern_of<DnaSeqPattern>("GGGG"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("APH suffix is GGG\nAPH genes size 0\nAPH Final on bits 0\n"),
            std::string::npos);
  EXPECT_EQ(search.get_genes().on_bits(), 0u);
  // The absent probe now has an empty set over every gene, so members can be tested against it.
  search.match(pattern_of<DnaSeqPattern>("AC"));
  search.push_back(DnaSeqDegChar(1));
  EXPECT_EQ(search.get_genes().on_bits(), 0u);
  EXPECT_TRUE(agrees_with_fresh_scan(search, t.letters));
}

// Removing or appending "*" can change matches: "*" fits no N and no position past the window.
TEST(AssocPatternSearch, WildcardEditsAtTheEndsReexamineGenes) {
  TestGenome t({"GGGACGT", "ACGTNGG"});
  auto index = make_index(t, 3);
  AssocPatternLetter search(t.letters, index, 3);
  search.match(pattern_of<DnaSeqPattern>("ACGT*"));
  EXPECT_EQ(search.get_genes().on_bits(), 0u);
  search.del_back();  // ACGT: both genes match now
  EXPECT_EQ(search.get_genes().on_bits(), 2u);
  search.push_back(DnaSeqDegChar(15));  // gene 0 has no position after T, gene 1 has N there
  EXPECT_EQ(search.get_genes().on_bits(), 0u);
  EXPECT_TRUE(agrees_with_fresh_scan(search, t.letters));
}

// In packed promoters the filler (N, lower case) holds every base and so fits "*" alone: narrowing
// or restoring "*" changes genes that no exact probe finds.
TEST(AssocPatternSearch, PackedFillerFollowsAWildcardPosition) {
  TestGenome t({"ACGTNGG", "ACGTAGG"});
  auto index = make_index(t, 3);
  AssocPatternDense search(t.dense, index, 3);
  search.match(pattern_of<Dna8MerPattern>("ACGT*"));
  EXPECT_EQ(search.get_genes().on_bits(), 2u);
  search.reduce_char(4, DnaSeqDegChar(2));  // * -> A C T: the filler of gene 0 no longer fits
  EXPECT_EQ(search.get_genes().on_bits(), 1u);
  search.extend_char(4, DnaSeqDegChar(2));  // back to *
  EXPECT_EQ(search.get_genes().on_bits(), 2u);
  EXPECT_TRUE(agrees_with_fresh_scan(search, t.dense));
}

TEST(AssocPatternSearch, WideningTheWindowEndToNoLimitJoinsGenes) {
  TestGenome t({"TTTTTTTTTTACGTA", "ACGTATTTTTTTTTT"});
  auto index = make_index(t, 3);
  AssocPatternLetter search(t.letters, index, 3);
  search.match(pattern_of<DnaSeqPattern>("ACGTA", 0, 8));
  EXPECT_EQ(search.get_genes().on_bits(), 1u);
  search.change_to_range(-1);
  EXPECT_EQ(search.get_genes().on_bits(), 2u);
  EXPECT_TRUE(agrees_with_fresh_scan(search, t.letters));
}

TEST(AssocPatternSearch, PackedChangeCharTracesTheFirstWordAndAlwaysReducesTheGapBit) {
  TestGenome t({"TTACGTATT", "GGACGTTGG", "CCACGGACC"});
  auto index = make_index(t, 3);
  AssocPatternDense search(t.dense, index, 3);
  EventLog log(search.get_dispatch(), [&] { return search.get_cur_oper_gene(); });
  search.match(pattern_of<Dna8MerPattern>("ACGT"));
  log.take();
  auto traces = [](const std::string& err) {
    int n = 0;
    for (size_t at = err.find("0 char "); at != std::string::npos; at = err.find("0 char ", at + 1))
      ++n;
    return n;
  };
  ::testing::internal::CaptureStderr();
  search.change_char(3, DnaSeqDegChar(8));  // T already allowed: nothing changes
  EXPECT_EQ(traces(::testing::internal::GetCapturedStderr()), 2);
  EXPECT_TRUE(log.take().empty());
  ::testing::internal::CaptureStderr();
  search.change_char(3, DnaSeqDegChar(2));  // T -> G: gene 2 joins, genes 0 and 1 leave
  EXPECT_EQ(traces(::testing::internal::GetCapturedStderr()), 3);
  EXPECT_EQ(log.take(), (Events{{0, 2}, {1, 0}, {1, 1}}));
  EXPECT_EQ(search.get_pattern().m_str, "ACGG");
  EXPECT_TRUE(agrees_with_fresh_scan(search, t.dense));
}

TEST(AssocPatternSearch, GeneOutsideTheSubsetNeverJoins) {
  TestGenome t({"ACGTA", "ACGTA"});
  auto index = make_index(t, 3);
  ds_bitvec subset(2);
  subset.set_ind(1);
  AssocPatternDense search(t.dense, index, subset, 3);
  search.match(pattern_of<Dna8MerPattern>("ACG"));
  search.push_back(DnaSeqDegChar(8));
  EXPECT_FALSE(search.get_genes().get_ind(0));
  EXPECT_TRUE(search.get_genes().get_ind(1));
  EXPECT_TRUE(search.verify());
}

// A promoter left empty in the index and of no characters in the search matches what was indexed.
TEST(AssocPatternSearch, AnEmptyIndexedPromoterOfNoCharactersIsAccepted) {
  TestGenome t({"ACGTACGT", ""});
  t.letters.m_promoters[1].m_empty = true;
  auto index = make_index(t, 3);
  AssocPatternLetter search(t.letters, index, 3);
  search.match(pattern_of<DnaSeqPattern>("ACG"));
  EXPECT_TRUE(search.get_genes().get_ind(0));
  EXPECT_FALSE(search.get_genes().get_ind(1));
}

TEST(AssocPatternSearchDeath, ConstructionChecksWhatTheSearchNeedsOfItsIndex) {
  TestGenome t({"ACGTACGT", "TTGCAACG"});
  options opts;
  ds_bitvec all(2);
  all.set(true);
  ds_bitvec one(2);
  one.set_ind(0);
  KMerAggragator<DnaSequence> k4(t.univ, t.letters, 4, 0, 0, 0, all, opts, "", 0, -1, nullptr);
  KMerAggragator<DnaSequence> wild(t.univ, t.letters, 3, 1, 0, 0, all, opts, "", 0, -1, nullptr);
  KMerAggragator<DnaSequence> gaps(t.univ, t.letters, 3, 0, 0, 1, all, opts, "", 0, -1, nullptr);
  KMerAggragator<DnaSequence> part(t.univ, t.letters, 3, 0, 0, 0, all, opts, "", 2, 6, nullptr);
  KMerAggragator<DnaSequence> few(t.univ, t.letters, 3, 0, 0, 0, one, opts, "", 0, -1, nullptr);
  EXPECT_DEATH(AssocPatternLetter(t.letters, k4, 3), "holds 4-mers, the search probes 3-mers");
  EXPECT_DEATH(AssocPatternLetter(t.letters, wild, 3), "no wildcard keys");
  EXPECT_DEATH(AssocPatternLetter(t.letters, gaps, 3), "every plain k-mer of whole promoters");
  EXPECT_DEATH(AssocPatternLetter(t.letters, part, 3), "every plain k-mer of whole promoters");
  EXPECT_DEATH(AssocPatternLetter(t.letters, few, 3), "gene 1 of the subset is not in the k-mer");
  AssocPatternLetter fine(t.letters, few, one, 3);  // a subset inside the index's genes is enough
  EXPECT_DEATH(fine.revert(), "revert without a remembered state");
  KMerAggragator<DnaSequence> k1(t.univ, t.letters, 1, 0, 0, 0, all, opts, "", 0, -1, nullptr);
  AssocPatternLetter single(t.letters, k1, 1);  // probes of one letter are the shortest
  EXPECT_DEATH(AssocPatternLetter(t.letters, k1, 0), "probe length 0 must be at least 1");
  t.dense.m_promoters[1].m_seq.m_words[0].set(2, 0);
  EXPECT_DEATH(AssocPatternDense(t.dense, k4, 4), "holds a character that fits every base");
  t.dense.m_promoters[0].m_seq = dense_of("ACGTACG");
  EXPECT_DEATH(AssocPatternDense(t.dense, k4, 4), "promoter of gene 0 \\(7 characters\\) is not");
}

}  // namespace
