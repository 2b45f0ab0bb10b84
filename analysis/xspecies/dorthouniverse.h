// The DOC universe: every domain-ortholog cluster of one species set, read from DOC tables,
// indexed by gene, with the tree node at which each DOC appeared, the dependency graph between
// DOCs (a DOC whose genes all lie in another depends on it), the independent DOCs of every
// ancestral node and, per node, the map from (species, gene) to its independent DOC.
//
// Filled by read_tab (one or more tables), analysed once with analyze; the cross-species
// analyses (annotation modules, conserved responses, duplicate-regulation test, paired-species
// biclusters) read the public members in place. All progress goes to standard error.
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <vector>

#include "analysis/xspecies/dorthoclust.h"

class SpeciesPhylogeny;
class options;

class DorthoUniverse {
 public:
  // Sizes gene_docs to the species and their gene counts; the universe reads no option key.
  DorthoUniverse(SpeciesPhylogeny& phylo, options& opts, const std::string& scope);

  // Appends the rows of a DOC table (a row may span lines); a skipped DOC id becomes an empty
  // DOC. A row naming a species, gene or DOC outside the tables, a value beyond 16 bits, a field
  // that is not a whole number or a row cut short is fatal: "<source> line <N>: ...".
  void read_tab(std::istream& in, const std::string& source);
  // calc_lcas, calc_dep_graph, calc_indep_docs. A second run appends to the lists of the first.
  void analyze();
  void calc_lcas();
  void calc_dep_graph();
  void calc_indep_docs();
  // Per node, species and gene: the independent DOC of the node holding the gene, or -1.
  void calc_ancest_vid_doc_map();
  // Gives every domain a uniformly drawn gene of its species; nothing else changes. A species of
  // more than 65,536 genes, whose ids do not fit a domain's gene field, is fatal before any draw.
  void randomize();

  SpeciesPhylogeny& phylo;
  std::vector<DorthoClust> docs;
  std::vector<int> doc_lcas;                // by DOC; -1 for a DOC without domains
  std::vector<std::list<int>> dep_children;  // DOCs whose genes all lie among this DOC's
  std::vector<std::list<int>> dep_parents;   // reverse edges
  std::vector<std::list<int>> indep_docs;    // by tree node
  std::vector<std::vector<std::vector<int>>> ancest_vid_doc_map;  // node, species, gene
  std::vector<std::vector<std::list<int>>> gene_docs;             // species, gene: DOC ids
};
