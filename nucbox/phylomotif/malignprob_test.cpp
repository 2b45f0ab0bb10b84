// Multi-species alignment probabilities on three trees with a fixed-posterior stand-in aligner:
// join order and slot layout, every join summing to 1, every position group holding exactly the
// best TuplesPerPos of its candidates; 1-tuples on short promoters; the cache round trip and its
// fatal checks; copies without aligners.
#include "nucbox/phylomotif/malignprob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "nucbox/phylomotif/phylopromo_testing.h"
#include "nucbox/pssm.h"

namespace {

// The promoter length for every species and the end of the window in every test, unless a test
// shortens a promoter.
constexpr int kLen = 8;

// Fixed log posterior of positions x (species a) and y (species b).
float stand_in_post(int a, int b, int x, int y) {
  // A fixed function of all four arguments, so (a, b) and (b, a) differ. The result lies in
  // [-3.996, 0] in steps of 0.004.
  const unsigned h = (a * 31u + b * 17u + x * 7u + y * 13u + 5u) * 2654435761u;
  return -static_cast<float>((h >> 8) % 1000) / 250.0f;
}

// parents gives each node's parent, with -1 for the root. Nodes 0..S-1 are the species, and joins
// lists the join log lines in the order init writes them.
struct TreeCase {
  const char* name;
  std::vector<int> parents;
  int S;
  std::vector<std::tuple<int, int, int>> joins;  // (target, a, b) in order
};

// In ((0,(1,2)),3), the up pass joins 4, 5 and 6. The down pass then builds the outsides of 4 and
// 0 (slots 11 and 7) from the outside of 5 (slot 12), and those of 2 and 1 from slot 11. Each join
// puts the side with the smaller first species first.
const TreeCase kTrees[] = {
    {"two", {2, 2, -1}, 2, {{2, 0, 1}}},
    {"((0,(1,2)),3)",
     {5, 4, 4, 6, 5, 6, -1},
     4,
     {{4, 1, 2}, {5, 0, 4}, {6, 5, 3}, {11, 0, 12}, {7, 4, 12}, {9, 11, 1}, {8, 11, 2}}},
    {"((0,1),(2,(3,4)))",
     {5, 5, 7, 6, 6, 8, 7, 8, -1},
     5,
     {{5, 0, 1}, {6, 3, 4}, {7, 2, 6}, {8, 5, 7}, {15, 16, 2}, {11, 16, 6}, {10, 0, 14},
      {9, 1, 14}, {13, 15, 3}, {12, 15, 4}}},
};

struct Fixture {
  std::string dir = scratch_dir("malign");
  SpeciesPhyloPromo pp{nullptr};
  options opts;
  // The generator has a fixed seed, so every run gets the same random promoters. Logit = 1 makes
  // init log the join lines that joins_in reads back.
  explicit Fixture(const TreeCase& t, int K, int len = kLen) {
    std::vector<std::string> names;
    for (int s = 0; s < t.S; ++s) names.push_back("sp" + std::to_string(s));
    read_tree(pp, t.parents, t.S, names, 1, dir);
    std::mt19937 gen(7);
    std::vector<std::vector<std::string>> seqs(t.S, std::vector<std::string>(1));
    for (auto& s : seqs)
      for (int i = 0; i < len; ++i) s[0] += "ACGT"[gen() % 4];
    set_promoters(pp, seqs);
    set_all_pair_params(pp);
    read_options(opts, "[ProbMAlign]\nTuplesPerPos = " + std::to_string(K) +
                           "\nPairSuboptiFactor = -1.0\nLogit = 1\n");
  }
  // Stand-in aligners: every ordered pair's matrices hold the fixed posteriors (B = 0, total 0).
  void install_stand_ins(PromoMAlignProb& m, float subopti) {
    // Filling pair_aligners directly means get_align_pair finds an aligner for every ordered pair
    // and computes nothing from the sequences.
    const int S = pp.species_count();
    for (int a = 0; a < S; ++a)
      for (int b = 0; b < S; ++b) {
        // Cross pairs always join species from disjoint lists, so no aligner pairs a species with
        // itself.
        if (a == b) continue;
        const DnaSequence& pa = pp.promoters[a].get_promoter(0).get_sequence();
        const DnaSequence& pb = pp.promoters[b].get_promoter(0).get_sequence();
        auto* e = new SeqPairAlignProb(pa, pp.pair_params[a * S + b], pp.pair_params[a * S + b]);
        e->seq2 = DnaCodeSequence(pb);
        const int l1 = (int)e->seq1.size(), l2 = (int)e->seq2.size();
        e->aligner.m_fwd_m.assign(l1 + 2, std::vector<float>(l2 + 2, -FLT_MAX));
        e->aligner.m_back_m.assign(l1 + 3, std::vector<float>(l2 + 3, 0.0f));
        e->aligner.m_tot_lp = 0;
        // Forward values are stored at [x + 2][y + 2]; every other forward cell stays at -FLT_MAX.
        for (int x = 0; x < l1; ++x)
          for (int y = 0; y < l2; ++y) e->aligner.m_fwd_m[x + 2][y + 2] = stand_in_post(a, b, x, y);
        // check_join assumes that, at this factor, row p keeps the columns whose posterior is
        // within 1 of the row's best.
        e->compute_best(subopti);
        m.pair_aligners[a * S + b] = e;
      }
  }
};

bool same_cells(const PosTuples& x, const PosTuples& y) {
  // Compares raw bytes, 4 per cell, so scores must match bit for bit, -inf and NaN included.
  return x.cells.size() == y.cells.size() &&
         (x.cells.empty() || std::memcmp(x.cells.data(), y.cells.data(), x.cells.size() * 4) == 0);
}

// The candidate (score, positions in target order) of joining ta and tb.
struct Cand {
  float score;
  std::vector<int> pos;
};

// Checks the groups of target against the exact best K candidates built from slots a and b.
void check_join(PromoMAlignProb& m, int target, int a, int b, int K) {
  const std::vector<int>& La = m.slot_species(a);
  const std::vector<int>& Lb = m.slot_species(b);
  const std::vector<int>& Lt = m.slot_species(target);
  const int na = (int)La.size(), nb = (int)Lb.size();
  // These are the same weights prepare_subtrees_pairs derives, recomputed so that expected scores
  // come out of the same float arithmetic.
  const float pa = std::max(1, na * (na - 1) / 2), pb = std::max(1, nb * (nb - 1) / 2);
  const float P = (na + nb) * (na + nb - 1) / 2;
  const float wa = pa / P, wb = pb / P, wc = static_cast<float>(na * nb) / ((na + nb - 1) * P);
  std::vector<std::tuple<int, int, int, int>> cross;  // species a, species b, idx a, idx b
  // The cross pairs come in the same order as in prepare_subtrees_pairs, so the float sums add in
  // the same order.
  for (int j = 0; j < nb; ++j) cross.emplace_back(La[0], Lb[j], 0, j);
  for (int i = 1; i < na; ++i) cross.emplace_back(La[i], Lb[0], i, 0);

  PosTuples& A = m.tuples[a];
  PosTuples& B = m.tuples[b];
  PosTuples& T = m.tuples[target];
  ASSERT_EQ(T.stride, (int)Lt.size() + 1);
  std::vector<std::vector<Cand>> kept(kLen);
  float total = -FLT_MAX;
  for (int p = 0; p < kLen; ++p) {
    float best = -FLT_MAX;
    // The best posterior of rep_a's position p against every rep_b position.
    for (int y = 0; y < kLen; ++y) best = std::max(best, stand_in_post(La[0], Lb[0], p, y));
    std::vector<Cand> cands;
    for (int y = 0; y < kLen; ++y) {
      // Skips columns that the kept pairs of row p would exclude, as assumed at install_stand_ins.
      if (!(stand_in_post(La[0], Lb[0], p, y) > best - 1.0f)) continue;
      for (PosTupleIter ta(A, 0), ea(A, -1); ta != ea; ++ta) {
        if (ta.pos(0) != p) continue;
        for (PosTupleIter tb(B, 0), eb(B, -1); tb != eb; ++tb) {
          if (tb.pos(0) != y) continue;
          float s = wa * ta.prob() + wb * tb.prob();
          for (auto [sa, sb, ia, ib] : cross) s = s + stand_in_post(sa, sb, ta.pos(ia), tb.pos(ib)) * wc;
          Cand c{s, {}};
          // Positions are listed in the target's species order, looking each species up in
          // whichever side holds it.
          for (int sp : Lt) {
            auto ita = std::find(La.begin(), La.end(), sp);
            c.pos.push_back(ita != La.end() ? ta.pos(int(ita - La.begin()))
                                            : tb.pos(int(std::find(Lb.begin(), Lb.end(), sp) - Lb.begin())));
          }
          cands.push_back(c);
        }
      }
    }
    // Sorts best first and keeps at most K. On ties, the keeper may keep a different tuple, which
    // the membership check below tolerates only for equal positions.
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& x, const Cand& y) { return x.score > y.score; });
    if ((int)cands.size() > K) cands.resize(K);
    // The total runs over every kept candidate of every position, matching the join's
    // normalization over the whole slot.
    for (const Cand& c : cands) log_sum_log(total, c.score);
    kept[p] = cands;
  }
  for (int p = 0; p < kLen; ++p) {
    ASSERT_LT(p, (int)T.pos_first.size());
    const int first = T.pos_first[p], end = T.pos_end[p];
    // Group sizes must match exactly: K where at least K candidates exist, otherwise all of them.
    ASSERT_EQ(end - first, (int)kept[p].size()) << "target " << target << " pos " << p;
    std::vector<float> got, want;
    for (int i = first; i < end; ++i) {
      PosTupleIter it(T, i);
      EXPECT_EQ(it.pos(0), p);
      got.push_back(it.prob());
      // The kept tuple is one of the best candidates, with its score.
      std::vector<int> pos;
      // Position j belongs to the j-th species of the target's list.
      for (int j = 0; j < T.stride - 1; ++j) pos.push_back(it.pos(j));
      bool found = false;
      for (const Cand& c : kept[p])
        if (c.pos == pos && std::fabs(c.score - total - it.prob()) < 1e-4) found = true;
      EXPECT_TRUE(found) << "target " << target << " pos " << p << " tuple " << i;
    }
    for (const Cand& c : kept[p]) want.push_back(c.score - total);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    // Scores are compared as sorted lists, so the order within a group does not matter.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4);
  }
  float sum = -FLT_MAX;
  // After normalization, the whole slot must sum to probability 1, which is log 0.
  for (PosTupleIter it(T, 0), e(T, -1); it != e; ++it) log_sum_log(sum, it.prob());
  EXPECT_NEAR(sum, 0.0f, 1e-4) << "target " << target;
}

