// Greedy bicluster set cover: adjacency tables of biclusters, focus properties and gene nodes, the
// incremental gain updates of a toggle, their verification, and the greedy loop.
#include "analysis/bicscore/setcover.h"

#include <bit>
#include <cmath>
#include <iostream>

#include "analysis/propbic/pbicset.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/propwgt.h"
#include "base/error.h"

namespace {
// Calls f(b) for every bit set in both vectors (equal sizes), in ascending order.
template <class F>
void for_both(const ds_bitvec& x, const ds_bitvec& y, F&& f) {
  const size_t n = x.words.size();
  for (size_t w = 0; w < n; ++w) {
    // Word count comes from x alone, so y must have at least as many words; bit b of word w is
    // index w * 32 + b, so bit 3 of word 1 is index 35.
    uint32_t bits = x.words[w] & y.words[w];
    while (bits) {
      int b = std::countr_zero(bits);
      f(static_cast<int>(w * 32 + b));
      // Clearing the lowest set bit each time visits every common index once, lowest first.
      bits &= bits - 1;
    }
  }
}
}  // namespace

// graph, scheme, set and prior are held by reference, so they must outlive the search.
BicSetCoverGreedy::BicSetCoverGreedy(const PropVarGraphBase& graph, PropWgtSchemeBase& scheme,
                                     const PBicSet& set, const std::vector<bool>& prior,
                                     float factor, bool log, bool verify_each)
    : prop_graph(graph), prop_wgt(scheme), pbic_set(set), gain_heap(true), prior_bics(prior),
      prior_factor(factor), log_steps(log), verify_steps(verify_each) {
  const int n = static_cast<int>(set.bics.size());
  // init_deltas reads prior at every bicluster index, so a shorter vector is fatal; extra entries
  // are ignored.
  if (static_cast<int>(prior.size()) < n)
    FATAL("Prior flags for " << prior.size() << " of " << n << " biclusters");
  deltas.assign(n, 0.0);
  prior_costs.assign(n, 0.0);
  active_bics.assign(n, false);
  changed_bics = ds_bitvec(n);
}

// Needs init_bic_prop_adjs for foc_props and init_deltas for the edge flag in cover_counts; the
// flag is the top bit, so counts never disturb it.
float BicSetCoverGreedy::pair_weight(int i, int v) const {
  const int p = foc_props[i];
  const int bin = prop_wgt.get_var_node_bin(v);
  return (cover_counts[i][v] & kEdgeFlag) ? prop_wgt.get_edge_prop_weight(p, bin)
                                          : prop_wgt.get_non_edge_prop_weight(p, bin);
}

int BicSetCoverGreedy::heap_min(float& key) const {
  gain_heap.find_min();
  if (gain_heap.min == nullptr) {
    key = 0.0f;
    return -1;
  }
  key = static_cast<float>(gain_heap.min->value);
  return gain_heap.min->id;
}

void BicSetCoverGreedy::optimize(const ds_bitvec& focus) {
  if (focus.size < prop_graph.nodes_id_space_size())
    FATAL("Focus set of " << focus.size << " bits is shorter than the "
                          << prop_graph.nodes_id_space_size() << " graph node ids");
  // A clean state, so that a second run repeats the first.
  foc_props.clear();
  foc_index.clear();
  cover_counts.clear();
  gain_heap.reset(0);
  foc_groups = focus;
  std::cerr << "size of foc groups bv " << foc_groups.size << '\n';
  init_bic_prop_adjs();
  init_deltas();
  // The initial gains are checked on every run, whatever verify_steps says.
  verify();
  float key = 0.0f;
  int b = heap_min(key);
  // On reaching the limit the search returns with the last toggle in place; with one bicluster it
  // may add and drop it once, then stops.
  const int limit = 2 * static_cast<int>(deltas.size());
  int steps = 0;
  // An empty heap gives key 0 and ends at once; a gain of exactly 1, or one that rounds to 1.0f,
  // is not taken.
  while (key < -1.0f) {
    if (steps == limit) {
      std::cerr << "LONG Bic Cover Greedy trajectory, breaking out at cur imp = " << key << '\n';
      return;
    }
    if (log_steps) {
      const PropVarBiclust& bic = pbic_set.bics[b];
      std::cerr << "at bic " << b << " imp " << key << " sizes " << bic.m_prop_nodes.on_bits()
                << " " << bic.m_var_nodes.on_bits() << '\n';
    }
    if (active_bics[b])
      update_del_bic(b);
    else
      update_add_bic(b);
    if (verify_steps) {
      std::cerr << "new tot = " << covered_total() << '\n';
      verify();
    }
    b = heap_min(key);
    ++steps;
  }
}

