// Local evolutionary modes: id space, edge filing by threshold index, contraction into a forest,
// lowest common ancestors of the nodes, footprints and modes.
#include "analysis/xspecies/calclocevomodes.h"

#include <cmath>
#include <climits>
#include <iostream>
#include <new>

#include "analysis/xspecies/speciesconservtree.h"
#include "base/error.h"
#include "base/options.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

CalcLocEvoModes::CalcLocEvoModes(SpeciesConservTree& tree, options& opts,
                                 const std::string& scope)
    : cons_tree(tree),
      min_escore(opts.get_int(scope, "MinEScore", true)),
      gap_size(opts.get_int(scope, "GapSize", true)) {}

// The steps run in this order because filing needs gene_ids, and contraction appends cluster
// nodes, so the node count is read only after it. Every node needs its LCA before footprints reads
// node_lca.
void CalcLocEvoModes::calc() {
  // Every table starts empty, so a second call repeats the analysis.
  gene_ids.clear();
  id_gene.clear();
  id_species.clear();
  th_edges.clear();
  parent.clear();
  join_th.clear();
  unified.clear();
  presence.clear();
  node_lca.clear();
  n_ids = 0;
  modes.clear();
  gene_mode.clear();
  root_link_.clear();

  gen_id_space();
  filing();
  contraction();
  const int nodes = (int)parent.size();
  node_lca.assign(nodes, 0);
  for (int k = 0; k < nodes; ++k) update_lca(k);
  footprints();
}

// Ids run consecutively by species, then by gene. For example, species sizes 2, 1, 1 give a0=0,
// a1=1, b0=2, c0=3. Each id's presence marks only its own species.
void CalcLocEvoModes::gen_id_space() {
  SpeciesPhylogeny& phylo = cons_tree.phylo_;
  const int S = (int)phylo.m_univs.size();
  gene_ids.assign(S, {});
  int next = 0;
  for (int s = 0; s < S; ++s) {
    const int G = phylo.get_specie_univ(s)->num_vars();
    gene_ids[s].resize(G);
    for (int g = 0; g < G; ++g, ++next) {
      gene_ids[s][g] = next;
      id_species.push_back(s);
      id_gene.push_back(g);
      presence.emplace_back(S, 0);
      presence.back()[s] = 1;
    }
  }
  n_ids = next;
  std::cerr << "id space isze = " << n_ids << std::endl;
  parent.assign(n_ids, -1);
  join_th.assign(n_ids, 0);
  unified.assign(n_ids, 0);
  root_link_.assign(n_ids, -1);
}

void CalcLocEvoModes::filing() {
  SpeciesPhylogeny& phylo = cons_tree.phylo_;
  const int S = (int)phylo.m_univs.size();
  // Each unordered species pair is read once, from graphs_[i][j], whose edges1_ is indexed by the
  // gene of species i.
  for (int i = 0; i < S; ++i)
    for (int j = i + 1; j < S; ++j) {
      const int G = phylo.get_specie_univ(i)->num_vars();
      const SpeciesHomologyGraph& graph = cons_tree.graphs_[i][j];
      for (int g = 0; g < G; ++g)
        for (const HomologyEdge& e : graph.edges1_[g]) {
          const int a = gene_ids[i][e.gene_];
          const int b = gene_ids[j][e.other_];
          // Index 0 up to the floor, else the score truncated toward zero less the floor.
          int th = 0;
          // For example, with floor 1, score 3.7 gives 3-1=2 and score 1.0 gives 0. With floor -5,
          // score -3.7 gives -3+5=2.
          if ((double)e.score_ > (double)min_escore) {
            const double t = std::trunc((double)e.score_) - (double)min_escore;
            if (!(t < (double)INT_MAX))
              FATAL("Homology score " << e.score_ << " of genes " << e.gene_ << " (species " << i
                                      << ") and " << e.other_ << " (species " << j
                                      << ") gives a threshold index beyond " << INT_MAX);
            th = (int)t;
          }
          // The table grows to the highest index seen, and every lower index gets an empty list.
          if (th >= (int)th_edges.size()) {
            try {
              th_edges.resize((size_t)th + 1);
            } catch (const std::bad_alloc&) {
              FATAL("No memory for threshold index " << th << " of homology score " << e.score_);
            }
          }
          th_edges[th].emplace_back(a, b);
        }
    }
}

void CalcLocEvoModes::contraction() {
  // Indices are taken lowest first, and within an index edges follow filing order.
  for (int th = 0; th < (int)th_edges.size(); ++th) {
    std::cerr << "th = " << th << std::endl;
    for (const std::pair<int, int>& e : th_edges[th]) contract_edge(th, e.first, e.second);
  }
}