// Collects (target, a, b) from each "join stree" line of the captured log, in order.
std::vector<std::tuple<int, int, int>> joins_in(const std::string& err) {
  std::vector<std::tuple<int, int, int>> out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    int t, a, b;
    if (std::sscanf(line.c_str(), "join stree %d %d %d", &t, &a, &b) == 3) out.emplace_back(t, a, b);
  }
  return out;
}

}  // namespace

TEST(PromoMAlignProbTest, JoinsKeepExactlyTheBestTuplesOfEveryPosition) {
  for (const TreeCase& t : kTrees)
    for (int K : {1, 3}) {
      SCOPED_TRACE(std::string(t.name) + " K " + std::to_string(K));
      Fixture f(t, K);
      PromoMAlignProb m(f.pp, f.opts, "ProbMAlign");
      testing::internal::CaptureStderr();
      // The aligners are installed before init so that every join uses the fixed posteriors.
      // Because init deletes them at its end, every entry is then null.
      f.install_stand_ins(m, -1.0f);
      m.init(0, 4, 0, kLen);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(joins_in(err), t.joins);
      for (SeqPairAlignProb* a : m.pair_aligners) EXPECT_EQ(a, nullptr);
      const int N = (int)t.parents.size();
      for (int s = 0; s < t.S; ++s) {
        // Each species has 8 one-tuples, each with score log(1/8).
        EXPECT_EQ(m.tuples[s].size(), kLen);
        EXPECT_NEAR(PosTupleIter(m.tuples[s], 0).prob(), std::log(1.0 / kLen), 1e-6);
      }
      for (auto [target, a, b] : t.joins) check_join(m, target, a, b, K);
      // The root's children see each other's slots; the root's complement stays empty.
      const int root = N - 1, f0 = f.pp.m_left[root], g0 = f.pp.m_right[root];
      EXPECT_TRUE(same_cells(m.tuples[N + f0], m.tuples[g0]));
      EXPECT_TRUE(same_cells(m.tuples[N + g0], m.tuples[f0]));
      // The root's complement is never built, so it keeps its initial empty state.
      EXPECT_EQ(m.tuples[2 * N - 1].stride, 1);
      EXPECT_TRUE(m.tuples[2 * N - 1].cells.empty());
      if (t.S == 4) {
        // The outside of species 1 lists species 0, 2, 3 in that order.
        EXPECT_EQ(m.slot_species(N + 1), (std::vector<int>{0, 2, 3}));
      }
    }
}

