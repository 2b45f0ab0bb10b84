// Hash-seeded property bicluster search: construction, the search (hashing chunks, seeding the
// keepers, growing the kept seeds), the overlap reduction of the result list and the correlation
// filter of the hashed property nodes.
#include "analysis/propbic/phashbiclust.h"

#include <algorithm>
#include <cfloat>
#include <iostream>

#include "analysis/propbic/plocalopt.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/proppaircorr.h"
#include "base/error.h"
#include "base/options.h"
#include "stdalg/ds/webgraph.h"

// ---- construction

void PHashBiclust::read_common(options& opts, const std::string& scope, bool loc_required) {
  m_focus_all_prop = opts.get_int(scope, "FocusallProp", true) != 0;
  m_focus_all_var = opts.get_int(scope, "FocusallVar", true) != 0;
  m_max_grow_bics = opts.get_int(scope, "MaxGrowBics", true);
  m_min_var_set_size = opts.get_int(scope, "MinVarSetSize", true);
  // Makes room in the table of found biclusters before any insertion.
  m_found_bics.rehash(100);
  m_should_local = opts.get_int(scope, "ShouldLocal", true) != 0;
  m_should_rand_conds = opts.get_int(scope, "ShouldRandConds", true) != 0;
  m_hash_cand_tot_p_thresh = opts.get_float(scope, "HashCandTotPThresh", true);
  // The location threshold must be given only when loc_required is true; otherwise it defaults to
  // 60.
  if (loc_required || opts.has(scope, "HashCandLocTotPThresh"))
    m_hash_cand_loc_tot_p_thresh = opts.get_float(scope, "HashCandLocTotPThresh", true);
  else
    m_hash_cand_loc_tot_p_thresh = 60.0f;
  m_logit = opts.get_int(scope, "Logit", true) != 0;
}

namespace {
// Sets the bit of every listed group id; an id outside the set is fatal, naming the key.
void mark_groups(const std::vector<int>& ids, ds_bitvec& set, const char* key, const char* kind,
                 bool announce) {
  for (int id : ids) {
    // An id outside the set is fatal, so set_ind never writes past the bit vector.
    if (id < 0 || id >= set.size)
      FATAL(key << " id " << id << " is not one of the " << set.size << " " << kind << " groups");
    if (announce) std::cerr << "will force grp " << id << std::endl;
    set.set_ind(id);
  }
}
}  // namespace

PHashBiclust::PHashBiclust(const PropVarGraphLayers& graph, PropWgtSchemeBase& wgt_scheme,
                           PBicLocalOpt& local_opt, options& opts, const std::string& scope)
    : m_graph(graph),
      m_wgt_scheme(wgt_scheme),
      m_neig_hash(graph, wgt_scheme, opts, scope),
      m_local_opt(local_opt) {
  read_common(opts, scope, false);
  // Restricts hashing to the groups listed below. The clear leaves only the listed ones marked.
  m_neig_hash.m_restrict_var_groups = 1;
  m_neig_hash.m_restrict_prop_groups = 1;
  m_neig_hash.m_active_var_groups.clear();
  m_neig_hash.m_active_prop_groups.clear();
  mark_groups(*opts.get_ints(scope, "ActivePropGroup", true), m_neig_hash.m_active_prop_groups,
              "ActivePropGroup", "property", false);
  mark_groups(*opts.get_ints(scope, "ActiveVarGroup", true), m_neig_hash.m_active_var_groups,
              "ActiveVarGroup", "gene", false);
  mark_groups(*opts.get_ints(scope, "ForcePropGroup", true), m_neig_hash.m_forced_prop_groups,
              "ForcePropGroup", "property", true);
}

PHashBiclust::PHashBiclust(const PropVarGraphLayers& graph, PropWgtSchemeBase& wgt_scheme,
                           PBicLocalOpt& local_opt, const ds_bitvec& var_filter, options& opts,
                           const std::string& scope)
    : m_graph(graph),
      m_wgt_scheme(wgt_scheme),
      m_neig_hash(graph, wgt_scheme, opts, scope),
      m_local_opt(local_opt) {
  read_common(opts, scope, true);
  // This variant filters genes instead and leaves the active-group restriction alone. It marks
  // forced groups without announcing them.
  m_neig_hash.set_var_filter(var_filter);
  mark_groups(*opts.get_ints(scope, "ForcePropGroup", true), m_neig_hash.m_forced_prop_groups,
              "ForcePropGroup", "property", false);
}

