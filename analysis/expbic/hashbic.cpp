// Hash-seeded bicluster search: construction, iterations, seed keepers, growth and reduction.
#include "analysis/expbic/hashbic.h"

#include <iostream>

#include "analysis/expbic/classes.h"
#include "analysis/expbic/expgraph.h"
#include "analysis/expbic/greedy.h"
#include "base/error.h"
#include "base/options.h"

// Scaling the condition set's hash by 31 before adding the gene set's keeps the result dependent
// on which set holds which bits, and equal node sets give equal hashes.
std::size_t BiclustMixHash::operator()(const ExpVarBiclust& b) const {
  BitvecMixHash h;
  return h(b.exp_nodes) * 31 + h(b.var_nodes);
}

// Reads the options all constructors share and rejects the two settings under which go would never
// end. It runs after neig_hash has been built, so the memory budget checked here is the one the
// hash table already read.
void HashBiclust::read_common(options& opts, const std::string& scope) {
  focus_all_exp = opts.get_int(scope, "FocusallExp", true) != 0;
  focus_all_var = opts.get_int(scope, "FocusallVar", true) != 0;
  desired_iter_num = opts.get_int(scope, "DesiredIterNum", true);
  // A negative count makes the shrink test never hold; an iteration filling at its own start
  // would then repeat without end.
  if (desired_iter_num < 0) FATAL("DesiredIterNum " << desired_iter_num << " is negative");
  // Without a memory budget the table holds no entry, so every iteration fills at its own start
  // and the next one starts there again.
  if (neig_hash.m_max_hash_size_mb <= 0)
    FATAL("MaxHashSizeMB " << neig_hash.m_max_hash_size_mb
                           << " is not positive: the hash table would hold no entry");
  max_grow_bics = opts.get_int(scope, "MaxGrowBics", true);
  min_var_set_size = opts.get_int(scope, "MinVarSetSize", true);
  // Pre-sizes the buckets of bic_hash, through which grow_biclusts lists each distinct grown
  // bicluster once.
  bic_hash.rehash(193);
}

HashBiclust::HashBiclust(const ExpVarGraphBase& g, WgtSchemeBase& s, BicGreedyOpt& opt,
                         options& opts, const std::string& scope)
    : graph(g), wgt_scheme(s), neig_hash(g, s, opts, scope), greedy(opt) {
  read_common(opts, scope);
  should_greedy = opts.get_int(scope, "ShouldGreedy", true) != 0;
  logit = opts.get_int(scope, "Logit", true) != 0;
  // Both group filters are switched on and emptied, so the active sets hold exactly the groups
  // listed in the options.
  neig_hash.m_use_var_group_filter = 1;
  neig_hash.m_use_exp_group_filter = 1;
  neig_hash.m_active_exp_groups.clear();
  neig_hash.m_active_var_groups.clear();
  for (int grp : *opts.get_ints(scope, "ActiveExpGroup", true)) {
    if (grp < 0 || grp >= g.exp_groups_num)
      FATAL("ActiveExpGroup " << grp << " is not one of the " << g.exp_groups_num
                              << " condition groups");
    neig_hash.m_active_exp_groups.set_ind(grp);
  }
  for (int grp : *opts.get_ints(scope, "ActiveVarGroup", true)) {
    if (grp < 0 || grp >= g.var_groups_num)
      FATAL("ActiveVarGroup " << grp << " is not one of the " << g.var_groups_num
                              << " gene groups");
    neig_hash.m_active_var_groups.set_ind(grp);
  }
  go(opts, scope);
}

// Leaves the group filters as NeigHash set them and does not call go, so bics stays empty until
// the caller runs go.
HashBiclust::HashBiclust(const ExpVarGraphBase& g, WgtSchemeBase& s, BicGreedyOpt& opt,
                         const ds_bitvec& gene_filter, options& opts, const std::string& scope)
    : graph(g), wgt_scheme(s), neig_hash(g, s, opts, scope), greedy(opt) {
  read_common(opts, scope);
  should_greedy = opts.get_int(scope, "ShouldGreedy", true) != 0;
  logit = opts.get_int(scope, "Logit", true) != 0;
  neig_hash.set_var_filter(gene_filter);
}

