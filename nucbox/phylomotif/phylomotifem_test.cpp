// Phylogenetic motif EM on three species with a planted motif: the subtree tables, init against a
// fresh scoring, the incrementally kept scores after every matrix re-estimation, the priors, the
// total against its direct formula, a never-falling optimisation, reuse of both caches, and the
// fatal checks of bad input and of damaged or foreign caches.
#include "nucbox/phylomotif/phylomotifem.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "nucbox/phylomotif/phylopromo_testing.h"

namespace {

// Promoter length, equal to the default MaxRange: with the 6-wide motif the range bound is 40 - 6
// = 34 and the promoter bound is 40 - 6 + 1 = 35, so the range decides the last window unless an
// extra option raises MaxRange.
constexpr int kLen = 40;
// The planted motif; each seed matrix is built around it, and its width of 6 is the width every
// seed check expects.
const std::string kMotif = "TGACGT";

// Species 0, 1, 2; node 3 joins 0 and 1; root 4. Four genes, promoters of 40 bases: species 1
// and 2 are mutated copies of species 0, each with the motif planted near position 15. With S = 2
// the tree is root 2 over species 0 and 1; with S = 1 it is species 0 alone.
struct EmSetup {
  // MultiABaseDir is set to this directory, so the background and alignment caches of one setup
  // are written and read here.
  std::string dir = scratch_dir("em");
  SpeciesPhyloPromo pp{nullptr};
  options opts;
  std::vector<int> genes = {0, 1, 2, 3};
  PhyloMotif seed;
  explicit EmSetup(const std::string& extra = "", int S = 3) {
    // Each entry is the parent of that node and -1 marks the root; with S = 3 there are five
    // nodes, which gives 2 * 5 = 10 split priors.
    const std::vector<int> parents = S == 3 ? std::vector<int>{3, 3, 4, 4, -1}
                                     : S == 2 ? std::vector<int>{2, 2, -1}
                                              : std::vector<int>{-1};
    read_tree(pp, parents, S, {"sp0", "sp1", "sp2"}, 4, dir);
    // A fixed seed keeps the promoters, and therefore the expected consensus and the logged
    // likelihoods, the same on every run.
    std::mt19937 gen(11);
    std::vector<std::vector<std::string>> seqs(S, std::vector<std::string>(4));
    for (int g = 0; g < 4; ++g) {
      std::string base;
      for (int i = 0; i < kLen; ++i) base += "ACGT"[gen() % 4];
      for (int s = 0; s < S; ++s) {
        std::string q = base;
        // Roughly one base in ten is redrawn, and the redraw may give back the same base, so the
        // species copies differ only lightly.
        for (char& c : q)
          if (gen() % 10 == 0) c = "ACGT"[gen() % 4];
        // The motif goes in after the mutations, so every planted site is exact; its start is 14,
        // 15 or 16, shifting by one with each gene and species.
        q.replace(14 + (g + s) % 3, kMotif.size(), kMotif);
        seqs[s][g] = q;
      }
    }
    set_promoters(pp, seqs);
    set_all_pair_params(pp);
    // The extra text comes after the defaults, so a repeated [EM] key such as MaxRange = 50
    // replaces the default value.
    read_options(opts, "[EM]\nBackgroundK = 1\nMinRange = 0\nMaxRange = 40\nMultiABaseDir = " + dir +
                           "\nMotPrior = 0.1\nIsRegP = 0.5\nRhoCompEpsilon = 0.01\nLogit = 0\n"
                           "[ProbMAlign]\nTuplesPerPos = 3\nPairSuboptiFactor = -2.3\nLogit = 0\n" +
                           extra);
    for (int s = 0; s < S; ++s) {
      DnaPSSM m;
      m.resize(kMotif.size());
      for (std::size_t c = 0; c < kMotif.size(); ++c) {
        const int b = std::string("ACGT").find(kMotif[c]);
        std::vector<float> prior(4, 0.1f);
        prior[b] = 0.7f;
        // Each column gives 0.7 to the planted base and 0.1 to each of the other three, so the
        // seed already prefers the motif.
        m.m_cols[c].reset(prior);
      }
      m.m_dir = s == 0;  // species 0 is scored on both strands
      seed.mots.push_back(m);
    }
    // With three species the five splits that contain species 0, plus full divergence, make six
    // terms of 1/6 each, so the seed priors sum to one.
    seed.rhos.assign(2 * parents.size(), logf(1.0f / 6));
    seed.full_diverg_p = logf(1.0f / 6);
  }
};

// Log-sum-exp in double that subtracts the maximum before exponentiating; an empty list, or one
// with no term above -1e300, gives -FLT_MAX, the EM's own floor for "no term".
double lse(const std::vector<double>& v) {
  double m = -1e300;
  for (double x : v) m = std::max(m, x);
  if (m <= -1e300) return -FLT_MAX;
  double s = 0;
  for (double x : v) s += std::exp(x - m);
  return m + std::log(s);
}

// Scores every tuple from scratch: the cached alignment log-probability plus, per species, the
// current matrix's best-strand window score minus the background; checks the kept scores, the
// subtree and divergence likelihoods. Windows start below MaxRange - L and end inside the
// promoter; every other cell keeps its fill values.
void expect_fresh_scores(PhyloMotifEM& em, const EmSetup& su) {
  // n and N are fixed for three species and five nodes, so this check runs only on three-species
  // setups.
  const int n = 3, N = 5, L = (int)kMotif.size(), R = em.max_range;
  for (int gi = 0; gi < (int)em.genes.size(); ++gi) {
    // Reads the cached tuples back, which hold alignment log-probabilities only, so the motif
    // scores can be added here from scratch.
    std::ifstream in(su.dir + "/g" + std::to_string(em.genes[gi]), std::ios::binary);
    PromoMAlignProb raw(em.malign[gi]);
    raw.read(in, "raw");
    std::vector<std::vector<double>> like(n, std::vector<double>(R, -FLT_MAX));
    for (int s = 0; s < n; ++s) {
      const DnaSequence& q = su.pp.promoters[s].get_promoter(em.genes[gi]).get_sequence();
      // For example, with R = 40 and a 40-base promoter, end = min(34, 35) = 34, so windows start
      // at 0 to 33; with R = 50, end = min(44, 35) = 35.
      const int end = std::min(R - L, (int)q.size() - L + 1);
      for (int p = end; p < R; ++p) {
        const std::string at = "gene " + std::to_string(gi) + " sp " + std::to_string(s) +
                               " p " + std::to_string(p);
        EXPECT_EQ(em.mot_like[gi][s][p], -FLT_MAX) << at;
        EXPECT_EQ(em.mot_strand[gi][s][p], 0) << at;
        EXPECT_EQ(em.back_like[gi][s][p], -1.7014117e38f) << at;
      }
      for (int p = 0; p < end; ++p) {
        std::string::const_iterator at = q.begin() + p;
        float f, r;
        // Species with m_dir set (species 0 in the seed) take the better of the forward and
        // reverse-complement scores.
        em.mots[s].calc_like(at, f);
        if (em.mots[s].m_dir) {
          em.mots[s].calc_like_rc(at, r);
          f = std::max(f, r);
        }
        like[s][p] = f;
        EXPECT_NEAR(em.mot_like[gi][s][p], f, 1e-3) << "gene " << gi << " sp " << s << " p " << p;
      }
    }
    double div = 0;
    // Goes through the subtree ids 0 to 2N - 2; id 2N - 1, the complement of the root, has no
    // species and is checked separately as log 1 = 0.
    for (int v = 0; v < 2 * N - 1; ++v) {
      std::vector<double> scores;
      PosTuples& t = raw.tuples[v];
      PosTuples& kept = em.malign[gi].tuples[v];
      for (int i = 0; i < t.size(); ++i) {
        PosTupleIter it(t, i);
        double sc = it.prob();
        // A tuple holds stride - 1 positions, one for each species of subtree v, in the order of
        // stree_spids[v].
        for (int j = 0; j < t.stride - 1; ++j) {
          const int s = em.stree_spids[v][j], p = it.pos(j);
          sc += like[s][p] - em.back_like[gi][s][p];
        }
        if (sc < -1e30)  // a position without a scored window: the tuple vanishes from every sum
          EXPECT_LT(PosTupleIter(kept, i).prob(), -1e30);
        else
          EXPECT_NEAR(PosTupleIter(kept, i).prob(), sc, 2e-3 * std::max(1.0, std::fabs(sc)));
        scores.push_back(sc);
      }
      const double want = lse(scores);
      EXPECT_NEAR(em.stree_like[gi][v], want, 2e-3 * std::max(1.0, std::fabs(want))) << gi << " " << v;
      // The single-species subtrees 0 to n - 1 together give the full-divergence term, because
      // under divergence each species' site is independent.
      if (v < n) div += want;
    }
    EXPECT_EQ(em.stree_like[gi][2 * N - 1], 0.0f);
    EXPECT_NEAR(em.diverg_like[gi], div, 5e-3 * std::max(1.0, std::fabs(div)));
  }
}

// The total by its formula, in double from the EM's own likelihoods.
double direct_total(const PhyloMotifEM& em) {
  // For each gene this is the log-sum over the splits, each taken once through the side holding
  // species 0, of prior plus both sides' likelihoods, together with the divergence prior plus
  // diverg_like.
  double tot = 0;
  for (int g = 0; g < (int)em.genes.size(); ++g) {
    std::vector<double> terms;
    for (int s : em.spid_strees[0])
      terms.push_back(double(em.rhos[s]) + em.stree_like[g][s] + em.stree_like[g][em.stree_anti[s]]);
    terms.push_back(double(em.full_diverg_p) + em.diverg_like[g]);
    tot += lse(terms);
  }
  return tot;
}

// Collects, in log order, the start value, each value after a matrix re-estimation and each value
// after a prior re-estimation, so the sequence of likelihoods through optimize can be checked.
std::vector<double> logged_likes(const std::string& err) {
  std::vector<double> out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    double v;
    int sp;
    if (std::sscanf(line.c_str(), "after mot opt of %d like = %lf", &sp, &v) == 2 ||
        std::sscanf(line.c_str(), "after rhos restimate, cur like = %lf", &v) == 1 ||
        std::sscanf(line.c_str(), "start optimize, like = %lf", &v) == 1)
      out.push_back(v);
  }
  return out;
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  // The search restarts one character past each hit, so overlapping occurrences are counted too.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(PhyloMotifEMTest, SubtreeTablesOfThreeSpecies) {
  EmSetup su;
  testing::internal::CaptureStderr();
  PhyloMotifEM em(su.pp, su.opts, "EM");
  const std::string err = testing::internal::GetCapturedStderr();
  using V = std::vector<int>;
  // Species 0 lies in its own subtree 0, in nodes 3 and 4, and in the complements 6 = N + 1 and 7
  // = N + 2; it is absent from 5 = N + 0 and 8 = N + 3.
  EXPECT_EQ(em.spid_strees, (std::vector<V>{{0, 3, 4, 6, 7}, {1, 3, 4, 5, 7}, {2, 4, 5, 6, 8}}));
  EXPECT_EQ(em.stree_spids[3], (V{0, 1}));
  EXPECT_EQ(em.stree_spids[8], (V{2}));
  EXPECT_TRUE(em.stree_spids[9].empty());
  // Subtree 8 holds only species 2, at index 0; a species outside a subtree maps to -1.
  EXPECT_EQ(em.stree_spid_ndx[8][2], 0);
  EXPECT_EQ(em.stree_spid_ndx[8][0], -1);
  // The complement of N + 2 = 7 is subtree 2.
  EXPECT_EQ(em.stree_anti[7], 2);
  EXPECT_NEAR(em.no_reg_log_odds, 0.0f, 1e-7);
  EXPECT_NE(err.find("stree anti spid 2 1 1\n"), std::string::npos);
}

