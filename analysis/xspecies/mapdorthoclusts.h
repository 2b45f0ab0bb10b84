// DOC builder that grows one candidate DOC from every seed edge: the two domains of the edge plus,
// in any species, one domain of every gene tied both to the partner domain and to the seed gene by
// heavy enough edges that cover the same stretch. Candidates within the paralogue limits that are
// not identical to a DOC already holding the seed gene are accepted, numbered from 0.
//
// Use: construct over the graphs with the options store and a scope, calc once, dump_table.
#pragma once

#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/xspecies/dorthoclust.h"
#include "analysis/xspecies/domainorthograph.h"

class SpeciesDorthoGraph;
class options;

class MapDorthoClusts {
 public:
  // Reads MaxDomDelta, WgtMargin, MaxParalouges, HugeParalouges and Logit (all required).
  MapDorthoClusts(SpeciesDorthoGraph& graph, options& opts, const std::string& scope);

  // Every gene of every species in turn seeds, towards every other species, one growth per seed
  // edge (lighter edges first; an edge inside a range already grown from is skipped).
  void calc();
  // neig := every edge of gene gid of species sp, keyed by (pair species, far gene).
  void init_neig(int sp, int gid);
  // Grows one candidate from seed edge e of the pair (sp1, sp2) and accepts or drops it.
  void grow_edge(int sp1, int sp2, const DorthoEdge& e);
  // The accepted DOCs as a DOC table.
  void dump_table(std::ostream& out);

  SpeciesDorthoGraph& sp_graph;
  int num_species;
  std::vector<DorthoClust> docs;
  std::multimap<std::pair<int, int>, DorthoEdge> neig;
  std::vector<std::vector<std::list<int>>> gene_docs;  // species, gene: accepted DOC ids
  int max_dom_delta;
  float wgt_margin;
  int max_paralouges;
  int huge_paralouges;
  bool logit;
};
