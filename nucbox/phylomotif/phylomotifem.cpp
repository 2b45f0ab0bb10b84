// Phylogenetic motif EM: subtree tables, initialisation with its two caches, the E-step and
// matrix re-estimation with incremental re-scoring, the split priors, the total likelihood and
// the driver.
#include "nucbox/phylomotif/phylomotifem.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "base/error.h"
#include "base/options.h"
#include "model/varuniverse.h"

namespace {
// Log 0: log_sum_log accumulators start here, and unscored motif windows keep it.
constexpr float kLog0 = -FLT_MAX;
// Half of kLog0 so that an unscored window's log-odds, kLog0 - kBackUnset = -FLT_MAX / 2, stays
// hugely negative; with kLog0 here the difference would be 0 and the window would look neutral.
constexpr float kBackUnset = -FLT_MAX / 2;  // background of a window never scored
}  // namespace

// ---- construction ----

PhyloMotifEM::PhyloMotifEM(SpeciesPhyloPromo& p, options& o, const std::string& scope)
    : promo(p),
      opts(o),
      back_k(o.get_int(scope, "BackgroundK", true)),
      min_range(o.get_int(scope, "MinRange", true)),
      max_range(o.get_int(scope, "MaxRange", true)),
      multi_a_base_dir(o.get_str(scope, "MultiABaseDir", true)) {
  // Checked before the assigns below, which size their vectors by max_range and are indexed by
  // window start.
  if (max_range < 0) FATAL("MaxRange " << max_range << " is negative");
  like_delta.assign(max_range, 0.0f);
  post_wgts.assign(max_range, 0.0f);
  mot_prior.assign(4, o.get_float(scope, "MotPrior", true));
  // no_reg_log_odds = log((1 - IsRegP) / IsRegP); with IsRegP 0.1 it is log 9, about 2.2, and
  // restimate_mot adds it to each gene's normaliser.
  const float a = logf(1 - o.get_float(scope, "IsRegP", true));
  no_reg_log_odds = a - logf(o.get_float(scope, "IsRegP", true));
  rho_comp_eps = o.get_float(scope, "RhoCompEpsilon", true);
  logit = o.get_int(scope, "Logit", true) != 0;

  const int n = promo.species_count();
  const int N = static_cast<int>(promo.m_parent.size());
  // Species sp is tree node sp; subtree index v stands for node v's own species list and N + v for
  // its out-species list, so tables over subtrees have 2N entries.
  back_models.assign(n, PromoBackModelKMer(back_k, min_range, max_range));
  spid_strees.assign(n, {});
  stree_spids.assign(2 * N, {});
  stree_spid_ndx.assign(2 * N, std::vector<int>(n, -1));
  stree_anti.assign(2 * N, 0);
  rho_acc.assign(2 * N, 0.0f);
  for (int sp = 0; sp < n; ++sp) {
    // Walking m_parent from node sp up to -1 marks its ancestors; those nodes plus N + v for every
    // other node give sp exactly N subtree indexes, one per node, the sides restimate_mot updates
    // for sp's matrix.
    std::vector<bool> on_path(N, false);
    for (int v = sp; v != -1; v = promo.m_parent[v]) {
      spid_strees[sp].push_back(v);
      on_path[v] = true;
    }
    for (int v = 0; v < N; ++v)
      if (!on_path[v]) spid_strees[sp].push_back(N + v);
  }
  for (int v = 0; v < N; ++v) {
    // stree_anti pairs the two sides of the same node, in both directions.
    stree_anti[v] = N + v;
    stree_anti[N + v] = v;
    int i = 0;
    for (int sp : promo.m_sub_species[v]) {
      std::cerr << "stree spid " << v << " " << sp << " " << i << std::endl;
      // A species' place in a subtree's list is the tuple coordinate it.pos(j) reads for it; -1
      // marks species not listed.
      stree_spid_ndx[v][sp] = i++;
      stree_spids[v].push_back(sp);
    }
    i = 0;
    for (int sp : promo.m_out_species[v]) {
      std::cerr << "stree anti spid " << v << " " << sp << " " << i << std::endl;
      stree_spid_ndx[N + v][sp] = i++;
      stree_spids[N + v].push_back(sp);
    }
  }
}

