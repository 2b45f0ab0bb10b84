// Greedy property-bicluster optimiser: construction and observers, motif affinities, the growth
// steps with their refusals, move blocking and the frozen start-node guards.
#include "analysis/propbic/pbicgreedyopt.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <iostream>

#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "base/error.h"
#include "base/options.h"
#include "model/varuniverse.h"
#include "nucbox/promoters.h"
#include "nucbox/pssmset.h"

// ---- construction and observers

PBicGreedyOpt::PBicGreedyOpt(const PropVarGraphLayers& g, PropWgtSchemeBase& s, options& opts,
                             const std::string& scope, BinRelGraphLayers* br_graph,
                             BinRelWgtSchemeBase* br_scheme, bool init)
    : graph(g), scheme(s), dyn_bic(g, s, br_graph, br_scheme) {
  construct(opts, scope, nullptr, init);
}

PBicGreedyOpt::PBicGreedyOpt(const PropVarGraphLayers& g, PropWgtSchemeBase& s,
                             const ds_bitvec* gene_filter, options& opts,
                             const std::string& scope, BinRelGraphLayers* br_graph,
                             BinRelWgtSchemeBase* br_scheme, bool init)
    : graph(g), scheme(s), dyn_bic(g, s, br_graph, br_scheme) {
  construct(opts, scope, gene_filter, init);
}

void PBicGreedyOpt::construct(options& opts, const std::string& scope,
                              const ds_bitvec* gene_filter, bool init) {
  can_del_init_prop = opts.get_int(scope, "CanDelInitProp", true) != 0;
  can_add_prop = opts.get_int(scope, "CanAddProp", true) != 0;
  can_del_prop = opts.get_int(scope, "CanDelProp", true) != 0;
  can_del_init_var = opts.get_int(scope, "CanDelInitVar", true) != 0;
  ranked_layer_flags = *opts.get_ints(scope, "IsPropRankedLayer", true);
  pssm_prune_factor = opts.get_float(scope, "PSSMPruneFactor", true);
  logit = opts.get_int(scope, "Logit", true) != 0;
  props_allowed = 1;
  genes_allowed = 1;
  // A ranked property is scored from its layer's PSSMs: every layer slot needs a flag, and only
  // motif layers may be flagged.
  const int L = static_cast<int>(graph.layers.size());
  if (static_cast<int>(ranked_layer_flags.size()) < L)
    FATAL("IsPropRankedLayer has " << ranked_layer_flags.size() << " entries for " << L
                                   << " layer slots");
  for (int l = 0; l < L; ++l)
    if (ranked_layer_flags[l] != 0 && graph.layers[l] &&
        !dynamic_cast<const PropVarLayerPSSM*>(graph.layers[l]))
      FATAL("IsPropRankedLayer flags layer slot " << l << ", which is not a motif layer");
  block_offset = 100000.0f;
  if (init) {
    for (int l = 0; l < L; ++l) dyn_bic.m_ranked_layers[l] = ranked_layer_flags[l];
    init_observ(opts, scope, gene_filter);
  }
}

PBicGreedyOpt::~PBicGreedyOpt() {
  edge_iter.reset();
  // Every observer withdraws its subscriptions while dyn_bic still exists.
  prop_obs.clear();
  for (auto& r : ranked_obs) delete r.second;
  ranked_obs.clear();
  plain_obs.clear();
  bin_obs.clear();
  var_obs.clear();
  node_cost.reset();
}

int PBicGreedyOpt::layer_of(int p) const { return graph.prop_group_layer[graph.node_group[p]]; }

bool PBicGreedyOpt::is_ranked(int p) const {
  const int l = layer_of(p);
  return l < static_cast<int>(ranked_layer_flags.size()) && ranked_layer_flags[l] != 0;
}

// The layer slots: those of the layer list and every slot a property group names (a graph may
// carry property groups without layers).
int PBicGreedyOpt::slots_num() const {
  int n = static_cast<int>(graph.layers.size());
  for (int l : graph.prop_group_layer) n = std::max(n, l + 1);
  return n;
}

int PBicGreedyOpt::genes_num() const { return std::max(graph.univ.num_vars(), graph.max_vid); }

