// Mean-field inference of bases and regulation, and expected counts (see treevarinfer.h).
#include "nucbox/regphylo/treevarinfer.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/error.h"
#include "model/phylogeny.h"
#include "nucbox/regphylo/regobserved.h"
#include "nucbox/regphylo/regparams.h"
#include "nucbox/regphylo/regphylobn.h"
#include "stdalg/alg/logadd.h"

namespace {

// Log of zero as the most negative float; in float the sum of two such values becomes -inf.
constexpr float kLog0 = -FLT_MAX;

// a = log(exp(a) + exp(b)).
inline void lsl(float& a, float b) { a = log_add(a, b); }

// log(exp(x) - exp(y)); log 0 when rounding makes y exceed x.
inline float lsub(float x, float y) {
  // With y = log 1 and x = log 3, e = 1/3 and the result is log 2; y equal to x gives logf(0) =
  // -inf, and a NaN e fails the test and gives kLog0.
  const float e = expf(y - x);
  return e <= 1.0f ? x + logf(1.0f - e) : kLog0;
}

}  // namespace

// ---- state and init ----

RegPhyloTreeVarInfer::RegPhyloTreeVarInfer(RegPhyloBN& bn_, RegPhyloObserved& obs_)
    : bn(bn_), state(*bn_.dispatch), obs(obs_), alpha_size(bn_.alpha_size),
      n_starts(bn_.promo_len) {
  // V counts every variable the network holds when this object is built, sensors included.
  const int M = alpha_size, L = bn.promo_len;
  const int V = bn.get_num_rvars();
  const int K = static_cast<int>(bn.reg_lds.size());
  M_ = M;
  // At most M*M configurations per case: previous base times its parent, or next base times its
  // parent.
  max_cfg_ = M * M;
  const int W = bn.motif_len;
  own_q_.assign(max_cfg_, 0.0f);
  next_q_.assign(max_cfg_, 0.0f);
  // Room for W + 1 regulation cases, each holding max_cfg_ log terms.
  own_lp_.assign(static_cast<size_t>(W + 1) * max_cfg_, 0.0f);
  next_lp_.assign(static_cast<size_t>(W + 1) * max_cfg_, 0.0f);
  loc_lo_.assign(L, 0);
  loc_hi_.assign(L, -1);
  // Per position: the unregulated term plus up to W covering starts.
  loc_cache_.assign(static_cast<size_t>(L) * (W + 1), 0.0f);
  loc_regs_.assign(W + 1, -1);
  K_ = K;
  // phi holds, per variable, a log term for each own base c and parent base cp at (v*M + c)*M +
  // cp.
  phi.assign(static_cast<size_t>(V) * M * M, 0.0f);
  // Regulation terms and messages: N <= L entries per node.
  for (auto* t : {&reg_conserv_phi, &reg_emerg_phi, &reg_roam_phi, &reg_up, &reg_down})
    t->assign(static_cast<size_t>(K) * L, 0.0f);
  // Per-node scalars: unregulated terms, messages and event marginals, indexed by regulation id,
  // which equals the node id.
  for (auto* t : {&reg_loss_phi, &reg_noreg_phi, &reg_noreg_up, &reg_noreg_down, &roam_marg,
                  &conserv_marg, &loss_marg, &emerg_marg, &kloss_marg})
    t->assign(K, 0.0f);
  root_reg_phi.assign(L, 0.0f);
  noreg_loc_phi.assign(L, 0.0f);
  // Single marginals per variable and base; dbl_marg is the joint with the parent base, laid out
  // as phi.
  up.assign(static_cast<size_t>(V) * M, 0.0f);
  down.assign(static_cast<size_t>(V) * M, 0.0f);
  pa_down.assign(static_cast<size_t>(V) * M, 0.0f);
  marg.assign(static_cast<size_t>(V) * M, 0.0f);
  dbl_marg.assign(static_cast<size_t>(V) * M * M, 0.0f);
}

// Requires species 0 to be present in promoter p; resets every marginal to uniform, log 1/4 and
// log 1/16 for M = 4.
void RegPhyloTreeVarInfer::init(int p) {
  if (p < 0 || p >= static_cast<int>(obs.present.size()) || obs.present[p].empty() ||
      obs.present[p][0] == 0)
    FATAL("Promoter " << p << " has no aligned reference sequence");
  promoter = p;
  const int M = alpha_size;
  std::fill(marg.begin(), marg.end(), logf(1.0f / M));
  std::fill(dbl_marg.begin(), dbl_marg.end(), logf(1.0f / (M * M)));
  // The alignment's columns, as the network's reinit_indels counts them: one window for both.
  const int len = obs.indels[p].num_cols();
  const int W = bn.motif_len;
  const int L = bn.promo_len;
  // A promoter shorter than the motif, or a motif of no columns, would leave no start.
  if (len < W || W < 1)
    FATAL("Promoter " << p << " has " << len << " columns, fewer than the motif's " << W);
  // The same offset reinit_indels uses, so positions map to the same columns.
  pos_offset = regphylo_window_offset(len, L);
  // Starts whose W columns fit the window: 7 columns, L = 5, W = 2 give 5 - 2 + 1 = 4.
  n_starts = (len < L ? len : L) - W + 1;
  // N + 1 slots per node: slot 0 is unregulated and slot l + 1 is start l, all uniform at first.
  reg_poster.assign(static_cast<size_t>(K_) * (n_starts + 1), logf(1.0f / (n_starts + 1)));
}

// -1 when the node has no sequence for this promoter, 4 for a column outside its row, else the
// stored code; only 0..3 are used as bases.
int RegPhyloTreeVarInfer::obs_code(int n, int col) const {
  const std::vector<int>& pres = obs.present[promoter];
  if (n >= static_cast<int>(pres.size()) || pres[n] == 0) return -1;
  const std::vector<char>& row = obs.bases[promoter][n];
  if (col < 0 || col >= static_cast<int>(row.size())) return 4;
  return row[col];
}

// Columns past the row's end count as indel.
bool RegPhyloTreeVarInfer::in_indel(int n, int col) const {
  const std::vector<int>& row = obs.indels[promoter].in_indel[n];
  return col >= static_cast<int>(row.size()) || row[col] != 0;
}

// A variable with no second child is treated as a leaf.
bool RegPhyloTreeVarInfer::is_leaf(int v) const { return bn.rv_second_child[v] == -1; }