TEST(PhyloMotifEMTest, IncrementalScoresStayFreshThroughReestimation) {
  // MaxRange 40 bounds the windows of the 40-base promoters (the last starts at 40 - 6 - 1 =
  // 33); with MaxRange 50 every promoter ends first, and its own end bounds its last window,
  // which starts at 40 - 6 = 34.
  for (const char* range : {"", "[EM]\nMaxRange = 50\n"}) {
    SCOPED_TRACE(*range ? "MaxRange 50" : "MaxRange 40");
    EmSetup su(range);
    testing::internal::CaptureStderr();
    PhyloMotifEM em(su.pp, su.opts, "EM");
    em.init(su.genes, su.seed);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "get sp for 0\n"), 2);  // background of species 0, then the gene names
    expect_fresh_scores(em, su);
    EXPECT_NEAR(em.tot_like, direct_total(em), 1e-3 * std::fabs(direct_total(em)));
    // Unscored cells keep their fill values.
    EXPECT_EQ(em.mot_like[0][1][kLen - 1], -FLT_MAX);
    EXPECT_EQ(em.back_like[0][1][kLen - 1], -1.7014117e38f);

    // Each re-estimation updates the kept scores in place; re-scoring from scratch after every
    // species shows that the update matches a fresh computation.
    for (int sp = 0; sp < 3; ++sp) {
      testing::internal::CaptureStderr();
      em.restimate_mot(sp);
      em.comp_tot_like();
      testing::internal::GetCapturedStderr();
      SCOPED_TRACE("after species " + std::to_string(sp));
      expect_fresh_scores(em, su);
      EXPECT_NEAR(em.tot_like, direct_total(em), 1e-3 * std::fabs(direct_total(em)));
    }
    testing::internal::CaptureStderr();
    em.restimate_rhos();
    testing::internal::GetCapturedStderr();
    // After restimate_rhos both halves of each split share one prior, and the split priors
    // together with the divergence prior sum to one as probabilities.
    double sum = std::exp(double(em.full_diverg_p));
    for (int s : em.spid_strees[0]) {
      sum += std::exp(double(em.rhos[s]));
      EXPECT_EQ(em.rhos[s], em.rhos[em.stree_anti[s]]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
  }
}