int PBicGreedyOpt::prop_number_range() const {
  int r = 0;
  for (int p = 0; p < graph.num_prop_nodes; ++p) r = std::max(r, graph.node_pid[p] + 1);
  return r;
}

void PBicGreedyOpt::init_observ(options& opts, const std::string& scope,
                                const ds_bitvec* gene_filter) {
  if (dyn_bic.m_br_graph) {
    const std::string cost_scope = opts.get_str(scope, "BinRelGlobCostScope", true);
    node_cost = std::make_unique<BinRelGlobNodeCost>(dyn_bic, opts, cost_scope);
  }
  const int B = scheme.get_var_nodes_bins().m_bins_num;
  const int P2 = 2 * B;
  const int N = graph.nodes_id_space_size();
  prop_obs.resize(N, nullptr);
  var_obs.resize(N);
  held_out.assign(N, 0);
  bin_obs.resize(B);
  const float add_f = opts.get_float(scope, "AddPropCostFactor", true);
  const float del_f = opts.get_float(scope, "DelPropCostFactor", true);
  std::vector<float> affinities(graph.univ.num_vars(), 0.0f);
  ranked_list.clear();
  // Gene moves reach the property-node observers through one subscription, ahead of the gene-node
  // observers' ones (as theirs would be).
  subscribe_handler(dyn_bic, 1, *this, &PBicGreedyOpt::on_gene_added);
  subscribe_handler(dyn_bic, 3, *this, &PBicGreedyOpt::on_gene_deleted);
  std::size_t plain = 0;
  for (int i = 0; i < N; ++i)
    if (i < static_cast<int>(graph.is_prop_node.size()) && graph.is_prop_node[i] && !is_ranked(i))
      ++plain;
  plain_obs.clear();
  plain_obs.resize(plain);  // never resized again: the observers subscribe with their addresses
  plain = 0;
  for (int i = 0; i < N; ++i) {
    if (i >= static_cast<int>(graph.is_prop_node.size()) || !graph.is_prop_node[i]) continue;
    if (!is_ranked(i)) {
      PBicChangePropObs* o = &plain_obs[plain++];
      o->attach(dyn_bic, heap, i, P2, add_f, del_f, false);
      prop_obs[i] = o;
    } else {
      generate_pssm_affins(i, affinities);
      auto* o = new PBicChangeRankedObs();
      ranked_obs.emplace_back(plain, o);
      o->attach(dyn_bic, heap, i, P2, affinities, opts, "RankedObs", false);
      prop_obs[i] = o;
      if (static_cast<int>(ranked_list.size()) < i + 1) ranked_list.resize(i + 1, nullptr);
      ranked_list[i] = o;
    }
  }
  for (int v = 0; v < N; ++v) {
    if (v < static_cast<int>(graph.is_prop_node.size()) && graph.is_prop_node[v]) continue;
    if (!graph.node_use(v)) continue;
    if (gene_filter && !gene_filter->get_ind(graph.node_vid[v])) continue;
    const int b = scheme.get_var_node_bin(v);
    var_obs[v].attach(dyn_bic, heap, v, 2 * b, 2 * b + 1, 0.0f, node_cost.get());
    if (!ranked_list.empty()) var_obs[v].ranked_obs = &ranked_list;
  }
  for (int b = 0; b < B; ++b) bin_obs[b].attach(dyn_bic, heap, b, 2 * b, 2 * b + 1);
  edge_iter.reset(graph.new_edge_iter(0, GraphBaseEdgeIter::dir_both));
}

void PBicGreedyOpt::on_gene_added(int) { pass_gene_move(true); }

void PBicGreedyOpt::on_gene_deleted(int) { pass_gene_move(false); }

