// Greedy property-bicluster optimiser: grows a property bicluster by single-node moves (add or
// delete one property node or one gene node), always the move of largest gain, until no move gains
// more than 1e-05.
//
// It owns a working PDynBiclust and one observer per node and per gene degree bin, which keep
// minus the gain of every possible move in one CompHeap<HeapBin>. With B gene bins: sub-heap 2b
// holds the outside gene nodes of bin b, 2b + 1 the inside ones (weights from the bin observers),
// 2B every property node (weight 0, shifted by 100000 while a move kind is blocked). Properties of
// the layer slots flagged in IsPropRankedLayer (motif layers) get ranked observers over affinities
// from their PSSM's best match on every promoter; the gene-node observers share one list of them.
//
// The bicluster a growth starts from is frozen: deleting one of its properties is fatal unless
// CanDelInitProp, deleting one of its genes is a refused move unless CanDelInitVar, and while its
// genes (properties) may not be deleted, a property (gene) move that would make one of them worth
// deleting is refused. A popped move that is refused stays out of the heap until its node moves.
//
// With a relation graph or a ranked layer the gains are not the changes of one potential, and the
// walk of best moves can come back to a state it has been in and then repeat for ever. That state
// is more than the member set: the entries held out of the heap, the ranked observers' thresholds,
// counters and stepped scores and, where equal keys meet, the heap's order of them decide the next
// move too. `grow` notes the state before every step (WalkRepeats) and stops, with a trace word,
// only once the whole state has repeated and then kept repeating for one more lap (or repeats
// with its float sums bit for bit): a walk that ends, or that the sums' rounding drift moves off
// its cycle within a lap, makes exactly its moves, and a cycle of moves without ties stops
// within three laps of its start. The hash-seeded search calls `grow`; the cross-species
// analyses drive the step interface (init_grow, get_next_opti_cand, apply_oper and the block /
// allow calls) one move at a time and note their joint state in the same way (walk_key,
// walk_hash, heap_hash, float_hash, tied_pops). Options of the scope:
// CanDelInitProp, CanAddProp, CanDelProp, CanDelInitVar, IsPropRankedLayer, PSSMPruneFactor,
// Logit, AddPropCostFactor, DelPropCostFactor and, with a relation graph, BinRelGlobCostScope;
// ranked observers read the scope "RankedObs".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/propbic/binrelcost.h"
#include "analysis/propbic/pbicchangerankedobs.h"
#include "analysis/propbic/pbicchangevarobs.h"
#include "analysis/propbic/plocalopt.h"
#include "analysis/propbic/pobservers.h"
#include "stdalg/ds/graph.h"

// 64-bit hashing of a walk's state, word by word (splitmix64 steps); floats by their bits, with
// -0 read as 0 (no comparison or sum tells them apart).
struct WalkHash {
  std::uint64_t h = 0x6a09e667f3bcc909ull;
  static std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  void add(std::uint64_t x) { h = mix(h ^ x); }
  void add_int(long long x) { add(static_cast<std::uint64_t>(x)); }
  void add_float(float x);
};