// ---- base passes ----

void RegPhyloTreeVarInfer::reopti_pos_i_poster(int i) {
  const int M = alpha_size;
  // cur_pos is the alignment column of position i.
  cur_pos = i + pos_offset;
  const int rho = bn.nuc_rvid[bn.phylo.m_root_node][i];
  // phi comes first because both the up and down passes read it.
  update_phi(i);
  // Only this position's up entries are read by the pass.
  for (int v : bn.pos_rvids[i])
    for (int c = 0; c < M; ++c) up[v * M + c] = kLog0;
  // Observed leaves write only their base's entry, so their other entries rely on the kLog0 reset
  // above.
  compute_up(rho);
  if (trace) {
    std::cerr << "after up in " << rho << std::endl;
    for (int c = 0; c < M; ++c) std::cerr << '\t' << up[rho * M + c];
  }
  float tot = kLog0;
  for (int c = 0; c < M; ++c) {
    // The root's phi was written at parent slot 0 only, so its down message is that column alone.
    down[rho * M + c] = phi[(static_cast<size_t>(rho) * M + c) * M];
    // tot is only used for tracing.
    lsl(tot, phi[(static_cast<size_t>(rho) * M + c) * M] + up[rho * M + c]);
    if (trace) std::cerr << "root down c " << c << " " << phi[(static_cast<size_t>(rho) * M + c) * M] << std::endl;
  }
  if (trace) std::cerr << "pos " << i << " tot " << tot << std::endl;
  // Each child's down reads its parent's down, so the pass runs top down, in the child order
  // compute_up used.
  if (bn.rv_second_child[rho] != -1) compute_down(bn.rv_second_child[rho]);
  if (bn.rv_first_child[rho] != -1) compute_down(bn.rv_first_child[rho]);
  // Marginals are refreshed last, from the finished up and down messages.
  update_poster(i);
}

// For each variable at position i, phi(c, cp) is the expected log probability, under the current
// marginals and regulation posteriors, of its own distribution plus, unless skip_next_term is set,
// the next position's distribution, which reads c as its previous base.
void RegPhyloTreeVarInfer::update_phi(int i) {
  const int M = alpha_size;
  const int N = n_starts;
  for (int v : bn.pos_rvids[i]) {
    const int n = bn.rv_node[v];
    const int reg = bn.reg_rvid[n];
    const int pa = bn.rv_parent[v];
    const int pr = bn.rv_prev[v];
    const int ppa = pr != -1 ? bn.rv_parent[pr] : -1;
    const int nx = skip_next_term ? -1 : bn.rv_next[v];
    const int npa = nx != -1 ? bn.rv_parent[nx] : -1;
    LDPromoNucSingReg* ld = bn.nuc_lds[v];
    LDPromoNucSingReg* nld = nx != -1 ? bn.nuc_lds[nx] : nullptr;
    const std::list<int>& R = ld->m_site_starts;
    // Regulation cases: every covering start, then the remainder (a start that covers nothing
    // here) with the weight left over.
    case_reg_.clear();
    case_w_.clear();
    float rsum = 0;
    for (int r : R) {
      // Slot r + 1 holds start r.
      const float w = expf(reg_poster[static_cast<size_t>(n) * (N + 1) + r + 1]);
      rsum += w;
      case_reg_.push_back(r);
      case_w_.push_back(w);
      if (trace) std::cerr << "rposter at " << r << " v " << n << " is " << w << std::endl;
    }
    // The posterior not on a covering start, the unregulated case included.
    float rest = 1.0f - rsum;
    if (trace) std::cerr << "non reg rposter v " << n << " is " << rest << std::endl;
    // Rounding may push rest slightly below 0; down to -0.001 it is clamped, beyond that or NaN is
    // fatal.
    if (static_cast<double>(rest) < -0.001 || std::isnan(rest))
      FATAL("Negative 1-tot_r_poster " << rest << " relev_pos size " << R.size() << " pos i "
                                       << i);
    if (rest < 0) rest = 0;
    // i + 1 stands for the remainder case when the tables are read.
    case_reg_.push_back(i + 1);
    case_w_.push_back(rest);
    const int ncase = static_cast<int>(case_reg_.size());
    // Observed leaves score only their observed base (and previous base).
    int own_lo = 0, own_hi = M, prev_lo = 0, prev_hi = M;
    // An observed leaf base restricts c to its code; code 4 or an absent sequence leaves all M.
    if (is_leaf(v)) {
      const int code = obs_code(n, cur_pos);
      if (code >= 0 && code != 4) own_lo = code, own_hi = code + 1;
      if (pr != -1) {
        const int pcode = obs_code(n, cur_pos - 1);
        if (pcode >= 0 && pcode != 4) prev_lo = pcode, prev_hi = pcode + 1;
      }
    }
    // The log terms are read from the distributions' tables at the cell of each configuration
    // (the index the state's change events would produce), so the inner loops change no state;
    // the state is left below holding the values the loops end on.
    const int ncfg_pa = pa == -1 ? 1 : M;
    // For an observed leaf only the entries at its own base are rewritten; the others keep earlier
    // values.
    for (int c = own_lo; c < own_hi; ++c) {
      for (int cp = 0; cp < ncfg_pa; ++cp) {
        int nown = 0;
        for (int cpp = 0; cpp < (ppa == -1 ? 1 : M); ++cpp) {
          for (int cprev = (pr == -1 ? 0 : prev_lo); cprev < (pr == -1 ? 1 : prev_hi); ++cprev) {
            float q = 1.0f;
            if (pr != -1) {
              // The previous base is weighted by its joint with its own parent when there is one,
              // else by its single marginal.
              q = ppa != -1 ? expf(dbl_marg[(static_cast<size_t>(pr) * M + cprev) * M + cpp])
                            : expf(marg[static_cast<size_t>(pr) * M + cprev]);
              // Allows 0.0001 above 1 for rounding.
              if (static_cast<double>(q) > 1.0001 || std::isnan(q))
                FATAL("p_poster too big at " << q << " pr_si " << pr << " c " << cprev
                                             << " marg " << marg[pr * M + cprev] << " vid "
                                             << promoter << " pos " << i << " cur_pos "
                                             << cur_pos);
            }
            own_q_[nown] = q;
            // Arguments in the order own, parent, previous, previous's parent.
            const int ndx = ld->cell_index(c, cp, cprev, cpp);
            // own_lp_ is case-major: case k starts at k * max_cfg_.
            for (int k = 0; k < ncase; ++k) own_lp_[k * max_cfg_ + nown] = ld->logp_at(case_reg_[k], ndx);
            ++nown;
          }
        }
        int nnext = 0;
        if (nld != nullptr) {
          for (int cn = 0; cn < M; ++cn) {
            for (int cnp = 0; cnp < (npa == -1 ? 1 : M); ++cnp) {
              const float q = npa != -1
                                  ? expf(dbl_marg[(static_cast<size_t>(nx) * M + cn) * M + cnp])
                                  : expf(marg[static_cast<size_t>(nx) * M + cn]);
              next_q_[nnext] = q;
              // The next base's cell with c as its previous base and cp as that base's parent.
              const int ndx = nld->cell_index(cn, cnp, c, cp);
              for (int k = 0; k < ncase; ++k)
                next_lp_[k * max_cfg_ + nnext] = nld->logp_at(case_reg_[k], ndx);
              ++nnext;
            }
          }
        }
        // Expected value: cases outer, configurations inner; a term of weight 0 adds nothing.
        float logphi = 0;
        for (int k = 0; k < ncase; ++k) {
          const float w = case_w_[k];
          if (w == 0) continue;
          for (int j = 0; j < nown; ++j) {
            const float wq = w * own_q_[j];
            if (wq == 0) continue;
            logphi += own_lp_[k * max_cfg_ + j] * wq;
            if (trace)
              std::cerr << "pos " << case_reg_[k] << " c_i " << c << " c_pa_i " << cp << " rpost "
                        << w << " ppost " << own_q_[j] << " ld " << own_lp_[k * max_cfg_ + j]
                        << " logphi " << logphi << std::endl;
          }
          if (trace) std::cerr << "logphi 1 " << logphi << std::endl;
          for (int j = 0; j < nnext; ++j) {
            const float qw = next_q_[j] * w;
            if (qw == 0) continue;
            logphi += qw * next_lp_[k * max_cfg_ + j];
            if (trace)
              std::cerr << "logphi " << logphi << " dbl " << next_q_[j] << " mod "
                        << next_lp_[k * max_cfg_ + j] << std::endl;
          }
          if (trace && nnext > 0) std::cerr << "logphi 2 " << logphi << std::endl;
        }
        // Only these loops write phi; they read no state.
        phi[(static_cast<size_t>(v) * M + c) * M + cp] = logphi;
        if (trace) std::cerr << "logphi " << v << " " << cp << " -> " << c << " " << logphi << std::endl;
      }
    }
    // The state ends on the last configuration the loops visit, e.g. own base M - 1 for an
    // unobserved base, and regulation i + 1.
    state.set_rv_state(v, own_hi - 1);
    if (pa != -1) state.set_rv_state(pa, M - 1);
    if (ppa != -1) state.set_rv_state(ppa, M - 1);
    if (pr != -1) state.set_rv_state(pr, prev_hi - 1);
    state.set_rv_state(reg, i + 1);
    if (nld != nullptr) {
      state.set_rv_state(nx, M - 1);
      if (npa != -1) state.set_rv_state(npa, M - 1);
    }
  }
}

