// Transitive DOC builder. From every gene of every species, towards each other species where the
// gene has an edge of positive weight, a growth collects breadth first the genes reached through
// edges no lighter than the seed's best edge less WgtMargin; the collection becomes a DOC only when
// every member is reached by all the others, it is not larger than MaxDocSize and no identical DOC
// holds the seed gene. A gluing stage then reports the pairs of DOCs whose connectivity would allow
// joining them (full-length at one DOC's members, partial at the other's domains).
//
// Full-length: an edge end whose start is below the pair graph's end tolerance and whose end is
// above the gene's protein length less the tolerance; a complete edge has both ends full-length.
// Protein lengths come from the phylogeny, through its universe-sharing map.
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

class MapHDocs {
 public:
  // Reads MaxDomDelta, WgtMargin, MaxParalouges, HugeParalouges, MaxDocSize, OnlyComplete and
  // Logit (all required; three of them unused) and sizes the tables. A species without protein
  // lengths is fatal.
  MapHDocs(SpeciesDorthoGraph& graph, options& opts, const std::string& scope);

  // Seeding pass over all genes and partner species, then the gluing stage.
  void calc();
  // Grows one DOC from gene gid of species spid with seed weight w and stores it when it is
  // transitive, small enough and new.
  void grow(int spid, int gid, float w);
  // Expands one member: counts the genes its edges reach, admits those heavy enough.
  void grow_step(int spid, int gid, float w);
  // Reports, for every kept DOC, the DOCs that could be glued to it; changes no DOC.
  void glue_docs();
  // Whether DOC j may be glued to the DOC whose members `members` holds.
  bool test_docs_con(int j);
  // The kept DOCs as a DOC table, renumbered from 0 ("mapped " lines on standard error).
  void dump_table(std::ostream& out);

  SpeciesDorthoGraph& sp_graph;
  int num_species;
  std::vector<DorthoClust> docs;
  std::vector<int> doc_kept;
  std::vector<std::vector<std::list<int>>> gene_docs;  // species, gene: DOC ids
  std::list<std::pair<int, int>> frontier;
  std::map<std::pair<int, int>, int> members;
  std::map<std::pair<int, int>, int> link_counts;
  int max_dom_delta;
  float wgt_margin;
  int max_paralouges;
  int huge_paralouges;
  int max_doc_size;
  int only_complete;
  std::vector<int> gene_marks;
  bool logit;

 private:
  // Whether the end (gene, start, end) of species sp is full-length under tolerance tol.
  bool full_length(int sp, int gene, int start, int end, int tol) const;
  // Both ends of e full-length in the pair graph (sp1, sp2).
  bool complete(int sp1, int sp2, const DorthoEdge& e) const;

  std::vector<const std::vector<int>*> prot_len_;  // by species, through the sharing map
  std::vector<int> marked_;                        // genes whose gene_marks entry is set
};