// ---- the search

void PHashBiclust::go(options& opts, const std::string& scope) {
  m_seed_count = 0;
  const int n_best = opts.get_int(scope, "NBestEach", true);
  m_node_n_bests.clear();
  // Each node gets its own keeper of the NBestEach best seeds.
  m_node_n_bests.assign(m_graph.nodes_id_space_size(),
                        NBestMonotone<std::shared_ptr<PropVarBiclust>>(n_best));
  if (m_should_rand_conds) m_neig_hash.randomize_prop_subset();
  int start = 0;
  // hash returns the node to resume from, or -1 when all nodes are done. Each chunk's table is
  // mined by gen_n_bests before the next chunk is hashed.
  do {
    const int next = m_neig_hash.hash(start);
    if (m_logit) std::cerr << "will find n best for each focus" << std::endl;
    gen_n_bests();
    if (next != -1 && next == start) {
      // That node's subsets alone filled the table: resuming there would repeat this chunk.
      std::cerr << "hash table filled by node " << next << " alone, going on from node "
                << next + 1 << std::endl;
      start = next + 1;
    } else {
      start = next;
    }
  } while (start != -1);
  if (m_logit) std::cerr << "will grwo biclusters" << std::endl;
  // The table is cleared before growing starts. Seed ids keep counting across chunks, so
  // m_seed_done covers them all.
  m_neig_hash.m_hash_table.clear();
  m_seed_done = ds_bitvec(m_seed_count);
  grow_biclusts();
}

void PHashBiclust::raise_focus(int node, float thresh) {
  if (m_focus_heap.is_used(node))
    m_focus_heap.change(node, thresh);
  else
    m_focus_heap.insert(node, thresh);
}

// A threshold of -1 admits every entry until the focus heap gives a minimum.
void PHashBiclust::gen_n_bests() {
  m_min_focus_thresh = -1.0f;
  auto work = std::make_shared<PropVarBiclust>(m_graph, m_wgt_scheme, nullptr, nullptr);
  m_focus_heap.reset(-1);
  std::cerr << "will gen n best, foc all var " << (m_focus_all_var ? 1 : 0) << std::endl;
  const int P = m_graph.max_prop_node;
  const int N = m_graph.nodes_id_space_size();
  if (m_focus_all_prop)
    for (int p = 0; p < P; ++p) m_focus_heap.insert(p, 0.0f);
  if (m_focus_all_var)
    for (int v = 0; v < N; ++v)
      if (!m_graph.is_prop_node[v]) m_focus_heap.insert(v, 0.0f);
  long long refused = 0;
  for (const auto& [set, v] : m_neig_hash.m_hash_table) {
    // The entry is below the lowest threshold on the focus heap, so it is skipped.
    if (v < m_min_focus_thresh) continue;
    bool used = false;
    if (m_focus_all_prop) {
      // Walks the set's properties, up to six, stopping at the first empty slot.
      for (int k = 0; k < 6 && set.slots[k] != SmallPropSet::kEmpty; ++k) {
        const int p = set.slots[k];
        auto& keeper = m_node_n_bests[p];
        // Not better than this keeper's worst kept value, so it is refused. Refusals are counted
        // and logged every 100,000.
        if (v <= keeper.get_worst_best()) {
          if (++refused % 100000 == 0) std::cerr << "nb count = " << refused << std::endl;
          continue;
        }
        // The clique is built at most once per entry, and only when some keeper might take it.
        if (!used) {
          work->init_prop_set_clique(set, v);
          used = true;
        }
        // The same work object goes to every keeper that accepts it, under one seed id, so one
        // seed can sit in many keepers.
        if (static_cast<int>(work->m_var_nodes.on_bits()) >= m_min_var_set_size &&
            keeper.attempt_insert(m_seed_count, work, v)) {
          if (m_logit) std::cerr << "made it, prop node " << p << " wgt " << v << std::endl;
          // The node's focus value follows its keeper's worst kept value.
          raise_focus(p, keeper.get_worst_best());
        }
      }
    }
    if (m_focus_all_var) {
      // The gene side needs the clique even when no property keeper built it.
      if (!used) work->init_prop_set_clique(set, v);
      if (static_cast<int>(work->m_var_nodes.on_bits()) >= m_min_var_set_size) {
        for (ds_bitvec_iter g(work->m_var_nodes); static_cast<int>(g) != -1; ++g) {
          auto& keeper = m_node_n_bests[g];
          if (!keeper.attempt_insert(m_seed_count, work, v)) continue;
          used = true;
          if (m_logit)
            std::cerr << "made it, var node " << static_cast<int>(g) << " wgt " << v << std::endl;
          raise_focus(g, keeper.get_worst_best());
        }
      }
    }
    // The kept object is left with its keepers and a fresh one takes its place. The id just used
    // is consumed.
    if (used) {
      ++m_seed_count;
      work = std::make_shared<PropVarBiclust>(m_graph, m_wgt_scheme, nullptr, nullptr);
      // The new minimum becomes the skip threshold for later entries.
      m_focus_heap.find_min();
      if (m_focus_heap.min != nullptr)
        m_min_focus_thresh = static_cast<float>(m_focus_heap.min->value);
    }
  }
}