// Every property-node observer in node order, as their own subscriptions would run: the plain
// ones in a direct loop over contiguous observers (the weights of the moved gene's bin), the
// ranked ones through their handlers.
void PBicGreedyOpt::pass_gene_move(bool add) {
  const int bin = dyn_bic.m_cur_var_bin;
  const std::size_t k = 2 * static_cast<std::size_t>(scheme.get_var_nodes_bins().m_bins_num);
  std::size_t i = 0;
  for (std::size_t r = 0; r <= ranked_obs.size(); ++r) {
    const std::size_t end = r < ranked_obs.size() ? ranked_obs[r].first : plain_obs.size();
    HeapBin* h = k < heap.bins.size() ? &heap.bins[k] : nullptr;
    for (; i < end; ++i) {
      PBicChangePropObs& o = plain_obs[i];
      const float w = scheme.get_non_edge_prop_weight(o.node, bin);
      o.gene_moved(add ? w : -w, h);
    }
    if (r == ranked_obs.size()) break;
    if (add)
      ranked_obs[r].second->on_add_var(1);
    else
      ranked_obs[r].second->on_del_var(3);
  }
  // The corrections of the gene's edges, as the neighbour codes that follow would bring them
  // (their subscribers do not touch the property sub-heap in between); about a fifth less
  // processor time per growth than one callback per edge.
  HeapBin* h = k < heap.bins.size() ? &heap.bins[k] : nullptr;
  graph.for_in_edges(dyn_bic.m_cur_var_node, [&](int e, int p) {
    if (static_cast<std::size_t>(p) < ranked_list.size() && ranked_list[p]) return;
    const float c = scheme.get_edge_cnc(e);
    static_cast<PBicChangePropObs*>(prop_obs[p])->gene_moved(add ? c : -c, h);
  });
}

void PBicGreedyOpt::generate_pssm_affins(int prop_node, std::vector<float>& affinities) {
  const auto* layer = static_cast<const PropVarLayerPSSM*>(graph.layers[layer_of(prop_node)]);
  const DnaPSSM& pssm = layer->pssms.get_pssm(graph.node_pid[prop_node]);
  std::cerr << "gen pssm affins for " << prop_node << " got pssm " << pssm << std::endl;
  std::fill(affinities.begin(), affinities.end(), -FLT_MAX);
  const int n = static_cast<int>(affinities.size());
  std::vector<float> scores;
  for (int g = 0; g < n; ++g) {
    if (graph.var_group_nodes[0][g] == -1) continue;
    float s = 0.0f;
    int strand = 0;
    pssm.max_like_match(layer->promoters.get_promoter(g).get_sequence(), s, strand);
    affinities[g] = -s;
    scores.push_back(-s);
  }
  std::sort(scores.begin(), scores.end());
  const int k = static_cast<int>(pssm_prune_factor * static_cast<float>(n));
  // The k-th smallest negated score, stopping at the first value of 1000 or more.
  float t = scores.empty() ? -FLT_MAX : scores.front();
  if (k > 0) {
    int count = 0;
    for (float x : scores) {
      if (x >= 1000.0f) break;
      t = x;
      if (++count >= k) break;
    }
  }
  std::cerr << "thresh for pssm is " << t << std::endl;
  if (!scores.empty())
    for (float& a : affinities)
      if (a > t) a = FLT_MAX;
}

// ---- growth

float PBicGreedyOpt::get_cur_score() const { return dyn_bic.m_weight; }

float PBicGreedyOpt::prop_value(int p) const {
  if (is_ranked(p)) return static_cast<const PBicChangeRankedObs*>(prop_obs[p])->score;
  return static_cast<const PBicChangePropObs*>(prop_obs[p])->sum;
}

void PBicGreedyOpt::init_grow(PropVarBiclust& bic) {
  if (logit) {
    std::cerr << "will greedy bic:\n";
    bic.print(std::cerr);
    std::cerr << std::endl;
  }
  init_props = bic.m_prop_nodes;
  init_vars = bic.m_var_nodes;
  const int L = slots_num();
  const int R = prop_number_range();
  layer_prop_used.resize(L, ds_bitvec(R));
  layer_best_gain.resize(L, std::vector<float>(R, 0.0f));
  layer_best_node.resize(L, std::vector<int>(R, 0));
  for (ds_bitvec& u : layer_prop_used) u.set(false);
  const int G = genes_num();
  gene_used.assign(G, false);
  for (ds_bitvec_iter p(init_props); static_cast<int>(p) != -1; ++p)
    layer_prop_used[layer_of(p)].set_ind(graph.node_pid[p]);
  // Two start nodes of one gene: the one of lower gene group stays (the earlier of equal groups),
  // except that a node of group 0 always gives way. The records follow the node that stays.
  std::vector<int> rec_group(G, 0), rec_node(G, 0);
  for (ds_bitvec_iter it(init_vars); static_cast<int>(it) != -1; ++it) {
    const int v = it;
    const int g = graph.node_vid[v];
    const int k = graph.node_group[v];
    if (gene_used[g]) {
      std::cerr << "Double var " << g << " in bic kernel\n";
      if (rec_group[g] == 0 || rec_group[g] > k) {
        bic.del_var_node(rec_node[g]);
      } else {
        bic.del_var_node(v);
        continue;
      }
    }
    rec_group[g] = k;
    rec_node[g] = v;
    gene_used[g] = true;
  }
  init_props = bic.m_prop_nodes;
  init_vars = bic.m_var_nodes;
  heap.reset(-1);
  dyn_bic.set_to_bic(bic);
  restart_states();
}