// Post-order: both children's up messages are finished before the parent's is summed.
void RegPhyloTreeVarInfer::compute_up(int v) {
  const int M = alpha_size;
  const int n = bn.rv_node[v];
  const float uni = logf(1.0f / M);
  if (is_leaf(v)) {
    const int code = obs_code(n, cur_pos);
    // Unobserved or non-base codes give a uniform message.
    if (code < 0 || code > 3) {
      for (int c = 0; c < M; ++c) up[v * M + c] = uni;
      if (trace) std::cerr << "at " << v << " up c, noprior" << std::endl;
    } else {
      // Log 1 at the observed base; the other entries stay at kLog0 from the reset.
      up[v * M + code] = 0;
      if (trace) std::cerr << "at " << v << " up c " << code << std::endl;
    }
    return;
  }
  const int s2 = bn.rv_second_child[v], s1 = bn.rv_first_child[v];
  // Children are computed even when this node is a gap, so their messages exist for the down pass.
  compute_up(s2);
  compute_up(s1);
  // A gap node sends a uniform message.
  if (in_indel(n, cur_pos)) {
    for (int c = 0; c < M; ++c) up[v * M + c] = uni;
    if (trace) std::cerr << "at " << v << " gap, set up c to noprior" << std::endl;
    return;
  }
  const float* phi1 = &phi[static_cast<size_t>(s1) * M * M];
  const float* phi2 = &phi[static_cast<size_t>(s2) * M * M];
  // up(c) is the log sum over child bases c1, c2 of each child's up plus its phi given parent base
  // c.
  for (int c = 0; c < M; ++c) {
    float acc = kLog0;
    for (int c1 = 0; c1 < M; ++c1)
      for (int c2 = 0; c2 < M; ++c2)
        lsl(acc, phi2[c2 * M + c] + up[s2 * M + c2] + up[s1 * M + c1] + phi1[c1 * M + c]);
    up[v * M + c] = acc;
  }
}

// Pre-order: the parent's down must already be set; the sibling s is the parent's other child, so
// the parent is expected to have both.
void RegPhyloTreeVarInfer::compute_down(int v) {
  const int M = alpha_size;
  const int n = bn.rv_node[v];
  if (!in_indel(n, cur_pos)) {
    const int pa = bn.rv_parent[v];
    const int s = bn.rv_second_child[pa] == v ? bn.rv_first_child[pa] : bn.rv_second_child[pa];
    const float* phis = &phi[static_cast<size_t>(s) * M * M];
    // Leaves get no down message here; their pa_down below is still computed.
    if (!is_leaf(v)) {
      const float* phiv = &phi[static_cast<size_t>(v) * M * M];
      // down(c) is the log sum over parent base cp and sibling base cs of phi_v(c | cp), the
      // parent's down, and the sibling's up and phi.
      for (int c = 0; c < M; ++c) {
        float acc = kLog0;
        for (int cp = 0; cp < M; ++cp)
          for (int cs = 0; cs < M; ++cs)
            lsl(acc, phiv[c * M + cp] + down[pa * M + cp] + up[s * M + cs] + phis[cs * M + cp]);
        down[v * M + c] = acc;
      }
    }
    // pa_down(cp) is the message into the parent base from above and from the sibling, used for
    // the pair marginal.
    for (int cp = 0; cp < M; ++cp) {
      float acc = kLog0;
      for (int cs = 0; cs < M; ++cs) lsl(acc, up[s * M + cs] + down[pa * M + cp] + phis[cs * M + cp]);
      pa_down[v * M + cp] = acc;
    }
  } else {
    // A gap node gets a uniform down and keeps its previous pa_down.
    for (int c = 0; c < M; ++c) down[v * M + c] = logf(1.0f / M);
    if (trace) std::cerr << "at " << v << " up c, noprior" << std::endl;
  }
  // Recurses into children in the same order as compute_up, gap or not.
  if (bn.rv_second_child[v] != -1) compute_down(bn.rv_second_child[v]);
  if (bn.rv_first_child[v] != -1) compute_down(bn.rv_first_child[v]);
}

