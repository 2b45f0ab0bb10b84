// Joint greedy growth over ortholog clusters: construction, the growth loop and entries, the add
// move and the delete moves.
#include "analysis/xspecies/multipbicgreedyopt.h"

#include <cfloat>
#include <iostream>
#include <list>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/xspecies/mophy.h"
#include "analysis/xspecies/multipropvargraph.h"
#include "analysis/xspecies/speciesconservtree.h"
#include "base/error.h"
#include "base/options.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

// ---------------------------------------------------------------- construction

MultiPBicGreedyOpt::MultiPBicGreedyOpt(MultiPropVarGraph& graph, SpeciesConservTree& conserv_tree,
                                       options& opts, const std::string& scope)
    : graph(graph), conserv_tree(conserv_tree) {
  // MinThresh caps the homology edges the add move follows: update_adjs takes an edge only when
  // its score is at most this value, so raising it lets clusters reach further.
  min_thresh = opts.get_float(scope, "MinThresh", true);
  // CanDelInitProp = 0 turns keep_init_props on. The add move then stops at any gene that
  // var_will_turn_foc_prop_bad refuses, and the whole-cluster delete refuses when any member is
  // refused.
  keep_init_props = opts.get_int(scope, "CanDelInitProp", true) == 0;
  min_genes_to_add_prop = opts.get_int(scope, "MinGeneToAddProp", true);
  min_props_to_add_gene = opts.get_int(scope, "MinPropToAddGene", true);
  force_clade = opts.get_int(scope, "ForceClade", true) != 0;
  ignore_paralouges = opts.get_int(scope, "IgnoreParalouges", true) != 0;
  force_all_oc_paralouges = opts.get_int(scope, "ForceAllOcParalouges", true) != 0;
  max_blocked_out_of_clade = opts.get_int(scope, "MaxBlockedOutOfClade", true);
  // EGapForOCEdge is read as an integer and compared in attempt_add with a strict '>' against the
  // rise of the running threshold. With 3, a rise from 2 to 10 is a gap, while a rise of exactly 3
  // is not.
  egap_for_oc_edge = static_cast<float>(opts.get_int(scope, "EGapForOCEdge", true));
  logit = opts.get_int(scope, "Logit", true);
  // The species count comes from the phylogeny's universes. Graphs, weight schemes, organ scopes,
  // sp_scores and locopts are all indexed by it.
  num_species = static_cast<int>(graph.phylo.m_univs.size());
  sp_scores.assign(num_species, 0.0f);
  const std::vector<std::string>& organ_scopes = *opts.get_strs(scope, "OrganScopes", true);
  // Only a shorter OrganScopes array is fatal; entries past the species count are ignored.
  if (static_cast<int>(organ_scopes.size()) < num_species)
    FATAL(scope << "::OrganScopes has " << organ_scopes.size() << " entries; " << num_species
                << " species need one each");
  for (int sp = 0; sp < num_species; ++sp) {
    if (sp >= static_cast<int>(graph.graphs.size()) || graph.graphs[sp] == nullptr ||
        sp >= static_cast<int>(graph.wgt_schemes.size()) || graph.wgt_schemes[sp] == nullptr)
      FATAL("Species " << sp << " has no property graph with a weight scheme");
    // Each species' optimiser reads its options from that species' own scope, not from `scope`.
    locopts.push_back(new PBicGreedyOpt(*graph.graphs[sp], *graph.wgt_schemes[sp], opts,
                                        organ_scopes[sp], nullptr, nullptr, true));
    const int genes = graph.phylo.get_specie_univ(sp)->num_vars();
    // paralouge_mark is one array shared by all species and indexed by gene id, so it is sized to
    // the largest gene count. The per-call stamps in check_paralouges keep species apart.
    if (static_cast<int>(paralouge_mark.size()) <= genes) paralouge_mark.resize(genes, 0);
  }
}

MultiPBicGreedyOpt::~MultiPBicGreedyOpt() {
  // locopts is owned here, and the header deletes copying, so each optimiser is deleted exactly
  // once.
  for (PBicGreedyOpt* o : locopts) delete o;
}