// With S = 2 the tree is species 0, species 1 and root 2, so there are three nodes; only the total
// is checked, because expect_fresh_scores assumes three species.
TEST(PhyloMotifEMTest, TwoSpeciesAreEnough) {
  EmSetup su("", 2);
  testing::internal::CaptureStderr();
  PhyloMotifEM em(su.pp, su.opts, "EM");
  em.init(su.genes, su.seed);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::isfinite(em.tot_like));
  EXPECT_NEAR(em.tot_like, direct_total(em), 1e-3 * std::fabs(em.tot_like));
}

TEST(PhyloMotifEMTest, OptimizeNeverLowersTheLikelihoodAndCachesAreReused) {
  EmSetup su;
  testing::internal::CaptureStderr();
  PhyloMotifEM em(su.pp, su.opts, "EM");
  em.init(su.genes, su.seed);
  const float start = em.tot_like;
  em.optimize();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::vector<double> likes = logged_likes(err);
  ASSERT_GE(likes.size(), 4u);
  // Each logged likelihood may fall below the one before it only by float rounding, 1e-3.
  for (std::size_t i = 1; i < likes.size(); ++i) EXPECT_GE(likes[i], likes[i - 1] - 1e-3) << i;
  EXPECT_GT(em.tot_like, start);
  // The re-estimated matrices still find the planted motif.
  for (int s = 0; s < 3; ++s) EXPECT_EQ(em.mots[s].get_consensus().size(), kMotif.size());
  // Only species 1 is required to recover the exact planted consensus; the other two must merely
  // keep the motif width.
  EXPECT_EQ(em.mots[1].get_consensus(), kMotif);

  // A second run reads every cache: no counting, no alignment, no rewrite.
  std::ifstream before(su.dir + "/g2", std::ios::binary);
  const std::string cached((std::istreambuf_iterator<char>(before)), {});
  testing::internal::CaptureStderr();
  PhyloMotifEM again(su.pp, su.opts, "EM");
  again.init(su.genes, su.seed);
  const std::string err2 = testing::internal::GetCapturedStderr();
  // On the second run nothing is aligned or counted, and the species lookup appears once (for the
  // gene names) instead of twice.
  EXPECT_EQ(count_of(err2, "will compute prob align"), 0);
  EXPECT_EQ(count_of(err2, "Aggrag"), 0);
  EXPECT_EQ(count_of(err2, "get sp for "), 1);
  std::ifstream after(su.dir + "/g2", std::ios::binary);
  // The gene cache is read without being rewritten, byte for byte.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), cached);
  // Starting from the same seed and reading the caches gives the same starting total as the first
  // run.
  EXPECT_NEAR(again.tot_like, start, 1e-3 * std::fabs(start));
}