void BicSetCoverGreedy::init_bic_prop_adjs() {
  // foc_index maps a node id to its focus index or -1; indexes follow ascending node ids, e.g.
  // focus {0, 2, 4} gives 0, 1, 2.
  foc_index.assign(foc_groups.size, -1);
  foc_props.clear();
  for (ds_bitvec_iter it(foc_groups); it >= 0; ++it) {
    foc_index[it] = static_cast<int>(foc_props.size());
    foc_props.push_back(it);
  }
  const int n = static_cast<int>(pbic_set.bics.size());
  const int nodes = prop_graph.nodes_id_space_size();
  // Must run before init_deltas, which reads gene_bics, own_foc_ and foc_index.
  bic_props.assign(n, {});
  own_foc_.assign(n, {});
  prop_bics.assign(foc_props.size(), ds_bitvec(n));
  gene_bics.assign(nodes, ds_bitvec(n));
  for (int b = 0; b < n; ++b) {
    const PropVarBiclust& bic = pbic_set.bics[b];
    for (ds_bitvec_iter it(bic.m_prop_nodes); it >= 0; ++it) {
      const int p = it;
      const int i = foc_index[p];
      if (i == -1) continue;
      bic_props[b].push_back(i);
      own_foc_[b].push_back(i);
      // Implied: the focus properties of the same number two, four, ... groups below.
      const int k = prop_graph.node_pid[p];
      // The same implied index can be pushed twice: own nodes 2 and 4 in groups 2 and 4 both imply
      // node 0, giving bic_props {1, 0, 2, 0}.
      for (int g = prop_graph.node_group[p] - 2; g >= 0; g -= 2) {
        // A property number beyond the table's columns has no counterpart in any group, so the
        // walk stops.
        if (k >= prop_graph.prop_group_nodes.cols) break;
        const int q = prop_graph.prop_group_nodes[g][k];
        if (q != -1 && foc_index[q] != -1 && !bic.m_prop_nodes.get_ind(q))
          bic_props[b].push_back(foc_index[q]);
      }
      // prop_bics records only own properties, so implied ones raise counts but never enter a
      // bicluster's gain.
      prop_bics[i].set_ind(b);
    }
    for (ds_bitvec_iter it(bic.m_var_nodes); it >= 0; ++it) gene_bics[it].set_ind(b);
  }
}

void BicSetCoverGreedy::init_deltas() {
  // Resets to the empty choice: nothing active, every gain and count zero.
  std::fill(active_bics.begin(), active_bics.end(), false);
  std::fill(deltas.begin(), deltas.end(), 0.0);
  const int nodes = prop_graph.nodes_id_space_size();
  cover_counts.assign(foc_props.size(), std::vector<uint16_t>(nodes, 0));
  std::cerr << "max pid " << foc_props.size() << '\n';
  std::cerr << "size of foc groups bv " << foc_groups.size << '\n';
  for (int v = 0; v < nodes; ++v) {
    if (prop_graph.is_prop_node[v]) continue;
    // Each in-edge from a focus property sets that pair's edge flag, which pair_weight reads to
    // choose edge or non-edge weight.
    prop_graph.for_in_edges(v, [&](int, int s) {
      if (foc_groups.get_ind(s)) cover_counts[foc_index[s]][v] = kEdgeFlag;
    });
    // For a fixed bicluster the weights add in (gene node, focus index) order; only biclusters
    // holding the gene take part.
    for (ds_bitvec_iter it(gene_bics[v]); it >= 0; ++it)
      for (int i : own_foc_[it]) deltas[it] += static_cast<double>(pair_weight(i, v));
  }
  const int n = static_cast<int>(deltas.size());
  for (int b = 0; b < n; ++b) {
    std::cerr << "delta of " << b << " is " << deltas[b] << '\n';
    if (prior_bics[b]) {
      // The prior cost is kept so toggles can restore it: gain 10 with factor 0.3 gives cost 3 and
      // gain 7.
      prior_costs[b] = deltas[b] * prior_factor;
      deltas[b] -= prior_costs[b];
      std::cerr << "after prior " << b << " is " << deltas[b] << '\n';
    } else {
      prior_costs[b] = 0.0;
    }
    gain_heap.insert(b, -deltas[b]);
  }
}

void BicSetCoverGreedy::rekey_changed() {
  for (ds_bitvec_iter it(changed_bics); it >= 0; ++it) gain_heap.change(it, -deltas[it]);
}