// ---- the walk's state

void WalkHash::add_float(float x) {
  if (x == 0.0f) x = 0.0f;
  std::uint32_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  add(b);
}

// A node's key as a member and as a held-out node: two well-mixed 64-bit words, so that the xor of
// the keys of a state's nodes is a hash that one xor updates per change.
std::uint64_t PBicGreedyOpt::node_key(int node, bool held) {
  return WalkHash::mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(node)) << 1) |
                       (held ? 1u : 0u));
}

// After a reset of the heap and of the working bicluster: every entry is in the heap.
void PBicGreedyOpt::restart_states() {
  state_key = 0;
  for (ds_bitvec_iter p(dyn_bic.m_prop_nodes); static_cast<int>(p) != -1; ++p)
    state_key ^= node_key(p, false);
  for (ds_bitvec_iter v(dyn_bic.m_var_nodes); static_cast<int>(v) != -1; ++v)
    state_key ^= node_key(v, false);
  held_out.assign(graph.nodes_id_space_size(), 0);
}

// A node joined or left the working bicluster: its observer has put its entry back into the heap.
void PBicGreedyOpt::node_moved(int node) {
  state_key ^= node_key(node, false);
  if (held_out[node] != 0) {
    held_out[node] = 0;
    state_key ^= node_key(node, true);
  }
}

// A node's entry was popped: it stays out of the heap until the node moves.
void PBicGreedyOpt::node_held(int node) {
  if (held_out[node] != 0) return;
  held_out[node] = 1;
  state_key ^= node_key(node, true);
}

namespace {

// One sub-heap: its trees in root order, each node before its children, and the node its cached
// minimum names. Equal keys are taken in the order this structure gives.
void hash_heap_trees(WalkHash& h, const HeapBin::Node* list) {
  for (const HeapBin::Node* n = list; n != nullptr; n = n->sibling) {
    h.add_int(n->id);
    h.add_int(n->degree);
    hash_heap_trees(h, n->child);
  }
  h.add_int(-1);
}

// Whether another entry of the sub-heap that the next pop takes from has the popped value: then
// the heap's shape decides which of them comes out. Every node of that value has only ancestors
// of that value, so a second one is a root or a child of the minimum. Equal sums in different
// sub-heaps are no tie in this sense: the lower sub-heap number wins whatever the shapes.
bool min_is_tied(const CompHeap<HeapBin>& heap) {
  const int k = heap.get_min_heap();
  if (k == -1) return false;
  const HeapBin& b = heap.bins[k];
  const auto* m = static_cast<const HeapBin::Node*>(b.min);
  for (const HeapBin::Node* r = b.roots; r != nullptr; r = r->sibling)
    if (r != m && r->value == m->value) return true;
  for (const HeapBin::Node* c = m->child; c != nullptr; c = c->sibling)
    if (c->value == m->value) return true;
  return false;
}

// Every entry's id and key bits (-0 read as 0), mixed, added up in any order.
void sum_heap_keys(std::uint64_t& sum, const HeapBin::Node* list) {
  for (const HeapBin::Node* n = list; n != nullptr; n = n->sibling) {
    double v = n->value;
    if (v == 0.0) v = 0.0;
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    sum += WalkHash::mix(WalkHash::mix(static_cast<std::uint64_t>(n->id)) ^ b);
    sum_heap_keys(sum, n->child);
  }
}

void hash_bits(WalkHash& h, const ds_bitvec& b) {
  for (ds_bitvec_iter i(b); static_cast<int>(i) != -1; ++i) h.add_int(static_cast<int>(i));
  h.add_int(-1);
}

}  // namespace

