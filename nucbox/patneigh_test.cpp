// Tests of the pattern neighbourhood iterator and the pattern modifications: the neighbours of
// each mode, masks, window moves, the end of the walk, and replaying each neighbour's record.
#include "nucbox/patneigh.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/options.h"
#include "nucbox/patmod.h"
#include "nucbox/test_genome.h"

namespace {

template <class P>
void fill_masks(PatAssocLIDegGap<P>& it, int len) {
  // Both masks are rebuilt from empty so each holds exactly len code-0 characters, one per focus
  // position.
  it.get_avoid_chars() = P();
  it.get_force_chars() = P();
  for (int i = 0; i < len; ++i) {
    PatternEditOps<P>::mask_back(it.get_avoid_chars());
    PatternEditOps<P>::mask_back(it.get_force_chars());
  }
}

std::vector<std::string> promoters() {
  // A fixed seed gives the same eight random promoters of length 120 on every run, so the
  // neighbour counts below are stable.
  std::mt19937 rng(3);
  std::vector<std::string> seqs;
  for (int g = 0; g < 8; ++g) seqs.push_back(random_seq(rng, 120, "ACGTACGTN"));
  return seqs;
}

// Walks every neighbour of focus; after each one the search must agree with a fresh scan, and the
// neighbour's record applied to a second search standing on the focus must give the same pattern
// and genes. Returns the number of neighbours per mode.
template <class M, class P, class S>
std::map<int, int> walk(const DnaSeqGenomePromoters<S>& proms, KMerAggragator<DnaSequence>& index,
                        const P& focus, PatAssocLIDegGap<P>& it, std::vector<std::string>* texts) {
  // The search classes take the promoters by non-const reference.
  auto& ps = const_cast<DnaSeqGenomePromoters<S>&>(proms);
  // search is driven by the iterator; replay is rebuilt on the focus for each neighbour to check
  // that neighbour's record alone.
  AssocPatternHash<M, P, S> search(ps, index, 3);
  AssocPatternHash<M, P, S> replay(ps, index, 3);
  // The search must stand on the focus before restart, which takes the search's pattern as the
  // focus.
  search.match(focus);
  std::map<int, int> per_mode;
  for (it.restart(search); it.is_valid(); ++it) {
    ++per_mode[it.get_mode()];
    if (texts) texts->push_back(it.get_cur().m_str);
    EXPECT_TRUE(search.verify());
    PatternModification<P> mod;
    it.get_cur_modification(mod);
    // A record describes one move away from the focus, so replay goes back to the focus before
    // each apply.
    replay.match(focus);
    mod.apply(replay);
    EXPECT_EQ(replay.get_pattern().m_str, it.get_cur().m_str);
    EXPECT_EQ(replay.get_pattern().m_from_range, it.get_cur().m_from_range);
    EXPECT_EQ(replay.get_pattern().m_to_range, it.get_cur().m_to_range);
    EXPECT_TRUE(replay.get_genes() == it.get_cur_genes()) << it.get_cur().m_str;
  }
  // The walk ends on the focus.
  EXPECT_EQ(search.get_pattern().m_str, focus.m_str);
  EXPECT_EQ(search.get_pattern().m_to_range, focus.m_to_range);
  EXPECT_TRUE(search.verify());
  return per_mode;
}

class Neighbourhood : public ::testing::Test {
 protected:
  Neighbourhood() : t(promoters()), index(make()) {}
  KMerAggragator<DnaSequence> make() {
    options opts;
    ds_bitvec all(t.size());
    all.set(true);
    return KMerAggragator<DnaSequence>(t.univ, t.letters, 3, 0, 0, 0, all, opts, "", 0, -1,
                                       nullptr);
  }
  TestGenome t;
  KMerAggragator<DnaSequence> index;
};

TEST_F(Neighbourhood, CharacterChangesPerKindOfCharacterThenExtensions) {
  // A: 3 neighbours; R, t, code 0 ("N") and "*": 4 each; the gap "-": none.
  const DnaSeqPattern focus = pattern_of<DnaSeqPattern>("ARtN*-");
  PatAssocLIDegGap<DnaSeqPattern> it(2, 10, 50);
  fill_masks(it, 6);
  it.set_range_iter_flag(false);
  auto modes = walk<SeqIncrementMatch>(t.letters, index, focus, it, nullptr);
  // Front: MaxGap 2 walks gaps 0 and 1 with four letters each, 8; back likewise. Window moves are
  // off, so modes 3 and 4 are absent.
  EXPECT_EQ(modes, (std::map<int, int>{{0, 19}, {1, 8}, {2, 8}}));
}

TEST_F(Neighbourhood, ExtensionsCarryWildcardRunsAndTheLastMasksFilterTheirLetters) {
  const DnaSeqPattern focus = pattern_of<DnaSeqPattern>("ACGT");
  PatAssocLIDegGap<DnaSeqPattern> it(2, 10, 50);
  fill_masks(it, 4);
  it.set_range_iter_flag(false);
  it.get_avoid_chars().m_pat[3] = DnaSeqDegChar(2);  // avoid G at the last position
  std::vector<std::string> texts;
  auto modes = walk<SeqIncrementMatch>(t.letters, index, focus, it, &texts);
  // Four letters with 3 changes each make 12; the avoided G at the last position removes one,
  // giving 11. As the name says, the extensions also lack G: 3 letters at gaps 0 and 1 each, 6 per
  // end.
  EXPECT_EQ(modes, (std::map<int, int>{{0, 11}, {1, 6}, {2, 6}}));
  // The last twelve neighbours are the six front and then six back extensions, wildcards growing
  // toward the pattern.
  const std::vector<std::string> ends(texts.end() - 12, texts.end());
  EXPECT_EQ(ends, (std::vector<std::string>{"AACGT", "CACGT", "TACGT", "A*ACGT", "C*ACGT",
                                            "T*ACGT", "ACGTA", "ACGTC", "ACGTT", "ACGT*A",
                                            "ACGT*C", "ACGT*T"}));
  // Max gap 0 still shows the four letters at each end.
  PatAssocLIDegGap<DnaSeqPattern> none(0, 10, 50);
  fill_masks(none, 4);
  none.set_range_iter_flag(false);
  // MaxGap 0 still walks gap 0, since the limit is checked only after a gap is finished: 12
  // character changes with no mask and 4 letters per end.
  EXPECT_EQ(walk<SeqIncrementMatch>(t.letters, index, focus, none, nullptr),
            (std::map<int, int>{{0, 12}, {1, 4}, {2, 4}}));
}

TEST_F(Neighbourhood, ForceAndAvoidMasksLimitTheCharacterChanges) {
  const DnaSeqPattern focus = pattern_of<DnaSeqPattern>("MCGT");  // M = A or C
  PatAssocLIDegGap<DnaSeqPattern> it(0, 10, 50);
  fill_masks(it, 4);
  it.set_range_iter_flag(false);
  it.get_force_chars().m_pat[0] = DnaSeqDegChar(4);  // keep C: only C itself and t, g
  it.get_avoid_chars().m_pat[1] = DnaSeqDegChar(1);  // no A: of M S Y only S and Y
  std::vector<std::string> texts;
  walk<SeqIncrementMatch>(t.letters, index, focus, it, &texts);
  // The first five neighbours: three at position 0 under the forced C, then only two at position 1
  // because A is avoided.
  EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 5),
            (std::vector<std::string>{"CCGT", "tCGT", "gCGT", "MSGT", "MYGT"}));
}

