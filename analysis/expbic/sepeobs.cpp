// Separation observers: margins, candidate tests and the bounded recomputation of the separation
// a move would give.
#include "analysis/expbic/sepeobs.h"

#include <cfloat>
#include <iostream>

#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/sepertrack.h"
#include "analysis/expbic/wgtscheme.h"

namespace {

// Puts the node into the sub-heap with the key, or changes its key there.
void set_key(CompHeap<HeapBin>& heap, int sub, int node, float key) {
  // Insert is reached only when the node has no entry in that sub-heap; otherwise the existing
  // entry just has its key replaced.
  if (heap.is_used(sub, node))
    heap.change(sub, node, key);
  else
    heap.insert(sub, node, key);
}

}  // namespace

// ---- What the two kinds supply

float BicChangeExpSepeObs::non_edge_with(const VarTracker& gene) const {
  // The pair weight depends only on the condition node and the gene's bin, so two genes of one bin
  // give the same value.
  return wgt_scheme->get_non_edge_exp_weight(node, gene.bin);
}

int BicChangeExpSepeObs::edge_with(int gene) const {
  // The bit set is checked first, so the graph is asked for an edge only when node and gene are
  // joined; -1 means no edge.
  return adj.get_ind(gene) ? graph->get_edge(node, gene) : -1;
}

float BicChangeExpSepeObs::moved_non_edge() const {
  // Uses the bin of the gene that has just moved, read from the bicluster as last_var_bin, since
  // the handler's int argument is not read.
  return wgt_scheme->get_non_edge_exp_weight(node, bic->last_var_bin);
}

float BicChangeVarSepeObs::non_edge_with(const CondTracker& cond) const {
  return wgt_scheme->get_non_edge_exp_weight(cond.node, bin);
}

int BicChangeVarSepeObs::edge_with(int cond) const {
  // Edges run from condition to gene, so the condition is the first argument here, matching the
  // in-edges marked in attach.
  return adj.get_ind(cond) ? graph->get_edge(cond, node) : -1;
}

float BicChangeVarSepeObs::moved_non_edge() const {
  return wgt_scheme->get_non_edge_exp_weight(bic->last_exp_node, bin);
}

