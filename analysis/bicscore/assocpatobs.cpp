// Pattern-association condition observer: subscriptions, margin updates and reports.
#include "analysis/bicscore/assocpatobs.h"

#include <cmath>
#include <limits>

#include "analysis/expbic/biclust.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/observers.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/error.h"
#include "stdalg/ds/nbest.h"

// Members start at their defaults, so m_bic is null and the unsubscribe_all inside the assignment
// does nothing.
BicAssocPatCondObs::BicAssocPatCondObs(const BicAssocPatCondObs& other) { *this = other; }

BicAssocPatCondObs& BicAssocPatCondObs::operator=(const BicAssocPatCondObs& other) {
  if (this == &other) return *this;
  // Drops this object's own subscriptions before taking over the other's values; the copied
  // subscription ids are only values and are never used while m_bic is null.
  unsubscribe_all();
  m_wgt_scheme = other.m_wgt_scheme;
  m_n_best = other.m_n_best;
  m_pos_sum = other.m_pos_sum;
  m_add_adj_subs = other.m_add_adj_subs;
  m_del_adj_subs = other.m_del_adj_subs;
  m_add_var_sub = other.m_add_var_sub;
  m_del_var_sub = other.m_del_var_sub;
  m_remember_sub = other.m_remember_sub;
  m_revert_sub = other.m_revert_sub;
  m_reset_sub = other.m_reset_sub;
  m_cond = other.m_cond;
  m_group_nodes = other.m_group_nodes;
  m_group_sums = other.m_group_sums;
  m_best_val = other.m_best_val;
  m_best_node = other.m_best_node;
  m_saved_group_sums = other.m_saved_group_sums;
  m_saved_best_val = other.m_saved_best_val;
  m_saved_best_node = other.m_saved_best_node;
  // The callbacks stay bound to the object that subscribed: the copy cancels nothing.
  m_bic = nullptr;
  return *this;
}

BicAssocPatCondObs::~BicAssocPatCondObs() { unsubscribe_all(); }

// Returns the node of the first group that holds this condition, or -1 when no group does.
int BicAssocPatCondObs::first_node() const {
  for (int n : m_group_nodes)
    if (n != -1) return n;
  return -1;
}

// Subscribes to add-var (1), del-var (3), reset (0), remember (5) and revert (6), plus each group
// node's two adjacency codes. Sums start at 0, which matches an empty bicluster. Genes added later
// reach the observer only through these handlers, which is why the scorer attaches before adding
// genes.
void BicAssocPatCondObs::attach(DynBiclust& bic, NBestHeapSum& n_best, double* pos_sum, int cond) {
  m_n_best = &n_best;
  m_pos_sum = pos_sum;
  unsubscribe_all();
  m_bic = &bic;
  m_wgt_scheme = &bic.scheme;
  m_cond = cond;
  m_add_var_sub = subscribe_handler(bic, 1, *this, &BicAssocPatCondObs::on_add_var);
  m_del_var_sub = subscribe_handler(bic, 3, *this, &BicAssocPatCondObs::on_del_var);
  const ExpVarGraphBase& graph = bic.graph;
  const int G = graph.exp_groups_num;
  m_add_adj_subs.assign(G, -1);
  m_del_adj_subs.assign(G, -1);
  m_group_nodes.assign(G, -1);
  m_group_sums.assign(G, 0.0f);
  for (int g = 0; g < G; ++g) {
    const int n = graph.exp_node_table[g][cond];
    m_group_nodes[g] = n;
    if (n == -1) continue;
    m_add_adj_subs[g] =
        subscribe_handler(bic, bic.add_adj_var_codes[n], *this, &BicAssocPatCondObs::on_add_adj_var);
    m_del_adj_subs[g] =
        subscribe_handler(bic, bic.del_adj_var_codes[n], *this, &BicAssocPatCondObs::on_del_adj_var);
  }
  m_remember_sub = subscribe_handler(bic, 5, *this, &BicAssocPatCondObs::on_remember);
  m_revert_sub = subscribe_handler(bic, 6, *this, &BicAssocPatCondObs::on_revert);
  m_reset_sub = subscribe_handler(bic, 0, *this, &BicAssocPatCondObs::on_reset);
  m_best_val = 0.0f;
  m_best_node = first_node();
}

// Cancels with the same codes used in attach. It returns at once when unattached, which covers
// copies and default-built observers.
void BicAssocPatCondObs::unsubscribe_all() {
  if (!m_bic) return;
  event_dispatch& d = m_bic->dispatcher;
  d.unsubscribe(1, m_add_var_sub);
  d.unsubscribe(3, m_del_var_sub);
  for (std::size_t g = 0; g < m_group_nodes.size(); ++g) {
    const int n = m_group_nodes[g];
    if (n == -1) continue;
    d.unsubscribe(m_bic->add_adj_var_codes[n], m_add_adj_subs[g]);
    d.unsubscribe(m_bic->del_adj_var_codes[n], m_del_adj_subs[g]);
  }
  d.unsubscribe(0, m_reset_sub);
  d.unsubscribe(5, m_remember_sub);
  d.unsubscribe(6, m_revert_sub);
  m_bic = nullptr;
}

