// Test helpers of the TF-activity models: a small random site-gene model built quietly, and
// from-scratch costs that rebuild a TF's variable in its targets' data sets and score them with the
// data-set form of the local score. Header-only; used by the unit tests only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "model/dataset.h"
#include "model/valspace.h"
#include "model/varuniverse.h"
#include "nucbox/motifreg/sitegeneopti.h"
#include "nucbox/motifreg/tfactivities.h"
#include "nucbox/motifreg/tfgeneaffin.h"
#include "stdalg/alg/assignscore.h"
#include "stdalg/ds/assigniter.h"

namespace motifreg_test {

template <class F>
std::string quietly(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

struct ModelLayout {
  int genes = 8, conds = 12, tfs = 3;
  int D = 3, R = 3, K = 3, A = 2;
  int bits = 2, max_indeg = 4;
  std::string score = "MInfo";
  std::string pos_cost = "-1";
  double flag_prob = 0.6;
  unsigned seed = 1;
};

inline std::string options_text(const ModelLayout& s) {
  std::ostringstream o;
  o << "[Site]\nResponseCard = " << s.R << "\nDoseCard = " << s.D << "\nExpressionCard = " << s.K
    << "\nDSetPerVarBits = " << s.bits << "\nMaxPossibIndeg = " << s.max_indeg
    << "\nLocEvalScope = Eval\nLocEvalType = " << s.score << "\nPosCostConst = " << s.pos_cost
    << "\nLogit = 0\n[Eval]\nLogit = 0\nEquivSampleSize = 6\nMaxCard = 3\n";
  return o.str();
}

// Genes have ids 2g + 1 and TFs ids 100 + t, so ids and indices differ. Expression levels are
// drawn below both K and R, activities from a few values (ties), flags with flag_prob (at most
// max_indeg - 1 per gene), affinities from a few values (ties across bins).
struct TestModel {
  // With build false the inputs are made and the model is left for build().
  explicit TestModel(const ModelLayout& sp, bool build_now = true) : layout(sp) {
    std::mt19937 rng(sp.seed);
    univ = std::make_unique<VarUniverse>(nullptr);
    univ->init_idspace(2 * sp.genes + 2);
    data = std::make_unique<StateDataSetReal>(univ.get());
    data->set_max_eid(sp.conds, 0.0f);
    for (int g = 0; g < sp.genes; ++g) {
      genes.push_back(2 * g + 1);
      for (int c = 0; c < sp.conds; ++c)
        data->set_var_s_state(c, 2 * g + 1, (float)(rng() % (unsigned)std::min(sp.K, sp.R)) + 0.5f);
    }
    for (int t = 0; t < sp.tfs; ++t) tfs.push_back(100 + t);
    read_options_text_into(options_text(sp));
    vs = std::make_unique<ValSpaceK>(opts, "Site", sp.R);
    affin = std::make_unique<TfGeneAffinAParam>(tfs, genes, sp.A, 0.0f);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int g = 0; g < sp.genes; ++g) {
      int d = 0;
      for (int t = 0; t < sp.tfs; ++t) {
        affin->m_affin[t][g] = (float)(rng() % 7);
        if (d < sp.max_indeg - 1 && u(rng) < sp.flag_prob) {
          affin->m_signif[t][g] = 1;
          ++d;
        }
      }
    }
    activ = std::make_unique<TfActivities>(sp.D);
    std::ostringstream tab;
    for (int t = 0; t < sp.tfs; ++t)
      for (int c = 0; c < sp.conds; ++c) tab << t << " " << c << " " << rng() % 6 << "\n";
    quietly([&] {
      std::istringstream in(tab.str());
      activ->read_activ_tab(in, "activ.tab");
      activ->init_dose_id_spaces();
      affin->generate_bins();
    });
    if (build_now) quietly([&] { build(); });
  }
  void build() {
    model = std::make_unique<SiteGeneModelDiscOpti>(*univ, *affin, genes, tfs, *data, *activ, *vs,
                                                    opts, "Site");
  }
  void read_options_text_into(const std::string& text) {
    std::istringstream in(text);
    opts.read(in, false);
  }

  ModelLayout layout;
  std::unique_ptr<VarUniverse> univ;
  std::unique_ptr<StateDataSetReal> data;
  std::unique_ptr<ValSpaceK> vs;
  options opts;
  std::unique_ptr<TfGeneAffinAParam> affin;
  std::unique_ptr<TfActivities> activ;
  std::unique_ptr<SiteGeneModelDiscOpti> model;
  std::vector<int> genes, tfs;
};

// TF tf's data-set variable of gene g rebuilt from a table and per-condition doses.
inline DsetAssign rebuilt_dset(const SiteGeneModelDiscOpti& m, int tf, int g, const DarAParam& dar,
                               const std::vector<int>& doses) {
  DsetAssign ds = m.m_gene_dsets[g];
  ds.remove_var(tf);
  std::vector<ds_bitvec> sets(m.m_resp_card, ds_bitvec(m.m_num_conds));
  std::vector<const ds_bitvec*> ptrs;
  for (auto& s : sets) {
    s.set(false);
    ptrs.push_back(&s);
  }
  const int bin = m.m_affin_param->m_affin_bin[tf][g];
  for (int c = 0; c < m.m_num_conds; ++c) sets[dar.eval(bin, doses[c])].set_ind(c);
  ds.insert_var(tf, ptrs);
  return ds;
}

// Summed cost of TF tf's targets when its variable follows the table and the doses.
inline double targets_cost(const SiteGeneModelDiscOpti& m, int tf, const DarAParam& dar,
                           const std::vector<int>& doses) {
  double cost = 0.0;
  DsetAssignIter it;
  for (int g : m.m_tf_target_list[tf]) {
    DsetAssign ds = rebuilt_dset(m, tf, g, dar, doses);
    it.restart(&ds);
    cost += m.m_pos_cost_const - m.m_loc_eval->eval(it);
  }
  return cost;
}

inline std::vector<int> current_doses(const SiteGeneModelDiscOpti& m, int tf) {
  std::vector<int> d(m.m_num_conds);
  for (int c = 0; c < m.m_num_conds; ++c) d[c] = m.m_tf_activ->m_cond_dose[tf][c];
  return d;
}

// Cell-by-cell sample counts of two data sets over the same id space.
inline bool same_cells(const DsetAssign& a, const DsetAssign& b) {
  if (a.cells.size() != b.cells.size() || a.active_mask != b.active_mask) return false;
  for (size_t i = 0; i < a.cells.size(); ++i)
    if ((i & ~a.active_mask) == 0 && a.cell_count((unsigned)i) != b.cell_count((unsigned)i))
      return false;
  return true;
}

}  // namespace motifreg_test