// Only root_link_ is compressed. parent keeps the original chains, which footprints walks.
int CalcLocEvoModes::get_cur_clust(int id) {
  int r = id;
  while (root_link_[r] != -1) r = root_link_[r];
  // Path compression on the copy: every node passed now points at the root.
  while (root_link_[id] != -1 && root_link_[id] != r) {
    const int next = root_link_[id];
    root_link_[id] = r;
    id = next;
  }
  return r;
}

void CalcLocEvoModes::contract_edge(int th, int a, int b) {
  const int r1 = get_cur_clust(a);
  const int r2 = get_cur_clust(b);
  // A gene that is its own root counts as never joined (-1), even when others were merged into it.
  // For example, with gap 2 two fresh genes at index 1 give 1-(-1)=2, which is near, while at
  // index 2 they give 3, which is far.
  const int t1 = r1 == a ? -1 : join_th[r1];
  const int t2 = r2 == b ? -1 : join_th[r2];
  const bool far1 = th - t1 > gap_size;
  const bool far2 = th - t2 > gap_size;
  if (r1 == r2) return;
  std::cerr << "contract " << a << " " << b;
  if (a < n_ids && b < n_ids) std::cerr << " sp " << id_species[a] << " " << id_species[b];
  std::cerr << " oc " << r1 << " " << r2 << std::endl;
  // If both are near, r2 merges into r1. If only one is far, the far root hangs under the near one
  // without merging. If both are far, a new cluster node takes both.
  if (!far1 && !far2) {
    unify(r2, r1, th);
  } else if (far2 && !far1) {
    connect(r2, r1, th);
  } else if (far1 && !far2) {
    connect(r1, r2, th);
  } else {
    const int n = new_oc();
    connect(r2, n, th);
    connect(r1, n, th);
  }
}

// The new node's id follows every gene id. Its presence stays empty until connect ORs its
// children's presence into it.
int CalcLocEvoModes::new_oc() {
  const int n = (int)parent.size();
  parent.push_back(-1);
  join_th.push_back(0);
  unified.push_back(0);
  presence.emplace_back(cons_tree.phylo_.m_univs.size(), 0);
  root_link_.push_back(-1);
  return n;
}

void CalcLocEvoModes::connect(int child, int oc, int th) {
  // root_link_ must follow parent here, or get_cur_clust would not reach oc. join_th[oc] is
  // overwritten by the latest join.
  parent[child] = oc;
  root_link_[child] = oc;
  join_th[oc] = th;
  std::vector<int>& to = presence[oc];
  const std::vector<int>& from = presence[child];
  for (size_t s = 0; s < to.size(); ++s)
    if (from[s]) to[s] = 1;
}

void CalcLocEvoModes::unify(int child, int oc, int th) {
  connect(child, oc, th);
  unified[child] = 1;
}

void CalcLocEvoModes::update_lca(int k) {
  const SpeciesPhylogeny& phylo = cons_tree.phylo_;
  const std::vector<int>& order = phylo.m_level;
  std::cerr << "calc lca for ocid " << k << std::endl;
  const std::vector<int>& pres = presence[k];
  const int S = (int)pres.size();
  // The first present species starts as best, so a single present species gives its own leaf, and
  // none gives -1. A pairwise LCA replaces best only with a strictly larger m_level, so ties keep
  // the earlier candidate.
  int best = -1;
  for (int i = 0; i < S; ++i) {
    if (!pres[i]) continue;
    std::cerr << " " << i;
    if (best == -1) best = i;
    for (int j = i + 1; j < S; ++j)
      if (pres[j]) {
        const int c = phylo.m_lca[i][j];
        if (order[c] > order[best]) best = c;
      }
  }
  std::cerr << " ->lca = " << best << std::endl;
  node_lca[k] = best;
}

void CalcLocEvoModes::footprints() {
  SpeciesPhylogeny& phylo = cons_tree.phylo_;
  std::cerr << "LCD done" << std::endl;
  gene_mode.assign(n_ids, 0);
  int next_mode = 0;
  std::vector<int> fp;
  for (int x = 0; x < n_ids; ++x) {
    fp.clear();
    // Unified nodes are skipped and equal consecutive LCAs are collapsed. For example, a gene
    // under cluster 3 with LCA 3 gets (0,3).
    for (int v = x; v != -1; v = parent[v])
      if (!unified[v] && (fp.empty() || fp.back() != node_lca[v])) fp.push_back(node_lca[v]);
    std::cerr << "fp size " << fp.size() << std::endl;
    // emplace keeps an existing footprint's number, so modes are numbered in order of first
    // appearance over ids.
    auto [it, added] = modes.emplace(fp, next_mode);
    if (added) {
      std::cerr << "NEW mode: ";
      for (int l : fp) std::cerr << l << " ";
      std::cerr << std::endl;
      ++next_mode;
    }
    gene_mode[x] = it->second;
    const int s = id_species[x];
    VarUniverse* univ = phylo.get_specie_univ(s);
    std::cerr << "MODE\t" << s << "\t" << univ->get_name(id_gene[x]) << "\t"
              << it->second << std::endl;
  }
}