void RegPhyloTreeVarInfer::update_poster(int i) {
  // marg(c) is down + up normalised over c; dbl_marg(c, cp) is pa_down(cp) + up(c) + phi(c | cp)
  // normalised over both; the root has no pair marginal.
  const int M = alpha_size;
  for (int v : bn.pos_rvids[i]) {
    const bool has_pa = bn.rv_parent[v] != -1;
    const float* phiv = &phi[static_cast<size_t>(v) * M * M];
    float t1 = kLog0, t2 = kLog0;
    for (int c = 0; c < M; ++c) {
      lsl(t1, down[v * M + c] + up[v * M + c]);
      if (has_pa)
        for (int cp = 0; cp < M; ++cp) lsl(t2, pa_down[v * M + cp] + up[v * M + c] + phiv[c * M + cp]);
    }
    for (int c = 0; c < M; ++c) {
      marg[v * M + c] = down[v * M + c] + up[v * M + c] - t1;
      if (trace) std::cerr << "update marg " << i << " " << v << " c " << c << " p " << marg[v * M + c] << std::endl;
      if (has_pa)
        for (int cp = 0; cp < M; ++cp) {
          dbl_marg[(static_cast<size_t>(v) * M + c) * M + cp] =
              pa_down[v * M + cp] + up[v * M + c] + phiv[c * M + cp] - t2;
          if (trace)
            std::cerr << "update dbl marg " << v << " c " << c << " c1 " << cp << " p "
                      << up[v * M + c] << " " << pa_down[v * M + cp] << " lg " << phiv[c * M + cp]
                      << " tot " << dbl_marg[(static_cast<size_t>(v) * M + c) * M + cp] << std::endl;
        }
    }
  }
}

// ---- regulation terms ----

float RegPhyloTreeVarInfer::get_reg_loc_phi(int x, int i) {
  // T_x(i): the expected log probability of node x's base at position i under the current
  // marginals, with the regulation value the state holds for x; each term goes through the state,
  // so the call moves the base, parent and previous-base states.
  const int M = alpha_size;
  const int c = bn.nuc_rvid[x][i];
  const int pc = bn.rv_parent[c];
  const int wc = bn.rv_prev[c];
  const int pw = wc != -1 ? bn.rv_parent[wc] : -1;
  LDPromoNucSingReg* ld = bn.nuc_lds[c];
  float sum = 0;
  for (int b = 0; b < M; ++b) {
    state.set_rv_state(c, b);
    for (int q = 0; q < M; ++q) {
      float P;
      if (pc != -1) {
        state.set_rv_state(pc, q);
        P = expf(dbl_marg[(static_cast<size_t>(c) * M + b) * M + q]);
      } else {
        P = expf(marg[static_cast<size_t>(c) * M + b]);
      }
      // Negligible or NaN weights are skipped.
      if (!(P > 1e-20f)) continue;
      if (wc == -1) {
        sum += ld->logp() * P;
        if (std::isnan(sum)) FATAL("NaN at pr_si -1 loc logphi computation");
      } else {
        for (int z = 0; z < (pw == -1 ? 1 : M); ++z) {
          if (pw != -1) state.set_rv_state(pw, z);
          for (int w = 0; w < M; ++w) {
            state.set_rv_state(wc, w);
            const float Q = pw != -1 ? expf(dbl_marg[(static_cast<size_t>(wc) * M + w) * M + z])
                                     : expf(marg[static_cast<size_t>(wc) * M + w]);
            if (Q > 1e-20f) {
              sum += ld->logp() * P * Q;
              if (std::isnan(sum)) FATAL("NaN att loc logphi computation");
            }
          }
        }
      }
      if (pc == -1) break;  // the root counts every own base once
    }
  }
  return sum;
}

// Sums T_x(i) with x unregulated over every base position a site can reach: the last start N - 1
// plus W - 1 columns.
void RegPhyloTreeVarInfer::cache_noreg_phi(int x) {
  const int W = bn.motif_len;
  const int node = bn.rv_node[x];
  state.set_rv_state(x, -1);
  basal_noreg_phi = 0;
  for (int i = 0; i <= n_starts + W - 2; ++i)
    if (bn.has_base[node][i]) {
      const float v = get_reg_loc_phi(x, i);
      noreg_loc_phi[i] = v;
      basal_noreg_phi += v;
    }
}

// Adds, for the first W base positions from l, the change from the unregulated term; gaps are
// skipped and not counted, so with W = 2 and a gap at l + 1 the site takes l and l + 2. Reads the
// regulation value the caller has put in the state.
float RegPhyloTreeVarInfer::compute_reg_phi_given_regs(int x, int l) {
  const int W = bn.motif_len;
  const int node = bn.rv_node[x];
  const int end = n_starts + W - 1;  // positions the sites of the N starts can cover
  float ph = basal_noreg_phi;
  int count = 0;
  for (int i = l; i < end && count < W; ++i)
    if (bn.has_base[node][i]) {
      ph = ph + get_reg_loc_phi(x, i) - noreg_loc_phi[i];
      ++count;
    }
  return ph;
}