TEST(PromoMAlignProbTest, ShortPromotersKeepTheirTuplesInsideTheSequence) {
  // This runs on the two-species tree with real aligners, since none are installed.
  Fixture f(kTrees[0], 2);
  // Species 1 has a promoter of 5 characters; the window is 0 .. 8.
  f.pp.promoters[1].m_promoters[0].m_seq = DnaSequence("ACGTA");
  f.opts = options();
  // Logit = 0, but stderr is still captured because get_align_pair writes to it regardless.
  read_options(f.opts, "[ProbMAlign]\nTuplesPerPos = 2\nPairSuboptiFactor = -1.0\nLogit = 0\n");
  PromoMAlignProb m(f.pp, f.opts, "ProbMAlign");
  testing::internal::CaptureStderr();
  m.init(0, 4, 0, kLen);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.tuples[0].size(), kLen);
  ASSERT_EQ(m.tuples[1].size(), 5);
  EXPECT_NEAR(PosTupleIter(m.tuples[1], 0).prob(), std::log(1.0 / 5), 1e-6);
  m.check_tuples(0, kLen, "c");  // every position inside its promoter
  // Slot 2 lists species 0 and 1, so position index 1 is species 1's, and it must stay inside the
  // 5 characters.
  for (PosTupleIter it(m.tuples[2], 0), e(m.tuples[2], -1); it != e; ++it) EXPECT_LT(it.pos(1), 5);
  // A position at the promoter's end is outside it, though inside the window.
  m.tuples[1].cells[1].pos = 5;
  // Cell 1 is the first tuple's position, so the change makes species 1 point at its promoter's
  // end.
  EXPECT_DEATH(m.check_tuples(0, kLen, "c"), "slot 1 position 5 of species 1 outside \\[0, 5\\)");
}

