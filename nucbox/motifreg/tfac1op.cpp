// The one-factor activity optimiser (see tfac1op.h).
#include "nucbox/motifreg/tfac1op.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include "base/error.h"
#include "nucbox/motifreg/sitegeneopti.h"
#include "nucbox/motifreg/tfactivities.h"
#include "nucbox/motifreg/tfgeneaffin.h"
#include "stdalg/alg/assignscore.h"
#include "stdalg/ds/assigniter.h"

// ---- set-up and classes ------------------------------------------------------------------------

Tfac1op::Tfac1op(SiteGeneModelDiscOpti* model, DsetAssignEvalBase* loc_eval, int tf,
                 float pos_cost_const) {
  // A null model leaves the defaults; init must then be called before any other member.
  if (model) init(model, loc_eval, tf, pos_cost_const);
}

void Tfac1op::init(SiteGeneModelDiscOpti* model, DsetAssignEvalBase* loc_eval, int tf,
                   float pos_cost_const) {
  std::cerr << "will init Tfac1op for tf " << tf << '\n';
  m_opti = model;
  m_tf = tf;
  m_loc_eval = loc_eval;
  m_pos_cost_const = pos_cost_const;
  // Cardinalities and the target list are copied once, so later changes in the model are not seen
  // by this optimiser.
  m_dose_card = model->m_dose_card;
  m_num_conds = model->m_num_conds;
  m_expr_card = model->m_expr_card;
  m_resp_card = model->m_resp_card;
  m_num_genes = (int)model->m_gene_dsets.size();
  m_target_genes = model->m_tf_target_list[tf];
  m_cur_dose.resize(m_num_conds, 0);
  m_ecs.resize(m_num_genes);
  // Every gene gets a conditions-by-response-levels matrix, but init_ecs fills only the targets'.
  m_cond_ec.resize(m_num_genes, Matrix<int>(m_num_conds, m_resp_card, 0));
  m_gene_deg.resize(m_num_genes, 0);
  m_dose_cost.resize(m_dose_card, 0.0f);
}

// Maps the gene's binned affinity for the factor and a dose through the factor's table to a
// response level.
int Tfac1op::level(int g, int dose) const {
  return m_opti->m_dars[m_tf].eval(m_opti->m_affin_param->m_affin_bin[m_tf][g], dose);
}

void Tfac1op::init_ecs() {
  std::cerr << "will init ecs" << '\n';
  std::vector<int> map;
  DsetAssignIter it;
  for (int g : m_target_genes) {
    const DsetAssign& ds = m_opti->m_gene_dsets[g];
    // Slot 0 is the gene's expression, so the regulators are the remaining slots.
    const int d = ds.nvars - 1;
    m_gene_deg[g] = d;
    const MultiDimIdSpace& space = *ds.space;  // the model's id space for d regulators
    const int n = space.size;
    std::cerr << "ec map size " << n << '\n' << "gene deg " << d << '\n';
    int slot = -1;
    // Only slots from 1 are searched; if the factor appeared twice the last slot would win.
    for (int s = 1; s < ds.nslots; ++s)
      if (ds.slot_var[s] == m_tf) slot = s;
    if (slot < 0)
      FATAL("gene index " << g << " is a target of TF " << m_tf
                          << " but its data set does not hold the TF");
    std::cerr << "tf index " << slot << '\n';
    // map takes a cell id of the id space to a class number, -1 while unnumbered.
    map.assign(n, -1);

    std::vector<std::vector<int>>& rows = m_ecs[g];
    rows.clear();
    int k = 0;
    for (it.restart(&ds); it.cur < it.size; ++it, ++k) {
      rows.emplace_back(m_expr_card, 0);
      for (int v = 0; v < m_expr_card; ++v) {
        // it.cur names a regulator combination with the base slot at zero; adding v + 1 selects
        // expression value v, since stored values are level plus one.
        rows[k][v] = ds.cell_count(it.cur + v + 1);
        std::cerr << "count " << g << " " << k << " " << v << " is " << rows[k][v] << '\n';
      }
      map[it.cur] = k;
    }
    std::cerr << "max exist ec is " << k << '\n';

    // Classes a condition reaches when only the factor's response changes.
    int next = k;
    // mask clears the factor's slot and shift places response l there as l + 1; for slot 2 with 2
    // bits, shift is 4 and l = 1 writes 2 << 4 = 32.
    const unsigned mask = space.masks[slot], shift = (unsigned)slot * space.bits;
    Matrix<int>& cond_ec = m_cond_ec[g];
    for (it.restart(&ds); it.cur < it.size; ++it) {
      for (ds_bitvec_iter s(*ds.cells[it.cur]); (int)s != -1; ++s)
        for (int l = 0; l < m_resp_card; ++l) {
          const unsigned y = (it.cur & ~mask) | ((unsigned)(l + 1) << shift);
          // Combinations not present in the data get numbers k, k+1, ... beyond the counted rows;
          // they have no row until allocate_new_ec.
          if (map[y] == -1) map[y] = next++;
          cond_ec[(int)s][l] = map[y];
        }
    }
    std::cerr << "max possible ec is " << next << '\n';
    std::cerr << "gid " << g << " have " << k << " ec's" << '\n';
    // Appends the single spare all-zero row; every class numbered k or above counts on it.
    rows.resize(k + 1, std::vector<int>(m_expr_card, 0));
  }
  // Stamps start at 1 and every memo entry at 0; forget_costs then raises each stamp to 2 and
  // sizes the memo, so no entry is valid yet.
  m_stamp.assign(m_target_genes.size(), 1);
  m_whole.assign(m_target_genes.size(), {0, 0.0f});
  m_memo.assign(m_target_genes.size(), {});
  for (size_t ti = 0; ti < m_target_genes.size(); ++ti) forget_costs((int)ti);
}