const DnaSequence& PhyloMotifEM::sequence(int sp, int gene) const {
  return promo.promoters[sp].get_promoter(gene).get_sequence();
}

// ---- init ----

void PhyloMotifEM::check_cache_name(const std::string& name, const char* what) {
  // Names become file names directly under multi_a_base_dir, so empty names, dot entries and any
  // slash are refused.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    FATAL("cannot name a cache file after " << what << " \"" << name << "\"");
}

void PhyloMotifEM::check_init_input(const std::vector<int>& gene_ids,
                                    const PhyloMotif& motif) const {
  const int n = promo.species_count();
  const int N = static_cast<int>(promo.m_parent.size());
  if (n < 2) FATAL("The motif EM needs two species or more, not " << n);
  // With the root last, index 2N - 1 is the root's out side, which score_gene skips and init sets
  // to 0, log 1.
  if (promo.m_root_node != N - 1)
    FATAL("The root of the species tree must be the last node " << N - 1 << ", not "
                                                                << promo.m_root_node);
  if ((int)promo.promoters.size() != n) FATAL("Promoters not read for the " << n << " species");
  if ((int)motif.mots.size() < n)
    FATAL("Seed motif has " << motif.mots.size() << " matrices for " << n << " species");
  const int L = motif.mots[0].length();
  for (int s = 0; s < n; ++s)
    if (motif.mots[s].length() != L)
      FATAL("Seed matrix of species " << s << " has " << motif.mots[s].length()
                                      << " columns, not " << L);
  if ((int)motif.rhos.size() != 2 * N)
    FATAL("Seed motif has " << motif.rhos.size() << " priors, not " << 2 * N);
  // At least one window start must fit: with width 8 and MaxRange 100, MinRange may run from 0 to
  // 91.
  if (L < 1 || min_range < 0 || min_range >= max_range - L)
    FATAL("Need 0 <= MinRange < MaxRange - motif width, not MinRange " << min_range << ", MaxRange "
                                                                       << max_range << ", width " << L);
  VarUniverse* u0 = promo.m_univ_map[0] == -1 ? promo.m_univs[0] : promo.m_univs[promo.m_univ_map[0]];
  const int nvars = u0 == nullptr ? 0 : u0->num_vars();
  for (int g : gene_ids) {
    if (g < 0 || g >= nvars) FATAL("Gene id " << g << " outside species 0's " << nvars << " genes");
    for (int s = 0; s < n; ++s)
      if (g >= promo.promoters[s].id_space_size())
        FATAL("Gene id " << g << " outside the promoter table of species " << s);
  }
  // Species names become background model cache file names.
  for (int s = 0; s < n; ++s) check_cache_name(promo.m_sp_names[s], "species");
}

namespace {
// Writes a cache; a failed write leaves no partial file behind (a later run would take it as a
// corrupt cache) and only costs the next run the recomputation.
template <class W>
void write_cache(const std::string& path, W&& write) {
  std::ofstream out(path, std::ios::binary);
  // A failed open skips the writer; flush makes buffered write errors show in the stream state
  // before the check.
  if (out) {
    write(out);
    out.flush();
  }
  if (!out) {
    std::cerr << "cannot write cache " << path << std::endl;
    out.close();
    std::remove(path.c_str());
  }
}
}  // namespace