int MultiPBicGreedyOpt::gene_of(int sp, int node) const {
  // Maps a gene node to its gene id. Several nodes (one per var group layer) can share a gene id,
  // which is why gene_oclust and reach_ids are keyed by gene id.
  return graph.graphs[sp]->node_vid[node];
}

// ---------------------------------------------------------------- growth loop and entries

void MultiPBicGreedyOpt::grow(int node, Mophy& mophy, bool gene_moves,
                              const std::vector<int>& order) {
  const int n = static_cast<int>(order.size());
  // t counts only the turns that proposed nothing, so order[t % n] is the species whose turn it
  // is. extended records that a move was applied after the first turn.
  int t = 0;
  bool extended = false;
  blocked_out_of_clade = 0;
  WalkRepeats repeats;
  // Each species of order takes its turn until its optimiser proposes nothing; once a move is
  // applied after the first turn, the first species gets one more turn at the end. The loop is
  // cut only once it is back in a state it has been in and has gone round that lap once more
  // (WalkRepeats), from where it would repeat for ever.
  // The turn, the flag and the out-of-clade stops never go back, so the states noted before one
  // of them changed cannot come back: they are forgotten.
  int noted_t = t, noted_blocked = blocked_out_of_clade;
  bool noted_extended = extended;
  while (n > 0) {
    // A negative MaxBlockedOutOfClade stops the loop before the first proposal, since the counter
    // starts at 0.
    if (blocked_out_of_clade > max_blocked_out_of_clade) break;
    // The turn counter, the flag and the block counter only grow. Once one of them changes, the
    // earlier noted states cannot recur, so the repeat detector starts over.
    if (t != noted_t || extended != noted_extended || blocked_out_of_clade != noted_blocked) {
      repeats.restart();
      noted_t = t;
      noted_extended = extended;
      noted_blocked = blocked_out_of_clade;
    }
    // The costlier hashes are passed as callables, so their cost falls only where WalkRepeats
    // calls them.
    if (repeats.seen(loop_key(t, extended), loop_ties(), [&] { return loop_hash(t, extended); },
                     [&] { return loop_heaps_hash(); }, [&] { return loop_floats_hash(); })) {
      if (logit) std::cerr << "back in an earlier state of the growth, stop" << std::endl;
      break;
    }
    const int sp = order[t % n];
    PBicGreedyOpt& opt = *locopts[sp];
    // Property moves are blocked while the species holds fewer genes than MinGeneToAddProp. Gene
    // moves are blocked when gene_moves is false or fewer than MinPropToAddGene properties are
    // held.
    if (static_cast<int>(opt.dyn_bic.m_var_nodes.on_bits()) < min_genes_to_add_prop)
      opt.block_prop_modif();
    else
      opt.allow_prop_modif();
    if (!gene_moves || static_cast<int>(opt.dyn_bic.m_prop_nodes.on_bits()) < min_props_to_add_gene)
      opt.block_gene_modif();
    else
      opt.allow_gene_modif();
    if (logit) std::cerr << "Attempt grow from spid " << sp << std::endl;
    int cand = -1;
    bool del = false;
    float gain = 0.0f;
    // No candidate ends this species' turn and passes control to the next species in order.
    if (!opt.get_next_opti_cand(cand, del, gain)) {
      ++t;
    } else {
      if (logit) std::cerr << "impr cand = " << cand << std::endl;
      // Property candidates are applied by the species alone. Gene candidates go through the
      // cluster moves, so their homologues in other species enter or leave with them.
      if (graph.graphs[sp]->is_prop_node[cand]) {
        if (logit) std::cerr << "will apply for prop" << std::endl;
        opt.apply_oper(cand, del);
        extended = extended || t != 0;
      } else if (del ? attempt_del(sp, cand, gain) : attempt_add(sp, cand, gain)) {
        if (logit) std::cerr << "applied for var" << std::endl;
        extended = extended || t != 0;
      }
    }
    // With order {0,1}: species 0 finds nothing (t=1), species 1 moves (extended) and then finds
    // nothing (t=2); since 2-1 < 2, species 0 gets one more turn; t=3 and 3-1 >= 2 stop the loop.
    if (t - (extended ? 1 : 0) >= n) break;
  }
  // Inherited clusters go back under their Mophy ids, and only when a move touched them. Clusters
  // made here are added as new ones.
  for (int i = 0; i < num_init_oclusts; ++i)
    if (oclust_changed[i]) mophy.update_cur_oclust(node, oclust_ids[i], oclusts[i]);
  for (int i = num_init_oclusts; i < static_cast<int>(oclusts.size()); ++i) {
    if (logit) {
      std::cerr << "add oc " << i << " at node " << node << std::endl;
      oclusts[i].print(std::cerr);
    }
    mophy.update_oclust(node, oclusts[i]);
  }
  for (int sp = 0; sp < num_species; ++sp) {
    const ds_bitvec props = locopts[sp]->dyn_bic.m_prop_nodes;
    mophy.update_node_spid_props(node, sp, props);
  }
  // sp_scores is only refreshed at the end of a growth; drivers read it after the entry returns.
  for (int sp = 0; sp < num_species; ++sp) sp_scores[sp] = locopts[sp]->get_cur_score();
  if (logit) {
    std::cerr << "done greedy, oclusts are:" << std::endl;
    for (int i = 0; i < static_cast<int>(oclusts.size()); ++i) {
      std::cerr << "OC" << i << std::endl;
      oclusts[i].print(std::cerr);
    }
  }
}