void Tfac1op::forget_costs(int ti) {
  ++m_stamp[ti];
  // The memo index (e0 K + v) R + l needs rows x K x R entries; the memo only grows, keeping
  // entries from larger tables unused.
  const size_t n = m_ecs[m_target_genes[ti]].size() * m_expr_card * m_resp_card;
  if (m_memo[ti].size() < n) m_memo[ti].resize(n, {0, 0.0f});
}

float Tfac1op::trial_cost(int ti, int g, int cond, int e0, int v, int l, int l_cur) {
  const unsigned stamp = m_stamp[ti];
  // At the current level the condition returns to its own class, giving the whole table's cost,
  // which every condition of this target shares until the stamp changes.
  if (l == l_cur && m_whole[ti].first == stamp) return m_whole[ti].second;
  // Conditions of one class reach the same class at each level, so class, expression value and
  // level fix the moved table.
  std::pair<unsigned, float>& memo = m_memo[ti][((size_t)e0 * m_expr_card + v) * m_resp_card + l];
  if (memo.first == stamp) return memo.second;
  std::vector<std::vector<int>>& rows = m_ecs[g];
  int e = m_cond_ec[g][cond][l];
  // A class without a row borrows the spare row; the count is added and removed again, so the
  // spare stays zero.
  if (e >= (int)rows.size()) e = (int)rows.size() - 1;
  ++rows[e][v];
  const float cost = m_pos_cost_const - m_loc_eval->eval(rows, m_gene_deg[g]);
  --rows[e][v];
  memo = {stamp, cost};
  if (l == l_cur) m_whole[ti] = {stamp, cost};
  return cost;
}

int Tfac1op::allocate_new_ec(int g, int e) {
  // s is the spare row's index; a new spare is appended, so row s now belongs to class e.
  const int s = (int)m_ecs[g].size() - 1;
  std::cerr << "will alloc new ec for gene " << g << " ec " << e << "alloc ec " << s << '\n';
  m_ecs[g].emplace_back(m_expr_card, 0);
  // The class numbered e takes row s; a possible class numbered s takes number e.
  for (int& x : m_cond_ec[g].data) {
    // Swapping rather than overwriting keeps class numbers distinct: in a two-row table class 3
    // becomes 1 and a class numbered 1 becomes 3.
    if (x == e)
      x = s;
    else if (x == s)
      x = e;
  }
  // The caller counts into row s, the number class e now has.
  return s;
}

// ---- the descent -------------------------------------------------------------------------------

void Tfac1op::reoptimize() {
  // The descent starts from the doses in the activity tables.
  const Matrix<int>& cond_dose = m_opti->m_tf_activ->m_cond_dose;
  for (int c = 0; c < m_num_conds; ++c) {
    m_cur_dose[c] = cond_dose[m_tf][c];
    std::cerr << "cur dose of cond " << c << " is " << m_cur_dose[c] << '\n';
  }
  init_ecs();
  // Start from the targets' cost, the quantity optimize_cond totals: the model's total would make
  // the first step a false improvement and, with negative gene costs, a false "Score got worse!".
  cur_score = 0.0f;
  for (int g : m_target_genes) cur_score += m_opti->m_gene_fit[g];
  std::cerr << "Tfac1op will optimize act of tf " << m_tf << " cur_score = " << cur_score << '\n';
  bool changed;
  // Each accepted step strictly lowers cur_score, and a pass with no strict improvement ends the
  // loop.
  do {
    changed = false;
    for (int c = 0; c < m_num_conds; ++c) optimize_cond(c, changed);
  } while (changed);
  std::cerr << "Tfa1op final score is " << cur_score << '\n';
  update_doses();
  m_opti->update_fits(m_tf);
}