// Only this constructor reads ShouldRandomHashConds, so only it can make go draw a random
// condition subset.
HashBiclust::HashBiclust(const ExpVarGraphBase& g, WgtSchemeBase& s, BicGreedyOpt& opt,
                         const ExpClasses& classes, int focus_class, options& opts,
                         const std::string& scope)
    : graph(g), wgt_scheme(s), neig_hash(g, s, opts, scope), greedy(opt) {
  read_common(opts, scope);
  should_greedy = opts.get_int(scope, "ShouldGreedy", true) != 0;
  should_random_hash_conds = opts.get_int(scope, "ShouldRandomHashConds", true) != 0;
  logit = opts.get_int(scope, "Logit", true) != 0;
  neig_hash.ignore_non_class(classes, focus_class);
}

// The keepers hold plain pointers into m_seeds, so they are emptied before the seeds they point to
// are freed.
HashBiclust::~HashBiclust() {
  node_bests.clear();
  m_seeds.clear();
}

// Condition nodes have ids below max_exp_node and gene nodes have ids in [max_exp_node,
// max_var_node).
bool HashBiclust::is_focus(int n) const {
  return (focus_all_exp && n < graph.max_exp_node) ||
         (focus_all_var && n >= graph.max_exp_node && n < graph.max_var_node);
}

// Called for each keeper record of a seed that leaves. The last call frees the seed but keeps its
// slot, so seed ids stay valid indices into m_seeds and grown_seeds.
void HashBiclust::release_record(int seed_id) {
  if (--m_seed_refs[seed_id] == 0) m_seeds[seed_id].reset();
}

// Resets keepers, seed store and seed ids, so a second call starts over. Then it hashes until
// NeigHash::hash returns -1, offering each table to the keepers before the next iteration resumes
// where this one stopped, and finally grows the kept seeds.
void HashBiclust::go(options& opts, const std::string& scope) {
  seed_num = 0;
  const int each = opts.get_int(scope, "NBestEach", true);
  const int n = graph.nodes_id_space_size();
  node_bests.clear();
  // Holds one keeper of capacity NBestEach per node id, but only nodes of a focused kind ever
  // receive offers.
  node_bests.assign(n, NBestMonotone<ExpVarBiclust*>(each));
  m_seeds.clear();
  m_seed_refs.clear();
  if (should_random_hash_conds) neig_hash.randomize_exp_subset();
  std::cerr << "tot_nodes " << n << " des it " << desired_iter_num << std::endl;
  const float a = static_cast<float>(n);
  const float b = a / static_cast<float>(desired_iter_num);
  int start = 0;
  int r;
  do {
    r = neig_hash.hash(start);
    // When an iteration stopped early and (r - start)/n is below b, the maximum hash size drops by
    // one. The minimum is lowered with it so that it never exceeds the maximum.
    if (r != -1 && static_cast<double>(r - start) / a < b) {
      std::cerr << "decr max hashed" << std::endl;
      --neig_hash.m_max_hash_size;
      if (neig_hash.m_min_hash_size > neig_hash.m_max_hash_size) --neig_hash.m_min_hash_size;
    }
    if (logit) std::cerr << "will find n best for each focus" << std::endl;
    // Also runs after the last iteration (r == -1), so that iteration's table is offered too.
    gen_n_bests();
    start = r;
  } while (r != -1);
  if (logit) std::cerr << "will grwo biclusters" << std::endl;
  // Holds one bit per seed id handed out; seed_num no longer changes after this point.
  grown_seeds = ds_bitvec(seed_num);
  grow_biclusts();
}