// The loop's state before a turn: the turn counter and flag, the out-of-clade stops, every
// species optimiser's state and the clusters. The key takes the optimisers' walk keys; the hash
// their whole states (heap shapes aside) and the clusters, each new cluster by its content (its
// place in oclusts decides nothing), inherited ones by their index as well. The add move's own
// heap starts empty at every add, so it holds nothing of the loop's state.
std::uint64_t MultiPBicGreedyOpt::loop_key(int t, bool extended) const {
  // The cheap key covers only the loop counters and each optimiser's walk key; loop_hash builds on
  // it.
  WalkHash h;
  h.add_int(t);
  h.add_int(extended ? 1 : 0);
  h.add_int(blocked_out_of_clade);
  for (const PBicGreedyOpt* o : locopts) h.add(o->walk_key());
  return h.h;
}

namespace {

std::uint64_t cluster_hash(const OrthoCluster& oc) {
  WalkHash h;
  // The threshold is assigned, never accumulated, so hashing its exact bits does not split states
  // that are equal.
  h.add_float(oc.conn_score_);  // a homology score, copied, never summed
  h.add_int(oc.u_count_);
  h.add_int(oc.l_count_);
  h.add_int(oc.r_count_);
  h.add_int(oc.valid_ ? 1 : 0);
  for (const std::list<int>& genes : oc.genes_) {
    for (int x : genes) h.add_int(x);
    // The -1 after each species' list keeps the split of genes between species in the hash, so
    // {1},{2,3} and {1,2},{3} hash differently.
    h.add_int(-1);
  }
  return h.h;
}

}  // namespace

std::uint64_t MultiPBicGreedyOpt::loop_hash(int t, bool extended) const {
  WalkHash h;
  h.add(loop_key(t, extended));
  for (const PBicGreedyOpt* o : locopts) h.add(o->walk_hash());
  // Inherited clusters keep fixed indices, so they are hashed in place.
  for (int i = 0; i < num_init_oclusts; ++i) h.add(cluster_hash(oclusts[i]));
  std::map<int, std::uint64_t> ident;
  // gene_oclust is ordered by (species, gene id), so the walk order is deterministic. A new
  // cluster enters by its content hash, cached in ident, so the same cluster made at another index
  // hashes alike.
  for (const auto& [gene, o] : gene_oclust) {
    auto it = ident.find(o);
    if (it == ident.end()) {
      const std::uint64_t c = o < num_init_oclusts ? static_cast<std::uint64_t>(o)
                                                   : cluster_hash(oclusts[o]);
      it = ident.emplace(o, c).first;
    }
    h.add_int(gene.first);
    h.add_int(gene.second);
    // This flag keeps an inherited index from matching a content hash of the same value.
    h.add_int(o < num_init_oclusts ? 1 : 0);
    h.add(it->second);
  }
  return h.h;
}