TEST(PromoMAlignProbTest, CacheRoundTripAndCopiesWithoutAligners) {
  Fixture f(kTrees[1], 2);
  PromoMAlignProb m(f.pp, f.opts, "ProbMAlign");
  testing::internal::CaptureStderr();
  f.install_stand_ins(m, -1.0f);
  m.init(0, 4, 0, kLen);
  testing::internal::GetCapturedStderr();
  std::stringstream io;
  m.write(io);
  PromoMAlignProb proto(f.pp, f.opts, "ProbMAlign");
  // The read target is a copy of a freshly built object, so both the copy constructor and read are
  // exercised.
  PromoMAlignProb back(proto);
  back.read(io, "cache");
  EXPECT_EQ(back.gene, 0);
  for (int s = 0; s < m.slot_count; ++s) {
    EXPECT_EQ(back.tuples[s].stride, m.tuples[s].stride);
    EXPECT_EQ(back.tuples[s].pos_first, m.tuples[s].pos_first);
    EXPECT_EQ(back.tuples[s].pos_end, m.tuples[s].pos_end);
    EXPECT_TRUE(same_cells(back.tuples[s], m.tuples[s])) << "slot " << s;
  }
  back.check_tuples(0, kLen, "cache");

  PromoMAlignProb copy(f.pp, f.opts, "ProbMAlign");
  // copy owns these aligners and deletes them when destroyed; neither copied nor the assignment
  // takes them over.
  f.install_stand_ins(copy, -1.0f);
  PromoMAlignProb copied(copy);
  for (SeqPairAlignProb* a : copied.pair_aligners) EXPECT_EQ(a, nullptr);
  copied = copy;
  for (SeqPairAlignProb* a : copied.pair_aligners) EXPECT_EQ(a, nullptr);
}