TEST(PhyloMotifEMDeathTest, BadInputIsFatal) {
  struct Case {
    const char* what;
    std::function<void(EmSetup&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"gene id", [](EmSetup& s) { s.genes = {0, 4}; }, "Gene id 4 outside species 0's 4 genes"},
      {"negative gene", [](EmSetup& s) { s.genes = {-1}; }, "Gene id -1 outside"},
      {"short promoter table", [](EmSetup& s) { s.pp.promoters[2].m_promoters.resize(2); },
       "Gene id 2 outside the promoter table of species 2"},
      {"matrices", [](EmSetup& s) { s.seed.mots.pop_back(); }, "Seed motif has 2 matrices for 3 species"},
      {"widths", [](EmSetup& s) { s.seed.mots[2].resize(5); }, "Seed matrix of species 2 has 5 columns, not 6"},
      {"priors", [](EmSetup& s) { s.seed.rhos.pop_back(); }, "Seed motif has 9 priors, not 10"},
      {"range", [](EmSetup& s) { s.seed.mots.assign(3, DnaPSSM()); for (auto& m : s.seed.mots) m.resize(40); },
       "Need 0 <= MinRange < MaxRange - motif width"},
      {"species name", [](EmSetup& s) { s.pp.m_sp_names[1] = ".."; }, "cannot name a cache file after species \"..\""},
      {"slash in a name", [](EmSetup& s) { s.pp.m_sp_names[2] = "a/b"; },
       "cannot name a cache file after species \"a/b\""},
  };
  for (const Case& c : cases) {
    EmSetup su;
    c.spoil(su);
    EXPECT_DEATH(
        {
          PhyloMotifEM em(su.pp, su.opts, "EM");
          em.init(su.genes, su.seed);
        },
        c.message)
        << c.what;
  }
  // A single-species tree is refused in init.
  EmSetup one("", 1);
  EXPECT_DEATH(
      {
        PhyloMotifEM em(one.pp, one.opts, "EM");
        em.init(one.genes, one.seed);
      },
      "The motif EM needs two species or more, not 1");
  EmSetup neg("[EM]\nMinRange = -1\n");
  EXPECT_DEATH(
      {
        PhyloMotifEM em(neg.pp, neg.opts, "EM");
        em.init(neg.genes, neg.seed);
      },
      "Need 0 <= MinRange");
  // A zero epsilon passes the constructor and init and fails only in optimize, where the stopping
  // rule needs it.
  EmSetup eps("[EM]\nRhoCompEpsilon = 0\n");
  EXPECT_DEATH(
      {
        PhyloMotifEM em(eps.pp, eps.opts, "EM");
        em.init(eps.genes, eps.seed);
        em.optimize();
      },
      "RhoCompEpsilon must be positive to stop the EM, not 0");
}