std::uint64_t MultiPBicGreedyOpt::loop_heaps_hash() const {
  WalkHash h;
  for (const PBicGreedyOpt* o : locopts) h.add(o->heap_hash());
  return h.h;
}

std::uint64_t MultiPBicGreedyOpt::loop_floats_hash() const {
  WalkHash h;
  for (const PBicGreedyOpt* o : locopts) h.add(o->float_hash());
  return h.h;
}

std::uint64_t MultiPBicGreedyOpt::loop_ties() const {
  std::uint64_t n = 0;
  // Tied pops are summed over all species optimisers and handed to WalkRepeats alongside the key.
  for (const PBicGreedyOpt* o : locopts) n += o->tied_pops();
  return n;
}

// Grows one species alone, with no clusters and no homology. The tree node passed to the Mophy is
// sp itself.
void MultiPBicGreedyOpt::grow_one_sp(int sp, Mophy& mophy) {
  PropVarBiclust bic(*graph.graphs[sp], *graph.wgt_schemes[sp], nullptr, nullptr);
  for (ds_bitvec_iter it(mophy.sp_genes[sp]); int(it) != -1; ++it) bic.add_var_node(it);
  PBicGreedyOpt& opt = *locopts[sp];
  opt.init_grow(bic);
  if (static_cast<int>(opt.dyn_bic.m_var_nodes.on_bits()) < min_genes_to_add_prop)
    opt.block_prop_modif();
  else
    opt.allow_prop_modif();
  if (static_cast<int>(opt.dyn_bic.m_prop_nodes.on_bits()) < min_props_to_add_gene)
    opt.block_gene_modif();
  else
    opt.allow_gene_modif();
  opt.grow(bic, false);
  mophy.sp_genes[sp] = opt.dyn_bic.m_var_nodes;
  mophy.update_node_spid_props(sp, sp, opt.dyn_bic.m_prop_nodes);
}

void MultiPBicGreedyOpt::prepare(int node, bool block) {
  // prepare leaves oclust_changed and num_init_oclusts to the entries, which set them before grow
  // reads them.
  block_out_of_clade = block;
  gene_oclust.clear();
  oclusts.clear();
  const SpeciesPhylogeny& phylo = graph.phylo;
  // The three clade sets give the sides an add move counts: left clade, right clade, and species
  // above the node.
  l_species = phylo.m_left_species[node];
  r_species = phylo.m_right_species[node];
  u_species = phylo.m_up_species[node];
}

void MultiPBicGreedyOpt::init_empty() {
  for (int sp = 0; sp < num_species; ++sp) {
    PropVarBiclust empty(*graph.graphs[sp], *graph.wgt_schemes[sp], nullptr, nullptr);
    locopts[sp]->init_grow(empty);
  }
}

void MultiPBicGreedyOpt::grow_from_sp_genes(int node, Mophy& mophy,
                                            const std::vector<ds_bitvec>& seed_genes,
                                            bool gene_moves, const std::vector<int>& order,
                                            bool block) {
  prepare(node, block);
  num_init_oclusts = 0;
  init_empty();
  // A seed gene already pulled into a cluster by an earlier seed's add is skipped. A seed whose
  // add fails is simply dropped, since the result is ignored.
  for (int sp = 0; sp < num_species; ++sp)
    for (ds_bitvec_iter it(seed_genes[sp]); int(it) != -1; ++it)
      if (gene_oclust.find({sp, int(it)}) == gene_oclust.end())
        attempt_add(sp, graph.graphs[sp]->var_group_nodes[0][int(it)], 0.0f);
  if (logit) std::cerr << "will complete props" << std::endl;
  grow(node, mophy, gene_moves, order);
}