// Offers each entry of the current table as a candidate seed to the keepers of its focus nodes,
// and gives the next seed id to any candidate that at least one keeper takes. Keepers persist
// across calls; focus_heap and seed_thresh restart at each call.
void HashBiclust::gen_n_bests() {
  seed_thresh = -1.0f;
  auto candidate = std::make_unique<ExpVarBiclust>(graph, wgt_scheme);
  focus_heap.reset(-1);
  // Each focus node enters at 0.0, so while any of them has no record, the skip threshold stays at
  // 0.0 or below.
  if (focus_all_exp)
    for (int c = 0; c < graph.max_exp_node; ++c) focus_heap.insert(c, 0.0f);
  if (focus_all_var)
    for (int v = graph.max_exp_node; v < graph.max_var_node; ++v) focus_heap.insert(v, 0.0f);

  // For a full keeper, the id of its lowest record is read before the insert, since a successful
  // insert may push that record out. That record is released only after the new seed's count has
  // been raised.
  auto offer = [&](int node, float w, bool cond) {
    NBestMonotone<ExpVarBiclust*>& keeper = node_bests[node];
    int evicted = -1;
    if (keeper.size == keeper.N) {
      keeper.heap.find_min();
      evicted = keeper.slots[keeper.heap.min->id].id;
    }
    ExpVarBiclust* ptr = candidate.get();
    if (!keeper.attempt_insert(seed_num, ptr, w)) return false;
    if (logit)
      std::cerr << (cond ? "made it, exp node " : "made it, var node ") << node << " wgt " << w
                << std::endl;
    // The node's heap value follows its keeper's worst_best, and the minimum of these values
    // becomes the skip threshold.
    if (focus_heap.is_used(node))
      focus_heap.change(node, keeper.worst_best);
    else
      focus_heap.insert(node, keeper.worst_best);
    // Storage grows on the first record of a new id. The candidate itself moves into m_seeds only
    // after all its offers.
    if (static_cast<int>(m_seed_refs.size()) <= seed_num) {
      m_seed_refs.resize(seed_num + 1, 0);
      m_seeds.resize(seed_num + 1);
    }
    ++m_seed_refs[seed_num];
    if (evicted != -1) release_record(evicted);
    return true;
  };

  for (auto& [key, value] : neig_hash.m_hash_table) {
    const float w = value.m_weight;
    if (w < seed_thresh) continue;
    std::set<int>& genes = value.get_vars();
    // An entry needs strictly more genes than MinVarSetSize: with 2, a 3-gene entry is offered and
    // a 2-gene entry is skipped.
    if (genes.size() <= static_cast<std::size_t>(static_cast<unsigned>(min_var_set_size))) continue;
    // One candidate object is reinitialised for each entry until a keeper takes it, so rejected
    // entries allocate nothing.
    candidate->init(w, genes, key);
    bool taken = false;
    if (focus_all_exp)
      for (ds_bitvec_iter c(key); c != -1; ++c) taken = offer(c, w, true) || taken;
    if (focus_all_var)
      for (int v : genes) taken = offer(v, w, false) || taken;
    if (taken) {
      // Moving the unique_ptr keeps the address the keepers stored, so their pointers stay valid.
      m_seeds[seed_num] = std::move(candidate);
      ++seed_num;
      candidate = std::make_unique<ExpVarBiclust>(graph, wgt_scheme);
      focus_heap.find_min();
      seed_thresh = static_cast<float>(focus_heap.min->value);
    }
  }
}