// Three phases: take the condition out of every target's counts, total the targets' costs per
// dose, then count it back in at the best dose.
void Tfac1op::optimize_cond(int cond, bool& changed) {
  const std::vector<int>& expr = m_opti->m_disc_expr[cond];
  std::cerr << "will opti cond " << cond << '\n';
  for (int g : m_target_genes) {
    const int v = expr[g];
    // The condition's class at its current dose level.
    const int e = m_cond_ec[g][cond][level(g, m_cur_dose[cond])];
    // A class without a row of its own counts on the all-zero spare row.
    if (e >= (int)m_ecs[g].size() - 1 || --m_ecs[g][e][v] < 0)
      FATAL_AT("Tfac1op", 87, "Negative counter at gid " << g << " ec " << e << " out " << v);
  }
  std::cerr << "done decreasing cond" << '\n';
  // m_dose_cost[d] totals, over the targets, the table cost with this condition at dose d's level.
  std::fill(m_dose_cost.begin(), m_dose_cost.end(), 0.0f);
  for (size_t ti = 0; ti < m_target_genes.size(); ++ti) {
    const int g = m_target_genes[ti];
    const int v = expr[g];
    const int l_cur = level(g, m_cur_dose[cond]);
    const int e0 = m_cond_ec[g][cond][l_cur];
    int prev_level = -1;
    float cost = 0.0f;
    for (int d = 0; d < m_dose_card; ++d) {
      const int l = level(g, d);
      // Consecutive doses with the same level reuse the last cost; other repeats are served by the
      // memo in trial_cost.
      if (l != prev_level) {
        cost = trial_cost((int)ti, g, cond, e0, v, l, l_cur);
        prev_level = l;
      }
      m_dose_cost[d] += cost;
    }
  }
  std::cerr << "done scanning genes" << '\n';

  // A strict less-than keeps the lowest dose among equal totals.
  float best = FLT_MAX;
  int best_dose = -1;
  for (int d = 0; d < m_dose_card; ++d) {
    std::cerr << "dose " << d << " contrib " << m_dose_cost[d] << '\n';
    if (m_dose_cost[d] < best) {
      best = m_dose_cost[d];
      best_dose = d;
    }
  }
  // Only a strict improvement sets changed, so an equal total lets the descent stop.
  if (best < cur_score) {
    changed = true;
    std::cerr << "Improving from " << cur_score << " to " << best << " on cond " << cond << " tf "
              << m_tf << " new dose " << best_dose << " old dose " << m_cur_dose[cond] << '\n';
    cur_score = best;
  } else {
    // A relative tolerance on either side of zero; a not-a-number total fails it.
    const double cur = cur_score;
    // For example, with cur = -50 any best up to -49.95 passes.
    if (!((double)best <= cur + 0.001 * std::fabs(cur)))
      FATAL_AT("Tfac1op", 141, "Score got worse! " << best << " and " << cur_score);
    std::cerr << "No improvement" << '\n';
  }
  if (best_dose < 0) best_dose = m_cur_dose[cond];  // only without dose levels

  for (size_t ti = 0; ti < m_target_genes.size(); ++ti) {
    const int g = m_target_genes[ti];
    const int v = expr[g];
    // A best class with no row gets the spare row, renumbering it before the count is added.
    int e_new = m_cond_ec[g][cond][level(g, best_dose)];
    const int e_old = m_cond_ec[g][cond][level(g, m_cur_dose[cond])];
    if (e_new >= (int)m_ecs[g].size() - 1) e_new = allocate_new_ec(g, e_new);
    ++m_ecs[g][e_new][v];
    // When the class is unchanged the table returns to the counts it had, so its memo stays valid.
    if (e_new != e_old) {
      forget_costs((int)ti);  // the table changed
      const int shown = m_expr_card < 3 ? m_expr_card : 3;
      std::cerr << "update gid " << g << " ec " << e_new << " out = " << '\n' << "after update ";
      for (int k = 0; k < shown; ++k) std::cerr << (k ? " " : "") << m_ecs[g][e_new][k];
      std::cerr << '\n' << "before update ";
      for (int k = 0; k < shown; ++k) std::cerr << (k ? " " : "") << m_ecs[g][e_old][k];
      std::cerr << '\n';
    }
  }
  m_cur_dose[cond] = best_dose;
}

// ---- the write-back ----------------------------------------------------------------------------

void Tfac1op::update_doses() {
  std::cerr << "will update doses" << '\n';
  TfActivities& activ = *m_opti->m_tf_activ;
  // Doses go to the activity tables first; the data sets are rebuilt from the same m_cur_dose
  // below.
  for (int c = 0; c < m_num_conds; ++c) activ.set_tf_activ_bin(m_tf, c, m_cur_dose[c]);
  // One condition set per response level, handed to insert_var through ptrs.
  std::vector<ds_bitvec> sets(m_resp_card, ds_bitvec(m_num_conds));
  std::vector<const ds_bitvec*> ptrs(m_resp_card);
  for (int r = 0; r < m_resp_card; ++r) ptrs[r] = &sets[r];
  const Matrix<int>& signif = m_opti->m_affin_param->m_signif;
  for (int g : m_target_genes) {
    // The target list was copied at init, so a target no longer flagged is skipped.
    if (signif[m_tf][g] == 0) continue;
    DsetAssign& ds = m_opti->m_gene_dsets[g];
    // The factor's variable is removed and re-inserted with conditions grouped by their new level;
    // reoptimize then re-scores the targets.
    ds.remove_var(m_tf);
    for (auto& s : sets) s.set(false);
    for (int c = 0; c < m_num_conds; ++c) sets[level(g, m_cur_dose[c])].set_ind(c);
    std::cerr << "will insert tf for gid " << g << '\n';
    ds.insert_var(m_tf, ptrs);
  }
}