void PhyloMotifEM::load_back_models() {
  for (int s = 0; s < promo.species_count(); ++s) {
    const std::string path = multi_a_base_dir + "/backmodel_" + promo.m_sp_names[s] + ".tab";
    std::ifstream in(path);
    // An existing cache is read instead of rebuilt; only a rebuilt model is written back.
    if (in) {
      back_models[s].read(in, path);
      continue;
    }
    VarUniverse* univ = promo.get_specie_univ(s);
    if (univ == nullptr) FATAL("Species " << s << " has no gene universe");
    back_models[s].init(*univ, promo.promoters[s]);
    write_cache(path, [&](std::ostream& out) { back_models[s].write(out); });
  }
}

void PhyloMotifEM::init(std::vector<int>& gene_ids, PhyloMotif& motif) {
  check_init_input(gene_ids, motif);
  const int n = promo.species_count();
  const int N = static_cast<int>(promo.m_parent.size());
  genes = gene_ids;
  // Only the first n seed matrices are kept; check_init_input already required at least n, all of
  // one width.
  mots.assign(motif.mots.begin(), motif.mots.begin() + n);
  rhos = motif.rhos;
  full_diverg_p = motif.full_diverg_p;
  mot_len = mots[0].length();
  work_pssm.resize(mot_len);
  // Re-scoring and counting visit the same starts as the scan below.
  work_pssm.m_from = min_range;
  work_pssm.m_to = max_range - mot_len;
  old_like_.assign(max_range, kLog0);

  const int G = static_cast<int>(genes.size());
  {
    // One prototype reads the ProbMAlign options once and is copied to every gene; the swap drops
    // any earlier per-gene aligners.
    PromoMAlignProb proto(promo, opts, "ProbMAlign");
    std::vector<PromoMAlignProb>(G, proto).swap(malign);
  }
  mot_like.assign(G, {});
  mot_strand.assign(G, {});
  back_like.assign(G, {});
  stree_like.assign(G, std::vector<float>(2 * N, 0.0f));
  diverg_like.assign(G, 0.0f);

  // Must precede score_gene, which subtracts the background in every window.
  load_back_models();
  VarUniverse* u0 = promo.get_specie_univ(0);
  for (int gi = 0; gi < G; ++gi) {
    const int g = genes[gi];
    stree_like[gi][2 * N - 1] = 0;
    mot_like[gi].assign(n, std::vector<float>(max_range, kLog0));
    mot_strand[gi].assign(n, std::vector<signed char>(max_range, 0));
    // Windows outside the scan keep kLog0 motif likelihood and kBackUnset background.
    back_like[gi].assign(n, std::vector<float>(max_range, kBackUnset));
    std::cerr << "init " << gi << " vid " << g << std::endl;
    const std::string& name = u0->get_name(g);
    check_cache_name(name, "gene");
    const std::string path = multi_a_base_dir + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (in) {
      malign[gi].read(in, path);
      // The cache is named after the gene only, so the stored gene id is checked against g, and
      // check_tuples is given the current range.
      if (malign[gi].gene != g)
        FATAL("stale or corrupt cache " << path << ": written for gene " << malign[gi].gene
                                        << ", not " << g);
      malign[gi].check_tuples(min_range, max_range, path);
    } else {
      malign[gi].init(g, mot_len, min_range, max_range);
      write_cache(path, [&](std::ostream& out) { malign[gi].write(out); });
    }
    // score_gene adds into each tuple's probability, so it must run once per freshly read or built
    // tuple set.
    score_gene(gi);
  }
  comp_tot_like();
}

