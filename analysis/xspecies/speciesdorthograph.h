// The domain ortholog graphs of a species set: one DomainOrthoGraph for every ordered pair of
// species of a phylogeny (a species with itself included), filled from one edge table covering all
// pairs or from a directory of per-pair hit files. The DOC builders read the pair graphs directly.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/xspecies/domainorthograph.h"

class SpeciesPhylogeny;

class SpeciesDorthoGraph {
 public:
  // graphs_[i][j] gets species i and j, one empty edge list per gene of i and the end tolerance
  // margin. Reads no option.
  SpeciesDorthoGraph(SpeciesPhylogeny& phylo, float threshold, int margin);

  // Edge table: rows of species 1, gene 1, start 1, end 1, species 2, gene 2, start 2, end 2 and
  // weight (a row may span lines); a row whose weight is below threshold_ becomes an edge of
  // graphs_[species 1][species 2]. Bad rows are fatal: "<source> line <N>: ...".
  void read_table(std::istream& in, const std::string& source);
  // Reads dir + "/" + name(i) + name(j) + ".fixed" for every ordered pair (i, j) through
  // DomainOrthoGraph::read_blast; a file that cannot be opened is fatal.
  void read_blast_dir(const std::string& dir);

  SpeciesPhylogeny& phylo_;
  std::vector<std::vector<DomainOrthoGraph>> graphs_;
  float threshold_;
};