void MultiPBicGreedyOpt::grow_from_genes(int node, Mophy& mophy, int sp, const ds_bitvec& genes,
                                         bool gene_moves, const std::vector<int>& order,
                                         bool block) {
  prepare(node, block);
  num_init_oclusts = 0;
  init_empty();
  for (ds_bitvec_iter it(genes); int(it) != -1; ++it)
    if (gene_oclust.find({sp, int(it)}) == gene_oclust.end())
      attempt_add(sp, graph.graphs[sp]->var_group_nodes[0][int(it)], 0.0f);
  if (logit) std::cerr << "will complete props" << std::endl;
  grow(node, mophy, gene_moves, order);
}

void MultiPBicGreedyOpt::grow_from_ocs(int node, Mophy& mophy, bool gene_moves,
                                       const std::vector<int>& order, bool block) {
  prepare(node, block);
  oclust_ids.clear();
  std::vector<PropVarBiclust> seeds;
  seeds.reserve(num_species);
  for (int sp = 0; sp < num_species; ++sp)
    seeds.emplace_back(*graph.graphs[sp], *graph.wgt_schemes[sp], nullptr, nullptr);
  // A node may list a cluster more than once, and clusters overwritten in the Mophy may share
  // genes: each cluster is taken once and each gene node enters its seed once.
  std::vector<bool> taken(mophy.oclusts.size(), false);
  for (int c : mophy.node_ocs[node]) {
    if (taken[c]) continue;
    taken[c] = true;
    const OrthoCluster& oc = mophy.oclusts[c];
    if (logit) {
      std::cerr << "will add oc ";
      oc.print(std::cerr);
    }
    oclusts.push_back(oc);
    oclust_ids.push_back(c);
    const int k = static_cast<int>(oclusts.size()) - 1;
    for (int sp = 0; sp < num_species; ++sp)
      for (int x : oc.genes_[sp]) {
        gene_oclust[{sp, gene_of(sp, x)}] = k;
        if (!seeds[sp].m_var_nodes.get_ind(x)) seeds[sp].add_var_node(x);
      }
  }
  num_init_oclusts = static_cast<int>(oclusts.size());
  oclust_changed.assign(num_init_oclusts, false);
  // Each optimiser starts from the union of its species' cluster genes, with no properties.
  for (int sp = 0; sp < num_species; ++sp) locopts[sp]->init_grow(seeds[sp]);
  seeds.clear();
  grow(node, mophy, gene_moves, order);
}

// ---------------------------------------------------------------- add move