void PhyloMotifEM::score_gene(int gi) {
  const int n = promo.species_count();
  const int N = static_cast<int>(promo.m_parent.size());
  const int g = genes[gi];
  for (int s = 0; s < n; ++s) {
    const DnaPSSM& M = mots[s];
    const int Ls = M.length();
    const DnaSequence& q = sequence(s, g);
    // A window must end before max_range and inside the sequence: MaxRange 100, width 8, length 50
    // give end = min(92, 43) = 43, so the last start is 42, covering 42..49.
    const int end = std::min(max_range - Ls, static_cast<int>(q.size()) - Ls + 1);
    for (int p = min_range; p < end; ++p) {
      std::string::const_iterator at = q.begin() + p;
      float f, r;
      M.calc_like(at, f);
      float& like = mot_like[gi][s][p];
      signed char& strand = mot_strand[gi][s][p];
      like = f;
      strand = 1;
      // With m_dir set, the reverse complement is scored too and the better strand kept;
      // mot_strand records it for the counting in restimate_mot.
      if (M.m_dir) {
        M.calc_like_rc(at, r);
        if (r > f) {
          like = r;
          strand = -1;
        }
      }
      // The background uses mot_len for every species; check_init_input made all widths equal.
      back_like[gi][s][p] = back_models[s].logp(q.begin(), at, mot_len);
      if (logit)
        std::cerr << "pos " << p << " like " << like << " back " << back_like[gi][s][p] << std::endl;
    }
  }
  for (int v = 0; v < 2 * N - 1; ++v) {
    std::cerr << "collect for " << v << std::endl;
    float total = kLog0;
    const std::vector<int>& sps = stree_spids[v];
    PosTuples& t = malign[gi].tuples[v];
    for (PosTupleIter it(t, 0), end(t, -1); it != end; ++it) {
      float score = 0;
      for (std::size_t j = 0; j < sps.size(); ++j) {
        const int p = it.pos(static_cast<int>(j));
        score += mot_like[gi][sps[j]][p] - back_like[gi][sps[j]][p];
      }
      if (logit) {
        std::cerr << "tot " << total << " tup p ";
        it.print(std::cerr);
        std::cerr << " add " << score << std::endl;
      }
      // Each tuple's alignment log-probability gains the log-odds of a site at all its positions;
      // the subtree likelihood is the log-sum over tuples.
      it.prob() += score;
      log_sum_log(total, it.prob());
    }
    stree_like[gi][v] = total;
  }
  float d = 0;
  // Indexes 0 .. n - 1 are the species' own nodes; their sum is the all-divergent term diverg_term
  // uses.
  for (int s = 0; s < n; ++s) d += stree_like[gi][s];
  diverg_like[gi] = d;
}

// ---- the E-step and matrix re-estimation ----

float PhyloMotifEM::split_term(int g, int s) const {
  // Log of one split: both sides' likelihoods plus its prior, the same from either side once
  // restimate_rhos has set the priors pairwise.
  return stree_like[g][stree_anti[s]] + stree_like[g][s] + rhos[s];
}

float PhyloMotifEM::diverg_term(int g) const { return full_diverg_p + diverg_like[g]; }