void BicSetCoverGreedy::update_add_bic(int b) {
  std::cerr << "will add bic " << b << '\n';
  // Cleared first so only this toggle's changes are rekeyed.
  changed_bics.set(false);
  // After adding, b's gain is that of removing it: its prior cost back, minus each own pair only b
  // covers, subtracted below as counts reach 1.
  deltas[b] = prior_costs[b];
  active_bics[b] = true;
  const PropVarBiclust& bic = pbic_set.bics[b];
  for (ds_bitvec_iter it(bic.m_var_nodes); it >= 0; ++it) {
    const int v = it;
    for (int i : bic_props[b]) {
      uint16_t& c = cover_counts[i][v];
      // Fatal before the increment, which would otherwise carry into the edge flag bit.
      if ((c & kCountMask) == kCountMask)
        FATAL("Cover counter overflow at " << v << " " << i << " in add bic " << b);
      ++c;
      const int k = c & kCountMask;
      // From 3 upward no gain changes; duplicate implied indexes can raise a count twice in one
      // toggle, passing through 1 and 2.
      if (k > 2) continue;
      const double w = pair_weight(i, v);
      if (k == 1 && prop_bics[i].get_ind(b)) deltas[b] -= w;
      for_both(prop_bics[i], gene_bics[v], [&](int b2) {
        if (b2 == b) return;
        // A newly covered pair no longer adds to an inactive owner's gain; at count 2 the other
        // active owner is no longer sole coverer, so dropping it loses w less.
        if (!active_bics[b2] && k == 1) {
          deltas[b2] -= w;
          changed_bics.set_ind(b2);
        } else if (active_bics[b2] && k == 2) {
          deltas[b2] += w;
          changed_bics.set_ind(b2);
        }
      });
    }
  }
  changed_bics.set_ind(b);
  rekey_changed();
}

void BicSetCoverGreedy::update_del_bic(int b) {
  std::cerr << "will del bic " << b << '\n';
  changed_bics.set(false);
  // After dropping, b's gain is that of adding it back: minus its prior cost, plus each own pair
  // left uncovered.
  deltas[b] = -prior_costs[b];
  active_bics[b] = false;
  changed_bics.set_ind(b);
  const PropVarBiclust& bic = pbic_set.bics[b];
  for (ds_bitvec_iter it(bic.m_var_nodes); it >= 0; ++it) {
    const int v = it;
    for (int i : bic_props[b]) {
      uint16_t& c = cover_counts[i][v];
      // Masking ignores the edge flag, so a flag-only value counts as zero and is fatal.
      if ((c & kCountMask) == 0)
        FATAL("Negative counter at " << v << " " << i << " in del bic " << b << " count "
                                     << static_cast<unsigned>(c));
      --c;
      const int k = c & kCountMask;
      if (k > 1) continue;
      const double w = pair_weight(i, v);
      // b is already inactive and not skipped, so its own pairs reaching 0 restore its add gain
      // here; at count 1 the sole remaining active owner would lose w on removal.
      for_both(prop_bics[i], gene_bics[v], [&](int b2) {
        if (!active_bics[b2] && k == 0) {
          deltas[b2] += w;
          changed_bics.set_ind(b2);
        } else if (active_bics[b2] && k == 1) {
          deltas[b2] -= w;
          changed_bics.set_ind(b2);
        }
      });
    }
  }
  rekey_changed();
}

void BicSetCoverGreedy::verify() {
  const int n = static_cast<int>(deltas.size());
  // Recomputes each gain from the counts alone: own pairs at count 0 for an inactive bicluster, at
  // count 1 for an active one; implied pairs are left out as in the updates.
  for (int b = 0; b < n; ++b) {
    double wgt0 = 0.0, wgt1 = 0.0;
    const PropVarBiclust& bic = pbic_set.bics[b];
    for (ds_bitvec_iter it(bic.m_var_nodes); it >= 0; ++it) {
      const int v = it;
      for (int i : own_foc_[b]) {
        const int k = cover_counts[i][v] & kCountMask;
        if (k == 0) wgt0 += pair_weight(i, v);
        if (k == 1) wgt1 -= pair_weight(i, v);
      }
    }
    const bool active = active_bics[b];
    const double x = active ? wgt1 + prior_costs[b] : wgt0 - prior_costs[b];
    const double d = deltas[b];
    const double ratio = x / d;
    // Accepts an absolute difference under 0.1 or a ratio within 1%: x = 200, d = 201.5 passes by
    // ratio, x = 2, d = 1 fails both.
    if (std::fabs(x - d) < 0.1 || (ratio > 0.99 && ratio < 1.01)) continue;
    if (active)
      FATAL("Inconsist wgt at active bid " << b << " wgt1 " << x << " delt " << d);
    FATAL("Inconsist wgt at inactive bid " << b << " wgt0 " << x << " delt " << d);
  }
}

float BicSetCoverGreedy::covered_total() const {
  float tot = 0.0f;
  const int nodes = prop_graph.nodes_id_space_size();
  // Implied pairs count here too, since any nonzero count is covered.
  for (int v = 0; v < nodes; ++v)
    for (size_t i = 0; i < foc_props.size(); ++i)
      if (cover_counts[i][v] & kCountMask) tot += pair_weight(static_cast<int>(i), v);
  return tot;
}

void BicSetCoverGreedy::get_active_list(std::list<PropVarBiclust>& list,
                                        std::vector<int>& ids) const {
  // n + 1 entries, so at least one -1 ends the ids even when all are active; list is appended to,
  // not cleared.
  ids.assign(active_bics.size() + 1, -1);
  int at = 0;
  for (size_t b = 0; b < active_bics.size(); ++b) {
    if (!active_bics[b]) continue;
    ids[at++] = static_cast<int>(b);
    list.push_back(pbic_set.bics[b]);
  }
}