bool MultiPBicGreedyOpt::attempt_add(int s, int n, float gain) {
  const int g = gene_of(s, n);
  if (logit) std::cerr << "attempt add at spid " << s << " var " << g << std::endl;
  // A Prim walk from gene g. reach_keys[0] is the start gene; it has reach id 0 and never enters
  // the heap, so heap ids begin at 1.
  add_nodes.clear();
  reach_keys.clear();
  reach_keys.push_back({s, g});
  adj_heap.reset(0);
  reach_ids.clear();
  int c = 0;
  // k is the key (best edge score to the taken genes) of the gene just extracted. t is the running
  // maximum, which becomes the cluster threshold.
  float k = -FLT_MAX;
  float t = -FLT_MAX;
  float sc = gain;
  int next_id = 1;
  int sides = 0;
  bool up = false, left = false, right = false;
  while (true) {
    bool gap = false;
    // t is raised before the stop test, so the threshold is the key of the first gene left out.
    // For chain 1, 2, 10 with gap 3: a0 and b0 cover two sides, c0 rises by 1, and a1 rises by 8
    // (a gap) and is not taken, giving threshold 10.
    if (k > t) {
      gap = k - t > egap_for_oc_edge;
      t = k;
    }
    if (sides >= 2 && gap) {
      if (logit) std::cerr << "new thre " << t << " wgt " << sc << std::endl;
      // At a gap with a negative sum the walk goes on, hoping that later genes lift the sum.
      if (sc >= 0) {
        if (logit) std::cerr << "positive, will add" << std::endl;
        break;
      }
    }
    const auto [s2, g2] = reach_keys[c];
    // Marking a gene -1 keeps update_adjs from lowering its heap key after it is taken.
    reach_ids[{s2, g2}] = -1;
    // With forced paralogues, a gene that is not a paralogue of every taken gene of its species is
    // skipped. It is neither taken nor expanded, but the walk continues.
    if (!force_all_oc_paralouges || check_paralouges(s2, g2)) {
      const auto joined = gene_oclust.find({s2, g2});
      if (joined != gene_oclust.end()) {
        const int o = joined->second;
        // Joining merges every gene taken so far into cluster o. A negative sum refuses the whole
        // add. A clustered start gene with gain 0 joins with no new member.
        if (sc < 0) return false;
        if (force_all_oc_paralouges && !check_oc_paralouges(o)) return false;
        if (logit) std::cerr << "join to oclust " << o << std::endl;
        // The joined cluster keeps the larger of its own threshold and the walk's.
        if (oclusts[o].conn_score_ > t) t = oclusts[o].conn_score_;
        if (logit) std::cerr << "before change: " << std::endl;
        update_oclust(o, t);
        return true;
      }
      if (block_out_of_clade && u_species.get_ind(s2)) {
        // The walk ends at the first free out-of-clade gene, and the genes taken before it may
        // still commit below. grow stops once this counter passes MaxBlockedOutOfClade.
        ++blocked_out_of_clade;
        break;
      }
      int node = n;
      float best = 0.0f;
      // The start gene uses the proposed node with score 0, because its gain is already in sc.
      // Every other gene takes the best-scoring node across its var group layers.
      if (s2 != s || g2 != g) {
        const PropVarGraphLayers& pg = *graph.graphs[s2];
        PBicGreedyOpt& opt = *locopts[s2];
        best = -FLT_MAX;
        node = -1;
        for (int k2 = 0; k2 < pg.max_var_group; ++k2) {
          const int m = pg.var_group_nodes[k2][g2];
          if (opt.dyn_bic.m_var_nodes.get_ind(m))
            FATAL_AT("MultiPBicGreedyOpt", 443,
                     "Node used in locopts, but not in oclust, " << s2 << " " << g2);
          const float v = opt.get_var_node_score(m);
          if (logit)
            std::cerr << "grp " << k2 << " score " << v << " node " << m << " var " << g2
                      << std::endl;
          if (v > best) {
            best = v;
            node = m;
          }
        }
      }
      // A refused gene ends the walk, while earlier genes may still commit, as in the
      // frozen-property test where a1 and c1 sum to 0.
      if (keep_init_props && locopts[s2]->var_will_turn_foc_prop_bad(node, false)) {
        // The refused gene is not taken, and its score does not count.
        if (logit) std::cerr << "var will turn foc prop bad" << std::endl;
        break;
      }
      sc += best;
      add_nodes.push_back({s2, node});
      // Under ForceClade the outside side never counts, so both clades must be covered.
      if (!force_clade && !up && u_species.get_ind(s2)) {
        up = true;
        ++sides;
      }
      if (!left && l_species.get_ind(s2)) {
        left = true;
        ++sides;
      }
      if (!right && r_species.get_ind(s2)) {
        right = true;
        ++sides;
      }
      if (logit)
        std::cerr << "cur_id = " << c << " cur_sc " << sc << " thre = " << t << " ulr count "
                  << sides << std::endl;
      update_adjs(s2, g2, next_id);
    }
    // extract_min writes the popped key into k. A reach id of -1 means the homology component is
    // exhausted.
    c = adj_heap.extract_min(k);
    if (c == -1) break;
  }
  // After the walk ends, a cluster needs at least two sides and a non-negative sum.
  if (sides <= 1 || sc < 0) return false;
  if (logit) std::cerr << "before change: " << std::endl;
  update_oclust(-1, t);
  return true;
}