// T_x(i) for several regulation values of x at once, read from the base distribution's tables at
// the cell of each base configuration. Each sum adds the same terms in the same order as
// get_reg_loc_phi.
void RegPhyloTreeVarInfer::loc_phi_all(int x, int i, const int* regs, int nr, float* out) {
  // Needs nr >= 1; x is left at regs[nr - 1].
  const int M = alpha_size;
  const int c = bn.nuc_rvid[x][i];
  const int pc = bn.rv_parent[c];
  const int wc = bn.rv_prev[c];
  const int pw = wc != -1 ? bn.rv_parent[wc] : -1;
  const LDPromoNucSingReg* ld = bn.nuc_lds[c];
  for (int k = 0; k < nr; ++k) out[k] = 0;
  // Values the state would end on (read from the tables directly, set once at the end).
  int last_q = -1, last_z = -1, last_w = -1;
  for (int b = 0; b < M; ++b) {
    for (int q = 0; q < M; ++q) {
      float P;
      if (pc != -1) {
        last_q = q;
        P = expf(dbl_marg[(static_cast<size_t>(c) * M + b) * M + q]);
      } else {
        P = expf(marg[static_cast<size_t>(c) * M + b]);
      }
      if (!(P > 1e-20f)) continue;
      if (wc == -1) {
        // Without a previous base the previous slots are 0.
        const int ndx = ld->cell_index(b, q, 0, 0);
        for (int k = 0; k < nr; ++k) {
          out[k] += ld->logp_at(regs[k], ndx) * P;
          if (std::isnan(out[k])) FATAL("NaN at pr_si -1 loc logphi computation");
        }
      } else {
        for (int z = 0; z < (pw == -1 ? 1 : M); ++z) {
          if (pw != -1) last_z = z;
          for (int w = 0; w < M; ++w) {
            last_w = w;
            const float Q = pw != -1 ? expf(dbl_marg[(static_cast<size_t>(wc) * M + w) * M + z])
                                     : expf(marg[static_cast<size_t>(wc) * M + w]);
            if (!(Q > 1e-20f)) continue;
            const int ndx = ld->cell_index(b, q, w, z);
            for (int k = 0; k < nr; ++k) {
              out[k] += ld->logp_at(regs[k], ndx) * P * Q;
              if (std::isnan(out[k])) FATAL("NaN att loc logphi computation");
            }
          }
        }
      }
      if (pc == -1) break;
    }
  }
  // The state ends where get_reg_loc_phi would leave it; pc, pw and wc are set only if the loops
  // reached them.
  state.set_rv_state(c, M - 1);
  if (last_q >= 0) state.set_rv_state(pc, last_q);
  if (last_z >= 0) state.set_rv_state(pw, last_z);
  if (last_w >= 0) state.set_rv_state(wc, last_w);
  state.set_rv_state(x, regs[nr - 1]);
}

// cache_noreg_phi, keeping besides T_x(i) for every start whose site covers i.
void RegPhyloTreeVarInfer::cache_all_loc_phi(int x) {
  const int W = bn.motif_len;
  const int N = n_starts;
  const int node = bn.rv_node[x];
  basal_noreg_phi = 0;
  for (int i = 0; i <= N + W - 2; ++i) {
    if (!bn.has_base[node][i]) continue;
    // Starts below the distribution's minimum start or above i cannot cover i; at most W starts
    // are kept, giving up to W + 1 values with the unregulated one first.
    const int lo = std::max(0, bn.nuc_lds[bn.nuc_rvid[x][i]]->m_min_start);
    const int hi = std::min(i, N - 1);
    int nr = 0;
    loc_regs_[nr++] = -1;
    for (int l = lo; l <= hi && nr <= W; ++l) loc_regs_[nr++] = l;
    float* out = &loc_cache_[static_cast<size_t>(i) * (W + 1)];
    loc_phi_all(x, i, loc_regs_.data(), nr, out);
    loc_lo_[i] = lo;
    // The last cached start: with lo = 2 and values -1, 2, 3 this is 3; if no start qualifies nr
    // is 1 and the range is empty.
    loc_hi_[i] = lo + nr - 2;
    // out[0] is the unregulated term.
    noreg_loc_phi[i] = out[0];
    basal_noreg_phi += out[0];
  }
  // Leaves x unregulated.
  state.set_rv_state(x, -1);
}

// compute_reg_phi_given_regs from the cache of cache_all_loc_phi.
float RegPhyloTreeVarInfer::cached_reg_phi(int x, int l) {
  const int W = bn.motif_len;
  const int node = bn.rv_node[x];
  const int end = n_starts + W - 1;
  float ph = basal_noreg_phi;
  int count = 0;
  for (int i = l; i < end && count < W; ++i)
    if (bn.has_base[node][i]) {
      // A start outside the cached range is evaluated from the state, which is why the caller sets
      // x to l first.
      const float t = l >= loc_lo_[i] && l <= loc_hi_[i]
                          ? loc_cache_[static_cast<size_t>(i) * (W + 1) + 1 + (l - loc_lo_[i])]
                          : get_reg_loc_phi(x, i);
      ph = ph + t - noreg_loc_phi[i];
      ++count;
    }
  return ph;
}

// Fills, for each node and start, the regulation term plus the base terms of that start, and the
// unregulated terms, in tables the sweeps read.
void RegPhyloTreeVarInfer::update_reg_phi() {
  const int N = n_starts;
  const int W = bn.motif_len;
  // Root weights: 0.05 shared evenly by the N starts, and 0.95 for no start.
  const float pr = static_cast<float>(log(0.05 / N));
  const float pn = static_cast<float>(log(0.95));
  // Refused starts get a very negative but finite value, so sums of a few of them stay finite,
  // unlike sums of kLog0.
  const float no_start = -FLT_MAX / 100;
  for (int x : bn.reg_rvids) {
    cache_all_loc_phi(x);
    const int par = bn.rv_parent[x];
    const int node = bn.rv_node[x];
    LDSingReg* rld = bn.reg_lds[node];
    const size_t base = static_cast<size_t>(x) * N;
    for (int l = 0; l < N; ++l) {
      if (!bn.site_start[node][l]) {
        if (par == -1) {
          root_reg_phi[l] = no_start;
        } else {
          reg_conserv_phi[base + l] = reg_roam_phi[base + l] = reg_emerg_phi[base + l] = no_start;
        }
        continue;
      }
      // Both the cached fallback and the regulation distribution read x = l from the state.
      state.set_rv_state(x, l);
      const float ph = cached_reg_phi(x, l);
      if (par == -1) {
        root_reg_phi[l] = ph + pr;
      } else {
        // Parent at the same start: the conserved case.
        state.set_rv_state(par, l);
        reg_conserv_phi[base + l] = rld->logp() + ph;
        // A parent start other than l: the roaming case.
        state.set_rv_state(par, l + W + 1);
        reg_roam_phi[base + l] = rld->logp() + ph;
        // Parent unregulated: the emerged case.
        state.set_rv_state(par, -1);
        reg_emerg_phi[base + l] = rld->logp() + ph;
      }
      if (reg_trace)
        std::cerr << "reg phi node " << node << " start " << l << " phi " << ph << std::endl;
    }
    state.set_rv_state(x, -1);
    if (par == -1) {
      root_noreg_phi = pn + basal_noreg_phi;
    } else {
      // Parent regulated (at 0) with x unregulated is the loss case; parent unregulated is the
      // no-regulation case.
      state.set_rv_state(par, 0);
      reg_loss_phi[x] = rld->logp() + basal_noreg_phi;
      state.set_rv_state(par, -1);
      reg_noreg_phi[x] = rld->logp() + basal_noreg_phi;
    }
    if (reg_trace) std::cerr << "reg phi node " << node << " basal " << basal_noreg_phi << std::endl;
  }
}

