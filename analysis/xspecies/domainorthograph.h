// The domain ortholog graph of one ordered species pair: edges from a stretch (domain) of a gene
// of the first species to a stretch of a gene of the second, each with a weight, listed under the
// first gene.
//
// SpeciesDorthoGraph owns one graph per ordered species pair (a species with itself included) and
// fills it through insert_edge or read_blast; the DOC builders walk the edge lists. A graph can also
// take the rows of its pair from a multi-pair edge table (read_table).
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <vector>

class SpeciesPhylogeny;

struct DorthoEdge {
  unsigned short gid1, start1, end1;
  unsigned short gid2, start2, end2;
  float weight;

  // "gid1 (start1,end1) -> gid2 (start2,end2) +weight", no line end.
  void print(std::ostream& out) const;
};

class DomainOrthoGraph {
 public:
  // Both species unset (-1), no edge lists; the owner sets the species, sizes edges to the first
  // species' gene count and sets graph_param.
  explicit DomainOrthoGraph(SpeciesPhylogeny* phylo);

  // Appends the edge to the list of gid1 (which must be below the size of edges).
  void insert_edge(unsigned short gid1, unsigned short start1, unsigned short end1,
                   unsigned short gid2, unsigned short start2, unsigned short end2, float weight);
  // Edge table of several pairs: rows of species 1, species 2, gene 1, start 1, end 1, gene 2,
  // start 2, end 2 and weight (a row may span lines); the rows of this graph's pair become edges,
  // unthresholded. source names the table in messages ("<source> line <N>: ...").
  void read_table(std::istream& in, const std::string& source);
  // Hit file of this pair: query name, subject name, identity (the weight), alignment length,
  // mismatches, gap openings, query start and end, subject start and end, expectation value. A
  // hit below thresh whose names resolve (alias, synonym, then name) becomes an edge, unless it is
  // a gene's hit on itself. Progress and a summary go to standard error. source names the file in
  // fatal messages.
  void read_blast(std::istream& in, float thresh, const std::string& source);
  // Does nothing.
  void randomize(int);

  SpeciesPhylogeny* phylo;
  int spid1 = -1;
  int spid2 = -1;
  std::vector<std::list<DorthoEdge>> edges;  // by gene id of the first species
  int graph_param = 0;                       // end tolerance of the full-length tests
};