void MultiPBicGreedyOpt::update_adjs(int s, int g, int& next_id) {
  for (int s2 = 0; s2 < num_species; ++s2) {
    // Same-species edges are paralogue edges. IgnoreParalouges keeps the walk off them.
    if (ignore_paralouges && s2 == s) continue;
    for (const HomologyEdge& e : conserv_tree.graphs_[s][s2].edges1_[g]) {
      // The negated test also skips scores that compare false, such as NaN.
      if (!(e.score_ <= min_thresh)) continue;
      const auto key = std::make_pair(s2, e.other_);
      const auto it = reach_ids.find(key);
      if (it == reach_ids.end()) {
        reach_ids[key] = next_id;
        adj_heap.insert(next_id, e.score_);
        reach_keys.push_back(key);
        ++next_id;
      } else if (it->second != -1 && e.score_ < adj_heap.value(it->second)) {
        adj_heap.change(it->second, e.score_);
      }
    }
  }
}

// For joins, attempt_add has already raised t to at least the cluster's old threshold before it is
// stored here.
void MultiPBicGreedyOpt::update_oclust(int o, float t) {
  if (o == -1) {
    o = static_cast<int>(oclusts.size());
    oclusts.emplace_back(num_species);
  } else if (o < num_init_oclusts) {
    oclust_changed[o] = true;
  }
  OrthoCluster& oc = oclusts[o];
  oc.conn_score_ = t;
  for (const auto& [s2, m] : add_nodes) {
    PBicGreedyOpt& opt = *locopts[s2];
    if (logit)
      std::cerr << "will apply at sp " << s2 << " node " << m << " used? "
                << (opt.dyn_bic.m_var_nodes.get_ind(m) ? 1 : 0) << std::endl;
    // Each taken node is added to its species' bicluster, listed in the cluster, mapped by gene
    // id, and counted on every side its species belongs to.
    opt.apply_oper(m, false);
    oc.genes_[s2].push_back(m);
    gene_oclust[{s2, gene_of(s2, m)}] = o;
    if (u_species.get_ind(s2)) ++oc.u_count_;
    if (l_species.get_ind(s2)) ++oc.l_count_;
    if (r_species.get_ind(s2)) ++oc.r_count_;
  }
}

bool MultiPBicGreedyOpt::check_paralouges(int s, int g) {
  // A fresh stamp per call: marks left by earlier calls, or by a gene of another species with the
  // same id, never pass.
  const int stamp = ++paralouge_stamp;
  // Every same-species homologue of g is stamped with no score limit. g itself is stamped only if
  // it has an edge to itself.
  for (const HomologyEdge& e : conserv_tree.graphs_[s][s].edges1_[g]) paralouge_mark[e.other_] = stamp;
  for (const auto& [s2, m] : add_nodes)
    if (s2 == s && paralouge_mark[gene_of(s, m)] != stamp) return false;
  return true;
}

bool MultiPBicGreedyOpt::check_oc_paralouges(int o) {
  for (int s2 = 0; s2 < num_species; ++s2)
    for (int m : oclusts[o].genes_[s2])
      if (!check_paralouges(s2, gene_of(s2, m))) return false;
  return true;
}

// ---------------------------------------------------------------- delete moves

bool MultiPBicGreedyOpt::attempt_del(int s, int n, float gain) {
  // at() throws for a gene with no cluster. Inherited clusters are never reduced, so their genes
  // refuse deletion.
  const int o = gene_oclust.at({s, gene_of(s, n)});
  if (o < num_init_oclusts) return false;
  if (attempt_del_from_oclust(s, n, o)) return true;
  return attempt_del_oclust(o, s, n, gain);
}