void PhyloMotifEM::restimate_mot(int sp) {
  // work_pssm gathers weighted counts over all genes from the prior up; mots[sp] is replaced only
  // at the end, after re-scoring.
  work_pssm.reset_prior(mot_prior);
  work_pssm.m_dir = mots[sp].m_dir;
  const int G = static_cast<int>(genes.size());
  for (int g = 0; g < G; ++g) {
    const DnaSequence& q = sequence(sp, genes[g]);
    if (logit) std::cerr << "collect wgts for vid " << g << std::endl;
    std::fill(post_wgts.begin(), post_wgts.end(), kLog0);
    const float D = diverg_term(g);
    for (int s : spid_strees[sp]) {
      if (logit) std::cerr << "collect wgts stree " << s << std::endl;
      const int j = stree_spid_ndx[s][sp];
      // A tuple on side s that puts sp at p is weighted by the other side and the prior; for sp's
      // own node the all-divergent case, D without sp's own term, joins the same weight.
      float w = stree_like[g][stree_anti[s]] + rhos[s];
      if (s == sp) log_sum_log(w, D - stree_like[g][sp]);
      PosTuples& t = malign[g].tuples[s];
      for (PosTupleIter it(t, 0), end(t, -1); it != end; ++it) {
        const float v = w + it.prob();
        const int p = it.pos(j);
        log_sum_log(post_wgts[p], v);
        if (logit) {
          std::cerr << "vote " << v << " pos " << p << " tot " << post_wgts[p] << " ";
          it.print(std::cerr);
        }
      }
    }
    if (logit) std::cerr << "collect wgts before count: " << std::endl;
    float sum = kLog0;
    // Normaliser: the total vote over the scanned starts plus the no-site odds; votes summing to 3
    // with IsRegP 0.1 give norm log 12, so each weight becomes its share of 12.
    for (int p = min_range; p < max_range; ++p) log_sum_log(sum, post_wgts[p]);
    float norm = sum;
    log_sum_log(norm, no_reg_log_odds);
    // A gene without evidence (every weight log 0) and without the no-site odds to normalise
    // against adds nothing; dividing by log 0 would turn every weight into 1.
    if (norm <= kLog0) continue;
    for (int p = min_range; p < max_range; ++p) {
      post_wgts[p] -= norm;
      if (logit) std::cerr << p << "\t" << post_wgts[p] << std::endl;
    }
    work_pssm.count_log_weighted(q, post_wgts, mot_strand[g][sp], kLog0);
  }
  std::cerr << "done collecting post wgts " << std::endl;
  work_pssm.normalize_logs();
  std::cerr << "new pssm at spid " << sp << " is " << work_pssm.get_consensus() << " - "
            << work_pssm << std::endl;

  float total = 0;
  for (int g = 0; g < G; ++g) {
    const DnaSequence& q = sequence(sp, genes[g]);
    std::cerr << "recomp stree weights for vid " << g << " after mot opt " << sp << std::endl;
    std::fill(like_delta.begin(), like_delta.end(), 0.0f);
    std::vector<float>& like = mot_like[g][sp];
    // Kept so windows that were log 0 before re-scoring can be found afterwards.
    old_like_ = like;
    // like_delta was cleared first, so starts the update leaves alone add nothing to their tuples.
    work_pssm.update_like_vec(q, like, like_delta, mot_strand[g][sp]);
    // A window that the first scoring could not score (a character other than A, C, G, T) stays
    // unscored: the re-scoring would give "N" a finite score and shift its tuples by ~FLT_MAX.
    for (int p = min_range; p < max_range; ++p)
      if (old_like_[p] == kLog0) {
        like[p] = kLog0;
        like_delta[p] = 0;
      }
    // Only sides listing sp change; each tuple shifts by the change at sp's position, so the
    // log-sums are rebuilt without re-scoring the other species.
    for (int s : spid_strees[sp]) {
      std::cerr << "recomp stree " << s << std::endl;
      const int j = stree_spid_ndx[s][sp];
      float acc = kLog0;
      PosTuples& t = malign[g].tuples[s];
      for (PosTupleIter it(t, 0), end(t, -1); it != end; ++it) {
        const int p = it.pos(j);
        it.prob() += like_delta[p];
        log_sum_log(acc, it.prob());
        if (logit) {
          std::cerr << "tot " << acc << " delt " << like_delta[p] << " tup p ";
          it.print(std::cerr);
        }
      }
      std::cerr << "recomp stree for subt " << s << " " << stree_like[g][s] << " to " << acc
                << std::endl;
      if (s == sp) {
        // Must come before stree_like is overwritten: diverg_like moves by the change of sp's own
        // term alone.
        diverg_like[g] += acc - stree_like[g][sp];
        total += acc;
      }
      stree_like[g][s] = acc;
    }
  }
  mots[sp] = work_pssm;
  std::cerr << "after recomp sp " << sp << " " << total << std::endl;
}

// ---- the priors ----