// ---- SepeObsBase

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::begin_attach(DynBiclust& b, CompHeap<HeapBin>& h, Track* t,
                                           float init, bool verb) {
  verbose = verb;
  init_sum = init;
  graph = &b.graph;
  heap = &h;
  track = t;
  // Runs before bic is replaced and before attach sets node, so the subscriptions released are
  // those of the previous attachment, looked up with its node's code entries.
  unsubscribe_all();
  bic = &b;
  wgt_scheme = &b.scheme;
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::unsubscribe_all() {
  // An observer never attached, or already released, has nothing to unsubscribe; this lets the
  // destructor call it again.
  if (!bic) return;
  event_dispatch& d = bic->dispatcher;
  d.unsubscribe(1, h_add_var);
  d.unsubscribe(3, h_del_var);
  d.unsubscribe((bic->*Obs::kAddAdjCodes)[node], h_add_adj);
  d.unsubscribe((bic->*Obs::kDelAdjCodes)[node], h_del_adj);
  d.unsubscribe(2, h_add_exp);
  d.unsubscribe(4, h_del_exp);
  d.unsubscribe(0, h_reset);
  d.unsubscribe(bic->node_codes[node], h_change);
  bic = nullptr;
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::candidate_test(float s_old) {
  // Only a positive margin makes an outside node a candidate for addition. When the margin falls
  // from positive to zero or below, e.g. 0.3 to -0.2, its entry leaves the out sub-heap.
  if (sum > 0.0f)
    out_of_bic_recalc_seper();
  else if (s_old > 0.0f && heap->is_used(out_heap, node))
    heap->remove(out_heap, node);
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::on_add(int) {
  const float s_old = sum;
  // A move of a non-neighbour changes the margin by the pair's non-edge weight; an inside node's
  // key is not recomputed here.
  sum += self().moved_non_edge();
  if (is_out) candidate_test(s_old);
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::on_del(int) {
  const float s_old = sum;
  sum -= self().moved_non_edge();
  if (is_out) candidate_test(s_old);
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::on_add_adj(int) {
  const float s_old = sum;
  // A neighbour's move changes the margin by the connection value of the edge the bicluster marks
  // as current; an inside node then recomputes its deletion key.
  sum += wgt_scheme->get_edge_cnc(bic->cur_edge);
  if (is_out)
    candidate_test(s_old);
  else
    in_bic_recalc_seper();
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::on_del_adj(int) {
  const float s_old = sum;
  sum -= wgt_scheme->get_edge_cnc(bic->cur_edge);
  if (is_out)
    candidate_test(s_old);
  else
    in_bic_recalc_seper();
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::on_own(int) {
  // A move of a node of this observer's own kind leaves the margin as it is; the key is still
  // recomputed, for an outside node only while its margin is positive.
  if (!is_out)
    in_bic_recalc_seper();
  else if (sum > 0.0f)
    out_of_bic_recalc_seper();
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::on_change_me(int) {
  // The node itself has crossed sides: its entry in the sub-heap of the side it left is removed,
  // then the key for its new side is computed. For condition observers both sides share one
  // sub-heap, so the entry is removed and inserted again.
  if (!is_out) {
    is_out = 1;
    if (heap->is_used(in_heap, node)) heap->remove(in_heap, node);
    out_of_bic_recalc_seper();
  } else {
    is_out = 0;
    if (heap->is_used(out_heap, node)) heap->remove(out_heap, node);
    in_bic_recalc_seper();
  }
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::on_reset(int) {
  // Heap entries are not touched here.
  sum = init_sum;
  is_out = 1;
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::out_of_bic_recalc_seper() {
  const Obs& o = self();
  if (verbose) std::cerr << "SepObs oobic recalc" << std::endl;
  const std::vector<float>& v = track->values;
  // lo becomes the lowest member total, the member's value plus its pair weight with node: the
  // edge weight where an edge joins them, otherwise the non-edge weight.
  float lo = FLT_MAX;
  for (const auto& t : track->in_list) {
    const float vt = v[t.node];
    // Values rise along in_list, so once min_non_edge plus vt exceeds lo the scan stops; e.g. lo
    // 2.0, min_non_edge 0.5, vt 1.6 gives 2.1.
    if (min_non_edge + vt > lo) break;
    const float nw = o.non_edge_with(t);
    if (verbose) std::cerr << t.node << " " << vt << " contrib " << nw << std::endl;
    // The edge is looked up only when the non-edge total would lower lo; where an edge exists its
    // weight replaces the non-edge one.
    if (nw + vt < lo) {
      const int e = o.edge_with(t.node);
      if (verbose) std::cerr << "eid " << e << std::endl;
      if (e == -1) {
        lo = nw + vt;
      } else {
        const float w = wgt_scheme->get_edge_weight(e);
        if (verbose) std::cerr << "contrib " << w << std::endl;
        if (w + vt < lo) {
          lo = w + vt;
          if (verbose) std::cerr << "new min " << lo << std::endl;
        }
      }
    }
  }
  if (verbose) std::cerr << "SepObs min contrib " << lo << std::endl;
  float hi = -FLT_MAX;
  for (auto it = track->out_list.rbegin(); it != track->out_list.rend(); ++it) {
    const float vt = v[it->node];
    if (hi > max_edge + vt) break;
    const int e = o.edge_with(it->node);
    if (e != -1) {
      const float w = wgt_scheme->get_edge_weight(e);
      if (w + vt > hi) {
        hi = w + vt;
        if (verbose)
          std::cerr << "SepObs 2 new max node " << it->node << " 0 contrib " << vt << " contrib "
                    << w << std::endl;
      }
    } else {
      const float nw = o.non_edge_with(*it);
      if (nw + vt > hi) {
        hi = nw + vt;
        if (verbose)
          std::cerr << "SepObs new max node " << it->node << " 0 contrib " << vt << " contrib "
                    << nw << std::endl;
      }
    }
  }
  if (verbose) std::cerr << "SepObs max contrib " << hi << std::endl;
  // The separation with node added is lo minus hi, and delta is its change; e.g. lo 3.0, hi 1.0,
  // seper 1.5 gives 0.5. An empty in_list leaves lo at FLT_MAX.
  delta = (lo - hi) - track->seper;
  if (verbose)
    std::cerr << "SepObs " << node << " cur_seper " << track->seper << " delta " << delta
              << std::endl;
  set_key(*heap, out_heap, node, o.add_key());
}

template <class Obs, class Track>
void SepeObsBase<Obs, Track>::in_bic_recalc_seper() {
  const Obs& o = self();
  const std::vector<float>& v = track->values;
  // For deletion each total is the value minus the pair weight, taking node's share out; the
  // member scan stops once vt minus max_edge exceeds lo.
  float lo = FLT_MAX;
  for (const auto& t : track->in_list) {
    const float vt = v[t.node];
    if (vt - max_edge > lo) break;
    const int e = o.edge_with(t.node);
    if (e != -1) {
      const float w = wgt_scheme->get_edge_weight(e);
      if (vt - w < lo) lo = vt - w;
    } else {
      const float nw = o.non_edge_with(t);
      if (vt - nw < lo) lo = vt - nw;
    }
  }
  // The downward scan stops once vt minus min_non_edge falls below hi; the edge is looked up only
  // when the non-edge result would raise hi.
  float hi = -FLT_MAX;
  for (auto it = track->out_list.rbegin(); it != track->out_list.rend(); ++it) {
    const float vt = v[it->node];
    if (hi > vt - min_non_edge) break;
    const float nw = o.non_edge_with(*it);
    if (vt - nw > hi) {
      const int e = o.edge_with(it->node);
      if (e == -1) {
        hi = vt - nw;
      } else {
        const float w = wgt_scheme->get_edge_weight(e);
        if (vt - w > hi) hi = vt - w;
      }
    }
  }
  delta = (lo - hi) - track->seper;
  set_key(*heap, in_heap, node, o.del_key());
}

// The shared members are defined only in this file, so these two instantiations are the only kinds
// they are compiled for.
template class SepeObsBase<BicChangeExpSepeObs, AllVarSeperTrack>;
template class SepeObsBase<BicChangeVarSepeObs, AllCondSeperTrack>;

// ---- BicChangeExpSepeObs

void BicChangeExpSepeObs::attach(DynBiclust& b, CompHeap<HeapBin>& h, AllVarSeperTrack* t, int n,
                                 int sub, float add, float del, float init, bool verb) {
  add_cost = add;
  del_cost = del;
  begin_attach(b, h, t, init, verb);
  using O = BicChangeExpSepeObs;
  // Codes 1 and 3 deliver gene additions and deletions, the tables indexed by n deliver moves of
  // this condition's neighbours, 2 and 4 condition moves, 0 a reset.
  h_add_var = subscribe_handler(b, 1, *this, &O::on_add_var);
  h_del_var = subscribe_handler(b, 3, *this, &O::on_del_var);
  h_add_adj = subscribe_handler(b, b.add_adj_var_codes[n], *this, &O::on_add_adj_var);
  h_del_adj = subscribe_handler(b, b.del_adj_var_codes[n], *this, &O::on_del_adj_var);
  h_add_exp = subscribe_handler(b, 2, *this, &O::on_change_exps);
  h_del_exp = subscribe_handler(b, 4, *this, &O::on_change_exps);
  h_reset = subscribe_handler<O>(b, 0, *this, &O::on_reset);
  h_change = subscribe_handler<O>(b, b.node_codes[n], *this, &O::on_change_me);
  // node is set only after begin_attach, whose release used the previous node.
  node = n;
  out_heap = in_heap = sub;
  // adj spans the whole id space since gene ids lie above condition ids; the condition's out-edges
  // mark its genes.
  adj = ds_bitvec(graph->nodes_id_space_size());
  graph->for_out_edges(node, [&](int, int g) { adj.set_ind(g); });
  min_non_edge = FLT_MAX;
  max_edge = -FLT_MAX;
  // Genes are the ids from max_exp_node up to max_var_node; the bounds cover the bin of each, so
  // they hold for any gene the scans meet.
  for (int g = graph->max_exp_node; g < graph->max_var_node; ++g) {
    const int bn = wgt_scheme->get_var_node_bin(g);
    widen_bounds(wgt_scheme->get_edge_exp_weight(node, bn),
                 wgt_scheme->get_non_edge_exp_weight(node, bn));
  }
}

// ---- BicChangeVarSepeObs

void BicChangeVarSepeObs::attach(DynBiclust& b, CompHeap<HeapBin>& h, AllCondSeperTrack* t, int n,
                                 int out, int in, float init, bool verb) {
  begin_attach(b, h, t, init, verb);
  using O = BicChangeVarSepeObs;
  h_add_exp = subscribe_handler(b, 2, *this, &O::on_add_exp);
  h_del_exp = subscribe_handler(b, 4, *this, &O::on_del_exp);
  h_add_adj = subscribe_handler(b, b.add_adj_exp_codes[n], *this, &O::on_add_adj_exp);
  h_del_adj = subscribe_handler(b, b.del_adj_exp_codes[n], *this, &O::on_del_adj_exp);
  h_add_var = subscribe_handler(b, 1, *this, &O::on_change_vars);
  h_del_var = subscribe_handler(b, 3, *this, &O::on_change_vars);
  h_reset = subscribe_handler<O>(b, 0, *this, &O::on_reset);
  h_change = subscribe_handler<O>(b, b.node_codes[n], *this, &O::on_change_me);
  node = n;
  // The gene's bin is fixed, so every pair weight below varies with the condition only.
  bin = wgt_scheme->get_var_node_bin(n);
  out_heap = out;
  in_heap = in;
  // Conditions are the ids below max_exp_node, so adj needs no more bits; the gene's in-edges mark
  // its conditions.
  adj = ds_bitvec(graph->max_exp_node);
  graph->for_in_edges(node, [&](int, int c) { adj.set_ind(c); });
  min_non_edge = FLT_MAX;
  max_edge = -FLT_MAX;
  for (int c = 0; c < graph->max_exp_node; ++c)
    widen_bounds(wgt_scheme->get_edge_exp_weight(c, bin), wgt_scheme->get_non_edge_exp_weight(c, bin));
}
