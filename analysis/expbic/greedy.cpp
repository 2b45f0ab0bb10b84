// Greedy bicluster optimiser: observers, growth, kernel guards and the score check.
#include "analysis/expbic/greedy.h"

#include <algorithm>
#include <iostream>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/error.h"
#include "base/options.h"

BicGreedyOpt::BicGreedyOpt(const ExpVarGraphBase& g, WgtSchemeBase& s, options& opt,
                           const std::string& scope, bool init_obs)
    : graph(&g), wgt_scheme(&s), dyn_bic(g, s) {
  read_options(opt, scope);
  if (init_obs) init_observ(opt, scope, nullptr);
}

BicGreedyOpt::BicGreedyOpt(const ExpVarGraphBase& g, WgtSchemeBase& s, const ds_bitvec* focus,
                           options& opt, const std::string& scope, bool init_obs)
    : graph(&g), wgt_scheme(&s), dyn_bic(g, s) {
  read_options(opt, scope);
  if (init_obs) init_observ(opt, scope, focus);
}

BicGreedyOpt::BicGreedyOpt(const ExpVarGraphBase& g, WgtSchemeBase& s, const ExpClasses& classes,
                           int class_id, options& opt, const std::string& scope, bool init_obs)
    : graph(&g), wgt_scheme(&s), dyn_bic(g, s) {
  read_options(opt, scope);
  if (init_obs) init_class_observ(opt, scope, classes, class_id);
}

BicGreedyOpt::~BicGreedyOpt() {
  delete edge_iter;
  // Observers withdraw their subscriptions while dyn_bic still exists.
  exp_obs.clear();
  bin_obs.clear();
  var_obs.clear();
}

void BicGreedyOpt::read_options(options& opt, const std::string& scope) {
  can_del_init_exp = opt.get_int(scope, "CanDelInitExp", true) != 0;
  can_add_exp = opt.get_int(scope, "CanAddExp", true) != 0;
  can_del_exp = opt.get_int(scope, "CanDelExp", true) != 0;
  can_del_init_var = opt.get_int(scope, "CanDelInitVar", true) != 0;
  logit = opt.get_int(scope, "Logit", true) != 0;
}

void BicGreedyOpt::init_observ(options& opt, const std::string& scope, const ds_bitvec* focus) {
  const int nbins = wgt_scheme->get_var_nodes_bins().m_bins_num;
  const int n = graph->nodes_id_space_size();
  exp_obs.resize(n);
  var_obs.resize(n);
  bin_obs.resize(nbins);
  const float add = opt.get_float(scope, "AddExpCostFactor", true);
  const float del = opt.get_float(scope, "DelExpCostFactor", true);
  drive_observers();
  for (int i = 0; i < n; ++i)
    if (graph->node_use(i) && graph->exp_node_set.get_ind(i))
      attach_exp_obs(i, 2 * nbins, add, del);
  for (int i = 0; i < n; ++i) {
    if (!graph->node_use(i) || graph->exp_node_set.get_ind(i)) continue;
    if (focus && !focus->get_ind(graph->node_var_id[i])) continue;
    const int b = wgt_scheme->get_var_node_bin(i);
    attach_var_obs(i, 2 * b, 2 * b + 1, 0.0f);
  }
  for (int k = 0; k < nbins; ++k) attach_bin_obs(k, 2 * k, 2 * k + 1);
  delete edge_iter;
  edge_iter = graph->new_edge_iter(0, GraphBaseEdgeIter::dir_both);
}

void BicGreedyOpt::init_class_observ(options& opt, const std::string& scope,
                                     const ExpClasses& classes, int class_id) {
  const int nbins = wgt_scheme->get_var_nodes_bins().m_bins_num;
  const int n = graph->nodes_id_space_size();
  exp_obs.resize(n);
  var_obs.resize(n);
  bin_obs.resize(nbins);
  const float add = opt.get_float(scope, "AddExpCostFactor", true);
  const float del = opt.get_float(scope, "DelExpCostFactor", true);
  drive_observers();
  for (int i = 0; i < n; ++i) {
    if (!graph->node_use(i) || !graph->exp_node_set.get_ind(i)) continue;
    const int k = classes.cond_class[graph->node_exp_id[i]];
    if (k == class_id || k == -1) attach_exp_obs(i, 2 * nbins, add, del);
  }
  for (int i = 0; i < n; ++i) {
    if (!graph->node_use(i) || graph->exp_node_set.get_ind(i)) continue;
    const int b = wgt_scheme->get_var_node_bin(i);
    attach_var_obs(i, 2 * b, 2 * b + 1, wgt_scheme->get_var_node_weight(i));
  }
  for (int k = 0; k < nbins; ++k) attach_bin_obs(k, 2 * k, 2 * k + 1);
  delete edge_iter;
  edge_iter = graph->new_edge_iter(0, GraphBaseEdgeIter::dir_both);
}