// Trims each node's keeper to its MaxGrowBics heaviest records, then drains it from lightest to
// heaviest. Each seed is grown once, and each distinct result is listed once in bics.
void HashBiclust::grow_biclusts() {
  grown_seeds.clear();
  const int n = static_cast<int>(node_bests.size());
  for (int node = 0; node < n; ++node) {
    NBestMonotone<ExpVarBiclust*>& keeper = node_bests[node];
    if (keeper.size == 0) continue;
    if (logit) {
      std::cerr << "try growing for node " << node << std::endl;
      std::cerr << "size is " << keeper.size << std::endl;
    }
    // Example: 5 records with MaxGrowBics 3 give 2 drops; a keeper at or under the limit gives
    // none.
    const int drops = keeper.size - max_grow_bics;
    for (int k = 0; k < drops; ++k) {
      // The id is read before del_worst_best removes the record it belongs to.
      int dropped = -1;
      if (keeper.size > 0) {
        keeper.heap.find_min();
        dropped = keeper.slots[keeper.heap.min->id].id;
      }
      keeper.del_worst_best();
      if (dropped != -1) release_record(dropped);
    }
    while (keeper.size > 0) {
      const NBestScoredVal<ExpVarBiclust*> rec = keeper.extract_worst_best();
      if (logit)
        std::cerr << "got best for " << node << " with id " << rec.id << " socre " << rec.score
                  << std::endl;
      // A seed shared by several keepers is grown only at its first extraction; its later records
      // are just released.
      if (!grown_seeds.get_ind(rec.id)) {
        ExpVarBiclust& seed = *rec.val;
        // Growth changes the seed in place, through the pointer all its keepers share.
        if (should_greedy) greedy.grow(seed);
        std::cerr << "finish growing, current score is " << seed.weight << " bic is :"
                  << std::endl;
        grown_seeds.set_ind(rec.id);
        // bics receives a copy, so freeing the seed afterwards leaves the listed bicluster intact.
        if (bic_hash.count(seed)) {
          std::cerr << "HASHBIC bic exists in hash\n";
        } else {
          bics.push_back(seed);
          bic_hash.emplace(seed, 1);
        }
      }
      // The record is released only now, because its reference keeps the seed alive while it is
      // grown and copied.
      release_record(rec.id);
    }
  }
}

// Compares each listed bicluster with every later one. When the shared area over the union area
// exceeds max_overlap, the lighter one is erased; on equal weight the earlier one goes. Genes and
// conditions count as shared by their gene and condition ids, not by node ids.
void HashBiclust::reduce_bic_set(float max_overlap) {
  ds_bitvec genes(graph.vars_num), conds(graph.exps_num);
  for (auto b1 = bics.begin(); b1 != bics.end();) {
    const long long v1 = b1->var_nodes.on_bits(), e1 = b1->exp_nodes.on_bits();
    const long long area1 = v1 * e1;
    genes.clear();
    conds.clear();
    for (ds_bitvec_iter v(b1->var_nodes); v != -1; ++v) genes.set_ind(graph.node_var_id[v]);
    for (ds_bitvec_iter e(b1->exp_nodes); e != -1; ++e) conds.set_ind(graph.node_exp_id[e]);
    bool b1_erased = false;
    for (auto b2 = std::next(b1); b2 != bics.end();) {
      long long sv = 0, se = 0;
      for (ds_bitvec_iter v(b2->var_nodes); v != -1; ++v) sv += genes.get_ind(graph.node_var_id[v]);
      for (ds_bitvec_iter e(b2->exp_nodes); e != -1; ++e) se += conds.get_ind(graph.node_exp_id[e]);
      const long long shared = sv * se;
      const long long area2 =
          static_cast<long long>(b2->var_nodes.on_bits()) * b2->exp_nodes.on_bits();
      // Example: a 3×2 against a 4×2 bicluster, sharing 2 genes and 2 conditions, gives shared 4
      // and ratio 4/(6+8-4) = 0.4.
      const double ratio =
          static_cast<double>(shared) / static_cast<double>(area1 + area2 - shared);
      // The test is written as a negation, so a 0/0 ratio (NaN) also keeps the pair.
      if (!(ratio > max_overlap)) {
        ++b2;
        continue;
      }
      if (b1->weight > b2->weight) {
        std::cerr << "remove b2 " << std::endl;
        b2 = bics.erase(b2);
      } else {
        std::cerr << "remove b1 " << std::endl;
        // erase returns the element after b1, which becomes the next b1, so the increment below is
        // skipped.
        b1 = bics.erase(b1);
        b1_erased = true;
        break;
      }
    }
    if (!b1_erased) ++b1;
  }
}
