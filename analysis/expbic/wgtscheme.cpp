// Weight schemes of the condition-gene graph: the group in-degree scheme and its focus-class
// variant.
#include "analysis/expbic/wgtscheme.h"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <memory>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expgraph.h"
#include "base/error.h"
#include "base/options.h"
#include "model/arraysets.h"
#include "model/dataset.h"

WgtSchemeBase::~WgtSchemeBase() = default;

// Schemes that do not override this add nothing per gene node.
float WgtSchemeBase::get_var_node_weight(int) const { return 0.0f; }

// ---- WgtSchemeGroupIndeg

WgtSchemeGroupIndeg::WgtSchemeGroupIndeg(const ExpVarGraphBase& graph,
                                         const ArrayVarEC& array_classes, options& opts,
                                         const std::string& scope, float model_p,
                                         bool compute_now)
    : m_graph(graph),
      m_bins(graph, array_classes, opts, opts.get_str(scope, "BinningScope", true)),
      m_array_ec(array_classes),
      m_model_p(model_p),
      m_minimum_pu(opts.get_float(scope, "MinimumPU", true)),
      m_edge_exp_wgt(m_bins.m_bins_num, graph.max_exp_node, 0.0f),
      m_non_edge_exp_wgt(m_bins.m_bins_num, graph.max_exp_node, 0.0f),
      m_edge_exp_cnc(m_bins.m_bins_num, graph.max_exp_node, 0.0f),
      m_edge_wgt(graph.edges_id_space_size(), 0.0f),
      m_edge_cnc(graph.edges_id_space_size(), 0.0f),
      m_logit(opts.get_int(scope, "Logit", true) != 0) {
  // A virtual call from a base constructor reaches only this class's get_p_weight, so a subclass
  // passes false and runs reinit itself.
  if (compute_now) reinit(opts, scope, model_p);
}

WgtSchemeGroupIndeg::~WgtSchemeGroupIndeg() = default;

double WgtSchemeGroupIndeg::approximate_p(int d, int bin_d, int E) {
  if (d <= 0 || bin_d <= 0) return 0.0;
  // Fewer edges outside the bin's than draws: every draw set hits the bin.
  if (static_cast<long long>(E) - bin_d < d) return 1.0;
  // bin_d fills the high 32 bits and E the low ones; both are positive here, since bin_d > 0 and E
  // >= bin_d + d.
  const unsigned long long key =
      (static_cast<unsigned long long>(static_cast<unsigned>(bin_d)) << 32) |
      static_cast<unsigned>(E);
  std::vector<double>& prod = m_p_memo[key];
  if (prod.empty()) prod.push_back(1.0);
  // Extends the cached products from the longest prefix held up to index d; the guard above keeps
  // every numerator E - bin_d - i at least 1 for i < d. For d = 2, bin_d = 2, E = 4 the products
  // are 1, 2/4, 1/6, so p = 5/6.
  for (int i = static_cast<int>(prod.size()) - 1; i < d; ++i)
    prod.push_back(prod[i] * (static_cast<double>(E - bin_d - i) / static_cast<double>(E - i)));
  const double p = 1.0 - prod[d];
  return p < 0.0 ? 0.0 : (p > 1.0 ? 1.0 : p);
}

float WgtSchemeGroupIndeg::get_p_weight(float p, bool edge, int c) {
  // With P = 0.5, a p of 0.95 is scored as 0.9, giving an edge weight of ln 0.5 - ln 0.9.
  if (p > m_max_patch_pu) p = m_max_patch_pu;
  const float P = m_model_p;
  float wgt = logf(P) - logf(p);
  float no_wgt = logf(1.0f - P) - logf(1.0f - p);
  // With the limit on, the non-edge weight is at most -ratio times the edge weight. For P = 0.5, p
  // = 0.25 and ratio 1, ln(0.5/0.75) = -0.405 becomes -0.693. The later scalings multiply both
  // weights alike, so the bound survives them.
  if (m_limit_neg_pos_ratio && no_wgt > -m_min_neg_weight_ratio * wgt)
    no_wgt = -m_min_neg_weight_ratio * wgt;
  const StateDataSetBase& data = m_graph.data_set;
  if (m_use_series_factor) {
    if (c < 0 || c >= static_cast<int>(data.m_exp_series.size()) || data.m_exp_series[c] < 0 ||
        data.m_exp_series[c] >= static_cast<int>(data.m_series.size()) ||
        data.m_series[data.m_exp_series[c]].exp_ids.empty())
      FATAL("UseSeriesFactor: condition " << c << " has no series in the data set");
    const float k = static_cast<float>(data.m_series[data.m_exp_series[c]].exp_ids.size());
    // Both weights are shared out over the conditions of the condition's series: a series of two
    // halves them.
    wgt /= k;
    no_wgt /= k;
  }
  if (m_use_exp_weight) {
    if (c < 0 || c >= static_cast<int>(data.m_exp_param.size()))
      FATAL("UseExpWeight: condition " << c << " has no weight in the data set");
    const float w = data.m_exp_param[c];
    wgt *= w;
    no_wgt *= w;
  }
  return edge ? wgt : no_wgt;
}