// ---- the observers' events

void BicGreedyOpt::drive_observers() {
  if (driving) return;
  driving = true;
  subscribe_handler(dyn_bic, 1, *this, &BicGreedyOpt::on_gene_event);
  subscribe_handler(dyn_bic, 3, *this, &BicGreedyOpt::on_gene_event);
  subscribe_handler(dyn_bic, 0, *this, &BicGreedyOpt::on_reset_event);
  subscribe_handler(dyn_bic, 2, *this, &BicGreedyOpt::on_cond_event);
  subscribe_handler(dyn_bic, 4, *this, &BicGreedyOpt::on_cond_event);
}

void BicGreedyOpt::attach_exp_obs(int node, int sub_heap, float add_cost, float del_cost) {
  if (!exp_obs[node].driven()) driven_exp.push_back(node);
  exp_obs[node].attach(dyn_bic, opt_heap, node, sub_heap, add_cost, del_cost, false);
}

void BicGreedyOpt::attach_var_obs(int node, int out_heap, int in_heap, float init_sum) {
  if (!var_obs[node].driven()) driven_var.push_back(node);
  var_obs[node].attach(dyn_bic, opt_heap, node, out_heap, in_heap, init_sum, false);
  for (int k : {out_heap, in_heap}) {
    auto at = std::lower_bound(var_sub_heaps.begin(), var_sub_heaps.end(), k);
    if (at == var_sub_heaps.end() || *at != k) var_sub_heaps.insert(at, k);
  }
  var_images_valid = false;
}

void BicGreedyOpt::attach_bin_obs(int bin, int out_heap, int in_heap) {
  if (!bin_obs[bin].driven()) driven_bin.push_back(bin);
  bin_obs[bin].attach(dyn_bic, opt_heap, bin, out_heap, in_heap, false);
}

void BicGreedyOpt::on_reset_event(int) {
  for (int c : driven_exp) exp_obs[c].on_reset(0);
  reset_var_obs();
  for (int k : driven_bin) bin_obs[k].on_reset(0);
}

void BicGreedyOpt::reset_var_obs() {
  bool pristine = true;
  for (int k : var_sub_heaps)
    if (static_cast<std::size_t>(k) >= opt_heap.bins.size() || !opt_heap.bins[k].pristine()) {
      pristine = false;
      break;
    }
  if (pristine && var_images_valid) {
    bool ok = true;
    for (const auto& [k, image] : var_images) ok = ok && opt_heap.bins[k].can_restore(image);
    if (ok) {
      for (const auto& [k, image] : var_images) opt_heap.bins[k].restore(image);
      for (int v : driven_var) var_obs[v].reset_state();
      return;
    }
  }
  for (int v : driven_var) var_obs[v].on_reset(0);
  if (!pristine) return;
  // The images of the sub-heaps the refill filled, the others stay pristine.
  var_images.clear();
  var_images_valid = true;
  for (int k : var_sub_heaps) {
    const HeapBin& h = opt_heap.bins[k];
    if (h.pristine()) continue;
    var_images.emplace_back(k, HeapBin::Image());
    if (!h.save(var_images.back().second)) var_images_valid = false;
  }
}

// A gene added (code 1) or deleted (3): every condition observer takes the non-edge weight of the
// gene's bin, the gene's observer changes sub-heap, and the observers of the conditions joined to
// the gene take the edges' corrections.
void BicGreedyOpt::on_gene_event(int code) {
  const bool add = code == 1;
  const int v = dyn_bic.last_var_node;
  const int b = dyn_bic.last_var_bin;
  for (int c : driven_exp) {
    const float w = wgt_scheme->get_non_edge_exp_weight(c, b);
    exp_obs[c].gene_moved(add ? w : -w);
  }
  if (static_cast<std::size_t>(v) < var_obs.size() && var_obs[v].driven())
    var_obs[v].on_change_me(0);
  const std::size_t nexp = exp_obs.size();
  graph->for_in_edges(v, [&](int edge, int c) {
    if (static_cast<std::size_t>(c) >= nexp || !exp_obs[c].driven()) return;
    const float w = wgt_scheme->get_edge_cnc(edge);
    exp_obs[c].gene_moved(add ? w : -w);
  });
}