void PHashBiclust::grow_biclusts() {
  m_seed_done.clear();
  const int n = static_cast<int>(m_node_n_bests.size());
  for (int i = 0; i < n; ++i) {
    auto& keeper = m_node_n_bests[i];
    if (keeper.get_size() == 0) continue;
    std::cerr << "try growing for node " << i << std::endl;
    std::cerr << "size is " << keeper.get_size() << std::endl;
    // Drops the worst seeds until at most MaxGrowBics remain.
    if (keeper.get_size() > m_max_grow_bics) {
      const int drops = keeper.get_size() - m_max_grow_bics;
      for (int k = 0; k < drops; ++k) keeper.del_worst_best();
    }
    while (keeper.get_size() > 0) {
      // Seeds come out worst first.
      NBestScoredVal<std::shared_ptr<PropVarBiclust>> rec = keeper.extract_worst_best();
      if (m_logit)
        std::cerr << "got best for " << i << " with id " << rec.id << " socre " << rec.score
                  << std::endl;
      // Seeds are shared between keepers, so a seed grown through an earlier node is skipped by
      // id.
      if (m_seed_done.get_ind(rec.id)) continue;  // grown through an earlier node
      PropVarBiclust& seed = *rec.val;
      // Grows the shared object in place.
      if (m_should_local) m_local_opt.grow(seed);
      std::cerr << "finish growing, current score is " << seed.m_weight << " bic is :"
                << std::endl;
      m_seed_done.set_ind(rec.id);
      // A grown bicluster equal to one already found is reported and not added again.
      if (m_found_bics.count(seed) != 0) {
        std::cerr << "HASHBIC bic exists in hash\n";
      } else {
        m_result_bics.push_back(seed);
        m_found_bics.emplace(seed, 1);
      }
    }
  }
}

// ---- the reduction

void PHashBiclust::reduce_bic_set(float threshold) {
  // Overlap is measured by gene id and property number, so properties of the same number in
  // different groups count as shared.
  ds_bitvec genes(m_graph.max_vid);
  ds_bitvec props(m_graph.prop_group_nodes.col_size());
  std::cerr << "max prop id was " << props.size << std::endl;
  std::cerr << "into reduction, size = " << m_result_bics.size() << std::endl;
  long long k = 0;
  for (auto b1 = m_result_bics.begin(); b1 != m_result_bics.end();) {
    std::cerr << "count = " << k << std::endl;
    // Used only in the log line.
    k += 2;
    const long long area1 =
        static_cast<long long>(b1->m_var_nodes.on_bits()) * b1->m_prop_nodes.on_bits();
    genes.clear();
    props.clear();
    for (ds_bitvec_iter v(b1->m_var_nodes); static_cast<int>(v) != -1; ++v)
      genes.set_ind(m_graph.node_vid[v]);
    for (ds_bitvec_iter p(b1->m_prop_nodes); static_cast<int>(p) != -1; ++p)
      props.set_ind(m_graph.node_pid[p]);
    std::cerr << "into b2 loop" << std::endl;
    bool b1_gone = false;
    for (auto b2 = std::next(b1); b2 != m_result_bics.end();) {
      long long cp = 0, cg = 0;
      for (ds_bitvec_iter p(b2->m_prop_nodes); static_cast<int>(p) != -1; ++p)
        cp += props.get_ind(m_graph.node_pid[p]);
      for (ds_bitvec_iter v(b2->m_var_nodes); static_cast<int>(v) != -1; ++v)
        cg += genes.get_ind(m_graph.node_vid[v]);
      // Shared cells are shared genes times shared property numbers. Example: 3x2 against 2x2
      // sharing 2 genes and 1 number gives 2 / (6 + 4 - 2) = 0.25.
      const long long inter = cg * cp;
      const long long uni =
          area1 + static_cast<long long>(b2->m_var_nodes.on_bits()) * b2->m_prop_nodes.on_bits() -
          inter;
      // No cells on either side gives 0 / 0, which exceeds nothing.
      const double ratio = static_cast<double>(inter) / static_cast<double>(uni);
      // Below or at the threshold, b2 stays. The heavier of the two is kept; on a tie b1 goes.
      if (!(ratio > static_cast<double>(threshold))) {
        ++b2;
      } else if (b1->m_weight > b2->m_weight) {
        b2 = m_result_bics.erase(b2);
      } else {
        // erase returns the next bicluster, so b1 is not advanced again. Biclusters before it are
        // not compared anew.
        b1 = m_result_bics.erase(b1);
        b1_gone = true;
        break;
      }
    }
    if (!b1_gone) ++b1;
  }
  std::cerr << "done reduction, size = " << m_result_bics.size() << std::endl;
}

