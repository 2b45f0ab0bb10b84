// Local distributions of the regulatory phylogeny network and the ChIP sensor model.
//
// LDSingReg scores a node's regulation (-1 = no site, r >= 0 = site start) given its parent's:
// kept, moved, lost, gained, neither, or the root prior. LDSingRegSensor scores a ChIP sensor
// reading given the node's regulation. LDPromoNucSingReg scores one promoter base given its
// parent's base, the previous bases and the node's regulation: context substitution outside a
// site, the motif column that covers the base inside one (substitution reweighted by the column).
// Its tables are precomputed and its cell index follows the state's change events. ChIPStatModel
// holds the sensor rates and the function that turns a ChIP measurement into evidence.
#pragma once

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "pgm/localdist.h"

class options;
class scalar_func;
class ContextSub1Model;
class DnaPSSM;
class MultiAlignIndelStruct;

class LDSingReg : public LocalDist<int> {
 public:
  // Reads "Gamma", "Rho", "Epsilon", "Lambda", "Neu" and "NoRegPrior" (twice) of scope, required.
  LDSingReg(BNet<int>& net, BNState<int>& state, int rvid, int parent_rvid, options& opts,
            const std::string& scope);
  void reinit() override {}
  float logp() override;
  virtual void clear() {}

  int m_parent_rvid;
  float m_log_gamma;
  float m_log_rho;
  float m_log_epsilon;
  float m_log_lambda;
  float m_log_neu;
  float m_log_noreg_prior;
  float m_log_reg_prior;
};

class LDSingRegSensor : public LocalDist<int> {
 public:
  // The owner sets m_reg_rvid, m_tp and m_tn.
  LDSingRegSensor(BNet<int>& net, BNState<int>& state, int rvid)
      : LocalDist<int>(net, state, rvid), m_reg_rvid(-1), m_tp(0), m_tn(0) {}
  void reinit() override {}
  float logp() override;
  virtual void clear() {}

  int m_reg_rvid;
  float m_tp;  // log P(reads 1 | regulated)
  float m_tn;  // log P(reads 0 | not regulated)
};

class ChIPStatModel {
 public:
  // "TP", "TN" and "Points" (4, 6 or 8 values: a function through 2, 3 or 4 points) of scope.
  ChIPStatModel(options& opts, const std::string& scope);
  ~ChIPStatModel();
  ChIPStatModel(const ChIPStatModel&) = delete;
  ChIPStatModel& operator=(const ChIPStatModel&) = delete;

  float tp;
  float tn;
  scalar_func* disc_func;  // owned
};

class LDPromoNucSingReg : public LocalDist<int> {
 public:
  LDPromoNucSingReg(BNet<int>& net, BNStateDispatch<int>& state, int rvid, int parent_rvid,
                    int prev_rvid, int parent_prev_rvid, int reg_rvid, int pos,
                    ContextSub1Model& ctx, DnaPSSM& motif);
  ~LDPromoNucSingReg() override;
  LDPromoNucSingReg(const LDPromoNucSingReg&) = delete;
  LDPromoNucSingReg& operator=(const LDPromoNucSingReg&) = delete;

  // Subscribes to the base parents' changes (again, after dropping earlier subscriptions) and
  // builds the background and motif tables.
  void reinit() override;
  // Motif table of the column that covers this base when the regulation value places a site over
  // it, else the background table; one state read and one table read.
  float logp() override {
    const int r = m_state[m_reg_rvid];
    if (r >= m_min_start && r <= m_pos) {
      const float* t = m_col_tabs[m_pos - r];
      if (t != nullptr) return t[m_ndx];
    }
    return m_back_tab[m_ndx];
  }
  virtual void clear() {}
  // logp for a given regulation value and cell index, without touching the state: the inference
  // evaluates many parent configurations in its inner loops this way.
  float logp_at(int r, int ndx) const {
    if (r >= m_min_start && r <= m_pos) {
      const float* t = m_col_tabs[m_pos - r];
      if (t != nullptr) return t[ndx];
    }
    return m_back_tab[ndx];
  }
  // The cell index of the given base values (those of absent parents are ignored): the index
  // that the change events keep in m_ndx.
  int cell_index(int own, int parent, int prev, int parent_prev) const {
    int ndx = own, k = 0;
    if (m_parent_rvid != -1) ndx += parent * m_factors[k++];
    if (m_prev_rvid != -1) ndx += prev * m_factors[k++];
    if (m_parent_prev_rvid != -1) ndx += parent_prev * m_factors[k];
    return ndx;
  }
  // Keeps m_ndx in step with a change of a base parent (factor = its stride).
  void on_change_state(int factor, int old_value, int new_value);
  // The base lies in a gap: no regulation value selects a motif table.
  void set_to_gap();
  // Lays the motif columns over the non-gap positions of the row at or before this base; starts
  // below limit are kept in m_site_starts. Network position p is column p + offset of the indel
  // table; columns beyond it are gaps.
  void update_gap_structure(int row, const MultiAlignIndelStruct& indels, int limit,
                            int offset = 0);

  int m_factors[8];
  EventDispatch2Param<int, int, int>* m_dispatch;
  int m_ndx;
  std::vector<float> m_back_tab;
  std::vector<float> m_motif_tabs;
  int m_tab_size;
  std::vector<float*> m_col_tabs;
  std::vector<std::pair<int, int>> m_subs;
  int m_prev_rvid;
  int m_parent_prev_rvid;
  int m_parent_rvid;
  int m_reg_rvid;
  int m_pos;
  int m_min_start;
  std::list<int> m_site_starts;
  ContextSub1Model& m_ctx_model;
  DnaPSSM& m_motif;

 private:
  void unsubscribe_all();
};