// The running sums of the plain property, gene-bin and gene-node observers (edge, non-edge and
// relation terms) are, in exact arithmetic, functions of the member set, and so are the heap's keys
// and bin weights made of them: they are left out. Rounding makes them drift by an ulp or so along
// a cycle that is exact in all else, which would hide the repeat for thousands of rounds. What
// does not follow from the member set is hashed: the held-out entries, the flags, every ranked
// observer's threshold, counters, derivatives and last exact score, and the ranked terms each
// gene-node observer last took in. The heap's structure is heap_hash's, the drifting sums
// themselves float_hash's.
std::uint64_t PBicGreedyOpt::walk_hash() const {
  WalkHash h;
  h.add(state_key);
  hash_bits(h, dyn_bic.m_prop_nodes);
  hash_bits(h, dyn_bic.m_var_nodes);
  for (std::size_t n = 0; n < held_out.size(); ++n)
    if (held_out[n] != 0) h.add(n);
  h.add_int(-1);
  for (const ds_bitvec& u : layer_prop_used) hash_bits(h, u);
  for (std::size_t g = 0; g < gene_used.size(); ++g)
    if (gene_used[g]) h.add(g);
  h.add_int(-1);
  h.add_int(props_allowed);
  h.add_int(genes_allowed);
  h.add_int(dyn_bic.m_ranked_changed ? 1 : 0);
  for (const auto& r : ranked_obs) {
    // The stepped score by what it follows from (its rounding drifts like the sums'), and the
    // countdowns as the observer reads them: every value at or below 0 acts as 0.
    const PBicChangeRankedObs& o = *r.second;
    h.add_float(o.base_score);
    h.add_int(o.base_genes);
    h.add_int(o.base_in);
    h.add_float(o.posder);
    h.add_float(o.negder);
    h.add_float(o.thresh_bin);
    h.add_int(o.thresh_in);
    h.add_int(o.thresh_all);
    h.add_int(std::max(o.thresh_countdown, 0));
    h.add_int(std::max(o.deriv_countdown, 0));
    h.add_int(o.is_out);
    for (int m : o.bin_members) h.add_int(m);
  }
  if (!ranked_obs.empty())
    for (const PBicChangeVarObs& o : var_obs)
      if (o.bic != nullptr) h.add_float(o.last_ranked_sum);
  return h.h;
}

// Every sub-heap's trees and the node its cached minimum names: with the keys, they decide which
// of equal keys a pop takes.
std::uint64_t PBicGreedyOpt::heap_hash() const {
  WalkHash h;
  for (const HeapBin& b : heap.bins) {
    h.add_int(b.min != nullptr ? b.min->id : -2);
    hash_heap_trees(h, b.roots);
  }
  return h.h;
}

// Order-free: the sum of one mixed word per entry, so that the heap's shape does not enter.
std::uint64_t PBicGreedyOpt::float_hash() const {
  WalkHash h;
  for (std::size_t k = 0; k < heap.bins.size(); ++k) {
    h.add_float(heap.get_subheap_wgt(static_cast<int>(k)));
    std::uint64_t entries = 0;
    sum_heap_keys(entries, heap.bins[k].roots);
    h.add(entries);
  }
  for (const PBicChangePropObs& o : plain_obs) h.add_float(o.sum);
  for (const PBicChangeVarBinObs& o : bin_obs) h.add_float(o.sum);
  for (const PBicChangeVarObs& o : var_obs) {
    if (o.bic == nullptr) continue;
    h.add_float(o.sum);
    h.add_float(o.base_gain);
    h.add_float(o.last_br_cost);
  }
  for (const auto& r : ranked_obs) h.add_float(r.second->score);
  return h.h;
}

