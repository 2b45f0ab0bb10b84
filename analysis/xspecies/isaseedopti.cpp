// ISA seed optimiser: score completion, z-thresholded selections and the iteration of grow.
#include "analysis/xspecies/isaseedopti.h"

#include <cmath>
#include <iostream>

#include "analysis/expbic/varbins.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/options.h"
#include "stdalg/ds/bitvec.h"

// The ISA settings come from the fixed "ISA" scope, and only Logit from the given scope. The edge
// iterator is made once here and restarted for each node.
ISASeedOpti::ISASeedOpti(const PropVarGraphLayers& graph, PropWgtSchemeBase& wgt_scheme,
                         options& opts, const std::string& scope)
    : graph(graph), wgt_scheme(wgt_scheme) {
  // grow's first iteration overwrites tg through init_tg, unless too few properties stop it before
  // that.
  tg = opts.get_float("ISA", "TG", true);
  stable_iter_to_stop = opts.get_int("ISA", "StableIterToStop", true);
  prop_set_inter_to_converg = opts.get_float("ISA", "PropSetInterToConverg", true);
  max_iters = opts.get_int("ISA", "MaxIters", true);
  init_tc_factor = opts.get_float("ISA", "InitTCFactor", true);
  min_tc = opts.get_float("ISA", "MinTC", true);
  init_tg_factor = opts.get_float("ISA", "InitTGFactor", true);
  min_tg = opts.get_float("ISA", "MinTG", true);
  min_num_props = opts.get_int("ISA", "MinNumProps", true);
  logit = opts.get_int(scope, "Logit", true) != 0;
  edge_iter.reset(graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
}

ISASeedOpti::~ISASeedOpti() = default;

int ISASeedOpti::num_bins() const {
  return wgt_scheme.get_var_nodes_bins().m_bins_num;
}

// Spreads gene g's z over its incoming edges into the scores of the properties at their other end,
// weighted by each edge's cnc. It also adds z to the total of g's bin, which restimate_prop_stats
// later uses for the non-edge part.
void ISASeedOpti::add_gene_node(int g) {
  const int b = wgt_scheme.get_var_node_bin(g);
  const float z = gene_z(g);
  for (edge_iter->restart(g, GraphBaseEdgeIter::dir_in); edge_iter->m_edge != -1; ++*edge_iter)
    prop_scores[edge_iter->m_other] += wgt_scheme.get_edge_cnc(edge_iter->m_edge) * z;
  bin_gene_wgts[b] += z;
  if (logit)
    std::cerr << "ISA add gene node for " << g << " wgt " << double(z) << " new bin wgt "
              << double(bin_gene_wgts[b]) << std::endl;
}

// The mirror of add_gene_node: property p's z flows along its outgoing edges into gene scores.
void ISASeedOpti::add_prop_node(int p) {
  const float z = prop_z(p);
  for (edge_iter->restart(p, GraphBaseEdgeIter::dir_out); edge_iter->m_edge != -1; ++*edge_iter)
    gene_scores[edge_iter->m_other] += wgt_scheme.get_edge_cnc(edge_iter->m_edge) * z;
  // The non-edge part enters unscaled; the edge part above and the gene bin sums carry z.
  const int B = num_bins();
  for (int b = 0; b < B; ++b) bin_prop_wgts[b] += wgt_scheme.get_non_edge_prop_weight(p, b);
}

// Finishes every property score with the non-edge part: for each bin, the property's non-edge
// weight times that bin's summed gene z. It must follow the add_gene_node calls of this round, and
// it adds onto prop_scores, so those must have been zeroed first (reinit_bic_genes does this).
void ISASeedOpti::restimate_prop_stats() {
  const int P = graph.num_prop_nodes;
  const int B = num_bins();
  float s1 = 0.0f, s2 = 0.0f;
  for (int p = 0; p < P; ++p) {
    const float pre = prop_scores[p];
    for (int b = 0; b < B; ++b)
      prop_scores[p] += wgt_scheme.get_non_edge_prop_weight(p, b) * bin_gene_wgts[b];
    if (logit)
      std::cerr << "ISA, resti, pnode " << p << " pre " << double(pre) << " aft c "
                << double(prop_scores[p]) << std::endl;
    s1 += prop_scores[p];
    s2 += prop_scores[p] * prop_scores[p];
  }
  // Population statistics (divisor P).
  prop_mean = s1 / float(P);
  prop_sd = std::sqrt(s2 / float(P) - prop_mean * prop_mean);
  if (logit)
    std::cerr << "ISA prop stats " << double(prop_mean) << " " << double(prop_sd) << std::endl;
}

void ISASeedOpti::restimate_gene_stats() {
  const int P = graph.num_prop_nodes;
  const int N = graph.num_nodes;
  float s1 = 0.0f, s2 = 0.0f;
  // Gene nodes are indices P to N-1; property nodes come first.
  for (int g = P; g < N; ++g) {
    if (logit)
      std::cerr << "ISA, resti, node " << g << " orig sc " << double(gene_scores[g]) << std::endl;
    // The non-edge part for a gene is the summed non-edge property weight of its bin.
    gene_scores[g] += bin_prop_wgts[wgt_scheme.get_var_node_bin(g)];
    s1 += gene_scores[g];
    s2 += gene_scores[g] * gene_scores[g];
  }
  gene_mean = s1 / float(N - P);
  gene_sd = std::sqrt(s2 / float(N - P) - gene_mean * gene_mean);
  if (logit)
    std::cerr << "ISA gene stats " << double(gene_mean) << " " << double(gene_sd) << std::endl;
}

// tc becomes the smallest z among the seed properties times init_tc_factor, floored at min_tc. For
// example, seed z values 2.5 and 4 with factor 0.8 give tc = 2.0; with min_tc 3 it becomes 3. An
// empty seed leaves 1000 × factor.
void ISASeedOpti::init_tc(const ds_bitvec& props) {
  float low = 1000.0f;
  for (ds_bitvec_iter it(props); int(it) != -1; ++it) {
    const float z = prop_z(it);
    if (logit) std::cerr << "init Z of " << int(it) << " is " << double(z) << std::endl;
    if (z < low) low = z;
  }
  tc = low * init_tc_factor;
  if (tc < min_tc) tc = min_tc;
  std::cerr << "init TC to " << double(tc) << std::endl;
}

void ISASeedOpti::init_tg(const ds_bitvec& genes) {
  float low = 1000.0f;
  for (ds_bitvec_iter it(genes); int(it) != -1; ++it) {
    const float z = gene_z(it);
    if (logit) std::cerr << "init Z of " << int(it) << " is " << double(z) << std::endl;
    if (z < low) low = z;
  }
  tg = low * init_tg_factor;
  if (tg < min_tg) tg = min_tg;
  std::cerr << "init TG to " << double(tg) << std::endl;
}

float ISASeedOpti::reinit_bic_props() {
  if (logit) std::cerr << "will reinit bic props" << std::endl;
  std::fill(gene_scores.begin(), gene_scores.end(), 0.0f);
  std::fill(bin_prop_wgts.begin(), bin_prop_wgts.end(), 0.0f);
  // The threshold is tc standard deviations, in raw score units, since d below is not divided by
  // sd.
  const float thresh = tc * prop_sd;
  if (logit) std::cerr << "will reinit bic props, thresh is " << double(thresh) << std::endl;
  std::fill(best_prop_dev.begin(), best_prop_dev.end(), 0.0f);
  std::fill(best_prop_node.begin(), best_prop_node.end(), -1);
  const int P = graph.num_prop_nodes;
  // One node per property number: the largest deviation above the threshold, a later node on a
  // tie; best_prop_dev starts at 0, so a negative deviation is never taken.
  for (int p = 0; p < P; ++p) {
    const int n = graph.node_pid[p];
    const float d = prop_scores[p] - prop_mean;
    if (logit) std::cerr << "ISA prop " << p << " z is " << double(d) << std::endl;
    if (d > thresh && d >= best_prop_dev[n]) {
      best_prop_dev[n] = d;
      best_prop_node[n] = p;
    }
  }
  // changed counts property numbers switched on or off against the previous round. The result is
  // changed/taken, or -1 when nothing is selected. For example, 4 taken with 1 newly on and 1
  // dropped gives 0.5.
  int taken = 0, changed = 0;
  const int M = static_cast<int>(best_prop_node.size());
  for (int n = 0; n < M; ++n) {
    if (best_prop_node[n] == -1) {
      if (prop_num_on[n] == 1) {
        prop_num_on[n] = 0;
        ++changed;
      }
      continue;
    }
    add_prop_node(best_prop_node[n]);
    ++taken;
    if (prop_num_on[n] == 0) {
      prop_num_on[n] = 1;
      ++changed;
    }
  }
  num_props = taken;
  if (logit) std::cerr << "ISA new prop num " << taken << " diff " << changed << std::endl;
  return taken == 0 ? -1.0f : float(changed) / float(taken);
}

// Zeroes prop_scores and bin_gene_wgts so that the add_gene_node calls below rebuild them for the
// next restimate_prop_stats.
float ISASeedOpti::reinit_bic_genes() {
  std::fill(prop_scores.begin(), prop_scores.end(), 0.0f);
  std::fill(bin_gene_wgts.begin(), bin_gene_wgts.end(), 0.0f);
  const float thresh = tg * gene_sd;
  const int P = graph.num_prop_nodes;
  const int N = graph.num_nodes;
  int taken = 0, changed = 0;
  for (int g = P; g < N; ++g) {
    // A gene is taken when its score exceeds the mean by more than tg standard deviations. gene_on
    // still holds the previous round's choice, so changes can be counted.
    if (gene_scores[g] - gene_mean > thresh) {
      add_gene_node(g);
      if (gene_on[g] == 0) ++changed;
      ++taken;
      gene_on[g] = 1;
    } else if (gene_on[g] == 1) {
      gene_on[g] = 0;
      ++changed;
    }
  }
  if (logit) std::cerr << "ISA new num genes " << taken << std::endl;
  return taken == 0 ? -1.0f : float(changed) / float(taken);
}

void ISASeedOpti::grow(PropVarBiclust& bic) {
  std::cerr << "init bic score is " << double(bic.m_weight) << " u " << bic.m_prop_nodes.on_bits()
            << " v " << bic.m_var_nodes.on_bits() << std::endl;
  const int P = graph.num_prop_nodes;
  const int N = graph.num_nodes;
  const int M = graph.prop_group_nodes.col_size();
  const int B = num_bins();
  best_prop_dev.assign(M, 0.0f);
  best_prop_node.assign(M, -1);
  prop_scores.assign(P, 0.0f);
  // Slots 0 to P-1 are never read as genes; only P to N-1 take part in the statistics.
  gene_scores.assign(N, 1.0f);
  gene_mean = 0.0f;
  gene_sd = 1.0f;
  first_gene = P;
  // resize keeps values from an earlier grow, so the first change counts are measured against that
  // grow's selection.
  prop_num_on.resize(M, 0);
  gene_on.resize(N, 0);
  bin_prop_wgts.assign(B, 0.0f);
  bin_gene_wgts.assign(B, 0.0f);
  // Every seed gene enters with z = 1.
  for (ds_bitvec_iter it(bic.m_var_nodes); int(it) != -1; ++it) add_gene_node(it);

  int iter = 0, last_change = 0;
  bool first = true;
  // The loop runs until stable_iter_to_stop rounds pass without a change ratio above
  // prop_set_inter_to_converg, or max_iters is reached. With setting 3 and no change at all,
  // iterations 0, 1 and 2 run. If the last change came at 2, iterations 3 and 4 follow. A setting
  // of 0 or less runs none.
  while (last_change > iter - stable_iter_to_stop && iter < max_iters) {
    std::cerr << "ISA iter " << iter << std::endl;
    restimate_prop_stats();
    if (first) {
      std::cerr << "will init tc" << std::endl;
      init_tc(bic.m_prop_nodes);
    }
    // The change ratio of the properties is not used; only num_props, set inside, matters.
    reinit_bic_props();
    // Too few properties ends the loop; the selections below are then discarded and bic is left
    // empty.
    if (num_props < min_num_props) {
      ++iter;
      break;
    }
    restimate_gene_stats();
    if (first) {
      std::cerr << "will init tg" << std::endl;
      init_tg(bic.m_var_nodes);
      first = false;
    }
    std::cerr << "ISA will restimate gene stats" << std::endl;
    const float diff = reinit_bic_genes();
    std::cerr << "diff after init genes " << double(diff) << std::endl;
    // A ratio of -1 (no genes taken) counts as a change only if the threshold is below -1.
    if (diff > prop_set_inter_to_converg) last_change = iter;
    ++iter;
  }
  // No iteration ran: the selections are those of an earlier grow, so bic stays as it is.
  if (iter == 0) return;

  // Once any iteration ran, bic is rebuilt from scratch from gene_on and prop_num_on.
  bic.reset();
  if (num_props < min_num_props) return;
  for (int g = 0; g < N; ++g)
    if (gene_on[g] == 1) bic.add_var_node(g);
  // Each selected property number contributes the single node picked for it in the last
  // reinit_bic_props.
  for (int n = 0; n < M; ++n) {
    if (prop_num_on[n] != 1) continue;
    std::cerr << "add pid " << n << " node " << best_prop_node[n] << std::endl;
    bic.add_prop_node(best_prop_node[n]);
  }
  std::cerr << "final bic score is " << double(bic.m_weight) << " u "
            << bic.m_prop_nodes.on_bits() << " v " << bic.m_var_nodes.on_bits() << std::endl;
}