// A condition added (code 2) or deleted (4): every bin observer takes the condition's non-edge
// weight, the condition's observer changes side, and the observers of the genes joined to the
// condition take the edges' corrections.
void BicGreedyOpt::on_cond_event(int code) {
  const bool add = code == 2;
  const int e = dyn_bic.last_exp_node;
  for (int k : driven_bin) add ? bin_obs[k].on_add_exp(code) : bin_obs[k].on_del_exp(code);
  if (static_cast<std::size_t>(e) < exp_obs.size() && exp_obs[e].driven())
    exp_obs[e].on_change_me(0);
  // A condition's edges, its genes' observers and their heap entries lie spread over tables of
  // megabytes: the corrections are read in one pass of independent reads that also fetches the
  // observers, and each gene's heap entry is fetched a few genes ahead of its re-keying (first
  // the table slot, then the node). The re-keying itself keeps edge order.
  const std::vector<EdgeEnd>& edges = dyn_bic.cond_edges(e);
  const std::size_t n = edges.size(), nvar = var_obs.size();
  edge_corrections.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    edge_corrections[i] = wgt_scheme->get_edge_cnc(edges[i].edge);
    const int v = edges[i].node;
    if (static_cast<std::size_t>(v) < nvar) __builtin_prefetch(&var_obs[v]);
  }
  // The sub-heap holding gene v's entry, when v has a driven observer and that sub-heap exists.
  auto entry_heap = [&](int v) -> HeapBin* {
    if (static_cast<std::size_t>(v) >= nvar || !var_obs[v].driven()) return nullptr;
    const BicChangeVarObs& o = var_obs[v];
    const std::size_t k = static_cast<std::size_t>(o.is_out ? o.out_heap : o.in_heap);
    if (k >= opt_heap.bins.size()) return nullptr;
    HeapBin* h = &opt_heap.bins[k];
    return static_cast<std::size_t>(v) < h->table.size() ? h : nullptr;
  };
  constexpr std::size_t slot_ahead = 16, node_ahead = 8;
  for (std::size_t i = 0; i < n; ++i) {
    if (i + slot_ahead < n) {
      const int u = edges[i + slot_ahead].node;
      if (HeapBin* h = entry_heap(u)) __builtin_prefetch(&h->table[u]);
    }
    if (i + node_ahead < n) {
      const int u = edges[i + node_ahead].node;
      if (HeapBin* h = entry_heap(u))
        if (h->table[u] != nullptr) __builtin_prefetch(h->table[u]);
    }
    const int v = edges[i].node;
    if (static_cast<std::size_t>(v) >= nvar || !var_obs[v].driven()) continue;
    const float w = edge_corrections[i];
    var_obs[v].cond_moved(add ? w : -w);
  }
}

float BicGreedyOpt::get_cur_score() const { return dyn_bic.weight; }

bool BicGreedyOpt::score_passes(float prev, float cur) {
  // From a score of 0 any move that does not make the score negative passes.
  if (prev == 0.0f) return !(cur < 0.0f);
  const float r = prev / cur;
  return r < 0.0f || (r < 1.001f && prev > 0.0f) || (r > 0.999f && prev < 0.0f);
}

