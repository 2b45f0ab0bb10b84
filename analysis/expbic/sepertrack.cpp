// Separation trackers: scores, sorted member and comparison lists, and the separation.
#include "analysis/expbic/sepertrack.h"

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <iostream>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/wgtscheme.h"
#include "base/error.h"

namespace {

// The stable ascending sort of std::list::sort, done on a contiguous copy (far fewer cache misses
// on the long comparison lists) and written back in place.
template <class T>
void sort_list(std::list<T>& list) {
  // Kept per thread so repeated sorts reuse its storage; its contents between calls mean nothing.
  static thread_local std::vector<T> scratch;
  scratch.assign(list.begin(), list.end());
  std::stable_sort(scratch.begin(), scratch.end());
  // Copying back overwrites the values in the existing nodes, so the length and the node addresses
  // stay; the comparison reads owner->values, so every score must be current before the call.
  std::copy(scratch.begin(), scratch.end(), list.begin());
}

}  // namespace

// ---- SeperTrackBase

template <class Track, class Elem>
SeperTrackBase<Track, Elem>::~SeperTrackBase() {
  // Unsubscribing first leaves the dispatcher holding no handler of a tracker that is being
  // destroyed.
  unsubscribe_all();
  delete edge_iter;
}

template <class Track, class Elem>
void SeperTrackBase<Track, Elem>::begin_attach(DynBiclust& b) {
  // Must run before bic changes, because it unsubscribes through the old bicluster's dispatcher.
  unsubscribe_all();
  bic = &b;
  wgt_scheme = &b.scheme;
  delete edge_iter;
  // The old iterator is deleted first; the new one starts at node 0 and walks edges in both
  // directions.
  edge_iter = b.graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both);
}

template <class Track, class Elem>
void SeperTrackBase<Track, Elem>::subscribe(DynBiclust& b) {
  Track& t = static_cast<Track&>(*this);
  h_add_var = subscribe_handler(b, 1, t, &Track::on_add_var);
  h_del_var = subscribe_handler(b, 3, t, &Track::on_del_var);
  h_add_exp = subscribe_handler(b, 2, t, &Track::on_add_exp);
  h_del_exp = subscribe_handler(b, 4, t, &Track::on_del_exp);
  h_reset = subscribe_handler(b, 0, t, &Track::on_reset);
}

template <class Track, class Elem>
void SeperTrackBase<Track, Elem>::unsubscribe_all() {
  // Never attached, or already detached: there is nothing to undo.
  if (!bic) return;
  event_dispatch& d = bic->dispatcher;
  d.unsubscribe(1, h_add_var);
  d.unsubscribe(3, h_del_var);
  d.unsubscribe(2, h_add_exp);
  d.unsubscribe(4, h_del_exp);
  d.unsubscribe(0, h_reset);
  bic = nullptr;
}

template <class Track, class Elem>
void SeperTrackBase<Track, Elem>::drop_member(int node) {
  // Linear search; only the first element of the node is erased, and erasing keeps the rest
  // ascending, so no re-sort follows.
  for (auto it = in_list.begin(); it != in_list.end(); ++it)
    if (it->node == node) {
      in_list.erase(it);
      break;
    }
}

template <class Track, class Elem>
void SeperTrackBase<Track, Elem>::clear_scores() {
  in_list.clear();
  // out_list stays as it is, because the comparison nodes are fixed at attach.
  std::fill(values.begin(), values.end(), 0.0f);
}

template class SeperTrackBase<AllCondSeperTrack, CondTracker>;
template class SeperTrackBase<AllVarSeperTrack, VarTracker>;

// ---- AllCondSeperTrack

void AllCondSeperTrack::attach(DynBiclust& b, const ExpClasses& cls, int focus) {
  begin_attach(b);
  classes = &cls;
  focus_class = focus;
  // Condition nodes take the ids 0 to M - 1, one score each.
  const int M = b.graph.max_exp_node;
  values.resize(M, 0.0f);
  for (int c = 0; c < M; ++c) {
    const int k = cls.cond_class[b.graph.node_exp_id[c]];
    // Conditions without a class (-1) and those of the focus class are never comparison nodes.
    if (k != focus && k != -1) out_list.push_back({this, c});
  }
  // The separation compares members with the other classes; without any it is undefined.
  if (out_list.empty())
    FATAL("Condition separation needs a condition of a class other than the focus class "
          << focus);
  // Subscribing last means no event reaches the handlers before out_list is filled.
  subscribe(b);
}

void AllCondSeperTrack::update_seper() {
  // Both lists ascend, so front is the smallest member score and back the largest comparison
  // score: members 2 and 5 against comparisons 1 and 3 give 2 - 3 = -1. With no member, the
  // previous separation stays.
  if (!in_list.empty()) seper = values[in_list.front().node] - values[out_list.back().node];
}