TEST(PromoMAlignProbDeathTest, ForeignOrDamagedCachesAreFatal) {
  Fixture f(kTrees[1], 2);
  PromoMAlignProb m(f.pp, f.opts, "ProbMAlign");
  testing::internal::CaptureStderr();
  f.install_stand_ins(m, -1.0f);
  m.init(0, 4, 0, kLen);
  testing::internal::GetCapturedStderr();
  std::stringstream io;
  m.write(io);
  const std::string good = io.str();
  auto read_of = [&](const std::string& bytes) {
    std::istringstream in(bytes);
    PromoMAlignProb r(f.pp, f.opts, "ProbMAlign");
    r.read(in, "gene.cache");
    r.check_tuples(0, kLen, "gene.cache");
  };
  // Tree ((0,(1,2)),3) has 7 nodes, so the expected slot count is 14. An empty stream reports -1.
  EXPECT_DEATH(read_of(""), "PromoMAlignProb\\(390\\): Trying to read incompatible prob multi aligned "
                            "file, should have max spid 14 but file have -1 header");
  std::string other = good;
  const int32_t six = 6;
  // Overwrites the header's slot count with 6 while leaving the rest intact.
  std::memcpy(other.data(), &six, 4);
  EXPECT_DEATH(read_of(other), "should have max spid 14 but file have 6 header");
  // Half of the bytes cuts a slot record short. Six bytes keep the whole count but only two bytes
  // of the gene id.
  EXPECT_DEATH(read_of(good.substr(0, good.size() / 2)), "stale or corrupt cache gene.cache: .*cut short");
  EXPECT_DEATH(read_of(good.substr(0, 6)), "stale or corrupt cache gene.cache: gene id missing");
  // A position beyond the window.
  std::string moved = good;
  const int32_t far = 900;
  std::memcpy(moved.data() + 20, &far, 4);  // header 8, slot 0 stride and count 8, score 4
  // Moves the first position of slot 0, species 0, far past the window.
  EXPECT_DEATH(read_of(moved), "stale or corrupt cache gene.cache: slot 0 position 900 of species 0");
  // The window's end bounds the positions of a longer promoter.
  EXPECT_DEATH(
      {
        std::istringstream in(good);
        PromoMAlignProb r(f.pp, f.opts, "ProbMAlign");
        r.read(in, "gene.cache");
        r.check_tuples(0, kLen - 1, "gene.cache");
      },
      "slot 0 position 7 of species 0 outside \\[0, 7\\)");
  // Scores that would turn the gene's sums into NaN; -inf is log 0 and reads back.
  const struct {
    float score;
    const char* message;
  } scores[] = {
      {std::nanf(""), "stale or corrupt cache gene.cache: slot 0 tuple 0: score nan is not a log"},
      {HUGE_VALF, "stale or corrupt cache gene.cache: slot 0 tuple 0: score inf is not a log"},
  };
  for (const auto& c : scores) {
    std::string bad = good;
    // Byte 16 is the score of the first tuple of slot 0.
    std::memcpy(bad.data() + 16, &c.score, 4);  // header 8, slot 0 stride and count 8
    EXPECT_DEATH(read_of(bad), c.message) << c.score;
  }
  std::string log0 = good;
  const float minus_inf = -HUGE_VALF;
  // Writing -inf there shows that log 0 passes the read and is kept bit for bit.
  std::memcpy(log0.data() + 16, &minus_inf, 4);
  std::istringstream in(log0);
  PromoMAlignProb r(f.pp, f.opts, "ProbMAlign");
  r.read(in, "gene.cache");
  EXPECT_EQ(r.tuples[0].cells[0].prob, minus_inf);
}
