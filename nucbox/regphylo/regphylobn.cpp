// Construction, indel structure, sensors and report of the regulatory network (see regphylobn.h).
#include "nucbox/regphylo/regphylobn.h"

#include <cmath>
#include <iostream>

#include "base/error.h"
#include "model/phylogeny.h"
#include "nucbox/pssm.h"
#include "nucbox/regphylo/multialign.h"
#include "nucbox/regphylo/regparams.h"

namespace {

// The network's own state: final, so deleting it through its type is sound.
class OwnedStateDispatch final : public BNStateDispatch<int> {
 public:
  using BNStateDispatch<int>::BNStateDispatch;
};

}  // namespace

// Regulation variables come first (ids 0 .. N-1, cardinality L), then base variables position by
// position; edges are added only after each group exists, so any parent id is already known.
RegPhyloBN::RegPhyloBN(const SpeciesPhylogeny& phylo_, std::vector<ContextSub1Model>& models,
                       DnaPSSM& motif, int length, options& opts)
    : phylo(phylo_), dispatch(nullptr), alpha_size(4), promo_len(length) {
  // The dispatcher is made first because every distribution is built against it, and set_state_ref
  // makes it the network's state.
  dispatch = new OwnedStateDispatch(*this);
  set_state_ref(*dispatch);
  motif_len = motif.length();
  const int N = static_cast<int>(phylo.m_parent.size());
  const int L = length;
  if (L < 1) FATAL("Regulatory network needs a positive length, got " << L);
  // models is indexed by node, so it needs an entry for each tree node.
  if (static_cast<int>(models.size()) < N)
    FATAL("Regulatory network of " << N << " nodes given " << models.size() << " context models");
  // Per-variable tables span the (L + 1) * N regulation and base ids; sensor ids added later lie
  // past them.
  const size_t nv = static_cast<size_t>(L + 1) * N;
  rv_node.assign(nv, 0);
  rv_pos.assign(nv, -1);
  nuc_rvid.assign(N, std::vector<int>(L, -1));
  reg_rvid.assign(N, -1);
  pos_rvids.assign(L, {});
  rv_parent.assign(nv, -1);
  rv_prev.assign(nv, -1);
  rv_second_child.assign(nv, -1);
  rv_first_child.assign(nv, -1);
  rv_next.assign(nv, -1);
  sensor_rvid.assign(N, -1);
  reg_lds.assign(N, nullptr);
  nuc_lds.assign(nv, nullptr);
  sensor_lds.assign(N, nullptr);

  for (int n = 0; n < N; ++n) {
    // Cardinality L, one value per window position; the first argument is the id, equal to n here.
    const int v = add_rand_var(n, L);
    reg_rvids.push_back(v);
    reg_rvid[n] = v;
    rv_node[v] = n;
  }
  // A second loop, since a parent node may have a larger id than its child.
  for (int n = 0; n < N; ++n) {
    const int v = reg_rvid[n];
    const int p = phylo.m_parent[n];
    if (p != -1) {
      insert_edge(reg_rvid[p], v, 0);
      rv_parent[v] = reg_rvid[p];
    }
    if (phylo.m_right[n] != -1) rv_second_child[v] = reg_rvid[phylo.m_right[n]];
    if (phylo.m_left[n] != -1) rv_first_child[v] = reg_rvid[phylo.m_left[n]];
    // The root's distribution gets -1 for its parent; options are read from the SingReg section.
    reg_lds[n] = new LDSingReg(*this, *dispatch, v, p == -1 ? -1 : reg_rvid[p], opts, "SingReg");
    set_ldist(v, reg_lds[n]);
  }
  // Ids are N + i*N + n; with N = 3, node 2 at position 4 gets 3 + 12 + 2 = 17.
  for (int i = 0; i < L; ++i)
    for (int n = 0; n < N; ++n) {
      const int v = add_rand_var(get_num_rvars(), alpha_size);
      pos_rvids[i].push_back(v);
      nuc_rvid[n][i] = v;
      rv_pos[v] = i;
      rv_node[v] = n;
    }
  for (int i = 0; i < L; ++i)
    for (int n = 0; n < N; ++n) {
      const int v = nuc_rvid[n][i];
      const int r = reg_rvid[n];
      int u = -1;
      if (phylo.m_parent[n] != -1) {
        u = nuc_rvid[phylo.m_parent[n]][i];
        // The base of the parent node at the same position.
        insert_edge(u, v, 0);
        rv_parent[v] = u;
      }
      if (phylo.m_right[n] != -1) rv_second_child[v] = nuc_rvid[phylo.m_right[n]][i];
      if (phylo.m_left[n] != -1) rv_first_child[v] = nuc_rvid[phylo.m_left[n]][i];
      // Every base depends on its own node's regulation variable; the edge order parent base,
      // regulation, previous base fixes the order get_parents returns, as in {11, 0, 6}.
      insert_edge(r, v, 0);
      LDPromoNucSingReg* ld;
      // Position 0 has no previous base, so both the previous base and its parent are -1.
      if (i == 0) {
        ld = new LDPromoNucSingReg(*this, *dispatch, v, u, -1, -1, r, 0, models[n], motif);
      } else {
        const int w = nuc_rvid[n][i - 1];
        insert_edge(w, v, 0);
        rv_prev[v] = w;
        rv_next[w] = v;
        // rv_parent[w] is -1 at the root, so the root's distribution gets no previous-parent base.
        ld = new LDPromoNucSingReg(*this, *dispatch, v, u, w, rv_parent[w], r, i, models[n],
                                   motif);
      }
      nuc_lds[v] = ld;
      set_ldist(v, ld);
    }
  // Every position counts as a base and a start until reinit_indels applies an alignment.
  has_base.assign(N, std::vector<bool>(L, true));
  site_start.assign(N, std::vector<bool>(L, true));
  // Sizes the state to the variables just added.
  dispatch->reset();
  report_nuc_lds();
}

