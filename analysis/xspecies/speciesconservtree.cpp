// Species conservation tree: homology graphs of every species pair and the conserved gene sets of
// every tree node.
#include "analysis/xspecies/speciesconservtree.h"

#include <iostream>

#include "analysis/xspecies/phyloinfo.h"
#include "base/tablereader.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

// Keeps a homology graph for every ordered species pair, including each species with itself, with
// edge lists sized to both species' gene counts, and from these derives, per tree node, bit sets
// of the genes of each species. read_table must run before recalc: it keeps only rows scoring
// below thresh_ (a NaN score fails the test and is dropped) and inserts each kept edge in both
// directions. recalc clears every node's sets, then at a leaf node sets every bit of the species
// whose index equals the node index. At an inner node it logs the left, right and up species sets
// and runs update_conserv_pair on each of the three pairs of sides; that walks the edges from
// every gene of each a-side species toward each b-side species and marks both ends of any edge
// below thresh_. Bits are only set, never cleared there, so a gene marked through one pair stays
// marked.
SpeciesConservTree::SpeciesConservTree(SpeciesPhylogeny& phylo, float thresh)
    : phylo_(phylo), thresh_(thresh) {
  const int S = phylo_species_count(phylo);
  graphs_.resize(S);
  for (int i = 0; i < S; ++i) {
    graphs_[i].reserve(S);
    for (int j = 0; j < S; ++j) {
      graphs_[i].emplace_back(phylo);
      SpeciesHomologyGraph& g = graphs_[i][j];
      g.sp1_ = i;
      g.sp2_ = j;
      g.edges2_.resize(phylo.get_specie_univ(j)->num_vars());
      g.edges1_.resize(phylo.get_specie_univ(i)->num_vars());
    }
  }
}

void SpeciesConservTree::read_table(std::istream& in, const std::string& source) {
  TableReader rows(in, source);
  HomologyRow r;
  while (read_homology_row(rows, phylo_, r)) {
    if (!(r.score < thresh_)) continue;
    graphs_[r.sp1][r.sp2].insert_edge(r.gene1, r.gene2, r.score);
    graphs_[r.sp2][r.sp1].insert_edge(r.gene2, r.gene1, r.score);
  }
}

namespace {
void trace_set(const char* label, const ds_bitvec& set) {
  std::cerr << label;
  for (ds_bitvec_iter it(set); (int)it != -1; ++it) std::cerr << (int)it << " ";
  std::cerr << std::endl;
}
}  // namespace

void SpeciesConservTree::recalc() {
  const int N = phylo_node_count(phylo_);
  const int S = phylo_species_count(phylo_);
  conserv_.resize(N, std::vector<ds_bitvec>(S));
  for (int n = 0; n < N; ++n)
    for (int s = 0; s < (int)conserv_[n].size(); ++s) {
      ds_bitvec& set = conserv_[n][s];
      set.set_size(phylo_.get_specie_univ(s)->num_vars());
      set.set(false);
    }
  for (int n = 0; n < N; ++n) {
    if (!phylo_.m_is_inner[n]) {
      std::cerr << "SpCon set sp node " << n << std::endl;
      for (ds_bitvec& set : conserv_[n]) set.set(false);
      conserv_[n][n].set(true);
      continue;
    }
    std::cerr << "SpCon set inner node " << n << std::endl;
    const ds_bitvec& left = phylo_.m_left_species[n];
    const ds_bitvec& right = phylo_.m_right_species[n];
    const ds_bitvec& up = phylo_.m_up_species[n];
    trace_set("L:", left);
    trace_set("R:", right);
    trace_set("U:", up);
    update_conserv_pair(n, left, right);
    update_conserv_pair(n, left, up);
    update_conserv_pair(n, right, up);
  }
}

void SpeciesConservTree::update_conserv_pair(int n, const ds_bitvec& a_set,
                                             const ds_bitvec& b_set) {
  std::vector<ds_bitvec>& cons = conserv_[n];
  for (ds_bitvec_iter a(a_set); (int)a != -1; ++a) {
    const int G = phylo_.get_specie_univ(a)->num_vars();
    ds_bitvec& cons_a = cons[a];
    for (ds_bitvec_iter b(b_set); (int)b != -1; ++b) {
      const std::vector<std::vector<HomologyEdge>>& lists = graphs_[a][b].edges1_;
      ds_bitvec& cons_b = cons[b];
      // One pass over every edge from a toward b; marking is a bit set per end.
      for (int g = 0; g < G; ++g)
        for (const HomologyEdge& e : lists[g])
          if (e.score_ < thresh_) {
            cons_a.set_ind(g);
            cons_b.set_ind(e.other_);
          }
    }
  }
}
