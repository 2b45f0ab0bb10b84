// Phylogenetic bicluster optimiser: seeding, the walk from the seed leaf's parent, growth at a
// node and the two result tables.
#include "analysis/xspecies/bicphyloopti.h"

#include <deque>
#include <iostream>

#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/xspecies/multipropvargraph.h"
#include "analysis/xspecies/speciesconservtree.h"
#include "base/error.h"
#include "base/options.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

namespace {

// Compares the addresses of the two phylogeny objects, so two distinct but equal phylogenies are
// also fatal. It returns the graph so the check can run in the first member initialiser, before
// bic_state and multi_greedy are built on that graph.
MultiPropVarGraph& same_phylogeny(MultiPropVarGraph& graph, const SpeciesConservTree& tree) {
  if (&graph.phylo != &tree.phylo_)
    FATAL("The multi-species graph and the conservation tree stand on different phylogenies");
  return graph;
}

}  // namespace

BicPhyloOpti::BicPhyloOpti(MultiPropVarGraph& graph, SpeciesConservTree& tree, options& opts,
                           const std::string& scope)
    : multi_graph(same_phylogeny(graph, tree)),
      conserv_tree(tree),
      bic_state(graph),
      multi_greedy(graph, tree, opts, opts.get_str(scope, "GreedyScope", true)) {
  maximal_weight = opts.get_float(scope, "MaximalWeight", true);
  min_max_conserv_count = opts.get_int(scope, "MinMaxConservCount", true);
  ignore_paralouges = opts.get_int(scope, "IgnoreParalouges", true);
  dont_init_ortho = opts.get_int(scope, "DontInitOrtho", true);
  log_on = opts.get_int(scope, "Logit", true) != 0;
  SpeciesPhylogeny& phylo = tree.phylo_;
  // N counts every tree node from the parent table (5 for the three-species tree of the tests),
  // and S counts the species. Every node gets one gene vector and one property vector per species,
  // sized to that species' genes and property nodes. gene_oc starts at zero, which reads as
  // cluster 0.
  const int N = static_cast<int>(phylo.m_parent.size());
  const int S = static_cast<int>(phylo.m_univs.size());
  node_genes.resize(N);
  node_props.resize(N);
  oc_scores.resize(N);
  std::cerr << "bic genes size " << N << std::endl;
  sp_scores.resize(N);
  for (int n = 0; n < N; ++n)
    for (int s = 0; s < S; ++s) {
      node_genes[n].emplace_back(phylo.get_specie_univ(s)->num_vars());
      node_props[n].emplace_back(graph.graphs[s]->num_prop_nodes);
    }
  gene_oc.resize(N);
  for (int n = 0; n < N; ++n)
    for (int s = 0; s < S; ++s) gene_oc[n].emplace_back(phylo.get_specie_univ(s)->num_vars(), 0);
}

// The seed is the bicluster's genes restricted to those conserved at the seed leaf. With
// DontInitOrtho the return is the seed vector's length, not its bit count, and no other set is
// touched.
int BicPhyloOpti::init_conserved_from_bic(int spid, PropVarBiclust& bic) {
  ds_bitvec seed;
  bic.get_vars_set(seed);
  seed.andeq(conserv_tree.conserv_[spid][spid]);
  if (log_on) {
    std::cerr << "will init cnsrv bic at " << spid << std::endl;
    std::cerr << "have " << seed.on_bits() << " cnsrv at spid" << std::endl;
  }
  node_genes[spid][spid] = seed;
  if (dont_init_ortho) return seed.size;
  const int S = static_cast<int>(node_genes[spid].size());
  for (int s = 0; s < S; ++s) {
    // Without IgnoreParalouges the seed species is scanned too and not cleared, so its paralogues
    // join the seed. For example, seed {0,1} plus a3 at score 2 gives {0,1,3}.
    if (ignore_paralouges && s == spid) continue;
    if (s != spid) node_genes[spid][s].clear();
    const SpeciesHomologyGraph& hg = conserv_tree.graphs_[spid][s];
    // Orthologs of the seed genes only: the genes added here are not scanned in turn.
    for (ds_bitvec_iter it(seed); int(it) != -1; ++it) {
      std::cerr << "g = " << int(it) << std::endl;
      for (const HomologyEdge& e : hg.edges1_[int(it)]) {
        if (log_on) std::cerr << "g " << e.gene_ << " ort " << e.other_ << std::endl;
        // The comparison is strict, so with MaximalWeight 5 an edge scored exactly 5 is left out.
        if (e.score_ < maximal_weight) node_genes[spid][s].set_ind(e.other_);
      }
    }
  }
  // The count is the largest set of any species other than the seed's, for example b {0,2} and c
  // {2} give 2. With a single species it stays 0.
  int count = 0;
  for (int s = 0; s < S; ++s)
    if (s != spid && static_cast<int>(node_genes[spid][s].on_bits()) > count)
      count = static_cast<int>(node_genes[spid][s].on_bits());
  if (log_on) {
    std::cerr << "BPhyloOpti init conserved " << spid << std::endl;
    for (int s = 0; s < S; ++s)
      std::cerr << "BPhyloOpti spid " << s << " #genes " << node_genes[spid][s].on_bits()
                << std::endl;
  }
  return count;
}

