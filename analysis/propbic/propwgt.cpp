// The property weight scheme: background probabilities, pair weights and the weight tables.
#include "analysis/propbic/propwgt.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include "analysis/propbic/propgraph.h"
#include "base/error.h"
#include "base/options.h"
#include "model/arraysets.h"

PropWgtSchemeBase::~PropWgtSchemeBase() = default;

// The base default: a scheme with no per-gene weight adds nothing when a gene node joins a
// bicluster.
float PropWgtSchemeBase::get_var_node_weight(int) const { return 0.0f; }

// The matrices and per-edge vectors are sized here from the bin count, max_prop_node and the edge
// id space, and reinit only refills them, so they match the graph as it is at construction.
PropWgtSchemeGroupIndeg::PropWgtSchemeGroupIndeg(const PropVarGraphLayers& g,
                                                 const ArrayVarEC& arrays, options& opts,
                                                 const std::string& scope, bool compute_now)
    : graph(g),
      array_classes(arrays),
      bins(g, arrays, opts, opts.get_str(scope, "BinningScope", true)) {
  model_p = *opts.get_floats(scope, "ModelP", true);
  max_pu = *opts.get_floats(scope, "MaxPU", true);
  minimum_pu = opts.get_float(scope, "MinimumPU", true);
  logit = opts.get_int(scope, "Logit", true) != 0;
  const int P = graph.max_prop_node;
  edge_prop_wgt.resize(bins.m_bins_num, P, 0.0f);
  non_edge_prop_wgt.resize(bins.m_bins_num, P, 0.0f);
  edge_prop_cnc.resize(bins.m_bins_num, P, 0.0f);
  edge_wgt.assign(graph.edges_id_space_size(), 0.0f);
  edge_cnc.assign(graph.edges_id_space_size(), 0.0f);
  // Without compute_now every table stays zero and pos_genes stays empty until reinit is called.
  if (compute_now) reinit(opts, scope);
}

PropWgtSchemeGroupIndeg::~PropWgtSchemeGroupIndeg() = default;

// Example: d = 3, d_b = 2, e = 10 multiplies 8/10, 7/9 and 6/8 to 336/720 = 0.4667, so p = 0.5333.
float PropWgtSchemeGroupIndeg::approximate_p(int d, int d_b, int e) {
  if (d <= 0) return 0.0f;
  // A draw of d among e that must miss d_b given ones is impossible: the hit is certain (this
  // also keeps every factor positive below).
  if (static_cast<long long>(d) + d_b > e) return 1.0f;
  // d_b fills the high 32 bits and e the low 32, so each (d_b, e) pair keeps its own running
  // product and d only picks how far to read.
  const unsigned long long key =
      (static_cast<unsigned long long>(static_cast<unsigned>(d_b)) << 32) |
      static_cast<unsigned>(e);
  std::vector<double>& prod = p_memo_[key];
  if (prod.empty()) prod.push_back(1.0);
  // prod[i] is the product of the first i factors, so the loop appends only the factors past the
  // stored length and a smaller d reads a stored entry. Since d + d_b <= e here, each numerator e
  // - d_b - i is at least 1.
  for (int i = static_cast<int>(prod.size()) - 1; i < d; ++i)
    prod.push_back(prod[i] * (static_cast<double>(e - d_b - i) / static_cast<double>(e - i)));
  return static_cast<float>(1.0 - prod[d]);
}

// Example with P = 0.8 and p = 0.2: wE = ln 4 = 1.386 and wN = ln 0.2 - ln 0.8 = -1.386; with the
// ratio limit on at 2, 2 * 1.386 > 1.386, so wN becomes -2.773.
float PropWgtSchemeGroupIndeg::get_p_weight(float p, bool is_edge, int L, int prop_id) {
  if (p > max_pu[L]) p = max_pu[L];
  const float P = model_p[L];
  float wE = logf(P) - logf(p);
  float wN = logf(1.0f - P) - logf(1.0f - p);
  // With the limit on, the missing-edge weight is at least min_neg_weight_ratio times as negative
  // as wE is positive.
  if (limit_neg_pos_ratio && min_neg_weight_ratio * wE > -wN) wN = -min_neg_weight_ratio * wE;
  if (use_exp_weight) {
    wE *= graph.layers[L]->get_prop_weight(prop_id);
    wN *= graph.layers[L]->get_prop_weight(prop_id);
  }
  return is_edge ? wE : wN;
}