// Tells when a deterministic walk is back in a state it has been in, so that it would repeat for
// ever. A state is noted in parts: a cheap key of part of it (equal states have equal keys), the
// hash of the whole state but the shape of its heaps and its float sums, the hash of that shape,
// the number of pops so far that met an exact tie (it never falls), and the hash of the float sums
// (heap keys and running sums, bit for bit). The shape of a heap decides nothing but which of equal
// keys of one sub-heap comes out first (between sub-heaps the lower number wins): from a state
// whose state (shape and sums aside) comes back with no tied pop since its last note, the walk
// makes the same moves again, and so for ever, whatever the shapes; after a tied pop, the shapes
// must be the same as well. Such a repeat leaves out the sums, which in exact arithmetic follow
// from the rest: in float they drift by an ulp or so per lap, and where two gains are equal in
// exact arithmetic the drift decides the move. So a repeat is confirmed over one more lap (as many
// notes as since the earlier note): every note of it must be in the state (shape and sums aside) of
// the note one lap before it, and the walk stops at the end of that lap, or at once where a note
// repeats that one with its sums as well (then the state repeats exactly). A note in another state
// means the drift has moved the walk off the lap: the repeat is forgotten and the walk goes on. So
// a cycle without ties is found one lap after the first state noted in it and confirmed one lap
// later, and a walk stops only on a lap it has gone round twice in a row (shape and sums aside)
// or in a state it has been in bit for bit.
// Each note since the first key came back keeps 24 bytes. Once a key has come back, every later
// state is noted by its hashes as well; a walk whose keys never come back never pays for them. A
// repeat that began before the first key came back is found one lap later.
class WalkRepeats {
 public:
  // Forgets every state noted: for a walk whose earlier states can no longer come back.
  void restart() {
    keys.clear();
    states.clear();
    wholes.clear();
    notes.clear();
    whole = false;
    lap = 0;
  }
  // Notes a state: true when the walk is to stop there.
  template <class StateHash, class ShapeHash, class FloatHash>
  bool seen(std::uint64_t key, std::uint64_t ties, StateHash&& state_hash,
            ShapeHash&& shape_hash, FloatHash&& float_hash) {
    if (!whole) {
      if (keys.insert(key).second) return false;
      whole = true;
      notes.push_back(Note{0, 0, 0});  // notes count from 1
    }
    const std::uint64_t n = notes.size();
    const std::uint64_t state = state_hash();
    notes.push_back(Note{state, ties, float_hash()});
    // The note this one repeats (0: none): the state's last note when no tied pop lies between,
    // else the last note of the state in the same shape.
    std::uint64_t earlier = 0;
    const auto [at, fresh] = states.try_emplace(state, n);
    if (!fresh) {
      if (notes[at->second].ties == ties) earlier = at->second;
      at->second = n;
    }
    if (earlier == 0) {
      const auto [w, new_whole] = wholes.try_emplace(WalkHash::mix(state) ^ shape_hash(), n);
      if (!new_whole) {
        earlier = w->second;
        w->second = n;
      }
    }
    const Note& now = notes[n];
    if (lap != 0) {
      // On the lap: the state of the note one lap back; bit for bit when its sums are the same too
      // and this note repeats that one.
      if (notes[n - lap].state == state)
        return n == lap_end || (earlier == n - lap && notes[earlier].sums == now.sums);
      lap = 0;  // off the lap: the repeat is forgotten
    }
    if (earlier == 0) return false;
    if (notes[earlier].sums == now.sums) return true;
    lap = n - earlier;
    lap_end = n + lap;
    return false;
  }

 private:
  struct Note {
    std::uint64_t state;  // state hash (shape and sums aside)
    std::uint64_t ties;   // tied pops counted then
    std::uint64_t sums;   // float hash
  };
  std::unordered_set<std::uint64_t> keys;
  std::unordered_map<std::uint64_t, std::uint64_t> states;  // by state hash: its last note
  std::unordered_map<std::uint64_t, std::uint64_t> wholes;  // by state and shape: its last note
  std::vector<Note> notes;  // every note since the first key came back, by number
  bool whole = false;
  std::uint64_t lap = 0;  // the lap being confirmed (0: none), ending at note lap_end
  std::uint64_t lap_end = 0;
};

class PBicGreedyOpt : public PBicLocalOpt {
 public:
  PBicGreedyOpt(const PropVarGraphLayers& graph, PropWgtSchemeBase& scheme, options& opts,
                const std::string& scope, BinRelGraphLayers* br_graph,
                BinRelWgtSchemeBase* br_scheme, bool init);
  // Only the gene nodes of the genes in gene_filter get observers (and can move).
  PBicGreedyOpt(const PropVarGraphLayers& graph, PropWgtSchemeBase& scheme,
                const ds_bitvec* gene_filter, options& opts, const std::string& scope,
                BinRelGraphLayers* br_graph, BinRelWgtSchemeBase* br_scheme, bool init);
  PBicGreedyOpt(const PBicGreedyOpt&) = delete;
  PBicGreedyOpt& operator=(const PBicGreedyOpt&) = delete;
  virtual ~PBicGreedyOpt();

  void grow(PropVarBiclust& bic) override { grow(bic, true); }
  virtual float get_cur_score() const;

  void init_observ(options& opts, const std::string& scope, const ds_bitvec* gene_filter);
  // Affinities of every gene to the motif of a ranked property: minus the best match score,
  // pruned to the PSSMPruneFactor fraction of best matches (the rest 3.4028235e38).
  void generate_pssm_affins(int prop_node, std::vector<float>& affinities);

