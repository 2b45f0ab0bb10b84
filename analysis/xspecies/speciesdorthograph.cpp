// Species-pair collection of domain ortholog graphs and its two readers.
#include "analysis/xspecies/speciesdorthograph.h"

#include <fstream>
#include <iostream>

#include "analysis/xspecies/phyloinfo.h"
#include "base/error.h"
#include "base/tablereader.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"

SpeciesDorthoGraph::SpeciesDorthoGraph(SpeciesPhylogeny& phylo, float threshold, int margin)
    : phylo_(phylo), threshold_(threshold) {
  const int S = phylo_species_count(phylo_);
  // Every cell starts as a copy of one graph bound to phylo_; the loop then gives each its pair,
  // one edge list per gene of the first species, and the margin.
  graphs_.assign(S, std::vector<DomainOrthoGraph>(S, DomainOrthoGraph(&phylo_)));
  for (int i = 0; i < S; ++i)
    for (int j = 0; j < S; ++j) {
      DomainOrthoGraph& g = graphs_[i][j];
      g.spid1 = i;
      g.spid2 = j;
      g.edges.resize(phylo_.get_specie_univ(i)->num_vars());
      g.graph_param = margin;
    }
}

void SpeciesDorthoGraph::read_table(std::istream& in, const std::string& source) {
  TableReader r(in, source);
  const int S = (int)graphs_.size();
  // Gene ids and domain positions are 16-bit fields.
  auto u16 = [&r](const char* what) { return (unsigned short)r.int_field(what, 0, 65535); };
  while (r.more()) {
    const int sp1 = r.int_field("a first species", 0, S - 1);
    const unsigned short g1 = u16("a first gene id");
    const unsigned short s1 = u16("a first start");
    const unsigned short e1 = u16("a first end");
    const int sp2 = r.int_field("a second species", 0, S - 1);
    const unsigned short g2 = u16("a second gene id");
    const unsigned short s2 = u16("a second start");
    const unsigned short e2 = u16("a second end");
    const float w = r.float_field("a weight");
    DomainOrthoGraph& g = graphs_[sp1][sp2];
    // The first gene is bounded by this pair's edge lists, the first species' gene count; the
    // second gene has no list here and is checked against species sp2's count.
    if (g1 >= g.edges.size())
      r.fail("first gene id " + std::to_string(g1) + " not below the gene count " +
             std::to_string(g.edges.size()) + " of species " + std::to_string(sp1));
    const int n2 = species_gene_count(phylo_, sp2);
    if (g2 >= n2)
      r.fail("second gene id " + std::to_string(g2) + " not below the gene count " +
             std::to_string(n2) + " of species " + std::to_string(sp2));
    // Strictly below: a row at the threshold is checked but left out.
    if (w < threshold_) g.insert_edge(g1, s1, e1, g2, s2, e2, w);
  }
}

void SpeciesDorthoGraph::read_blast_dir(const std::string& dir) {
  const int n = (int)graphs_.size();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Names are joined with no separator: species x and y give dir/xy.fixed.
      const std::string name = dir + "/" + phylo_.m_sp_names[i] + phylo_.m_sp_names[j] + ".fixed";
      std::ifstream in;
      // Pairs read before a missing file keep their edges; the error stops at the first one.
      if (!open_table_file(in, name)) FATAL_AT("SpeciesDorthoGraph", 51, "cannot open ortho table " << name);
      std::cerr << "will read dorthos from " << name << std::endl;
      graphs_[i][j].read_blast(in, threshold_, name);
    }
}