// ---- the correlation filter

void PHashBiclust::prepare_prop_corr_filter(PropPairCorr& corr, float min_corr) {
  const int E = static_cast<int>(corr.m_high_corrs.size());
  // One mask bit per experiment, all clear.
  m_masked_props = ds_bitvec(E);
  GraphWeb cg(0, false);
  for (int i = 0; i < E; ++i)
    for (const auto& [j, r] : corr.m_high_corrs[i]) {
      // !(r > min_corr) also skips a NaN correlation.
      if (!(r > min_corr)) continue;
      // Both ends index the cover counts and the mask.
      if (j < 0 || j >= E)
        FATAL("Correlation partner " << j << " of experiment " << i << " is outside 0.." << E - 1);
      std::cerr << "edge " << i << " " << j << std::endl;
      cg.insert_edge(i, j, -1);
    }
  std::vector<int> cover(E, 0);
  HeapBin heap(true);
  ds_bitvec covered(E);
  for (int i = 0; i < E; ++i) {
    if (!cg.node_use(i)) continue;
    const int d = cg.node_edges_num(i);
    // cover counts the uncovered nodes around a node, itself included. Nodes with no strong pair
    // never enter the heap and are never masked.
    cover[i] = d + 1;
    std::cerr << "MASK orig eid " << i << " deg " << d << std::endl;
    // Keys are negated, so the min-heap yields the node covering the most.
    heap.insert(i, static_cast<double>(-(d + 1)));
  }
  // f(other end) for every edge at node n, out-edges first.
  const Web<2>& web = cg.web();
  auto for_edges = [&](int n, auto&& f) {
    for (int e = web.root_head(0, n); e != -1; e = web.next_node(0, e)) f(web.node_root(1, e));
    for (int e = web.root_head(1, n); e != -1; e = web.next_node(1, e)) f(web.node_root(0, e));
  };
  for (;;) {
    heap.find_min();
    // Stops when the heap is empty or the best pick covers nothing.
    if (heap.min == nullptr || cover[heap.min->id] == 0) break;
    const int v = heap.extract_min();
    std::cerr << "MASK next in heap is " << v << " deg " << cover[v] << std::endl;
    const bool was_covered = covered.get_ind(v);
    covered.set_ind(v);
    for_edges(v, [&](int u) {
      if (covered.get_ind(u)) return;
      covered.set_ind(u);
      // Taking v covers u itself and, unless v was covered already, v too. Each of those lowers
      // u's count by 1.
      cover[u] -= was_covered ? 1 : 2;
      if (cover[u] < 0)
        FATAL_AT("PHashBiclust", 339, "Negative degree in node " << u << " degs = " << cover[u]);
      if (heap.is_used(u)) heap.change(u, static_cast<double>(-cover[u]));
      std::cerr << "new deg of N " << u << " is " << cover[u] << std::endl;
      // u is now covered, so every neighbour of u loses one uncovered node.
      for_edges(u, [&](int w) {
        --cover[w];
        std::cerr << "new deg of NN " << w << " is " << cover[w] << std::endl;
        if (cover[w] < 0)
          FATAL_AT("PHashBiclust", 347, "Negative degree in node " << w << " degs = " << cover[w]);
        if (heap.is_used(w)) heap.change(w, static_cast<double>(-cover[w]));
      });
    });
  }
  // Every node still in the heap was never picked, so it is masked. Picked nodes stay unmasked.
  while (heap.roots != nullptr) {
    const int m = heap.extract_min();
    m_masked_props.set_ind(m);
    std::cerr << "MASK masking out eid " << m << std::endl;
  }
}

