// Homology edges of one species pair and the homology table row reader.
#include "analysis/xspecies/specieshomologygraph.h"

#include <istream>

#include "analysis/xspecies/phyloinfo.h"
#include "base/error.h"
#include "base/tablereader.h"

// The range check runs before either push, so an out-of-range pair changes neither table. The
// roles swap in the second list: insert_edge(3, 7, 0.5) puts {3, 7, 0.5} in edges1_[3] and {7, 3,
// 0.5} in edges2_[7].
void SpeciesHomologyGraph::insert_edge(int g1, int g2, float score) {
  if (g1 < 0 || g1 >= (int)edges1_.size() || g2 < 0 || g2 >= (int)edges2_.size())
    FATAL("Homology edge " << g1 << " -> " << g2 << " outside the genes of species " << sp1_
                           << " (" << edges1_.size() << ") and " << sp2_ << " ("
                           << edges2_.size() << ")");
  edges1_[g1].push_back({g1, g2, score});
  edges2_[g2].push_back({g2, g1, score});
}

bool read_homology_row(TableReader& rows, const SpeciesPhylogeny& phylo, HomologyRow& row) {
  if (!rows.more()) return false;
  const int S = phylo_species_count(phylo);
  row.sp1 = rows.int_field("a first species", 0, S - 1);
  // The gene id's upper bound comes from the species read just before it, so the fields must be
  // read in this order.
  row.gene1 = rows.int_field("a first gene id", 0, species_gene_count(phylo, row.sp1) - 1);
  row.sp2 = rows.int_field("a second species", 0, S - 1);
  row.gene2 = rows.int_field("a second gene id", 0, species_gene_count(phylo, row.sp2) - 1);
  row.score = rows.float_field("a score");
  return true;
}

void SpeciesHomologyGraph::read_table(std::istream& in, const std::string& source) {
  TableReader rows(in, source);
  HomologyRow r;
  // Rows of every other pair are still read and range-checked before they are skipped, and a
  // reversed row (sp2_, sp1_) is not inserted.
  while (read_homology_row(rows, phylo_, r))
    if (r.sp1 == sp1_ && r.sp2 == sp2_) insert_edge(r.gene1, r.gene2, r.score);
}
