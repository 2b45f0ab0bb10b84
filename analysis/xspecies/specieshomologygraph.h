// The homology edges between the genes of two species of a species tree (the two may be one
// species): every edge is held twice, in the list of its first-species gene (edges1_) and reversed
// in the list of its second-species gene (edges2_), so the homologues of a gene of either species
// are at hand without a search. The species conservation tree owns one graph per ordered species
// pair and sizes it; the multi-species analyses read edges1_ directly.
//
// Homology table: rows of five whitespace-separated fields (a row need not be one line): species
// and gene id of the first gene, species and gene id of the second gene, score. A smaller score
// is a closer homologue.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class SpeciesPhylogeny;
class TableReader;

struct HomologyEdge {
  int gene_;     // the gene whose list holds the edge
  int other_;    // the gene of the other species
  float score_;  // homology score; lower is closer
};

class SpeciesHomologyGraph {
 public:
  // Both species -1 and no lists until the owner sets the pair and sizes the lists.
  explicit SpeciesHomologyGraph(SpeciesPhylogeny& phylo) : phylo_(phylo) {}

  // Appends {g1, g2, score} to edges1_[g1] and {g2, g1, score} to edges2_[g2]. An id outside its
  // list table is fatal.
  void insert_edge(int g1, int g2, float score);
  // Reads a homology table to its end and inserts, without a score threshold, the rows of this
  // graph's pair in this order (sp1_, sp2_). Species indices and gene ids out of range, fields
  // that are not whole numbers and a row cut short are fatal: "<source> line <N>: ...".
  void read_table(std::istream& in, const std::string& source);
  // Leaves the graph as it is.
  void randomize(int) {}

  SpeciesPhylogeny& phylo_;
  int sp1_ = -1;
  int sp2_ = -1;
  std::vector<std::vector<HomologyEdge>> edges1_;  // by gene id of sp1_, insertion order
  std::vector<std::vector<HomologyEdge>> edges2_;  // by gene id of sp2_, insertion order
};

// One row of a homology table, its ids checked against the phylogeny's species count and the
// species' gene counts. False at the end of input; the row may span lines.
struct HomologyRow {
  int sp1, gene1, sp2, gene2;
  float score;
};
bool read_homology_row(TableReader& rows, const SpeciesPhylogeny& phylo, HomologyRow& row);