// ---- regulation posteriors ----

void RegPhyloTreeVarInfer::reopti_reg_poster() {
  // The sweeps read every term update_reg_phi writes, so it runs first.
  update_reg_phi();
  reg_sweeps();
}

void RegPhyloTreeVarInfer::reg_sweeps() {
  const int N = n_starts;
  const int r = bn.reg_rvid[bn.phylo.m_root_node];
  compute_reg_up(r);
  float t = kLog0;
  for (int l = 0; l < N; ++l) {
    lsl(t, reg_up[r * N + l] + root_reg_phi[l]);
    reg_down[r * N + l] = root_reg_phi[l];
  }
  float z = t;
  lsl(z, root_noreg_phi + reg_noreg_up[r]);
  // The log probability that the root is regulated at some start: the start total over the total
  // including the unregulated root.
  root_reg_logp = t - z;
  std::cerr << "At REG: tot " << z << std::endl;
  // The root's down messages are its own terms.
  reg_noreg_down[r] = root_noreg_phi;
  if (bn.rv_second_child[r] != -1) compute_reg_down(bn.rv_second_child[r]);
  if (bn.rv_first_child[r] != -1) compute_reg_down(bn.rv_first_child[r]);
  update_reg_poster();
}

// Up messages over starts and for the unregulated value, children first.
void RegPhyloTreeVarInfer::compute_reg_up(int x) {
  const int N = n_starts;
  const int node = bn.rv_node[x];
  float* ux = &reg_up[static_cast<size_t>(x) * N];
  if (bn.rv_second_child[x] == -1) {
    const LDSingRegSensor* sensor = bn.sensor_rvid[node] != -1 ? bn.sensor_lds[node] : nullptr;
    if (sensor == nullptr) {
      // A leaf without sensor: log 1/(N + 1) for each of the N + 1 values.
      const float u = -logf(N + 1.0f);
      reg_noreg_up[x] = u;
      for (int l = 0; l < N; ++l) ux[l] = u;
      return;
    }
    // A sensor needs ChIP evidence for this node and promoter.
    if (node >= static_cast<int>(obs.chip_evidence.size()) ||
        promoter >= static_cast<int>(obs.chip_evidence[node].size()))
      FATAL("No ChIP evidence for node " << node << " promoter " << promoter);
    const float f = sensor->m_tp;
    const float s = expf(f);
    const float p = obs.chip_evidence[node][promoter];
    // With rate tp = exp(f) and evidence p, unregulated gets (1 - p)tp + p(1 - tp) and regulated
    // (1 - tp)(1 - p) + p tp spread over N starts; tp 0.9 and p 0.8 give 0.26 and 0.74 / N.
    float un = logf(1 - p) + f;
    lsl(un, logf(1 - s) + logf(p));
    float g = logf(1 - s) + logf(1 - p);
    lsl(g, logf(p) + f);
    reg_noreg_up[x] = un;
    for (int l = 0; l < N; ++l) ux[l] = g - logf(N);
    std::cerr << "sensor pos " << p << " neg " << (1 - p) << " pos up " << g << std::endl;
    return;
  }
  const int a = bn.rv_second_child[x], b = bn.rv_first_child[x];
  compute_reg_up(a);
  compute_reg_up(b);
  float unreg = 0;
  // Per child y, for parent start l: conserved at l, roamed to any other start (A minus the l
  // term), or lost; the two children combine by adding logs.
  for (int y : {a, b}) {
    const float* uy = &reg_up[static_cast<size_t>(y) * N];
    const float* rho = &reg_roam_phi[static_cast<size_t>(y) * N];
    const float* gam = &reg_conserv_phi[static_cast<size_t>(y) * N];
    const float* eps = &reg_emerg_phi[static_cast<size_t>(y) * N];
    float A = kLog0;
    for (int l = 0; l < N; ++l) lsl(A, uy[l] + rho[l]);
    for (int l = 0; l < N; ++l) {
      float m = uy[l] + gam[l];
      const float moved = lsub(A, uy[l] + rho[l]);
      if (std::isnan(moved)) FATAL("NaN at Btag computation\n");
      lsl(m, moved);
      lsl(m, reg_loss_phi[y] + reg_noreg_up[y]);
      // The first child sets ux, the second adds.
      ux[l] = y == a ? m : ux[l] + m;
    }
    // Parent unregulated: the child stays unregulated or emerges at any start.
    float br = reg_noreg_up[y] + reg_noreg_phi[y];
    for (int l = 0; l < N; ++l) lsl(br, uy[l] + eps[l]);
    unreg += br;
  }
  reg_noreg_up[x] = unreg;
}