void PhyloMotifEM::restimate_rhos() {
  // Per gene, split and divergence weights are divided by that gene's mixture G, so each gene's
  // posteriors sum to 1.
  std::fill(rho_acc.begin(), rho_acc.end(), kLog0);
  float div_acc = kLog0;
  // One index per tree node, so each split appears once and gets one prior.
  const std::vector<int>& splits = spid_strees[0];
  for (int g = 0; g < (int)genes.size(); ++g) {
    std::cerr << "subt vid " << g;
    float G = kLog0;
    for (int s : splits) log_sum_log(G, split_term(g, s));
    log_sum_log(G, diverg_term(g));
    for (int s : splits) {
      const float w = split_term(g, s) - G;
      log_sum_log(rho_acc[s], w);
      std::cerr << "\t" << w;
    }
    const float w = diverg_term(g) - G;
    log_sum_log(div_acc, w);
    std::cerr << "\t" << w << std::endl;
  }
  // Priors become each split's expected share of genes: two genes with split posteriors 0.5 and
  // 1.0 and divergence 0.5 in all give that split log 0.75 and divergence log 0.25.
  float total = div_acc;
  for (int s : splits) log_sum_log(total, rho_acc[s]);
  for (int s : splits) {
    rhos[s] = rho_acc[s] - total;
    // Both sides share the prior, so split_term gives the same value from either side.
    rhos[stree_anti[s]] = rhos[s];
    std::cerr << "new rho of " << s << "," << stree_anti[s] << " is " << rhos[s] << std::endl;
  }
  full_diverg_p = div_acc - total;
  std::cerr << "new full diverg p " << full_diverg_p << std::endl;
}

// ---- the total and the driver ----

void PhyloMotifEM::comp_tot_like() {
  tot_like = 0;
  // The same per-gene mixture as in restimate_rhos, summed in log space; the gene totals are
  // added.
  for (int g = 0; g < (int)genes.size(); ++g) {
    float acc = kLog0;
    for (int s : spid_strees[0]) {
      log_sum_log(acc, split_term(g, s));
      std::cerr << "subt " << s << " tot_p " << stree_like[g][s] << " anti "
                << stree_like[g][stree_anti[s]] << " rho " << rhos[s] << std::endl;
    }
    const float D = diverg_term(g);
    std::cerr << "tot div " << D << std::endl;
    log_sum_log(acc, D);
    tot_like += acc;
    std::cerr << "PEM, after " << g << " tot like " << tot_like << std::endl;
  }
}

void PhyloMotifEM::optimize() {
  // The negated form refuses a NaN epsilon too.
  if (!(rho_comp_eps > 0))
    FATAL("RhoCompEpsilon must be positive to stop the EM, not " << rho_comp_eps);
  float prev = tot_like;
  std::cerr << "start optimize, like = " << tot_like << std::endl;
  // A total still at log 0 or NaN fails this test and ends the run at once; in float, -FLT_MAX
  // plus small gene terms stays -FLT_MAX.
  if (!(tot_like > static_cast<double>(kLog0) + rho_comp_eps * 0.5)) return;
  const int n = promo.species_count();
  for (;;) {
    // Each matrix update changes the subtree tables the next species is weighted by, so the total
    // is refreshed after every one.
    for (int sp = 0; sp < n; ++sp) {
      restimate_mot(sp);
      comp_tot_like();
      std::cerr << "after mot opt of " << sp << " like = " << tot_like << std::endl;
    }
    // Priors are re-estimated only when the matrices gained less than eps; sums are in double
    // because near -1e8 floats are 8 apart and prev + eps in float would equal prev.
    if (tot_like < static_cast<double>(prev) + rho_comp_eps) {
      restimate_rhos();
      comp_tot_like();
      std::cerr << "after rhos restimate, cur like = " << tot_like << std::endl;
    }
    // The run stops once a full round gains no more than half of eps; the negated form also stops
    // on NaN.
    if (!(tot_like > static_cast<double>(prev) + rho_comp_eps * 0.5)) return;
    prev = tot_like;
  }
}