void BicGreedyOpt::grow(ExpVarBiclust& bic) {
  if (logit) {
    std::cerr << "will greedy bic:\n";
    bic.print(std::cerr);
    std::cerr << std::endl;
  }
  init_exp = bic.exp_nodes;
  init_var = bic.var_nodes;
  ds_bitvec used_exp(graph->exps_num);
  for (ds_bitvec_iter e(init_exp); e != -1; ++e) used_exp.set_ind(graph->node_exp_id[e]);

  // Two kernel nodes of one gene: the node of the smaller group stays (the earlier of one group),
  // except that a node of group 0 always gives way.
  ds_bitvec used_var(graph->vars_num);
  std::vector<int> rec_group(graph->vars_num, 0), rec_node(graph->vars_num, 0);
  for (ds_bitvec_iter v(init_var); v != -1; ++v) {
    const int g = graph->node_var_id[v];
    const int p = graph->node_group[v];
    if (used_var.get_ind(g)) {
      std::cerr << "Double var " << g << " in bic kernel\n";
      if (rec_group[g] == 0 || rec_group[g] > p) {
        bic.del_var_node(rec_node[g]);
        rec_group[g] = p;
        rec_node[g] = v;
      } else {
        bic.del_var_node(v);
      }
    } else {
      rec_group[g] = p;
      rec_node[g] = v;
      used_var.set_ind(g);
    }
  }
  init_exp = bic.exp_nodes;
  init_var = bic.var_nodes;

  opt_heap.reset(-1);
  dyn_bic.set_to_bic(bic);
  float prev = get_cur_score();
  const float stop_gain = 1e-05f;
  for (;;) {
    if (logit && !dyn_bic.verify()) FATAL("ERROR");
    float key = 3.4028235e+37f;
    const int node = opt_heap.extract_min(key);
    if (-key <= stop_gain) break;
    if (logit) std::cerr << "BicGreed: best gain " << key << " best oper " << node;
    bool cond_move = false;
    if (!graph->exp_node_set.get_ind(node)) {
      const int g = graph->node_var_id[node];
      const bool is_in = dyn_bic.var_nodes.get_ind(node);
      if (used_var.get_ind(g) && !is_in) {
        if (logit) std::cerr << std::endl;
        continue;
      }
      if (!can_del_init_exp && guard_foc_exp && var_will_turn_foc_exp_bad(node, is_in)) {
        if (logit) std::cerr << std::endl;
        continue;
      }
      if (priced_without_members(node)) {
        if (logit) std::cerr << " priced without members: done" << std::endl;
        break;
      }
      if (is_in) {
        // A frozen start gene can come to be worth deleting: the guard on condition moves weighs
        // a deletion only against the start genes joined to it, and a start gene may be worth
        // deleting from the start. Its deletion is refused and it stays for the whole growth.
        if (!can_del_init_var && init_var.get_ind(node)) {
          if (logit) std::cerr << " frozen init var" << std::endl;
          continue;
        }
        if (logit) std::cerr << " del var" << std::endl;
        dyn_bic.del_var_node(node);
        used_var.clr_ind(g);
      } else {
        if (logit) std::cerr << " add var" << std::endl;
        dyn_bic.add_var_node(node);
        used_var.set_ind(g);
      }
    } else {
      cond_move = true;
      const int c = graph->node_exp_id[node];
      const bool is_in = dyn_bic.exp_nodes.get_ind(node);
      if (used_exp.get_ind(c) && !is_in) {
        if (logit) std::cerr << " exp used" << std::endl;
        continue;
      }
      if (!can_del_exp && is_in) {
        if (logit) std::cerr << " shouln't del exp" << std::endl;
        continue;
      }
      if (!can_add_exp && !is_in) {
        if (logit) std::cerr << " shouln't add exp" << std::endl;
        continue;
      }
      if (!can_del_init_var && exp_will_turn_foc_var_bad(node, is_in)) {
        if (logit) std::cerr << " will turn bad" << std::endl;
        continue;
      }
      if (!is_in) {
        if (priced_without_members(node)) {
          if (logit) std::cerr << " priced without members: done" << std::endl;
          break;
        }
        if (logit) std::cerr << " add exp" << std::endl;
        dyn_bic.add_exp_node(node);
        used_exp.set_ind(c);
      } else {
        // A frozen start condition's deletion is refused likewise (the guard on gene moves has the
        // same reach); the separation optimisers, which guard no kernel, trace it as " del exp".
        if (init_exp.get_ind(node) && !can_del_init_exp) {
          if (logit) std::cerr << (guard_foc_exp ? " frozen init exp" : " del exp") << std::endl;
          continue;
        }
        if (logit) std::cerr << " del exp" << std::endl;
        if (priced_without_members(node)) {
          if (logit) std::cerr << "priced without members: done" << std::endl;
          break;
        }
        dyn_bic.del_exp_node(node);
        used_exp.clr_ind(c);
      }
    }
    if (logit) {
      std::cerr << "after iter " << get_cur_score() << " " << prev << std::endl;
      dyn_bic.print(std::cerr);
      std::cerr << std::endl;
    }
    if (check_worse && cond_move) {
      const float cur = get_cur_score();
      if (!score_passes(prev, cur)) FATAL("Greedy made things worse" << prev << " " << cur);
    }
    prev = get_cur_score();
  }
  bic = dyn_bic;
  std::cerr << "done greedy weight = " << bic.weight << " v size " << bic.var_nodes.on_bits()
            << std::endl;
}