RegPhyloBN::~RegPhyloBN() {
  // Base distributions cancel their subscriptions with the state's dispatcher: they go first.
  for (LDPromoNucSingReg* ld : nuc_lds) delete ld;
  for (LDSingReg* ld : reg_lds) delete ld;
  for (LDSingRegSensor* ld : sensor_lds) delete ld;
  // Deleted through the derived type it was created as.
  delete static_cast<OwnedStateDispatch*>(dispatch);
}

void RegPhyloBN::reinit_indels(const MultiAlignIndelStruct& indels) {
  const int N = static_cast<int>(reg_rvid.size());
  const int L = promo_len;
  if (static_cast<int>(indels.in_indel.size()) < N)
    FATAL("Indel structure of " << indels.in_indel.size() << " nodes for a network of " << N
                                << " nodes");
  // With 7 columns and L = 5 the offset is 2 and E = 5; with 3 columns the offset is 0 and E = 3,
  // so positions 3 and 4 read as gaps.
  const int len = indels.num_cols();
  const int off = regphylo_window_offset(len, L);
  const int E = len - off;  // window end, in network positions
  const int M = motif_len;
  for (int n = 0; n < N; ++n) {
    const std::vector<int>& row = indels.in_indel[n];
    auto is_base = [&](int i) {
      const int col = i + off;
      return col < static_cast<int>(row.size()) && row[col] == 0;
    };
    // Starts below the limit have their M bases inside the window.
    int limit = E;
    // limit becomes the position of the M-th base counted back from E; with fewer than M bases it
    // stays 0. Example: bases at 0, 2, 3, 4 with M = 2 give limit 3.
    if (M > 0) {
      limit = 0;
      int count = 0;
      for (int i = E - 1; i >= 0; --i)
        if (is_base(i) && ++count == M) {
          limit = i;
          break;
        }
    }
    // Masks are rebuilt from false for each promoter.
    has_base[n].assign(L, false);
    site_start[n].assign(L, false);
    for (int i = 0; i < L; ++i) {
      LDPromoNucSingReg* ld = nuc_lds[nuc_rvid[n][i]];
      // A gap position keeps both masks false and its distribution switches to the gap form.
      if (!is_base(i)) {
        ld->set_to_gap();
        continue;
      }
      has_base[n][i] = true;
      // The distribution rebuilds its covering starts from this row, the limit and the offset.
      ld->update_gap_structure(n, indels, limit, off);
      // Only the last entry of the covering-start list is marked as a start.
      if (!ld->m_site_starts.empty()) site_start[n][ld->m_site_starts.back()] = true;
    }
  }
}

void RegPhyloBN::add_sensor(int node, const ChIPStatModel& chip) {
  if (node < 0 || node >= static_cast<int>(sensor_rvid.size()))
    FATAL("Sensor for node " << node << " outside the tree of " << sensor_rvid.size() << " nodes");
  // A binary variable with the next free id; it gets no edges and is not set as a local
  // distribution of the network.
  const int v = add_rand_var(get_num_rvars(), 2);
  sensor_rvid[node] = v;
  // The state grows too, so that the sensor's value can be set and read.
  dispatch->reset();
  auto* ld = new LDSingRegSensor(*this, *dispatch, v);
  ld->m_reg_rvid = reg_rvid[node];
  ld->m_tp = logf(chip.tp);
  ld->m_tn = logf(chip.tp);
  ld->reinit();
  // A second sensor for the node replaces the first distribution; the earlier variable id stays
  // allocated and unused.
  delete sensor_lds[node];
  sensor_lds[node] = ld;
}

namespace {

// trunc(x * 1000) / 1000; a thousandfold outside the int range counts as its smallest value.
double thousandths(double x) {
  // Truncates toward zero: 1.23456 gives 1.234 and -0.0015 gives -0.001; NaN and products beyond
  // the int range give -2147483.648.
  const double t = std::trunc(x * 1000.0);
  const double v = (t >= -2147483648.0 && t <= 2147483647.0) ? t : -2147483648.0;
  return v / 1000.0;
}

}  // namespace

void RegPhyloBN::report_nuc_lds() {
  const int M = motif_len;
  // Starts 3 .. W + 2 are the W starts whose site covers position P = W + 2.
  const int P = M + 2;
  if (promo_len < M + 3) return;  // position W + 2 is not in the network
  const int N = static_cast<int>(reg_rvid.size());
  for (int n = 0; n < N; ++n) {
    const int v = nuc_rvid[n][P];
    const int u = rv_parent[v];
    const int r = reg_rvid[n];
    // The loops leave each node's regulation and own base at 3, the last values set.
    for (int s = P; s > 2; --s) {
      for (int a = 0; a < 4; ++a) {
        // The root has no parent base, yet it still prints four rows per start.
        if (u != -1) dispatch->set_rv_state(u, a);
        std::cerr << n << '\t' << s << '\t' << a;
        for (int b = 0; b < 4; ++b) {
          dispatch->set_rv_state(v, b);
          // -1 is the unregulated value, so l1 - l0 is the change start s makes to the log
          // probability.
          dispatch->set_rv_state(r, -1);
          const float l0 = nuc_lds[v]->logp();
          dispatch->set_rv_state(r, s);
          const float l1 = nuc_lds[v]->logp();
          std::cerr << '\t' << thousandths(static_cast<double>(l1) - l0) << " ("
                    << thousandths(l1) << ")";
        }
        std::cerr << '\n';
      }
      std::cerr << '\n';
    }
  }
  std::cerr.flush();
}