bool MultiPBicGreedyOpt::attempt_del_from_oclust(int s, int n, int o) {
  OrthoCluster& oc = oclusts[o];
  const int g = gene_of(s, n);
  if (logit) {
    std::cerr << "attempt del " << s << " " << g << " from oclust" << o << std::endl;
    oc.print(std::cerr);
  }
  // A gene may not leave alone if it is the last member of a side its species belongs to.
  if (u_species.get_ind(s) && oc.u_count_ == 1) return false;
  if (l_species.get_ind(s) && oc.l_count_ == 1) return false;
  if (r_species.get_ind(s) && oc.r_count_ == 1) return false;
  if (logit) std::cerr << "ulr ok" << std::endl;
  // The gene may leave alone only when it hangs on the cluster at the cluster's own threshold.
  float c = FLT_MAX;
  for (int s2 = 0; s2 < num_species; ++s2)
    for (const HomologyEdge& e : conserv_tree.graphs_[s][s2].edges1_[g]) {
      const auto it = gene_oclust.find({s2, e.other_});
      // c is the gene's smallest edge to another member of its cluster, that is, where it hangs.
      // With no such edge c stays FLT_MAX.
      if (it != gene_oclust.end() && it->second == o && e.score_ < c) c = e.score_;
    }
  if (logit) std::cerr << "max connecting thresh = " << c << std::endl;
  // Only a gene hanging exactly at the cluster threshold may leave alone. In the test, a1 hangs at
  // 10, which is the threshold, while a0 hangs at 1.
  if (c != oc.conn_score_) return false;
  if (u_species.get_ind(s)) --oc.u_count_;
  if (l_species.get_ind(s)) --oc.l_count_;
  if (r_species.get_ind(s)) --oc.r_count_;
  if (logit) std::cerr << "will del just this" << std::endl;
  // remove takes the node from the species' list by value.
  oc.genes_[s].remove(n);
  locopts[s]->apply_oper(n, true);
  gene_oclust.erase({s, g});
  return true;
}

bool MultiPBicGreedyOpt::attempt_del_oclust(int o, int s, int n, float gain) {
  OrthoCluster& oc = oclusts[o];
  if (logit) std::cerr << "attempdel oc " << o << std::endl;
  // The total starts at the proposed gain and subtracts each other member's var node score. The
  // cluster leaves only when the total is strictly positive, so a total of exactly 0 keeps it.
  float total = gain;
  bool refused = false;
  for (int s2 = 0; s2 < num_species && !refused; ++s2)
    for (int m : oc.genes_[s2]) {
      if (s2 == s && m == n) continue;
      if (keep_init_props && locopts[s2]->var_will_turn_foc_prop_bad(m, true)) {
        // A refused member forces the total negative and ends both loops.
        total = -1.0f;
        if (logit) std::cerr << "var will tu foc p bad" << std::endl;
        refused = true;
        break;
      }
      const float v = locopts[s2]->get_var_node_score(m);
      if (logit) std::cerr << "node " << m << " sp " << s2 << " sc " << v << std::endl;
      total -= v;
    }
  if (logit) std::cerr << "total oclust score " << total << std::endl;
  if (total <= 0) return false;
  if (logit) std::cerr << "will del all oclust " << o << std::endl;
  for (int s2 = 0; s2 < num_species; ++s2)
    for (int m : oc.genes_[s2]) {
      if (logit) std::cerr << "will try del " << m << " sp " << s2 << std::endl;
      locopts[s2]->apply_oper(m, true);
      gene_oclust.erase({s2, gene_of(s2, m)});
    }
  // The emptied cluster stays in oclusts as invalid, so the indices stored in gene_oclust for
  // other clusters keep pointing at the right entries.
  oc.reset();
  return true;
}

void MultiPBicGreedyOpt::extract_genes(std::vector<ds_bitvec>& genes,
                                       std::vector<ds_bitvec>& props) {
  // genes decides how many species are read, and props must be at least as long.
  for (size_t i = 0; i < genes.size(); ++i) {
    locopts[i]->dyn_bic.get_vars_set(genes[i]);
    props[i] = locopts[i]->dyn_bic.m_prop_nodes;
  }
}