  // A whole growth from bic (with init, else from the state an own init_grow left); bic receives
  // the result with its ranked-layer weight. It stops early only where its walk would repeat.
  void grow(PropVarBiclust& bic, bool init);
  // The walk's state between steps: walk_key hashes the member set and the nodes whose entries are
  // held out of the heap (kept up to date per move and per pop); walk_hash hashes all else that
  // decides the next steps (those, the flags, the ranked observers' state) but the heap's shape,
  // heap_hash that shape (which of equal keys comes out first), each in time linear in the graph
  // or the heap. Sums that follow from the member set in exact arithmetic are left out with their
  // rounding. tied_pops counts the pops whose popped value another entry of its sub-heap had.
  std::uint64_t walk_key() const { return state_key; }
  std::uint64_t walk_hash() const;
  std::uint64_t heap_hash() const;
  // The float sums left out of walk_hash, bit for bit: every heap key and sub-heap weight and
  // every observer's running sums.
  std::uint64_t float_hash() const;
  std::uint64_t tied_pops() const { return ties; }
  // Notes the state in repeats: true when the walk has been in it before (WalkRepeats).
  bool seen_in(WalkRepeats& repeats) const {
    return repeats.seen(state_key, ties, [this] { return walk_hash(); },
                        [this] { return heap_hash(); }, [this] { return float_hash(); });
  }
  // Freezes bic's nodes, deletes duplicate gene nodes from bic, empties the heap and loads bic.
  void init_grow(PropVarBiclust& bic);
  // The next allowed move of gain above 1e-05: true with node, is_del and gain; false (with gain)
  // when none is left.
  bool get_next_opti_cand(int& node, bool& is_del, float& gain);
  void apply_oper(int node, bool is_del);
  // Adds per layer slot and property number the best outside property of positive value.
  void complete_props();
  void block_prop_modif();
  void allow_prop_modif();
  void block_gene_modif();
  void allow_gene_modif();
  bool var_will_turn_foc_prop_bad(int node, bool is_del);
  bool prop_will_turn_foc_var_bad(int node, bool is_del);
  // The gain of adding an outside gene node; for an inside one, minus the gain of deleting it.
  float get_var_node_score(int node) const;
  // Loads bic and copies every property observer's value into out (grown to the property nodes).
  void score(PropVarBiclust& bic, std::vector<float>& out);
  // The current value of a property node's observer: a property observer's sum, a ranked
  // observer's score.
  float prop_value(int prop_node) const;

  const PropVarGraphLayers& graph;
  PropWgtSchemeBase& scheme;
  CompHeap<HeapBin> heap;
  PDynBiclust dyn_bic;
  std::vector<PBicChangeVarObs> var_obs;
  std::vector<PBicChangeVarBinObs> bin_obs;
  std::vector<PBicChangeObsBase*> prop_obs;  // by node id; null for gene nodes
  // The property-node observers of non-ranked layers, in node order, and the ranked ones (owned),
  // each with the number of the former that precede it. The optimiser passes every gene move to
  // all of them in node order, then to the plain ones adjacent to the gene in edge order, the
  // order in which their heap entries are re-keyed.
  std::vector<PBicChangePropObs> plain_obs;
  std::vector<std::pair<std::size_t, PBicChangeRankedObs*>> ranked_obs;
  // Ranked observers by property node id (null elsewhere), shared by every gene-node observer.
  std::vector<const PBicChangeRankedObs*> ranked_list;
  std::unique_ptr<BinRelGlobNodeCost> node_cost;
  ds_bitvec init_props;
  ds_bitvec init_vars;
  bool can_del_init_prop = false;
  bool can_add_prop = false;
  bool can_del_prop = false;
  bool can_del_init_var = false;
  std::vector<ds_bitvec> layer_prop_used;
  std::vector<bool> gene_used;
  std::vector<std::vector<float>> layer_best_gain;
  std::vector<std::vector<int>> layer_best_node;
  std::unique_ptr<GraphBaseEdgeIter> edge_iter;
  std::vector<int> ranked_layer_flags;  // per layer slot: non-zero marks a ranked layer
  float pssm_prune_factor = 0.0f;
  int props_allowed = 1;
  int genes_allowed = 1;
  float block_offset = 100000.0f;
  bool logit = false;

 private:
  void on_gene_added(int);
  void on_gene_deleted(int);
  void pass_gene_move(bool add);
  void construct(options& opts, const std::string& scope, const ds_bitvec* gene_filter,
                 bool init);
  int layer_of(int prop_node) const;
  bool is_ranked(int prop_node) const;
  void shift_prop_subheap(float by);
  // A member gene's present share of the bicluster's weight into x, from its heap entry or, once
  // a refused deletion took that out, from its observer; false when it has neither.
  bool start_gene_share(int v, int b, double& x) const;
  // prop_will_turn_foc_var_bad for a property of a ranked layer: with its ranked terms, over
  // every start gene.
  bool ranked_prop_will_turn_foc_var_bad(int p, bool is_del);
  // The walk key: the xor of one 64-bit key per member node and per held-out node.
  static std::uint64_t node_key(int node, bool held);
  void restart_states();
  void node_moved(int node);
  void node_held(int node);
  std::uint64_t state_key = 0;
  std::uint64_t ties = 0;  // pops that met an exact tie in their sub-heap
  std::vector<char> held_out;  // by node id: its entry was popped and is not back
  int slots_num() const;
  int genes_num() const;
  int prop_number_range() const;
};
