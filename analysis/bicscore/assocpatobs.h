// Pattern-association condition observer: one condition of a DynBiclust, its margin in every
// condition group kept as genes join and leave, and the best margin published after every change.
//
// The margin of a group node is the summed pair weight of the member genes (edge weight where the
// gene is adjacent, the bin's non-edge weight otherwise). After each change the observer reports
// the best margin to a shared keeper of the largest condition values (NBestHeapSum) under its
// condition id and corrects a shared sum of the positive best values. It follows reset, remember
// and revert. Groups in which the condition has no node are skipped. The observer subscribes with
// its own address: a copy is unattached, and the owner never moves an attached one.
#pragma once

#include <vector>

class DynBiclust;
class NBestHeapSum;
class WgtSchemeBase;

class BicAssocPatCondObs {
 public:
  BicAssocPatCondObs() = default;
  // Copies the values; the copy is attached to nothing.
  BicAssocPatCondObs(const BicAssocPatCondObs& other);
  BicAssocPatCondObs& operator=(const BicAssocPatCondObs& other);
  ~BicAssocPatCondObs();

  void attach(DynBiclust& bic, NBestHeapSum& n_best, double* pos_sum, int cond);
  void unsubscribe_all();

  void on_add_var(int);
  void on_del_var(int);
  void on_add_adj_var(int);
  void on_del_adj_var(int);
  void on_remember(int);
  void on_revert(int);
  void on_reset(int);
  // Corrects the positive sum for a change of the best value: a condition adds max(0, value).
  void update_sum_val(float old_val, float new_val);
  // Fatal when the best value differs from the bicluster's own margin of the best node.
  void verify();

  DynBiclust* m_bic = nullptr;
  WgtSchemeBase* m_wgt_scheme = nullptr;
  NBestHeapSum* m_n_best = nullptr;
  double* m_pos_sum = nullptr;
  std::vector<int> m_add_adj_subs;
  std::vector<int> m_del_adj_subs;
  int m_add_var_sub = -1;
  int m_del_var_sub = -1;
  int m_remember_sub = -1;
  int m_revert_sub = -1;
  int m_reset_sub = -1;
  int m_cond = -1;
  std::vector<int> m_group_nodes;  // -1 where the condition has no node in the group
  std::vector<float> m_group_sums;
  float m_best_val = 0.0f;
  int m_best_node = -1;
  std::vector<float> m_saved_group_sums;
  float m_saved_best_val = 0.0f;
  int m_saved_best_node = -1;

 private:
  // Adds sign times the bin's non-edge weight to every group margin, or w to node n's margin
  // (n >= 0), then re-takes the best and reports.
  void change(float sign, int node, float w);
  void report(float old_val);
  int first_node() const;
};