int BicPhyloOpti::optimize(PropVarBiclust& bic, int spid) {
  if (init_conserved_from_bic(spid, bic) < min_max_conserv_count) return 0;
  const SpeciesPhylogeny& phylo = multi_graph.phylo;
  // resize only grows, keeping old entries. Each entry is set before it is read, because a node is
  // queued only after its predecessor is written.
  walk_pred.resize(phylo.m_parent.size(), 0);
  const int r = phylo.m_parent[spid];
  if (r == -1) return 1;  // a one-species tree: nothing to grow
  // The seed leaf acts as predecessor of its parent, so the first update copies from the seed
  // sets. The seed leaf itself is never grown.
  walk_pred[r] = spid;
  std::deque<int> queue{r};
  while (!queue.empty()) {
    const int u = queue.front();
    queue.pop_front();
    const int p = walk_pred[u];
    // up is true when u is p's parent, that is, when the walk moves toward the root. For seed 0,
    // node 3 from 0 and node 4 from 3 are up, and node 1 from 3 is down.
    const bool up = phylo.m_parent[p] == u;
    if (log_on) std::cerr << "BPhyloOpt cur " << u << " pred " << p << std::endl;
    update_conservation(u, p);
    optimize_inbic(u, up);
    // Skipping the predecessor is enough to avoid revisits because the phylogeny is a tree. The
    // order parent, right, left gives the walk 3, 4, 1, 2 from leaf 0.
    for (int next : {phylo.m_parent[u], phylo.m_right[u], phylo.m_left[u]}) {
      if (next == -1 || next == p) continue;
      queue.push_back(next);
      walk_pred[next] = u;
    }
  }
  return 1;
}

// Each species' set at targ becomes orig's current set, which is already grown when orig is an
// inner node, intersected with targ's conserved genes. This must run before optimize_inbic, which
// grows from node_genes[node].
void BicPhyloOpti::update_conservation(int targ, int orig) {
  if (log_on) std::cerr << "will upd conser, targ sp =  " << targ << " orig " << orig << std::endl;
  for (size_t s = 0; s < node_genes[targ].size(); ++s) {
    node_genes[targ][s] = node_genes[orig][s];
    node_genes[targ][s].andeq(conserv_tree.conserv_[targ][s]);
    if (log_on)
      std::cerr << "spid " << s << " onb bef " << node_genes[orig][s].on_bits() << " aft "
                << node_genes[targ][s].on_bits() << std::endl;
  }
}

void BicPhyloOpti::optimize_inbic(int node, bool up) {
  if (log_on) std::cerr << "will grow at node " << node << std::endl;
  const SpeciesPhylogeny& phylo = multi_graph.phylo;
  // Passes the node's sub-species list. extract_genes then overwrites the node's gene and property
  // sets with the grown result.
  multi_greedy.grow_from_sp_genes(node, bic_state, node_genes[node], up,
                                  phylo.m_sub_species[node], false);
  sp_scores[node] = multi_greedy.sp_scores;
  std::cerr << "score at " << node << " score_size " << sp_scores[node].size() << std::endl;
  multi_greedy.extract_genes(node_genes[node], node_props[node]);
  const std::vector<OrthoCluster>& ocs = multi_greedy.oclusts;
  oc_scores[node].resize(ocs.size(), 0.0f);
  // Graph node ids are mapped to gene ids through node_vid before recording cluster k. A gene
  // outside every cluster keeps its earlier entry, which is zero at start.
  for (size_t k = 0; k < ocs.size(); ++k) {
    for (size_t s = 0; s < ocs[k].genes_.size(); ++s)
      for (int v : ocs[k].genes_[s])
        gene_oc[node][s][multi_graph.graphs[s]->node_vid[v]] = static_cast<int>(k);
    oc_scores[node][k] = ocs[k].conn_score_;
  }
  if (!log_on) return;
  std::cerr << "done with sp node " << node << std::endl;
  for (size_t s = 0; s < node_genes[node].size(); ++s) {
    const PropVarGraphLayers& g = *multi_graph.graphs[s];
    std::cerr << "Sp " << s << std::endl << "vars: ";
    for (ds_bitvec_iter it(node_genes[node][s]); int(it) != -1; ++it) std::cerr << int(it) << " ";
    std::cerr << std::endl << "props: ";
    for (ds_bitvec_iter it(node_props[node][s]); int(it) != -1; ++it)
      std::cerr << g.node_pid[int(it)] << "/" << g.node_group[int(it)] << "\t";
    std::cerr << std::endl;
  }
}

// Gene rows are id, node, species, 1, gene, cluster, 0, 0. Property rows are id, node, species, 0,
// property id, -1, group, 0. Before any optimize every set is empty and nothing is written.
void BicPhyloOpti::dump_bics(std::ostream& out_members, std::ostream& out_clusters, int id) {
  for (size_t n = 0; n < node_genes.size(); ++n) {
    for (size_t s = 0; s < node_genes[n].size(); ++s) {
      const PropVarGraphLayers& g = *multi_graph.graphs[s];
      for (ds_bitvec_iter it(node_genes[n][s]); int(it) != -1; ++it)
        out_members << id << "\t" << n << "\t" << s << "\t1\t" << int(it) << "\t"
                    << gene_oc[n][s][int(it)] << "\t0\t0\n";
      for (ds_bitvec_iter it(node_props[n][s]); int(it) != -1; ++it)
        out_members << id << "\t" << n << "\t" << s << "\t0\t" << g.node_pid[int(it)] << "\t-1\t"
                    << g.node_group[int(it)] << "\t0\n";
    }
    for (size_t k = 0; k < oc_scores[n].size(); ++k)
      out_clusters << id << "\t" << n << "\t" << k << "\t" << double(oc_scores[n][k]) << "\n";
  }
  // Flushing first lets a failed buffered write show up in the stream state that is checked next.
  out_members.flush();
  out_clusters.flush();
  if (!out_members || !out_clusters) FATAL("cannot write the phylogenetic bicluster tables");
}