// Down message of node n from its parent a and sibling b; Q1..Q6 are sums over the parent's start
// j that let the j = l term be removed without a double loop.
void RegPhyloTreeVarInfer::compute_reg_down(int n) {
  const int N = n_starts;
  const int a = bn.rv_parent[n];
  const int b = bn.rv_second_child[a] == n ? bn.rv_first_child[a] : bn.rv_second_child[a];
  const size_t nb = static_cast<size_t>(b) * N, na = static_cast<size_t>(a) * N,
               nn = static_cast<size_t>(n) * N;
  const float* ub = &reg_up[nb];
  const float* rho_b = &reg_roam_phi[nb];
  const float* gam_b = &reg_conserv_phi[nb];
  const float* eps_b = &reg_emerg_phi[nb];
  const float* da = &reg_down[na];
  const float ub0 = reg_noreg_up[b], da0 = reg_noreg_down[a];
  const float lam_b = reg_loss_phi[b], nu_b = reg_noreg_phi[b];
  float Q1 = kLog0, Q2 = kLog0, Q3 = kLog0, Q4 = kLog0, Q5 = kLog0, Q6 = kLog0;
  // In log form: Q1 = sum ub·rho_b, Q2 = sum da, Q3 = sum ub·rho_b·da, Q4 = sum ub·gam_b·da, Q5 =
  // sum lam_b·ub0·da, Q6 = sum ub·eps_b·da0.
  for (int j = 0; j < N; ++j) {
    lsl(Q1, ub[j] + rho_b[j]);
    lsl(Q2, da[j]);
    lsl(Q3, ub[j] + rho_b[j] + da[j]);
    lsl(Q4, ub[j] + gam_b[j] + da[j]);
    lsl(Q5, lam_b + ub0 + da[j]);
    lsl(Q6, ub[j] + eps_b[j] + da0);
  }
  roam_marg[n] = conserv_marg[n] = emerg_marg[n] = kLog0;
  const float* un = &reg_up[nn];
  float* dn = &reg_down[nn];
  for (int l = 0; l < N; ++l) {
    const float rho_n = reg_roam_phi[nn + l], gam_n = reg_conserv_phi[nn + l],
                eps_n = reg_emerg_phi[nn + l];
    // Moved into l: the parent at j != l, the sibling moved, kept or lost j.
    float rr = Q1 + Q2;
    // rr is the sum over j != l of da[j] times the sibling's roaming to any start but j, expanded
    // as Q1·Q2 + da[l]·rho_b[l]·ub[l] - Q3 - da[l]·Q1.
    lsl(rr, da[l] + rho_b[l] + ub[l]);
    rr = lsub(rr, Q3);
    if (std::isnan(rr)) FATAL("NaN at rr computation\n");
    rr = lsub(rr, da[l] + Q1);
    if (std::isnan(rr)) FATAL("NaN at rr computation\n");
    // Sums over j != l: the sibling kept j, or the sibling was lost.
    const float rc = lsub(Q4, da[l] + gam_b[l] + ub[l]);
    if (std::isnan(rc)) FATAL("NaN at rc computation\n");
    const float rl = lsub(Q5, lam_b + da[l] + ub0);
    if (std::isnan(rl)) FATAL("NaN at rl computation\n");
    float R = rho_n + rr;
    lsl(R, rho_n + rc);
    lsl(R, rho_n + rl);
    dn[l] = R;
    // Event weights accumulate up times down; update_reg_poster normalises them.
    lsl(roam_marg[n], un[l] + R);
    // Kept at l.
    const float cc = gam_b[l] + gam_n + da[l] + ub[l];
    // Kept at l while the sibling roamed to any start but l.
    const float moved = lsub(Q1, ub[l] + rho_b[l]);
    if (std::isnan(moved)) FATAL("NaN at cr computation\n");
    const float cr = gam_n + da[l] + moved;
    const float cl = lam_b + gam_n + ub0 + da[l];
    float Kc = cc;
    lsl(Kc, cr);
    lsl(Kc, cl);
    lsl(dn[l], Kc);
    lsl(conserv_marg[n], un[l] + Kc);
    // Emerged at l.
    float Ec = Q6 + eps_n;
    // Emerged at l with an unregulated parent: the sibling emerged anywhere or stayed unregulated.
    lsl(Ec, da0 + eps_n + ub0 + nu_b);
    lsl(dn[l], Ec);
    lsl(emerg_marg[n], un[l] + Ec);
    if (std::isnan(dn[l])) FATAL("NaN at down computation\n");
  }
  // Not regulated.
  const float lam_n = reg_loss_phi[n], nu_n = reg_noreg_phi[n], un0 = reg_noreg_up[n];
  // With the parent at j and n lost, the sibling roamed (lr), was kept (Q4) or was lost too; with
  // the parent unregulated, n stays so while the sibling emerged or stayed unregulated.
  const float lr = lsub(Q1 + Q2, Q3);
  if (std::isnan(lr)) FATAL("NaN at lr computation\n");
  const float t[5] = {lam_n + lr, lam_n + Q4, lam_n + lam_b + Q2 + ub0, nu_n + Q6,
                      nu_n + nu_b + ub0 + da0};
  float d0 = t[0];
  for (int k = 1; k < 5; ++k) lsl(d0, t[k]);
  reg_noreg_down[n] = d0;
  float loss = t[0] + un0;
  lsl(loss, t[1] + un0);
  lsl(loss, t[2] + un0);
  // loss_marg takes the three parent-regulated terms, kloss_marg the two parent-unregulated ones.
  loss_marg[n] = loss;
  float kloss = t[3] + un0;
  lsl(kloss, t[4] + un0);
  kloss_marg[n] = kloss;
  if (reg_trace) std::cerr << "reg down " << n << " none " << d0 << std::endl;
  // Pre-order, after n's messages are set.
  if (bn.rv_second_child[n] != -1) compute_reg_down(bn.rv_second_child[n]);
  if (bn.rv_first_child[n] != -1) compute_reg_down(bn.rv_first_child[n]);
}

// Posterior over N + 1 values from up times down, normalised by Z; slot 0 is unregulated.
void RegPhyloTreeVarInfer::update_reg_poster() {
  const int N = n_starts;
  for (int x : bn.reg_rvids) {
    const float* ux = &reg_up[static_cast<size_t>(x) * N];
    const float* dx = &reg_down[static_cast<size_t>(x) * N];
    float Z = reg_noreg_up[x] + reg_noreg_down[x];
    for (int l = 0; l < N; ++l) lsl(Z, ux[l] + dx[l]);
    float* post = &reg_poster[static_cast<size_t>(x) * (N + 1)];
    post[0] = reg_noreg_up[x] + reg_noreg_down[x] - Z;
    for (int l = 0; l < N; ++l) post[l + 1] = ux[l] + dx[l] - Z;
  }
  // Roam, conservation and loss normalise together, as do emergence and kloss_marg, matching the
  // groups normalize uses.
  for (int x : bn.reg_rvids) {
    float S = kLog0;
    lsl(S, roam_marg[x]);
    lsl(S, conserv_marg[x]);
    lsl(S, loss_marg[x]);
    roam_marg[x] -= S;
    conserv_marg[x] -= S;
    loss_marg[x] -= S;
    float T = kLog0;
    lsl(T, emerg_marg[x]);
    lsl(T, kloss_marg[x]);
    emerg_marg[x] -= T;
    kloss_marg[x] -= T;
    std::cerr << "marg for reg at " << x << "\ntotreg " << S << "\ntotnoreg " << T
              << "\nroam marg " << roam_marg[x] << "\nconserv marg " << conserv_marg[x]
              << "\nloss marg " << loss_marg[x] << "\nemerg marg " << emerg_marg[x]
              << "\nkloss marg " << kloss_marg[x] << std::endl;
  }
}