TEST_F(Neighbourhood, WindowMovesKeepTheOtherBoundOfTheFocus) {
  std::vector<std::string> texts;
  const DnaSeqPattern bounded = pattern_of<DnaSeqPattern>("ACG", 10, 90);
  PatAssocLIDegGap<DnaSeqPattern> it(0, 40, 100);
  fill_masks(it, 3);
  // Window moves are on by default, so modes 3 and 4 are walked after the extensions.
  auto modes = walk<SeqIncrementMatch>(t.letters, index, bounded, it, nullptr);
  EXPECT_EQ(modes[3], 3);  // starts 0, 40, 80
  EXPECT_EQ(modes[4], 3);  // ends 100, 60, 20
  const DnaSeqPattern open = pattern_of<DnaSeqPattern>("ACG");
  PatAssocLIDegGap<DnaSeqPattern> it2(0, 30, 100);
  fill_masks(it2, 3);
  ::testing::internal::CaptureStderr();
  modes = walk<SeqIncrementMatch>(t.letters, index, open, it2, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(modes.count(3), 0u);  // no end limit: no window-start moves
  EXPECT_EQ(modes[4], 4);
  // Ends 100, 70, 40 and 10 are shown; the walk stops before -20 because that is not above the
  // focus's start.
  EXPECT_NE(err.find("PAIter change to r 100\n"), std::string::npos);
  EXPECT_NE(err.find("PAIter change to r 10\n"), std::string::npos);
  EXPECT_EQ(err.find("PAIter change to r -20\n"), std::string::npos);
}

TEST_F(Neighbourhood, PackedInstanceWalksTheSameNeighbourhood) {
  const Dna8MerPattern focus = pattern_of<Dna8MerPattern>("ARG*T", 0, 100);
  PatAssocLIDegGap<Dna8MerPattern> it(2, 25, 110);
  fill_masks(it, 5);
  auto modes = walk<DenseSeqIncrMatch>(t.dense, index, focus, it, nullptr);
  // Starts 0, 25, 50 and 75 lie below the end 100, giving 4; ends 110, 85, 60, 35 and 10 lie above
  // the start 0, giving 5; extensions walk gaps 0 and 1 with four letters each.
  EXPECT_EQ(modes, (std::map<int, int>{{0, 3 + 4 + 3 + 4 + 3}, {1, 8}, {2, 8}, {3, 4}, {4, 5}}));
}

TEST_F(Neighbourhood, ConstructorOnASearchStartsWithUnrestrictedMasks) {
  AssocPatternLetter search(t.letters, index, 3);
  search.match(pattern_of<DnaSeqPattern>("ACG"));
  PatAssocLIDegGap<DnaSeqPattern> it(1, 10, 0, search);
  EXPECT_TRUE(it.is_valid());
  EXPECT_EQ(it.get_avoid_chars().m_str, "000");
  // The constructor already shows the first neighbour: position 0 changed.
  EXPECT_EQ(it.get_cur().m_str, "RCG");
  int n = 1;
  while ((++it).is_valid()) ++n;
  // 9 character changes and 4 letters at gap 0 on each end; MaxRange 0 is not above the start, so
  // the window moves add none.
  EXPECT_EQ(n, 9 + 4 + 4);
  ++it;  // past the end: nothing new
  EXPECT_FALSE(it.is_valid());
  // The finished walk leaves the search on the focus.
  EXPECT_EQ(search.get_pattern().m_str, "ACG");
}

TEST_F(Neighbourhood, OptionsAndEndlessWindowWalksAreFatal) {
  options opts;
  opts.values["nb::MaxGap"] = "2";
  opts.values["nb::RangeStep"] = "0";
  opts.values["nb::MaxRange"] = "100";
  PatAssocLIDegGap<DnaSeqPattern> it(opts, "nb");
  AssocPatternLetter search(t.letters, index, 3);
  search.match(pattern_of<DnaSeqPattern>("ACG", 0, 50));
  // Window moves are on by default, so a RangeStep of 0 is fatal on restart.
  EXPECT_DEATH(it.restart(search), "RangeStep 0 must be at least 1 while window moves are on");
  it.set_range_iter_flag(false);
  it.restart(search);  // without window moves a zero step is harmless
  while (it.is_valid()) ++it;
  options missing;
  missing.values["nb::MaxGap"] = "2";
  // A required option missing from the scope stops the options constructor itself.
  EXPECT_DEATH(PatAssocLIDegGap<DnaSeqPattern>(missing, "nb"),
               "option does not exists: nb::RangeStep");
}

TEST_F(Neighbourhood, ModificationRecordsApplyTheirMoveAndGrowTheMasks) {
  AssocPatternLetter search(t.letters, index, 3);
  search.match(pattern_of<DnaSeqPattern>("CGT"));
  PatternModification<DnaSeqPattern> mod;
  EXPECT_FALSE(mod.is_init());
  // An unset record changes nothing.
  mod.apply(search);
  EXPECT_EQ(search.get_pattern().m_str, "CGT");
  DnaSeqPattern avoid, force;
  for (int i = 0; i < 3; ++i) {
    PatternEditOps<DnaSeqPattern>::mask_back(avoid);
    PatternEditOps<DnaSeqPattern>::mask_back(force);
  }
  mod.init_gap_front(2, DnaSeqDegChar(1));
  // Gap 2 with A adds three positions in front, and each mask grows by three code-0 characters to
  // six.
  mod.apply_mask(search, avoid, force);
  EXPECT_EQ(search.get_pattern().m_str, "A**CGT");
  EXPECT_EQ(avoid.m_str, "000000");
  EXPECT_EQ(force.m_pat.size(), 6u);
  EXPECT_EQ(force.m_pat[0].m_code, 0);
  // A gap of 0 adds only the letter, one position, so each mask grows by one.
  mod.init_gap_back(0, DnaSeqDegChar(8));
  mod.apply_mask(search, avoid, force);
  EXPECT_EQ(search.get_pattern().m_str, "A**CGTT");
  EXPECT_EQ(avoid.m_str, "0000000");
  mod.init_char(1, DnaSeqDegChar(4));
  EXPECT_EQ(mod.get_type(), 1);
  EXPECT_EQ(mod.get_gap(), 0);  // the gap fields stay as they were
  EXPECT_EQ(mod.get_gap_char().m_code, 8);
  mod.init_range(5, 60);
  mod.apply(search);
  EXPECT_EQ(search.get_pattern().m_from_range, 5);
  EXPECT_EQ(search.get_pattern().m_to_range, 60);
  EXPECT_TRUE(search.verify());
  // Packed masks grow through the pattern's own pushes of code 0.
  AssocPatternDense dense(t.dense, index, 3);
  dense.match(pattern_of<Dna8MerPattern>("CGT"));
  Dna8MerPattern pa, pf;
  PatternModification<Dna8MerPattern> back;
  back.init_gap_back(1, DnaSeqDegChar(2));
  // The masks start empty here and grow only by the two positions the move adds (one wildcard and
  // the letter), so each ends with length 2.
  back.apply_mask(dense, pa, pf);
  EXPECT_EQ(dense.get_pattern().m_str, "CGT*G");
  EXPECT_EQ(pa.length(), 2);
  EXPECT_EQ(PatternEditOps<Dna8MerPattern>::char_at(pa, 1).m_code, 0);
  EXPECT_TRUE(dense.verify());
}

}  // namespace