void BicGreedyOpt::score(ExpVarBiclust& bic, std::vector<float>& out) {
  opt_heap.reset(-1);
  dyn_bic.set_to_bic(bic);
  const int n = graph->max_exp_node;
  if (static_cast<int>(out.size()) < n) out.resize(n, 0.0f);
  for (int i = 0; i < n && i < static_cast<int>(exp_obs.size()); ++i) out[i] = exp_obs[i].sum;
}

namespace {

// Whether moving a node (out of the bicluster when is_in, into it otherwise) would leave a node of
// the focus kernel (the start nodes of the other side) with a negative margin: each edge to a
// kernel node changes its margin by the edge's weight, and a node coming in also adds the non-edge
// weight to every kernel node it has no edge to. The gene and the condition guards differ only in
// which kernel nodes they guard and how they read a margin and a non-edge weight.
template <class Guarded, class Margin, class NonEdge, class Trace>
bool will_turn_kernel_bad(GraphBaseEdgeIter& it, GraphBaseEdgeIter::Direction dir, int node,
                          bool is_in, ds_bitvec rest, WgtSchemeBase& ws, Guarded guarded,
                          Margin margin, NonEdge non_edge, Trace trace) {
  for (it.restart(node, dir); it.m_edge != -1; ++it) {
    const int k = it.m_other;
    if (!rest.get_ind(k)) continue;
    if (!guarded(k)) {
      rest.clr_ind(k);
      continue;
    }
    const float w = ws.get_edge_weight(it.m_edge);
    if (!is_in) {
      if (margin(k) + w < 0.0f) return true;
      rest.clr_ind(k);
    } else if (margin(k) - w < 0.0f) {
      return true;
    }
  }
  if (!is_in) {
    for (ds_bitvec_iter k(rest); k != -1; ++k) {
      if (!guarded(k)) continue;
      const float nw = non_edge(k);
      if (margin(k) + nw < 0.0f) {
        trace(k, nw);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool BicGreedyOpt::var_will_turn_foc_exp_bad(int v, bool is_in) {
  // sum(c) of a condition without an observer is taken as 0.
  auto sum_of = [&](int c) {
    return c < static_cast<int>(exp_obs.size()) ? exp_obs[c].sum : 0.0f;
  };
  const int b = wgt_scheme->get_var_node_bin(v);
  return will_turn_kernel_bad(
      *edge_iter, GraphBaseEdgeIter::dir_in, v, is_in, init_exp, *wgt_scheme,
      [](int) { return true; }, sum_of,
      [&](int c) { return wgt_scheme->get_non_edge_exp_weight(c, b); },
      [&](int c, float nw) {
        if (logit) std::cerr << "will turn " << c << " bad " << sum_of(c) << " " << nw << "\n";
      });
}

bool BicGreedyOpt::exp_will_turn_foc_var_bad(int e, bool is_in) {
  // A kernel gene's margin: its observer's edge sum plus its bin's non-edge sum, which is what
  // the heap's value gives while its entry is there. A gene without an observer is not guarded.
  return will_turn_kernel_bad(
      *edge_iter, GraphBaseEdgeIter::dir_out, e, is_in, init_var, *wgt_scheme,
      [&](int g) { return g < static_cast<int>(var_obs.size()) && var_obs[g].bic != nullptr; },
      [&](int g) {
        return var_obs[g].sum + dyn_bic.bin_non_edge_sum[wgt_scheme->get_var_node_bin(g)];
      },
      [&](int g) {
        return wgt_scheme->get_non_edge_exp_weight(e, wgt_scheme->get_var_node_bin(g));
      },
      [&](int g, float) {
        if (logit) std::cerr << "will turn " << g << " bad!\n";
      });
}