// Prints each (start, node) pair whose log posterior is at least -5 (about 0.0067), NaN included,
// with the W letters from the start's column for species present in the promoter.
void RegPhyloTreeVarInfer::report_reg_pos(std::ostream& os) {
  const int N = n_starts;
  const int W = bn.motif_len;
  const int species = static_cast<int>(bn.phylo.m_univs.size());
  std::cerr << "REP for " << promoter << std::endl;
  for (int l = 0; l < N; ++l)
    for (int x : bn.reg_rvids) {
      const float q = reg_poster[static_cast<size_t>(x) * (N + 1) + l + 1];
      if (!(q >= -5.0f) && !std::isnan(q)) continue;
      os << "REP\t" << promoter << '\t' << x << '\t' << l << '\t' << q << '\t';
      // Only species ids have sequences.
      if (x < species && obs.present[promoter][x] != 0)
        for (int k = 0; k < W; ++k) os << regphylo_code_letter(obs_code(x, l + pos_offset + k));
      os << '\n';
    }
}

// ---- expected counts ----

void RegPhyloTreeVarInfer::accum_params(RegPhyloParams& params) {
  // Adds expected counts in log form to params: motif cells for positions under a probable site,
  // background cells for the rest, and regulation events from the marginals.
  const int M = alpha_size;
  const int N = n_starts;
  const int W = bn.motif_len;
  const int K = static_cast<int>(bn.phylo.m_parent.size());
  // Params must share the alphabet and have room for the motif length and every node.
  if (params.alpha_size != M || params.motif_len < W || params.num_nodes < K)
    FATAL("Parameters of alphabet " << params.alpha_size << ", motif " << params.motif_len
                                    << " and " << params.num_nodes << " nodes cannot take counts of "
                                    << M << ", " << W << " and " << K);
  std::cerr << "will accum params" << std::endl;
  std::cerr << "mot size " << W << std::endl;
  auto mg = [&](int v, int b) { return marg[static_cast<size_t>(v) * M + b]; };
  auto pair = [&](int v, int b, int q) { return dbl_marg[(static_cast<size_t>(v) * M + b) * M + q]; };
  // Negative indices from out-of-range cells are passed over.
  auto add = [](std::vector<float>& tab, int ndx, float v) {
    if (ndx >= 0) lsl(tab[ndx], v);
  };
  // Positions 1 .. N - 1; position 0 has no previous base.
  for (int i = 1; i < N; ++i)
    for (int s = 0; s < K; ++s) {
      const int c = bn.nuc_rvid[s][i];
      const int wc = bn.nuc_rvid[s][i - 1];
      const bool root = bn.rv_parent[c] == -1;
      const int x = bn.reg_rvid[s];
      const float* px = &reg_poster[static_cast<size_t>(x) * (N + 1) + 1];
      // Site columns: the counted starts whose site covers i (start 0 never counts).
      float t = kLog0;
      // Starts j from max(1, i - W + 1) to i cover i at motif column i - j; with W = 3 and i = 4
      // these are starts 4, 3, 2 at columns 0, 1, 2.
      for (int j = i; j >= 1 && j >= i - W + 1; --j) {
        const int m = i - j;
        lsl(t, px[j]);
        for (int b = 0; b < M; ++b) {
          if (root) {
            // The root counts with parent base 0.
            add(params.motif_sub, params.motif_ndx(s, m, 0, b), px[j] + mg(c, b));
          } else {
            for (int q = 0; q < M; ++q)
              add(params.motif_sub, params.motif_ndx(s, m, q, b), px[j] + pair(c, b, q));
          }
        }
      }
      // The covering posteriors cannot sum above 1 beyond rounding; t is clamped to 0, which gives
      // g = log 0 when coverage is certain.
      if (t > 0.001f) FATAL("Tot reg poster " << t << " at node " << c << " l " << i << " spid " << s);
      if (t > 0) t = 0;
      // Background counts are weighted by the probability that no counted start covers i.
      const float g = logf(1 - expf(t));
      if (root) {
        for (int b = 0; b < M; ++b) {
          const float v = g + mg(c, b);
          add(params.back_sub_noctx, params.noctx_ndx(s, 0, b), v);
          // Root background: parent slots 0 and the previous base's single marginal.
          for (int w = 0; w < M; ++w) add(params.back_sub, params.back_ndx(s, 0, b, 0, w), v + mg(wc, w));
        }
      } else {
        for (int q = 0; q < M; ++q)
          for (int b = 0; b < M; ++b) {
            const float v = g + pair(c, b, q);
            add(params.back_sub_noctx, params.noctx_ndx(s, q, b), v);
            for (int z = 0; z < M; ++z)
              for (int w = 0; w < M; ++w)
                add(params.back_sub, params.back_ndx(s, q, b, z, w), v + pair(wc, w, z));
          }
      }
    }
  for (int s = 0; s < K; ++s) {
    if (bn.phylo.m_parent[s] == -1) {
      // The root adds its regulated and unregulated probabilities; other nodes add their event
      // marginals at their regulation id.
      lsl(params.root_reg, root_reg_logp);
      lsl(params.root_noreg, logf(1 - expf(root_reg_logp)));
    } else {
      const int x = bn.reg_rvid[s];
      lsl(params.reg_roam[x], roam_marg[x]);
      lsl(params.reg_conserv[x], conserv_marg[x]);
      lsl(params.reg_loss[x], loss_marg[x]);
      lsl(params.reg_emerg[x], emerg_marg[x]);
      lsl(params.reg_kloss[x], kloss_marg[x]);
    }
  }
  std::cerr << "done accum params" << std::endl;
}
