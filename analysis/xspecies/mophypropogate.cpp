// Propagation over the conservation tree: the breadth-first walk and its two half-steps.
#include "analysis/xspecies/mophypropogate.h"

#include <deque>
#include <iostream>

#include "analysis/propbic/pbicgreedyopt.h"
#include "analysis/propbic/propbiclust.h"
#include "analysis/propbic/propgraph.h"
#include "analysis/xspecies/multipropvargraph.h"
#include "analysis/xspecies/speciesconservtree.h"
#include "base/options.h"
#include "model/phylogeny.h"

MophyPropogate::MophyPropogate(MultiPropVarGraph& graph, SpeciesConservTree& conserv_tree,
                               options& opts, const std::string& scope)
    : graph(graph),
      conserv_tree(conserv_tree),
      mophy(graph),
      greedy(graph, conserv_tree, opts, opts.get_str(scope, "GreedyScope", true)),
      min_max_conserv_count(opts.get_int(scope, "MinMaxConservCount", true)),
      force_clade(opts.get_int(scope, "ForceClade", true)),
      can_add_when_going_up(opts.get_int(scope, "CanAddWhenGoingUp", true)),
      conserv_genes(0),
      logit(opts.get_int(scope, "Logit", true) != 0) {
  // One score record per tree node, left empty until the node grows.
  node_scores.resize(graph.phylo.m_parent.size());
}

bool MophyPropogate::optimize(PropVarBiclust& bic, int spid) {
  // Reset happens before the threshold test, so a false return leaves a reset state.
  mophy.reset();
  ds_bitvec conserved;
  bic.get_vars_set(conserved);
  // The count is the bicluster's genes that are conserved at its own species' leaf.
  conserved.andeq(conserv_tree.conserv_[spid][spid]);
  const int count = static_cast<int>(conserved.on_bits());
  if (logit) {
    std::cerr << "will init cnsrv bic at " << spid << std::endl;
    std::cerr << "have " << count << " cnsrv at spid" << std::endl;
  }
  if (count < min_max_conserv_count) return false;
  // Only the starting species is seeded: its genes and properties are the bicluster's.
  mophy.sp_genes[spid] = bic.m_var_nodes;
  mophy.sp_props[spid] = bic.m_prop_nodes;

  const SpeciesPhylogeny& phylo = graph.phylo;
  // resize keeps entries from an earlier call, but every node except the start gets pred set
  // before it is popped, and the start gets -1.
  pred.resize(phylo.m_parent.size(), 0);
  pred[spid] = -1;
  // Breadth-first over the tree's edges taken as undirected: parent, right child, left child.
  std::deque<int> queue{spid};
  while (!queue.empty()) {
    const int cur = queue.front();
    queue.pop_front();
    const int p = pred[cur];
    // The step goes up when cur is the parent of the node it came from. For example, leaf 0 to
    // node 3 goes up, while node 4 to leaf 2 does not.
    const bool going_up = p == -1 || phylo.m_parent[p] == cur;
    if (logit) std::cerr << "BPhyloOpt cur " << cur << " pred " << p << std::endl;
    // At the start update_conservation returns at once and no growth runs, so the start gets no
    // score line.
    update_conservation(cur, p);
    if (p != -1) optimize_inbic(cur, p, going_up);
    // Each neighbour except the one just left is queued. Since the tree has no cycles, every node
    // is queued once; from leaf 0 the order is 0, 3, 4, 1, 2.
    for (int next : {phylo.m_parent[cur], phylo.m_right[cur], phylo.m_left[cur]}) {
      if (next == -1 || next == p) continue;
      queue.push_back(next);
      pred[next] = cur;
    }
  }
  return true;
}