void PropWgtSchemeGroupIndeg::reinit(options& opts, const std::string& scope) {
  model_p = *opts.get_floats(scope, "ModelP", true);
  limit_neg_pos_ratio = opts.get_float(scope, "LimitNegPosRatio", true) != 0.0f;
  min_neg_weight_ratio = opts.get_float(scope, "MinNegWeightRatio", true);
  use_exp_weight = opts.get_int(scope, "UseExpWeight", true) != 0;
  max_pu = *opts.get_floats(scope, "MaxPU", true);
  // Every slot holding a layer needs both per-slot values.
  for (std::size_t s = 0; s < graph.layers.size(); ++s) {
    if (!graph.layers[s]) continue;
    if (s >= model_p.size())
      FATAL(scope << "::ModelP has " << model_p.size() << " values, none for layer slot " << s);
    if (s >= max_pu.size())
      FATAL(scope << "::MaxPU has " << max_pu.size() << " values, none for layer slot " << s);
  }
  std::cerr << "v size " << graph.num_var_nodes << std::endl;
  const int P = graph.max_prop_node;
  if (logit) std::cerr << "max prop node " << P << std::endl;
  // Clearing first lets a repeated reinit give the same tables, and leaves 0 in every cell the
  // loop skips.
  edge_prop_wgt.fill(0.0f);
  non_edge_prop_wgt.fill(0.0f);
  edge_prop_cnc.fill(0.0f);
  std::fill(edge_wgt.begin(), edge_wgt.end(), 0.0f);
  std::fill(edge_cnc.begin(), edge_cnc.end(), 0.0f);
  const int B = bins.m_bins_num;
  for (int b = 0; b < B; ++b) {
    const int vg = bins.get_bin_var_group(b);
    const int cls = bins.m_bin_array_class[b];
    const std::vector<bool>& measured = array_classes.ec_exps[cls];
    for (int n = 0; n < P; ++n) {
      if (!graph.node_use(n)) continue;
      const int g = graph.node_group[n];
      const int L = graph.prop_group_layer[g];
      const int pid = graph.node_pid[n];
      // Ids beyond the experiments (another kind of layer in slot 0) count as measured.
      if (L == 0 && pid < static_cast<int>(measured.size()) && !measured[pid]) {
        edge_prop_wgt[b][n] = 0.0f;
        non_edge_prop_wgt[b][n] = 0.0f;
        edge_prop_cnc[b][n] = 0.0f;
        continue;
      }
      // The bin's mean degree is rounded up: a mean of 1.2 gives d_b = 2.
      const int d_b = static_cast<int>(std::ceil(bins.bin_prop_group_degree[b][g]));
      const int d = static_cast<int>(graph.prop_var_group_degree[n][vg]);
      const int e = static_cast<int>(graph.group_edges[g][vg]);
      if (logit) std::cerr << "WSIndeg node " << n << " bin " << b << " E = " << e << std::endl;
      // If any of e, d or d_b is zero, p falls back to MinimumPU.
      float p = minimum_pu;
      if (e > 0 && d > 0 && d_b > 0) p = approximate_p(d, d_b, e);
      if (logit) std::cerr << "layer " << L << std::endl;
      const float wE = get_p_weight(p, true, L, pid);
      const float wN = get_p_weight(p, false, L, pid);
      if (logit) {
        std::cerr << " p_u " << static_cast<double>(p) << std::endl;
        std::cerr << "bin " << b << " bin_d " << d_b << " d = " << d << std::endl;
        std::cerr << "prop_id = " << pid << std::endl;
        std::cerr << "wgt = " << static_cast<double>(wE) << std::endl;
        std::cerr << "no wgt = " << static_cast<double>(wN) << std::endl;
      }
      // A p of 1 under MaxPU 1 or a ModelP of 0 puts an infinite log into a weight; such a weight
      // aborts here rather than entering the tables.
      if (std::isnan(wE) || std::fabs(wE) >= FLT_MAX) FATAL("Bad wgt " << wE);
      if (std::isnan(wN) || std::fabs(wN) >= FLT_MAX) FATAL("Bad no wgt " << wN);
      edge_prop_wgt[b][n] = wE;
      non_edge_prop_wgt[b][n] = wN;
      edge_prop_cnc[b][n] = wE - wN;
    }
  }
  if (logit) std::cerr << "will init edges weights" << std::endl;
  // Rebuilt on each reinit, one bit vector per property node over the node id space.
  pos_genes.assign(P, ds_bitvec(graph.nodes_id_space_size()));
  for (int n = 0; n < P; ++n)
    graph.for_out_edges(n, [&](int e, int v) {
      const int vb = bins.get_var_node_bin(v);
      const float f = graph.edge_prob[e];
      const float E = edge_prop_wgt[vb][n];
      const float N = non_edge_prop_wgt[vb][n];
      // The blend gives E at f = 1 and N at f = 0; edge_cnc is f * (E - N), so the bin's non-edge
      // weight plus edge_cnc equals edge_wgt.
      edge_wgt[e] = f * E + (1.0f - f) * N;
      if (edge_wgt[e] > 0.0f) pos_genes[n].set_ind(v);
      edge_cnc[e] = f * E - f * N;
    });
}