void PHashBiclust::gen_prop_filter() {
  const int groups = m_graph.max_prop_group;
  auto layer_of = [&](int g) {
    return g < static_cast<int>(m_graph.prop_group_layer.size()) ? m_graph.prop_group_layer[g] : -1;
  };
  // exp_end is one past the last group in layer slot 0; it stays -1 when there is none.
  int exp_end = -1;
  for (int g = 0; g < groups; ++g)
    if (layer_of(g) == 0) exp_end = g + 1;
  std::cerr << "max exp grp is " << exp_end << std::endl;
  const Matrix<int>& table = m_graph.prop_group_nodes;
  const int width = table.col_size();
  // Starts empty. Properties never picked, masked ones included, stay out of the filter.
  ds_bitvec sample(m_graph.max_prop_node);

  // Picks, of the nodes of property number p in the groups that groups_of yields, the one of the
  // smallest total edge value above thresh; fallback_group's node when none is above it.
  auto pick = [&](int p, float thresh, int fallback_group, auto&& for_groups) {
    int best = -1;
    float best_total = FLT_MAX;
    for_groups([&](int g) {
      const int node = table[g][p];
      if (node < 0) return;  // a cell without a node
      const float total = m_graph.node_degree[node];
      std::cerr << "en = " << node << " totp " << static_cast<double>(total) << std::endl;
      // Strictly above the threshold, smallest total wins. Example: totals 50, 80 and 120 with
      // threshold 60 pick 80.
      if (thresh < total && total < best_total) {
        best = node;
        best_total = total;
      }
      // Each visited node is cleared, so only the pick of its number stays set.
      sample.clr_ind(node);
    });
    if (best != -1) {
      std::cerr << "mark node " << best << std::endl;
      sample.set_ind(best);
    } else if (table[fallback_group][p] >= 0) {
      sample.set_ind(table[fallback_group][p]);
    }
  };

  // Expression numbers run to the expression layer's own count, not to the widest layer.
  const PropVarLayerBase* expr = m_graph.layers.empty() ? nullptr : m_graph.layers[0];
  const int num_exps = expr != nullptr ? std::min(expr->get_property_count(), width) : 0;
  // Pass 0 visits groups 0, 2, 4 and so on, pass 1 groups 1, 3 and so on, all below exp_end. Each
  // pass picks one node per property number.
  for (int pass = 0; pass < 2; ++pass) {
    // With exp_end 1 or less, pass 1 has no group.
    if (pass >= exp_end) continue;  // no expression group for this pass
    for (int p = 0; p < num_exps; ++p) {
      if (p < m_masked_props.size && m_masked_props.get_ind(p)) continue;
      std::cerr << "eid " << p << " to samp " << std::endl;
      pick(p, m_hash_cand_tot_p_thresh, pass, [&](auto&& f) {
        for (int g = pass; g < exp_end; g += 2) f(g);
      });
    }
  }

  if (m_graph.layers.size() > 3 && m_graph.layers[3] != nullptr) {
    const int L = std::min(m_graph.layers[3]->get_property_count(), width);
    // base stays at groups when no group lies in layer slot 3, and the slot-3 step is skipped.
    int base = groups;
    for (int g = 0; g < groups; ++g)
      if (layer_of(g) == 3) {
        base = g;
        break;
      }
    std::cerr << "base loc grp " << base << std::endl;
    if (base < groups) {
      for (int l = 0; l < L; ++l) {
        std::cerr << "lid " << l << " to samp " << std::endl;
        // Picks among slot-3 groups using the location threshold. The first such group is the
        // fallback.
        pick(l, m_hash_cand_loc_tot_p_thresh, base, [&](auto&& f) {
          for (int g = base; g < groups; ++g)
            if (layer_of(g) == 3) f(g);
        });
      }
    }
  }
  std::cerr << "total pnodes to samp " << sample.on_bits() << std::endl;
  // The chosen nodes become the hash's property filter.
  m_neig_hash.set_prop_filter(sample);
}