// Every condition moves by the weight of its pair with the changed gene: the non-edge weight of
// its bin, plus the correction where an edge joins them.
void AllCondSeperTrack::move_scores(float sign) {
  // The changed gene's node and bin are read from the bicluster, not from the event argument.
  const int g = bic->last_var_node;
  const int b = bic->last_var_bin;
  bic->graph.for_in_edges(
      g, [&](int edge, int c) { values[c] += sign * wgt_scheme->get_edge_cnc(edge); });
  const int M = static_cast<int>(values.size());
  // Every condition gets the non-edge weight of bin b, so sign -1 undoes an addition exactly while
  // the scheme's weights are unchanged.
  for (int c = 0; c < M; ++c) values[c] += sign * wgt_scheme->get_non_edge_exp_weight(c, b);
  // Every score may have moved, so both lists are re-sorted before the separation is read.
  sort_list(in_list);
  sort_list(out_list);
  update_seper();
}

void AllCondSeperTrack::on_add_var(int) { move_scores(1.0f); }
void AllCondSeperTrack::on_del_var(int) { move_scores(-1.0f); }

void AllCondSeperTrack::on_add_exp(int) {
  // Scores are kept for every condition, member or not, so the new member's score is already
  // current and only its place must be found.
  in_list.push_back({this, bic->last_exp_node});
  sort_list(in_list);
  update_seper();
}

void AllCondSeperTrack::on_del_exp(int) {
  drop_member(bic->last_exp_node);
  update_seper();
}

void AllCondSeperTrack::on_reset(int) { clear_scores(); }

// ---- AllVarSeperTrack

void AllVarSeperTrack::attach(DynBiclust& b, const ds_bitvec& genes) {
  begin_attach(b);
  const ExpVarGraphBase& g = b.graph;
  // Gene nodes take the ids max_exp_node to max_var_node - 1; the entries below them stay unused.
  values.resize(g.max_var_node, 0.0f);
  for (int v = g.max_exp_node; v < g.max_var_node; ++v)
    if (!genes.get_ind(g.node_var_id[v])) out_list.push_back({this, v, b.scheme.get_var_node_bin(v)});
  if (out_list.empty()) FATAL("Gene separation needs a gene outside the focus gene set");
  subscribe(b);
}

void AllVarSeperTrack::dump_in_list() const {
  for (const VarTracker& t : in_list) std::cerr << t.node << " " << values[t.node] << std::endl;
}

void AllVarSeperTrack::update_seper() {
  if (in_list.empty()) return;
  const float lo = values[in_list.front().node], hi = values[out_list.back().node];
  if (verbose) {
    std::cerr << "ALLVar upd sep " << lo << " vs " << hi << std::endl;
    std::cerr << "ALLVar sizes " << in_list.size() << " non " << out_list.size() << std::endl;
  }
  seper = lo - hi;
}

void AllVarSeperTrack::move_scores(bool add) {
  // The roles swap here: the changed condition moves the score of every gene node.
  const int c = bic->last_exp_node;
  const ExpVarGraphBase& g = bic->graph;
  g.for_out_edges(c, [&](int edge, int v) {
    const float w = wgt_scheme->get_edge_cnc(edge);
    // On addition, an edge weight that is NaN or at least FLT_MAX is fatal; removal does not
    // check.
    if (add && (w >= FLT_MAX || std::isnan(w)))
      FATAL("Bad weight " << w << " at all var add exp");
    values[v] += add ? w : -w;
  });
  for (int v = g.max_exp_node; v < g.max_var_node; ++v) {
    // The non-edge weight is looked up by bin, so all genes of one bin move by the same amount.
    const float w = wgt_scheme->get_non_edge_exp_weight(c, wgt_scheme->get_var_node_bin(v));
    if (add && (w <= -FLT_MAX || std::isnan(w)))
      FATAL("Bad non weight " << w << " at all var add exp");
    values[v] += add ? w : -w;
  }
  // Sorted before the dump, so the verbose output lists members in ascending score.
  sort_list(in_list);
  if (verbose) {
    std::cerr << (add ? "ALL aft add, sorted class\n" : "ALL aft del var, sorted class\n");
    dump_in_list();
  }
  sort_list(out_list);
  update_seper();
  if (verbose) std::cerr << (add ? "ALL new seper add var " : "ALL new seper del var ") << seper << std::endl;
}

// Condition events move scores and gene events change membership, the reverse of
// AllCondSeperTrack.
void AllVarSeperTrack::on_add_exp(int) { move_scores(true); }
void AllVarSeperTrack::on_del_exp(int) { move_scores(false); }

void AllVarSeperTrack::on_add_var(int) {
  in_list.push_back({this, bic->last_var_node, wgt_scheme->get_var_node_bin(bic->last_var_node)});
  sort_list(in_list);
  if (verbose) {
    std::cerr << "ALL aft var add, sorted class\n";
    dump_in_list();
  }
  update_seper();
  if (verbose) std::cerr << "ALL new seper add exp " << seper << std::endl;
}

void AllVarSeperTrack::on_del_var(int) {
  drop_member(bic->last_var_node);
  if (verbose) {
    std::cerr << "ALL aft var del, sorted class\n";
    dump_in_list();
  }
  update_seper();
  if (verbose) std::cerr << "ALL new seper del exp " << seper << std::endl;
}

void AllVarSeperTrack::on_reset(int) {
  if (verbose) std::cerr << "ALLVar reset" << std::endl;
  clear_scores();
}