bool PBicGreedyOpt::get_next_opti_cand(int& node, bool& is_del, float& gain) {
  node = -1;
  is_del = false;
  for (;;) {
    float value = 3.4028235e37f;
    if (min_is_tied(heap)) ++ties;
    const int c = heap.extract_min(value);
    if (c != -1) node_held(c);
    if (genes_allowed == 0) value += block_offset;
    if (-value <= 1e-05f) {
      if (logit) std::cerr << "neg score " << value << std::endl;
      gain = -value;
      return false;
    }
    if (logit) std::cerr << "BicGreed: best gain " << value << " best oper " << c;
    bool accept_del;
    if (graph.is_prop_node[c]) {
      const bool in = dyn_bic.m_prop_nodes.get_ind(c);
      const int n = graph.node_pid[c];
      const int L = layer_of(c);
      if (layer_prop_used[L].get_ind(n) && !in) {
        if (logit) std::cerr << " prop used" << std::endl;
        continue;
      }
      if (!can_del_prop && in) {
        if (logit) std::cerr << " shouln't del prop" << std::endl;
        continue;
      }
      if (!can_add_prop && !in) {
        if (logit) std::cerr << " shouln't add prop" << std::endl;
        continue;
      }
      if (!can_del_init_var && prop_will_turn_foc_var_bad(c, in)) {
        if (logit) std::cerr << " will turn bad" << std::endl;
        continue;
      }
      if (!in) {
        if (logit) std::cerr << " add prop" << std::endl;
      } else {
        if (logit) std::cerr << " del prop" << std::endl;
        if (!can_del_init_prop && init_props.get_ind(c))
          FATAL_AT("PBicGreedyOpt", 360, "Trying to delete freezed init prop node " << c);
      }
      accept_del = in;
    } else {
      const bool in = dyn_bic.m_var_nodes.get_ind(c);
      const int g = graph.node_vid[c];
      if (gene_used[g] && !in) continue;
      if (!can_del_init_prop && var_will_turn_foc_prop_bad(c, in)) continue;
      // A gene move can lower a frozen start gene's value below 0 (a gene addition re-derives the
      // ranked terms, a relation neighbour changes its cost) and no test guards gene moves
      // against that, so the deletion of a frozen start gene is refused here: frozen start genes
      // stay, and the fatal "Trying to delete freezed init var node" can no longer be reached.
      if (in && !can_del_init_var && init_vars.get_ind(c)) {
        if (logit) std::cerr << " frozen init var" << std::endl;
        continue;
      }
      if (logit) std::cerr << (in ? " del var" : " add var") << std::endl;
      accept_del = in;
    }
    node = c;
    is_del = accept_del;
    gain = -value;
    return true;
  }
}

void PBicGreedyOpt::apply_oper(int node, bool is_del) {
  if (!graph.is_prop_node[node]) {
    const int g = graph.node_vid[node];
    if (is_del) {
      dyn_bic.del_var_node(node);
      gene_used[g] = false;
    } else {
      dyn_bic.add_var_node(node);
      gene_used[g] = true;
    }
  } else {
    const int n = graph.node_pid[node];
    const int L = layer_of(node);
    if (is_del) {
      dyn_bic.del_prop_node(node);
      layer_prop_used[L].clr_ind(n);
    } else {
      dyn_bic.add_prop_node(node);
      layer_prop_used[L].set_ind(n);
    }
  }
  node_moved(node);
}

void PBicGreedyOpt::grow(PropVarBiclust& bic, bool init) {
  if (init) init_grow(bic);
  int node = -1;
  bool is_del = false;
  float gain = 0.0f;
  // The walk of best moves; it is cut only once it is back in a state it has been in before this
  // step and has gone round that lap once more (or is back in it bit for bit), from where it
  // would repeat for ever.
  WalkRepeats repeats;
  for (;;) {
    if (seen_in(repeats)) {
      if (logit) std::cerr << "BicGreed: back in an earlier state of the growth, stop" << std::endl;
      break;
    }
    if (!get_next_opti_cand(node, is_del, gain)) break;
    apply_oper(node, is_del);
  }
  bic = static_cast<const PropVarBiclust&>(dyn_bic);
  // The ranked-layer weight counts the motif layer, which sits in layer slot 1.
  float r = 0.0f;
  for (ds_bitvec_iter p(bic.m_prop_nodes); static_cast<int>(p) != -1; ++p)
    if (layer_of(p) == 1) r += prop_value(p);
  bic.m_ranked_weight = r;
  std::cerr << "done greedy weight = " << bic.m_weight << " br weight " << bic.m_br_weight
            << bic.m_ranked_weight << " v size " << bic.m_var_nodes.on_bits() << " p size "
            << bic.m_prop_nodes.on_bits() << std::endl;
}