TEST(PhyloMotifEMDeathTest, DamagedOrForeignCachesAreFatal) {
  EmSetup su;
  su.genes = {0, 1};
  {
    testing::internal::CaptureStderr();
    PhyloMotifEM em(su.pp, su.opts, "EM");
    em.init(su.genes, su.seed);
    testing::internal::GetCapturedStderr();
  }
  auto run = [&] {
    PhyloMotifEM em(su.pp, su.opts, "EM");
    em.init(su.genes, su.seed);
  };
  const std::string g1 = su.dir + "/g1";
  std::ifstream in(g1, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  // Dropping the last three bytes removes the trailing count, which the cache check reports.
  write_file(g1, bytes.substr(0, bytes.size() - 3));
  EXPECT_DEATH(run(), "stale or corrupt cache " + su.dir + "/g1: end count missing");
  std::ifstream in0(su.dir + "/g0", std::ios::binary);
  // Gene 0's cache copied over gene 1's is well formed but names the wrong gene, so it is refused
  // as foreign.
  write_file(g1, std::string((std::istreambuf_iterator<char>(in0)), {}));
  EXPECT_DEATH(run(), "stale or corrupt cache " + su.dir + "/g1: written for gene 0, not 1");
  // Text that is not a cache fails inside PromoMAlignProb's own reader, before any check of the
  // gene.
  write_file(g1, "some text that is no cache");
  EXPECT_DEATH(run(), "PromoMAlignProb\\(390\\): Trying to read incompatible");
  // Restores the gene cache so that the cases below reach the background cache of species 1.
  write_file(g1, bytes);
  const std::string back = su.dir + "/backmodel_sp1.tab";
  std::ifstream bin(back);
  const std::string table((std::istreambuf_iterator<char>(bin)), {});
  bin.close();
  write_file(back, "AC\t-0.5\nCG\n");
  EXPECT_DEATH(run(), "stale or corrupt cache " + back + " line 2");
  write_file(back, "");
  EXPECT_DEATH(run(), "stale or corrupt cache " + back + ": empty file");
  // Cutting the table before its last "end " marker leaves the rows but not the closing line.
  write_file(back, table.substr(0, table.rfind("end ")));
  EXPECT_DEATH(run(), "stale or corrupt cache " + back + ": cut short after line");
}