void WgtSchemeGroupIndeg::reinit(options& opts, const std::string& scope, float model_p) {
  m_model_p = model_p;
  m_limit_neg_pos_ratio = opts.get_float(scope, "LimitNegPosRatio", true) != 0.0f;
  m_min_neg_weight_ratio = opts.get_float(scope, "MinNegWeightRatio", true);
  m_use_series_factor = opts.get_int(scope, "UseSeriesFactor", true) != 0;
  m_use_exp_weight = opts.get_int(scope, "UseExpWeight", true) != 0;
  m_max_patch_pu = opts.get_float(scope, "MaxPatchPU", true);
  std::cerr << "v size " << m_graph.var_nodes_num << std::endl;
  // N and B are the table sizes fixed at construction, not the graph's current counts.
  const int N = m_edge_exp_wgt.cols;
  const int B = m_edge_exp_wgt.rows;
  if (m_logit) std::cerr << "max exp node " << N << std::endl;

  for (int b = 0; b < B; ++b) {
    const int g = m_bins.get_bin_var_group(b);
    const std::vector<bool>& measured = m_array_ec.ec_exps[m_bins.m_bin_array_class[b]];
    for (int n = 0; n < N; ++n) {
      if (!m_graph.node_use(n)) continue;
      const int c = m_graph.node_exp_id[n];
      // A condition not measured on the bin's array class gives no evidence for its genes. All
      // three entries are 0, and every edge from this node into the bin later weighs 0.
      if (!measured[c]) {
        m_edge_exp_wgt[b][n] = 0.0f;
        m_non_edge_exp_wgt[b][n] = 0.0f;
        m_edge_exp_cnc[b][n] = 0.0f;
        continue;
      }
      const int cg = m_graph.node_group[n];
      // bin_d is the bin's mean in-degree from this node's condition group, rounded up. d is the
      // node's edges toward the bin's gene group, and E is all edges between the two groups. For d
      // = 2, bin_d = 2, E = 4, p = 5/6.
      const int bin_d = static_cast<int>(std::ceil(m_bins.m_bin_mean_indeg[b][cg]));
      const int d = static_cast<int>(m_graph.exp_degree_by_var_group[n][g]);
      const int E = static_cast<int>(m_graph.group_pair_degree[cg][g]);
      if (m_logit) std::cerr << "WSIndeg node " << n << " bin " << b << " E = " << E << std::endl;
      // If any of the three is 0, p falls back to MinimumPU.
      float p = m_minimum_pu;
      if (E > 0 && d > 0 && bin_d > 0) p = static_cast<float>(approximate_p(d, bin_d, E));
      const float wgt = get_p_weight(p, true, c);
      const float no_wgt = get_p_weight(p, false, c);
      if (m_logit) {
        std::cerr << " p_u " << static_cast<double>(p) << std::endl;
        std::cerr << "bin " << b << " bin_d " << bin_d << " d = " << d << std::endl;
        std::cerr << "eid = " << c << std::endl;
        std::cerr << "wgt = " << static_cast<double>(wgt) << std::endl;
        std::cerr << "no wgt = " << static_cast<double>(no_wgt) << std::endl;
      }
      // A p of 0 makes wgt infinite and a p of 1 makes no_wgt infinite. So MinimumPU 0, or
      // MinimumPU and MaxPatchPU both 1, stop the run here.
      if (std::isnan(wgt) || wgt >= FLT_MAX || wgt <= -FLT_MAX)
        FATAL_AT("WgtSchemeGroupIndeg", 124, "Bad wgt " << wgt);
      if (std::isnan(no_wgt) || no_wgt >= FLT_MAX || no_wgt <= -FLT_MAX)
        FATAL_AT("WgtSchemeGroupIndeg", 126, "Bad no wgt " << no_wgt);
      m_edge_exp_wgt[b][n] = wgt;
      m_non_edge_exp_wgt[b][n] = no_wgt;
      // The difference is what an edge of value 1 adds over a non-edge pair.
      m_edge_exp_cnc[b][n] = wgt - no_wgt;
    }
  }

  if (m_logit) std::cerr << "will init edges weights" << std::endl;
  const int E_space = static_cast<int>(m_edge_wgt.size());
  std::unique_ptr<GraphBaseEdgeIter> it(m_graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
  for (int n = 0; n < N; ++n) {
    for (it->restart(n, GraphBaseEdgeIter::dir_out); it->m_edge != -1; ++*it) {
      const int e = it->m_edge;
      if (e >= E_space) continue;  // an edge added after the scheme was built
      const int b = m_bins.get_var_node_bin(it->m_other);
      const float f = m_graph.edge_value[e];
      // With edge value f, the pair weighs f of the edge weight and 1 - f of the non-edge weight.
      // The correction is the excess over the non-edge weight, f times their difference: f = 0.5
      // gives the mean of the two and half their gap.
      m_edge_wgt[e] = f * m_edge_exp_wgt[b][n] + (1.0f - f) * m_non_edge_exp_wgt[b][n];
      m_edge_cnc[e] = f * m_edge_exp_wgt[b][n] - f * m_non_edge_exp_wgt[b][n];
    }
  }
}

// ---- WgtSchemeGroupIndegHS

WgtSchemeGroupIndegHS::WgtSchemeGroupIndegHS(const ExpVarGraphBase& graph,
                                             const ArrayVarEC& array_classes,
                                             const ExpClasses& classes, int class_id,
                                             options& opts, const std::string& scope,
                                             float model_p)
    : WgtSchemeGroupIndeg(graph, array_classes, opts, scope, model_p, false),
      m_classes(classes),
      m_class_id(class_id),
      m_non_class_p_factor(opts.get_float(scope, "NonClassPFactor", true)) {
  // Every condition node slot below max_exp_node is checked, used or not, since is_outside indexes
  // the class table by its condition.
  for (int n = 0; n < graph.max_exp_node; ++n)
    if (graph.node_exp_id[n] >= static_cast<int>(classes.cond_class.size()))
      FATAL("Class table covers " << classes.cond_class.size() << " conditions, condition node "
                                  << n << " stands for condition " << graph.node_exp_id[n]);
  // Run here so that this class's get_p_weight is the one used; the gene weights then need the
  // finished tables.
  reinit(opts, scope, model_p);
  calc_nonclass_contrib();
}

WgtSchemeGroupIndegHS::~WgtSchemeGroupIndegHS() = default;

bool WgtSchemeGroupIndegHS::is_outside(int c) const {
  const int k = m_classes.cond_class[c];
  // Unclassified conditions (class -1) count as inside and keep the model probability.
  return k != m_class_id && k != -1;
}

float WgtSchemeGroupIndegHS::get_p_weight(float p, bool edge, int c) {
  // P is taken from p before the cap, so an uncapped outside condition always gets wgt = ln F: p =
  // 0.25 and F = 0.5 give P = 0.125 and ln 0.5. Unlike the base, no UseExpWeight factor is
  // applied.
  const float P = is_outside(c) ? p * m_non_class_p_factor : m_model_p;
  if (p > m_max_patch_pu) p = m_max_patch_pu;
  float wgt = logf(P) - logf(p);
  float no_wgt = logf(1.0f - P) - logf(1.0f - p);
  if (m_limit_neg_pos_ratio && no_wgt > -m_min_neg_weight_ratio * wgt)
    no_wgt = -m_min_neg_weight_ratio * wgt;
  if (m_use_series_factor) {
    const StateDataSetBase& data = m_graph.data_set;
    if (c < 0 || c >= static_cast<int>(data.m_exp_series.size()) || data.m_exp_series[c] < 0 ||
        data.m_exp_series[c] >= static_cast<int>(data.m_series.size()) ||
        data.m_series[data.m_exp_series[c]].exp_ids.empty())
      FATAL("UseSeriesFactor: condition " << c << " has no series in the data set");
    const float k = static_cast<float>(data.m_series[data.m_exp_series[c]].exp_ids.size());
    wgt /= k;
    no_wgt /= k;
  }
  return edge ? wgt : no_wgt;
}

void WgtSchemeGroupIndegHS::calc_nonclass_contrib() {
  const int B = get_var_nodes_bins().m_bins_num;
  const int N = m_graph.max_exp_node;
  std::vector<float> bin_sum(B, 0.0f);
  for (int b = 0; b < B; ++b)
    for (int n = 0; n < N; ++n)
      if (is_outside(m_graph.node_exp_id[n])) bin_sum[b] += get_non_edge_exp_weight(n, b);
  const int ids = m_graph.nodes_id_space_size();
  m_var_node_wgt.resize(ids, 0.0f);
  const int E_space = static_cast<int>(m_edge_cnc.size());
  std::unique_ptr<GraphBaseEdgeIter> it(m_graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
  for (int v = 0; v < ids; ++v) {
    // Condition nodes and free ids keep 0: nothing reads their weight.
    if (!m_graph.node_use(v) || m_graph.exp_node_set.get_ind(v)) continue;
    float w = bin_sum[get_var_node_bin(v)];
    for (it->restart(v, GraphBaseEdgeIter::dir_in); it->m_edge != -1; ++*it) {
      const int e = it->m_edge;
      // An edge weighs its non-edge weight plus its correction. Adding the correction of each
      // in-edge from an outside condition therefore turns the bin sum into the sum of the gene's
      // actual pair weights with those conditions.
      if (e < E_space && is_outside(m_graph.node_exp_id[it->m_other])) w += get_edge_cnc(e);
    }
    m_var_node_wgt[v] = w;
  }
}