// Corrects the shared positive sum first, then posts the new best to the keeper under this
// condition's id.
void BicAssocPatCondObs::report(float old_val) {
  update_sum_val(old_val, m_best_val);
  m_n_best->set_value(m_cond, m_best_val);
}

// node < 0: a gene node joined or left, and every group node gets the non-edge weight of the last
// var's bin. node >= 0: only that node gets w. The best is then retaken over all groups, with ties
// going to the earlier group. Example: sums {0.5, 0.2} plus non-edge weights 0.1 and 0.3 give
// {0.6, 0.5}, so the best is 0.6 on the group-0 node.
void BicAssocPatCondObs::change(float sign, int node, float w) {
  const float old = m_best_val;
  const int bin = m_bic->last_var_bin;
  bool any = false;
  // Starting at lowest lets any present group become the best, even one with a negative sum.
  m_best_val = std::numeric_limits<float>::lowest();
  for (std::size_t g = 0; g < m_group_nodes.size(); ++g) {
    const int n = m_group_nodes[g];
    if (n == -1) continue;
    if (node < 0)
      m_group_sums[g] += sign * m_wgt_scheme->get_non_edge_exp_weight(n, bin);
    else if (n == node)
      m_group_sums[g] += sign * w;
    any = true;
    if (m_group_sums[g] > m_best_val) {
      m_best_val = m_group_sums[g];
      m_best_node = n;
    }
  }
  if (!any) m_best_val = 0.0f;  // a condition without nodes keeps the reset state
  report(old);
}

void BicAssocPatCondObs::on_add_var(int) { change(1.0f, -1, 0.0f); }
void BicAssocPatCondObs::on_del_var(int) { change(-1.0f, -1, 0.0f); }

// The bicluster sets cur_edge before it dispatches. Only the group node equal to the edge's source
// changes, but the best is retaken across all groups.
void BicAssocPatCondObs::on_add_adj_var(int) {
  const int e = m_bic->cur_edge;
  change(1.0f, m_bic->graph.edge_source(e), m_wgt_scheme->get_edge_cnc(e));
}

void BicAssocPatCondObs::on_del_adj_var(int) {
  const int e = m_bic->cur_edge;
  change(-1.0f, m_bic->graph.edge_source(e), m_wgt_scheme->get_edge_cnc(e));
}

// Sums, best value and best node are saved together so that a revert restores a consistent state.
void BicAssocPatCondObs::on_remember(int) {
  m_saved_group_sums = m_group_sums;
  m_saved_best_val = m_best_val;
  m_saved_best_node = m_best_node;
}

void BicAssocPatCondObs::on_revert(int) {
  const float old = m_best_val;
  m_group_sums = m_saved_group_sums;
  m_best_val = m_saved_best_val;
  m_best_node = m_saved_best_node;
  // Reports so that the keeper and the positive sum follow the restored best.
  report(old);
}

void BicAssocPatCondObs::on_reset(int) {
  // Removes this condition's positive contribution before zeroing it, so the shared sum drops by
  // exactly that amount.
  update_sum_val(m_best_val, 0.0f);
  std::fill(m_group_sums.begin(), m_group_sums.end(), 0.0f);
  m_best_node = first_node();
  m_best_val = 0.0f;
  m_n_best->set_value(m_cond, 0.0f);
}

// Examples: 0.4 to 0.7 adds 0.3; 0.4 to -0.2 subtracts 0.4; -0.1 to 0.5 adds 0.5; two non-positive
// values change nothing. The difference is taken in double.
void BicAssocPatCondObs::update_sum_val(float old_val, float new_val) {
  // NaN compares false: it counts as not positive.
  if (old_val > 0 && new_val > 0)
    *m_pos_sum += static_cast<double>(new_val) - old_val;
  else if (old_val > 0)
    *m_pos_sum -= old_val;
  else if (new_val > 0)
    *m_pos_sum += new_val;
}

void BicAssocPatCondObs::verify() {
  // A condition with no node in any group has nothing to compare.
  if (m_best_node == -1) return;
  const float m = m_bic->get_exp_margin(m_best_node);
  const float a = m_best_val;
  // The kept value is a float sum that weights have been added to and taken from: next to a fresh
  // 0 it may hold a rounding residue (about 1e-7 per unit weight moved), so besides the relative
  // 0.001 an absolute difference of up to 1e-4 passes.
  if (a == m) return;
  const float diff = std::fabs(a - m);
  if (diff <= 1e-4f) return;
  if (!(diff < 0.001f * (std::fabs(m) + std::fabs(a))))
    FATAL_AT(base_file_stem(__FILE__), 257,
             "Value mismatch for obs cond " << m_cond << " node " << m_best_node << " val " << a
                                             << " and " << m << "\n");
}