// ---- move blocking

void PBicGreedyOpt::shift_prop_subheap(float by) {
  const int k = 2 * scheme.get_var_nodes_bins().m_bins_num;
  const float w = k < static_cast<int>(heap.weights.size()) ? heap.get_subheap_wgt(k) : 0.0f;
  heap.set_subheap_wgt(k, w + by);
}

void PBicGreedyOpt::block_prop_modif() {
  if (props_allowed != 1) return;
  shift_prop_subheap(block_offset);
  props_allowed = 0;
}

void PBicGreedyOpt::allow_prop_modif() {
  if (props_allowed != 0) return;
  shift_prop_subheap(-block_offset);
  props_allowed = 1;
}

void PBicGreedyOpt::block_gene_modif() {
  if (genes_allowed != 1) return;
  shift_prop_subheap(-block_offset);
  genes_allowed = 0;
}

void PBicGreedyOpt::allow_gene_modif() {
  if (genes_allowed != 0) return;
  shift_prop_subheap(block_offset);
  genes_allowed = 1;
}

// ---- frozen start-node guards

bool PBicGreedyOpt::var_will_turn_foc_prop_bad(int v, bool is_del) {
  ds_bitvec rest = init_props;
  for (edge_iter->restart(v, GraphBaseEdgeIter::dir_in); edge_iter->m_edge != -1; ++*edge_iter) {
    const int p = edge_iter->m_other;
    if (!rest.get_ind(p)) continue;
    const float s = prop_value(p);
    const float w = scheme.get_edge_weight(edge_iter->m_edge);
    if (!is_del) {
      if (s + w < 0.0f) return true;
      rest.clr_ind(p);
    } else if (s - w < 0.0f) {
      return true;
    }
  }
  if (is_del) return false;
  const int b = scheme.get_var_node_bin(v);
  for (ds_bitvec_iter it(rest); static_cast<int>(it) != -1; ++it) {
    const int p = it;
    const float w = scheme.get_non_edge_prop_weight(p, b);
    const float s = prop_value(p);
    if (w + s < 0.0f) {
      if (logit) std::cerr << "will turn " << p << " bad " << s << " " << w << "\n";
      return true;
    }
  }
  return false;
}

bool PBicGreedyOpt::prop_will_turn_foc_var_bad(int p, bool is_del) {
  if (is_ranked(p)) return ranked_prop_will_turn_foc_var_bad(p, is_del);
  ds_bitvec rest = init_vars;
  for (edge_iter->restart(p, GraphBaseEdgeIter::dir_out); edge_iter->m_edge != -1; ++*edge_iter) {
    const int v = edge_iter->m_other;
    if (!rest.get_ind(v)) continue;
    const int b = scheme.get_var_node_bin(v);
    if (b < 0) FATAL_AT("PBicGreedyOpt", 532, "Bad var bin for " << v << " bin " << b);
    double x = 0.0;  // the start gene's present share of the bicluster's weight
    if (!start_gene_share(v, b, x)) {
      std::cerr << "ERROR Unused heap entry at bin " << b << " node " << v << std::endl;
      return true;
    }
    const float w = scheme.get_edge_weight(edge_iter->m_edge);
    if (!is_del) {
      if (x + w < 0.0) return true;
      rest.clr_ind(v);
    } else if (x - w < 0.0) {
      return true;
    }
  }
  if (is_del) return false;
  for (ds_bitvec_iter it(rest); static_cast<int>(it) != -1; ++it) {
    const int v = it;
    const int b = scheme.get_var_node_bin(v);
    const float w = scheme.get_non_edge_prop_weight(p, b);
    double x = -1.0;  // as an absent heap entry reads
    start_gene_share(v, b, x);
    if (x + w < 0.0) {
      if (logit) std::cerr << "will turn " << v << " bad!\n";
      return true;
    }
  }
  return false;
}

