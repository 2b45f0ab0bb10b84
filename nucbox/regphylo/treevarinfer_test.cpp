// Mean-field inference: window, base passes and regulation passes against brute-force
// enumeration, the fixed priors, expected counts and one re-estimation iteration.
#include "nucbox/regphylo/treevarinfer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "nucbox/pssm.h"
#include "nucbox/regphylo/multialign.h"
#include "nucbox/regphylo/regobserved.h"
#include "nucbox/regphylo/regparams.h"
#include "nucbox/regphylo/regphylobn.h"
#include "nucbox/regphylo/regphylo_testing.h"

namespace {

// A network over a tree, with varied context models and motif, and observations filled member by
// member: one promoter per list of rows (an empty row = no sequence for that species).
struct World {
  // Builds one context model per tree node, with random distributions, and a random motif, then
  // the network. The member order matters: models is sized from tree and obs is built from tree,
  // so tree must stay declared first.
  World(std::unique_ptr<SpeciesPhylogeny> t, int L, int W, unsigned seed = 1)
      : tree(std::move(t)), models(tree->m_parent.size()), opts(regphylo_test::reg_options()),
        obs(tree.get()) {
    unsigned x = seed;
    // Seeded linear congruential draw in [0.05, 1.049]. It is never zero, so every log below is
    // finite, and the same seed always gives the same world.
    auto rnd = [&x]() { x = x * 1103515245u + 12345u; return 0.05f + ((x >> 16) % 1000) / 1000.0f; };
    for (auto& m : models) {
      // Each of the three context indices also takes -1, so every model gets 5 * 5 * 5 = 125
      // contexts, each normalised over the own base a.
      for (int d = -1; d < 4; ++d)
        for (int c = -1; c < 4; ++c)
          for (int b = -1; b < 4; ++b) {
            float p[4], s = 0;
            for (int a = 0; a < 4; ++a) s += p[a] = rnd();
            for (int a = 0; a < 4; ++a) m.set_logp(a, b, c, d, logf(p[a] / s));
          }
    }
    motif.resize(W);
    for (int k = 0; k < W; ++k) {
      float s = 0;
      // Column k weights base k % 4 four times as heavily before normalising, so columns 0 and 4
      // lean to base 0, column 1 to base 1, and so on.
      for (int b = 0; b < 4; ++b) s += motif.m_cols[k].m_prob[b] = rnd() * (b == k % 4 ? 4 : 1);
      for (int b = 0; b < 4; ++b) motif.m_cols[k].m_prob[b] /= s;
    }
    // The network's constructor output goes to a capture that is read and dropped.
    testing::internal::CaptureStderr();
    bn = std::make_unique<RegPhyloBN>(*tree, models, motif, L, opts);
    testing::internal::GetCapturedStderr();
  }
  // Appends one promoter and returns its index. Row v is species v: "-" becomes code 4, other
  // letters go through regphylo_letter_code, and an empty row marks the species absent. The indels
  // come from a temporary MultiAlign holding the same rows.
  int add_promoter(const std::vector<std::string>& rows) {
    const int p = static_cast<int>(obs.bases.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < rows.size(); ++i) names.push_back("s" + std::to_string(i));
    testing::internal::CaptureStderr();
    MultiAlign a(names);
    testing::internal::GetCapturedStderr();
    obs.bases.emplace_back(rows.size());
    obs.present.emplace_back(rows.size(), 0);
    for (size_t v = 0; v < rows.size(); ++v) {
      a.seqs[v] = rows[v];
      a.has_seq[v] = !rows[v].empty();
      obs.present[p][v] = a.has_seq[v];
      for (char ch : rows[v]) obs.bases[p][v].push_back(static_cast<char>(ch == '-' ? 4 : regphylo_letter_code(ch)));
    }
    obs.indels.emplace_back();
    obs.indels[p].init(tree.get(), &a);
    return p;
  }
  std::unique_ptr<SpeciesPhylogeny> tree;
  std::vector<ContextSub1Model> models;
  DnaPSSM motif;
  options opts;
  RegPhyloObserved obs;
  std::unique_ptr<RegPhyloBN> bn;
};

// Runs f with standard error captured and dropped; every CaptureStderr must be paired with a
// GetCapturedStderr.
template <class F>
void quiet(F&& f) {
  testing::internal::CaptureStderr();
  f();
  testing::internal::GetCapturedStderr();
}

// Promoters of 150, 109, 100, 60 and 105 columns are laid on a network of L = 100 with a 10-column
// motif. The window keeps at most the last 100 columns, so n_starts = min(len, 100) - 10 + 1 (100
// gives 91, 60 gives 51). pos_offset = max(0, len - 100) (150 gives 50, 109 gives 9).
TEST(RegPhyloTreeVarInfer, WindowOfThePromoter) {
  World w(regphylo_test::tree3(), 100, 10);
  struct Case { int len, n, offset; };
  const Case cases[] = {{150, 91, 50}, {109, 91, 9}, {100, 91, 0}, {60, 51, 0}, {105, 91, 5}};
  for (const Case& c : cases) w.add_promoter({std::string(c.len, 'A'), std::string(c.len, 'C')});
  RegPhyloTreeVarInfer inf(*w.bn, w.obs);
  for (int p = 0; p < 5; ++p) {
    inf.init(p);
    EXPECT_EQ(inf.n_starts, cases[p].n) << cases[p].len;
    EXPECT_EQ(inf.pos_offset, cases[p].offset) << cases[p].len;
    // Three nodes, each with n + 1 regulation states: not regulated, plus one state per start.
    EXPECT_EQ(inf.reg_poster.size(), 3u * (cases[p].n + 1));
    // Entry 4 lies in node 0's block, and init leaves every state at the uniform log 1 / (n + 1).
    EXPECT_FLOAT_EQ(inf.reg_poster[4], logf(1.0f / (cases[p].n + 1)));
  }
  // Base posteriors start uniform: entry 77 is variable 19, base 1; pair entry 301 is variable 18,
  // base 3, parent base 1.
  EXPECT_FLOAT_EQ(inf.marg[77], logf(0.25f));
  EXPECT_FLOAT_EQ(inf.dbl_marg[301], logf(0.0625f));
  const int shorter = w.add_promoter({"ACGTACG", ""});
  // EXPECT_DEATH runs in a child process, so inf and w are unchanged afterwards. Promoter 5 is the
  // sixth promoter added.
  EXPECT_DEATH(inf.init(shorter), "Promoter 5 has 7 columns, fewer than the motif's 10");
  // Only promoters 0 to 5 exist at this point, so index 9 has no row at all.
  EXPECT_DEATH(inf.init(9), "Promoter 9 has no aligned reference sequence");
  const int exact = w.add_promoter({std::string(10, 'A'), std::string(10, 'C')});  // motif length
  // Ten columns against a 10-column motif leave exactly one start.
  inf.init(exact);
  EXPECT_EQ(inf.n_starts, 1);
}

// Posteriors of one position's bases by enumerating every assignment of the tree's bases, each
// weighted by the product of its phi terms and the leaves' observations.
void brute_force_bases(const RegPhyloTreeVarInfer& inf, const RegPhyloBN& bn, int i,
                       const std::vector<int>& observed) {
  const int M = 4;
  // c is indexed below by the parent's node, so the k-th variable of the position must belong to
  // node k.
  const std::vector<int> vars(bn.pos_rvids[i].begin(), bn.pos_rvids[i].end());
  const int K = static_cast<int>(vars.size());
  std::map<int, std::vector<double>> marg, dbl;
  for (int v : vars) {
    marg[v].assign(M, 0);
    dbl[v].assign(M * M, 0);
  }
  double Z = 0;
  std::vector<int> c(K, 0);
  // Enumerates 4^K assignments, with two bits per variable. For K = 3, code 6 (binary 0110) gives
  // c = {2, 1, 0}.
  for (int code = 0; code < (1 << (2 * K)); ++code) {
    for (int k = 0; k < K; ++k) c[k] = (code >> (2 * k)) & 3;
    double lw = 0;
    bool ok = true;
    for (int k = 0; k < K; ++k) {
      const int v = vars[k];
      const int pa = bn.rv_parent[v];
      // The root has no parent and reads phi's column 0. phi is laid out as (variable * 4 + base)
      // * 4 + parent base.
      const int cp = pa == -1 ? 0 : c[bn.rv_node[pa]];
      lw += inf.phi[(static_cast<size_t>(v) * M + c[k]) * M + cp];
      if (observed[k] >= 0 && observed[k] != c[k]) ok = false;
    }
    // An assignment that contradicts an observed leaf has zero weight and is skipped.
    if (!ok) continue;
    const double wgt = exp(lw);
    Z += wgt;
    for (int k = 0; k < K; ++k) {
      const int v = vars[k];
      marg[v][c[k]] += wgt;
      if (bn.rv_parent[v] != -1) dbl[v][c[k] * M + c[bn.rv_node[bn.rv_parent[v]]]] += wgt;
    }
  }
  for (int k = 0; k < K; ++k) {
    const int v = vars[k];
    // A leaf receives no down message: without evidence its marginal stays uniform.
    const bool bare_leaf = bn.rv_second_child[v] == -1 && observed[k] < 0;
    for (int b = 0; b < M; ++b) {
      // Each marginal must match the enumerated share within 2e-4. Pair marginals are checked only
      // for variables that have a parent.
      EXPECT_NEAR(expf(inf.marg[v * M + b]), bare_leaf ? 0.25 : marg[v][b] / Z, 2e-4)
          << "v " << v << " b " << b;
      if (bn.rv_parent[v] != -1) {
        for (int q = 0; q < M; ++q)
          EXPECT_NEAR(expf(inf.dbl_marg[(v * M + b) * M + q]), dbl[v][b * M + q] / Z, 2e-4)
              << "v " << v << " b " << b << " q " << q;
      }
    }
  }
}

TEST(RegPhyloTreeVarInfer, BasePassEqualsEnumerationOverTheTree) {
  // Shape 0 is the three-node tree with both leaves observed. Shape 1 is the five-node tree whose
  // species 1 has no row, which gives an unobserved leaf.
  for (int shape = 0; shape < 2; ++shape) {
    World w(shape == 0 ? regphylo_test::tree3() : regphylo_test::tree5(), 8, 2, 7 + shape);
    const int p = shape == 0 ? w.add_promoter({"ACGTTGCA", "AGGTCGCA"})
                             : w.add_promoter({"ACGTTGCA", "", "TCGATGCC"});
    RegPhyloTreeVarInfer inf(*w.bn, w.obs);
    quiet([&] {
      // The promoter's indels must be loaded into the network before init.
      w.bn->reinit_indels(w.obs.indels[p]);
      inf.init(p);
      // Positions first, then regulation, then positions again, so phi at position 3 reflects
      // updated regulation posteriors.
      for (int i = 0; i < 8; ++i) inf.reopti_pos_i_poster(i);
      inf.reopti_reg_poster();
      for (int i = 0; i < 8; ++i) inf.reopti_pos_i_poster(i);
    });
    const std::vector<int> vars(w.bn->pos_rvids[3].begin(), w.bn->pos_rvids[3].end());
    std::vector<int> observed;
    for (int v : vars) {
      const int n = w.bn->rv_node[v];
      const bool leaf = w.bn->rv_second_child[v] == -1;
      // With 8 columns and L = 8 the offset is 0, so column 3 is position 3. Internal nodes and
      // absent leaves get -1, meaning unobserved.
      observed.push_back(leaf && w.obs.present[p][n] ? w.obs.bases[p][n][3] : -1);
    }
    brute_force_bases(inf, *w.bn, 3, observed);
  }
}

// phi of one base variable as the expected log terms, evaluated through the state: each case
// sets the regulation, each configuration the neighbouring bases.
float phi_through_state(RegPhyloTreeVarInfer& inf, RegPhyloBN& bn, int v, int c, int cp) {
  // Rebuilds phi for base c (parent base cp) of variable v by setting the network state and
  // summing logp terms. The sum is weighted by the regulation posterior of v's node and by the
  // pair posteriors of its previous and next neighbours. The network state is left modified.
  const int M = 4, N = inf.n_starts;
  BNState<int>& st = *bn.dispatch;
  const int n = bn.rv_node[v], reg = bn.reg_rvid[n], i = bn.rv_pos[v];
  const int pa = bn.rv_parent[v], pr = bn.rv_prev[v], ppa = pr != -1 ? bn.rv_parent[pr] : -1;
  const int nx = bn.rv_next[v], npa = nx != -1 ? bn.rv_parent[nx] : -1;
  st.set_rv_state(v, c);
  if (pa != -1) st.set_rv_state(pa, cp);
  std::vector<int> regs(bn.nuc_lds[v]->m_site_starts.begin(), bn.nuc_lds[v]->m_site_starts.end());
  std::vector<float> ws;
  float rsum = 0;
  // Start r is stored at offset r + 1 of node n's block, because state 0 means not regulated.
  for (int r : regs) rsum += ws.emplace_back(expf(inf.reg_poster[n * (N + 1) + r + 1]));
  regs.push_back(i + 1);
  // A start at i + 1 does not cover position i. It carries the leftover weight 1 - rsum, clamped
  // at zero in case rounding pushes rsum past 1.
  ws.push_back(std::max(0.0f, 1.0f - rsum));
  float logphi = 0;
  for (size_t k = 0; k < regs.size(); ++k) {
    st.set_rv_state(reg, regs[k]);
    for (int cpp = 0; cpp < (ppa == -1 ? 1 : M); ++cpp) {
      if (ppa != -1) st.set_rv_state(ppa, cpp);
      for (int cprev = 0; cprev < (pr == -1 ? 1 : M); ++cprev) {
        float q = 1;
        if (pr != -1) {
          st.set_rv_state(pr, cprev);
          q = expf(ppa != -1 ? inf.dbl_marg[(pr * M + cprev) * M + cpp] : inf.marg[pr * M + cprev]);
        }
        // Zero weights are skipped because logp can be -inf, and 0 * -inf would make logphi NaN.
        if (ws[k] * q != 0) logphi += bn.nuc_lds[v]->logp() * (ws[k] * q);
      }
    }
    // The next variable's own term depends on v's base through its context, so it is added under
    // each regulation state.
    if (nx == -1) continue;
    for (int cn = 0; cn < M; ++cn) {
      st.set_rv_state(nx, cn);
      for (int cnp = 0; cnp < (npa == -1 ? 1 : M); ++cnp) {
        if (npa != -1) st.set_rv_state(npa, cnp);
        const float q = expf(npa != -1 ? inf.dbl_marg[(nx * M + cn) * M + cnp] : inf.marg[nx * M + cn]);
        if (q * ws[k] != 0) logphi += (q * ws[k]) * bn.nuc_lds[nx]->logp();
      }
    }
  }
  return logphi;
}

TEST(RegPhyloTreeVarInfer, TermsAreTheExpectedLogProbabilitiesOfTheState) {
  World w(regphylo_test::tree5(), 9, 3, 3);
  const int p = w.add_promoter({"ACGTTG-AC", "AGGTCGTAC", "ACG--GTTC"});
  RegPhyloTreeVarInfer inf(*w.bn, w.obs);
  quiet([&] {
    w.bn->reinit_indels(w.obs.indels[p]);
    inf.init(p);
    for (int i = 0; i < 9; ++i) inf.reopti_pos_i_poster(i);
    inf.reopti_reg_poster();
    for (int i = 0; i < 9; ++i) inf.reopti_pos_i_poster(i);
  });
  // Internal nodes 3 (with a parent) and 4 (the root) at an inner position, under the
  // posteriors as they stand now.
  inf.cur_pos = 4 + inf.pos_offset;
  // cur_pos takes the window offset, which is 0 here because 9 columns equal L.
  inf.update_phi(4);
  for (int node : {3, 4}) {
    const int v = w.bn->nuc_rvid[node][4];
    for (int c = 0; c < 4; ++c)
      for (int cp = 0; cp < (node == 4 ? 1 : 4); ++cp)
        EXPECT_NEAR(inf.phi[(v * 4 + c) * 4 + cp], phi_through_state(inf, *w.bn, v, c, cp), 1e-4)
            << node << " " << c << " " << cp;
  }
  // Regulation terms of node 0 against the slow path that reads the state.
  quiet([&] { inf.update_reg_phi(); });
  const int N = inf.n_starts;
  std::vector<float> want(N, 0);
  // The not-regulated cache of node 0 must be in place before compute_reg_phi_given_regs is
  // called.
  inf.cache_noreg_phi(0);
  BNState<int>& st = *w.bn->dispatch;
  for (int l = 0; l < N; ++l) {
    // Starts not flagged in site_start are skipped; their want entries stay 0 and are never
    // checked.
    if (!w.bn->site_start[0][l]) continue;
    // Variables 0 and 3 both take start l, the configuration that reg_conserv_phi scores for node
    // 0.
    st.set_rv_state(0, l);
    st.set_rv_state(3, l);
    want[l] = w.bn->reg_lds[0]->logp() + inf.compute_reg_phi_given_regs(0, l);
    EXPECT_FLOAT_EQ(inf.reg_conserv_phi[0 * N + l], want[l]) << l;
  }
}

TEST(RegPhyloTreeVarInfer, RegulationPassEqualsEnumerationOfJointStates) {
  // The sensor and evidence on node 0 make its up messages uneven. Every phi table is then
  // overwritten with random values in [-2.997, 0], so only the sweep's combination of them is
  // checked.
  for (int N = 1; N <= 4; ++N) {
    World w(regphylo_test::tree3(), 8, 2);
    const int p = w.add_promoter({"ACGTTGCA", "AGGTCGCA"});
    options co = options_from_text("[C]\nTP = 0.8\nTN = 0.8\nPoints = {f 4\n0\n0\n1\n1\n}\n");
    ChIPStatModel chip(co, "C");
    w.bn->add_sensor(0, chip);
    w.obs.chip_evidence.assign(1, std::vector<float>{0.7f});
    RegPhyloTreeVarInfer inf(*w.bn, w.obs);
    quiet([&] { inf.init(p); });
    // The overrides run after init, whose window for 8 columns and a 2-column motif holds 7
    // starts.
    inf.n_starts = N;
    inf.reg_poster.assign(3 * (N + 1), 0.0f);
    unsigned x = 11u * N;
    auto rnd = [&x]() { x = x * 1103515245u + 12345u; return -3.0f * ((x >> 16) % 1000) / 1000.0f; };
    for (int n = 0; n < 2; ++n) {
      for (int l = 0; l < N; ++l) {
        inf.reg_conserv_phi[n * N + l] = rnd();
        inf.reg_roam_phi[n * N + l] = rnd();
        inf.reg_emerg_phi[n * N + l] = rnd();
      }
      inf.reg_loss_phi[n] = rnd();
      inf.reg_noreg_phi[n] = rnd();
    }
    for (int l = 0; l < N; ++l) inf.root_reg_phi[l] = rnd();
    inf.root_noreg_phi = rnd();
    quiet([&] { inf.reg_sweeps(); });
    // Enumeration over (N + 1)^3 states; index 0 = not regulated, l + 1 = start l.
    auto leaf_up = [&](int n, int s) {
      return s == 0 ? inf.reg_noreg_up[n] : inf.reg_up[n * N + s - 1];
    };
    // Under an unregulated parent a child either stays unregulated or emerges. Under a regulated
    // parent it loses regulation, conserves the same start, or roams to another start.
    auto branch = [&](int n, int s, int parent) -> double {
      if (parent == 0) return s == 0 ? inf.reg_noreg_phi[n] : inf.reg_emerg_phi[n * N + s - 1];
      if (s == 0) return inf.reg_loss_phi[n];
      return s == parent ? inf.reg_conserv_phi[n * N + s - 1] : inf.reg_roam_phi[n * N + s - 1];
    };
    std::vector<double> post(3 * (N + 1), 0);
    double Z = 0, root_reg = 0;
    double ev[2][5] = {};  // roam, conserv, loss, emerg, kloss
    for (int s2 = 0; s2 <= N; ++s2)
      for (int s0 = 0; s0 <= N; ++s0)
        for (int s1 = 0; s1 <= N; ++s1) {
          double lw = s2 == 0 ? inf.root_noreg_phi : inf.root_reg_phi[s2 - 1];
          lw += branch(0, s0, s2) + leaf_up(0, s0) + branch(1, s1, s2) + leaf_up(1, s1);
          const double wgt = exp(lw);
          Z += wgt;
          post[0 * (N + 1) + s0] += wgt;
          post[1 * (N + 1) + s1] += wgt;
          post[2 * (N + 1) + s2] += wgt;
          if (s2 != 0) root_reg += wgt;
          const int s[2] = {s0, s1};
          for (int n = 0; n < 2; ++n) {
            // Event index: under a regulated root, child 0 means loss, the root's start means
            // conserv, and any other start means roam; under an unregulated root, child 0 means
            // kloss and any start means emerg. For example, with N = 1, s2 = 1, s0 = 1, s1 = 0,
            // node 0 counts conserv and node 1 counts loss.
            const int e = s2 != 0 ? (s[n] == 0 ? 2 : s[n] == s2 ? 1 : 0) : (s[n] == 0 ? 4 : 3);
            ev[n][e] += wgt;
          }
        }
    for (size_t k = 0; k < post.size(); ++k)
      EXPECT_NEAR(expf(inf.reg_poster[k]), post[k] / Z, 1e-4) << "N " << N << " k " << k;
    EXPECT_NEAR(expf(inf.root_reg_logp), root_reg / Z, 1e-4);
    for (int n = 0; n < 2; ++n) {
      // roam, conserv and loss are shares of the weight with the root regulated; emerg and kloss
      // are shares of the weight with it unregulated.
      const double reg = ev[n][0] + ev[n][1] + ev[n][2], unreg = ev[n][3] + ev[n][4];
      const float got[5] = {inf.roam_marg[n], inf.conserv_marg[n], inf.loss_marg[n],
                            inf.emerg_marg[n], inf.kloss_marg[n]};
      for (int e = 0; e < 5; ++e)
        EXPECT_NEAR(expf(got[e]), ev[n][e] / (e < 3 ? reg : unreg), 1e-4)
            << "N " << N << " node " << n << " event " << e;
    }
    // The root's event weights are normalised from the constructor's zeros.
    EXPECT_NEAR(inf.roam_marg[2], -1.09861f, 1e-5);
    // The root's log-zero entries, normalised over three events and over two events, give log 1/3
    // and log 1/2.
    EXPECT_NEAR(inf.kloss_marg[2], -0.693147f, 1e-5);
  }
}

TEST(RegPhyloTreeVarInfer, LeafMessagesAndRootPriors) {
  World w(regphylo_test::tree3(), 12, 2);
  // Six columns with a 2-column motif give 6 - 2 + 1 = 5 starts; L = 12 is larger, so the offset
  // is 0.
  const int p = w.add_promoter({"ACGTTG", "AGGTCG"});  // N = 5
  options co = options_from_text("[C]\nTP = 1\nTN = 0.8\nPoints = {f 4\n0\n0\n1\n1\n}\n");
  ChIPStatModel chip(co, "C");
  w.bn->add_sensor(0, chip);
  RegPhyloTreeVarInfer inf(*w.bn, w.obs);
  quiet([&] {
    w.bn->reinit_indels(w.obs.indels[p]);
    inf.init(p);
  });
  ASSERT_EQ(inf.n_starts, 5);
  struct Case { float tp, p, none, reg; };
  // In both cases the unregulated entry is log(1 - p) and each of the 5 starts gets log(p / 5).
  // For example, p = 0.9 gives log 0.1 and log 0.18.
  for (const Case& c : {Case{1.0f, 0.9f, logf(0.1f), logf(0.9f) - logf(5)},
                        Case{0.7f, 0.5f, logf(0.5f), logf(0.5f) - logf(5)}}) {
    w.bn->sensor_lds[0]->m_tp = logf(c.tp);
    w.obs.chip_evidence.assign(1, std::vector<float>{c.p});
    testing::internal::CaptureStderr();
    inf.compute_reg_up(0);
    // compute_reg_up reports on standard error for a node that carries a sensor.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("sensor pos "), std::string::npos);
    EXPECT_NEAR(inf.reg_noreg_up[0], c.none, 1e-6);
    EXPECT_NEAR(inf.reg_up[3], c.reg, 1e-6);
  }
  inf.compute_reg_up(1);
  // Node 1 has no sensor, so its six states are uniform.
  EXPECT_FLOAT_EQ(inf.reg_noreg_up[1], -logf(6));
  EXPECT_FLOAT_EQ(inf.reg_up[1 * 5 + 4], -logf(6));
  // The root (node 2) is the last node passed: its cache is still in place.
  quiet([&] { inf.update_reg_phi(); });
  EXPECT_NEAR(inf.root_noreg_phi - inf.basal_noreg_phi, -0.0512933f, 1e-5);
  for (int l = 0; l < 4; ++l) {
    w.bn->dispatch->set_rv_state(2, l);
    EXPECT_NEAR(inf.root_reg_phi[l] - inf.compute_reg_phi_given_regs(2, l), -4.60517f, 1e-4);
  }
  // The start whose site ends at the window's last base is no candidate.
  EXPECT_EQ(inf.root_reg_phi[4], -FLT_MAX / 100);
  EXPECT_EQ(inf.reg_roam_phi[0 * 5 + 4], -FLT_MAX / 100);
  // Set the three regulation variables, then check that update_reg_phi leaves each of them unset
  // at -1.
  for (int x = 0; x < 3; ++x) w.bn->dispatch->set_rv_state(x, x);
  quiet([&] { inf.update_reg_phi(); });
  for (int x = 0; x < 3; ++x) EXPECT_EQ(w.bn->dispatch->m_values[x], -1);
}

// With a 2-column motif, position 3 is covered by starts 2 and 3; their posteriors sit at node 0's
// offsets 3 and 4.
TEST(RegPhyloTreeVarInfer, ToleranceChecksOfTheBasePass) {
  World w(regphylo_test::tree3(), 8, 2);
  const int p = w.add_promoter({"ACGTTGCA", "AGGTCGCA"});
  RegPhyloTreeVarInfer inf(*w.bn, w.obs);
  quiet([&] {
    w.bn->reinit_indels(w.obs.indels[p]);
    inf.init(p);
  });
  // Position 3 is covered by starts 3 and 2: weights 0.5 + 0.5005 continue, 0.5 + 0.502 do not.
  inf.reg_poster[3 + 1] = logf(0.5f);
  inf.reg_poster[2 + 1] = logf(0.5005f);
  // A total of 1.0005 passes the tolerance, but 1.002 aborts, so the limit lies between those
  // overshoots.
  inf.update_phi(3);
  inf.reg_poster[2 + 1] = logf(0.502f);
  EXPECT_DEATH(inf.update_phi(3), "Negative 1-tot_r_poster -0.00[0-9]* relev_pos size 2 pos i 3");
  // init resets the posteriors changed above before the second check.
  quiet([&] { inf.init(p); });
  // Root node 2 at position 2 is the previous base of position 3. A marginal of 1.00005 passes and
  // 1.0002 aborts.
  const int root_prev = w.bn->nuc_rvid[2][2];
  inf.marg[root_prev * 4 + 1] = logf(1.00005f);
  inf.update_phi(3);
  inf.marg[root_prev * 4 + 1] = logf(1.0002f);
  EXPECT_DEATH(inf.update_phi(3), "p_poster too big at 1.000[0-9]* pr_si ");
}

// One promoter's passes, as a caller drives them.
void run_promoter(RegPhyloTreeVarInfer& inf, RegPhyloBN& bn, RegPhyloObserved& obs, int p) {
  bn.reinit_indels(obs.indels[p]);
  inf.init(p);
  for (int round = 0; round < 2; ++round) {
    // The loop runs over every column of the window, n_starts + motif_len - 1 of them, for example
    // 7 + 2 - 1 = 8.
    for (int i = 0; i < inf.n_starts + bn.motif_len - 1; ++i) inf.reopti_pos_i_poster(i);
    inf.reopti_reg_poster();
  }
}

TEST(RegPhyloTreeVarInfer, AccumParamsAddsThePosteriorsOfOnePromoter) {
  // With a 1-column motif, start i covers only position i, and there are N = 8 starts.
  World w(regphylo_test::tree3(), 8, 1);
  const int p = w.add_promoter({"ACGTTGCA", "AGGTCGCA"});
  RegPhyloTreeVarInfer inf(*w.bn, w.obs);
  RegPhyloParams params(4, 1, 3);
  quiet([&] {
    run_promoter(inf, *w.bn, w.obs, p);
    inf.accum_params(params);
  });
  const int N = inf.n_starts;
  auto pair = [&](int v, int b, int q) { return inf.dbl_marg[(v * 4 + b) * 4 + q]; };
  for (int s : {0, 2}) {
    for (int q = 0; q < (s == 2 ? 1 : 4); ++q)
      for (int b = 0; b < 4; ++b) {
        // Both sums start at log zero and are built with log_sum_log. Site weights a base by its
        // start's posterior; back weights it by one minus that posterior. Position 0 is left out
        // of both sums.
        float site = -FLT_MAX, back = -FLT_MAX;
        for (int i = 1; i < N; ++i) {
          const int c = w.bn->nuc_rvid[s][i];
          const float px = inf.reg_poster[s * (N + 1) + i + 1];
          // The root (node 2) has no parent, so it uses its marginal with parent index 0. The leaf
          // uses the pair posterior with its parent's base q.
          const float pb = s == 2 ? inf.marg[c * 4 + b] : pair(c, b, q);
          log_sum_log(site, px + pb);
          log_sum_log(back, logf(1 - expf(px)) + pb);
        }
        EXPECT_NEAR(params.motif_sub[params.motif_ndx(s, 0, q, b)], site, 1e-4) << s << q << b;
        EXPECT_NEAR(params.back_sub_noctx[params.noctx_ndx(s, q, b)], back, 1e-4) << s << q << b;
      }
  }
  // Only parent-0 rows of the root receive weight, so the others remain at log zero.
  EXPECT_EQ(params.motif_sub[params.motif_ndx(2, 0, 1, 0)], -FLT_MAX);  // root rows of parent 0 only
  EXPECT_EQ(params.reg_roam[0], inf.roam_marg[0]);
  EXPECT_EQ(params.reg_kloss[1], inf.kloss_marg[1]);
  // Node 2 is the root, so nothing is added to its roam entry.
  EXPECT_EQ(params.reg_roam[2], -FLT_MAX);
  EXPECT_FLOAT_EQ(params.root_reg, inf.root_reg_logp);
  const float once = params.reg_loss[0];
  quiet([&] { inf.accum_params(params); });
  // Adding the same log weight twice gives x + log 2.
  EXPECT_NEAR(params.reg_loss[0], once + logf(2), 1e-5);
  std::ostringstream rep;
  quiet([&] { inf.report_reg_pos(rep); });
  EXPECT_EQ(rep.str().substr(0, 4), "REP\t");
}

TEST(RegPhyloTreeVarInfer, OneIterationGivesProperDistributions) {
  // The three promoters have 14, 9 and 17 columns against L = 14. The last therefore has offset 3,
  // and the second has no row for species 1.
  World w(regphylo_test::tree5(), 14, 3, 5);
  options co = options_from_text("[C]\nTP = 0.8\nTN = 0.8\nPoints = {f 4\n0\n0.05\n1\n0.95\n}\n");
  ChIPStatModel chip(co, "C");
  for (int s = 0; s < 3; ++s) w.bn->add_sensor(s, chip);
  w.add_promoter({"ACGTTGCAAGTCGA", "ACG-TGCAAGTCGA", "ACGTTGCTT-TCGA"});
  w.add_promoter({"TTGACGCCA", "", "TTGACGGCA"});
  w.add_promoter({"GGGCAATTGCCAAATTG", "GGGCAATTGCAAAATTG", "GGG--TTTGCCAAATTG"});
  w.obs.chip_evidence.assign(3, {0.9f, 0.2f, 0.6f});
  RegPhyloTreeVarInfer inf(*w.bn, w.obs);
  RegPhyloParams params(4, 3, 5);
  quiet([&] {
    for (int p = 0; p < 3; ++p) {
      run_promoter(inf, *w.bn, w.obs, p);
      inf.accum_params(params);
    }
  });
  // Normalising must turn every group of accumulated log weights into a distribution that sums to
  // one.
  params.normalize();
  // Groups over the own base: consecutive cells of the motif and no-context tables, stride A of
  // the context table.
  for (const auto* t : {&params.motif_sub, &params.back_sub_noctx})
    for (size_t i = 0; i < t->size(); i += 4) {
      double s = 0;
      for (int c = 0; c < 4; ++c) s += exp((*t)[i + c]);
      EXPECT_NEAR(s, 1.0, 1e-4) << i;
    }
  for (int k = 0; k < 5; ++k)
    for (int q = 0; q < 4; ++q)
      for (int z = 0; z < 4; ++z)
        for (int w = 0; w < 4; ++w) {
          double s = 0;
          for (int c = 0; c < 4; ++c) s += exp(params.back_sub[params.back_ndx(k, q, c, z, w)]);
          EXPECT_NEAR(s, 1.0, 1e-4) << k << q << z << w;
        }
  // Each node's events with a regulated parent sum to one, as do its events with an unregulated
  // parent.
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(expf(params.reg_roam[k]) + expf(params.reg_conserv[k]) + expf(params.reg_loss[k]),
                1.0f, 1e-4);
    EXPECT_NEAR(expf(params.reg_emerg[k]) + expf(params.reg_kloss[k]), 1.0f, 1e-4);
  }
  // Models are rebuilt from the normalised tables: leaf 0 through init_from_params, root node 4
  // through init_root_from_params.
  w.models[0].init_from_params(params, 0);
  w.models[4].init_root_from_params(params, 4);
  EXPECT_FALSE(std::isnan(w.models[0].get_logp(1, 2, 3, 0)));
}

}  // namespace