void MophyPropogate::update_conservation(int targ, int orig) {
  if (logit) std::cerr << "will upd conser, targ sp =  " << targ << " orig " << orig << std::endl;
  // Three cases follow: leaving a leaf, reaching a leaf from an inner node, or moving between
  // inner nodes.
  if (orig == -1) return;
  const SpeciesPhylogeny& phylo = graph.phylo;
  if (!phylo.m_is_inner[orig]) {
    const ds_bitvec& kept = conserv_tree.conserv_[targ][orig];
    // conserv_genes is indexed by gene id, not gene node: each gene node of orig is mapped through
    // node_vid and kept if conserved between targ and orig.
    conserv_genes.set_size(kept.size);
    conserv_genes.clear();
    const PropVarGraphLayers& g = *graph.graphs[orig];
    for (ds_bitvec_iter it(mophy.sp_genes[orig]); int(it) != -1; ++it) {
      const int gene = g.node_vid[int(it)];
      if (kept.get_ind(gene)) conserv_genes.set_ind(gene);
    }
    return;
  }
  // A leaf's gene set is rebuilt from scratch out of its genes in the clusters at orig, and its
  // earlier genes are dropped.
  if (!phylo.m_is_inner[targ]) {
    ds_bitvec& genes = mophy.sp_genes[targ];
    genes.clear();
    for (int c : mophy.node_ocs[orig])
      for (int x : mophy.oclusts[c].genes_[targ]) genes.set_ind(x);
    return;
  }
  if (logit) std::cerr << "testing oc's ulr" << std::endl;
  const ds_bitvec& l_set = phylo.m_left_species[targ];
  const ds_bitvec& r_set = phylo.m_right_species[targ];
  const ds_bitvec& u_set = phylo.m_up_species[targ];
  for (int c : mophy.node_ocs[orig]) {
    const OrthoCluster& oc = mophy.oclusts[c];
    if (logit) {
      std::cerr << "oc " << c << std::endl;
      oc.print(std::cerr);
    }
    // The sides of targ on which the cluster has genes; the outside counts only without
    // ForceClade.
    int count = 0;
    bool u = false, l = false, r = false;
    for (int sp = 0; sp < static_cast<int>(oc.genes_.size()); ++sp) {
      if (oc.genes_[sp].empty()) continue;
      // With ForceClade nonzero the outside never counts, so both children are needed. For
      // example, a cluster of a and c at node 3 reached from 4 counts 2 (left, outside) without it
      // and 1 with it.
      if (force_clade == 0 && !u && u_set.get_ind(sp)) {
        u = true;
        ++count;
      }
      if (!l && l_set.get_ind(sp)) {
        l = true;
        ++count;
      }
      if (!r && r_set.get_ind(sp)) {
        r = true;
        ++count;
      }
    }
    if (logit) std::cerr << "ulr_count " << count << std::endl;
    // Only clusters on at least two sides are attached; attach may also move the cluster to targ.
    if (count >= 2) mophy.attach_oclust(targ, c);
  }
}

void MophyPropogate::optimize_inbic(int targ, int orig, bool going_up) {
  if (logit) std::cerr << "will grow at node " << targ << std::endl;
  const SpeciesPhylogeny& phylo = graph.phylo;
  const std::vector<int>& clade = phylo.m_sub_species[targ];
  // Leaves grow alone; inner nodes grow from conserv_genes after a leaf, otherwise from the
  // attached clusters.
  if (!phylo.m_is_inner[targ]) {
    greedy.grow_one_sp(targ, mophy);
    // A leaf grows alone: its own score, 0 for the other species.
    node_scores[targ].assign(greedy.num_species, 0.0f);
    node_scores[targ][targ] = greedy.locopts[targ]->get_cur_score();
  } else {
    if (!phylo.m_is_inner[orig])
      greedy.grow_from_genes(targ, mophy, orig, conserv_genes, true, clade, false);
    else
      greedy.grow_from_ocs(targ, mophy, can_add_when_going_up != 0 || !going_up, clade, true);
    node_scores[targ] = greedy.sp_scores;
  }
  // This line is written whatever Logit is, once per grown node.
  std::cerr << "score at " << targ << " score_size " << node_scores[targ].size() << std::endl;
}