// A member gene's key in its bin's inside sub-heap plus the bin's weight is its share. A refused
// deletion of a frozen start gene takes its entry out of the heap for good, while its observer
// keeps the key current: the share is read there then, so the guards go on weighing that gene
// instead of refusing every property move near it.
bool PBicGreedyOpt::start_gene_share(int v, int b, double& x) const {
  const int k = 2 * b + 1;
  if (heap.is_used(k, v)) {
    x = heap.value(k, v);
    return true;
  }
  const PBicChangeVarObs& o = var_obs[v];
  if (!o.subscribed || o.is_out != 0) return false;
  x = static_cast<double>(o.sum) + heap.get_subheap_wgt(k);
  return true;
}

// A ranked property's move changes every start gene's share twice: by the pair weight (edge or
// non-edge, as for a plain property) and, when the move announces the ranked change, by the new
// sum of the gene's ranked terms (posder inside a member ranked property's threshold, negder
// outside; the moved property's counted after an addition, left out after a deletion) less the
// sum the gene's observer holds. A property move leaves the ranked observers' derivatives as they
// are, so the share after the move is known exactly.
bool PBicGreedyOpt::ranked_prop_will_turn_foc_var_bad(int p, bool is_del) {
  for (ds_bitvec_iter it(init_vars); static_cast<int>(it) != -1; ++it) {
    const int v = it;
    const int b = scheme.get_var_node_bin(v);
    if (b < 0) FATAL_AT("PBicGreedyOpt", 532, "Bad var bin for " << v << " bin " << b);
    double x = 0.0;
    if (!start_gene_share(v, b, x)) {
      std::cerr << "ERROR Unused heap entry at bin " << b << " node " << v << std::endl;
      return true;
    }
    const int e = graph.get_edge(p, v);
    const float w = e != -1 ? scheme.get_edge_weight(e) : scheme.get_non_edge_prop_weight(p, b);
    double ranked = 0.0;
    const PBicChangeVarObs& o = var_obs[v];
    if (o.ranked_obs) {
      const int g = graph.node_vid[v];
      float r = 0.0f;
      for (std::size_t q = 0; q < ranked_list.size(); ++q) {
        const PBicChangeRankedObs* k = ranked_list[q];
        if (!k || (static_cast<int>(q) == p ? is_del : k->is_out != 0)) continue;
        const int gb = k->gene_bin[g];
        r += (gb >= 0 && static_cast<float>(gb) <= k->thresh_bin) ? k->posder : k->negder;
      }
      ranked = static_cast<double>(r) - o.last_ranked_sum;
    }
    if (x + (is_del ? -w : w) + ranked < 0.0) return true;
  }
  return false;
}

// ---- helpers that read the observers

void PBicGreedyOpt::complete_props() {
  const int L = static_cast<int>(layer_best_gain.size());
  for (auto& row : layer_best_gain) std::fill(row.begin(), row.end(), -FLT_MAX);
  for (int p = 0; p < graph.num_prop_nodes; ++p) {
    if (dyn_bic.m_prop_nodes.get_ind(p)) continue;
    const int n = graph.node_pid[p];
    const int l = layer_of(p);
    const float s = prop_value(p);
    if (s > layer_best_gain[l][n]) {
      layer_best_gain[l][n] = s;
      layer_best_node[l][n] = p;
    }
  }
  for (int l = 0; l < L; ++l) {
    const int R = static_cast<int>(layer_best_gain[l].size());
    for (int n = 0; n < R; ++n) {
      const float s = layer_best_gain[l][n];
      std::cerr << "PBGO comp prop " << n << " layer " << l << " score " << s << std::endl;
      if (!(s > 0.0f)) continue;
      if (logit) std::cerr << "PBGO comp prop " << n << " layer " << l << " score " << s << std::endl;
      dyn_bic.add_prop_node(layer_best_node[l][n]);
      node_moved(layer_best_node[l][n]);
      layer_prop_used[l].set_ind(n);
    }
  }
}

float PBicGreedyOpt::get_var_node_score(int v) const {
  return bin_obs[scheme.get_var_node_bin(v)].sum + var_obs[v].sum;
}

void PBicGreedyOpt::score(PropVarBiclust& bic, std::vector<float>& out) {
  heap.reset(-1);
  dyn_bic.set_to_bic(bic);
  restart_states();
  const int P = graph.num_prop_nodes;
  if (static_cast<int>(out.size()) < P) out.resize(P, 0.0f);
  for (int i = 0; i < P; ++i) out[i] = prop_value(i);
}
