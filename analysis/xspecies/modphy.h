// One cross-species annotation module: per species a gene set and a property set, and a list of
// domain-ortholog clusters (DOCs) of a DOC universe. CrosPModSet fills it from an annotation class,
// attaches the supporting properties, replaces the genes by non-overlapping DOCs and prints it.
#pragma once

#include <iosfwd>
#include <list>
#include <vector>

#include "stdalg/ds/bitvec.h"

class SpeciesPhylogeny;
class DorthoUniverse;

class ModPhy {
 public:
  // Gene sets sized to each species' gene count (universes taken through get_specie_univ),
  // empty property sets, no DOC.
  ModPhy(const SpeciesPhylogeny& phylo, const DorthoUniverse& universe);

  void reset() {}
  // Whether a gene of some domain of the DOC is in its species' gene set.
  bool doc_intersect(int doc) const;
  // Sets the genes of the DOC's domains and appends the DOC to doc_ids.
  void add_doc(int doc);
  // Attaches property p (>= 0) in species s, growing the set to p + 1 bits when needed.
  void add_prop(int s, int p);
  void add_props(int s, const std::list<int>& props);
  // Clears every gene set (sizes kept) and the DOC list; properties stay.
  void clear_all_genes();
  // "m<TAB>doc" per DOC on docs_out, "m<TAB>species<TAB>property" per property on props_out.
  void print_tables(std::ostream& docs_out, std::ostream& props_out, int m) const;

  const SpeciesPhylogeny& phylo;
  const DorthoUniverse& doc_univ;
  std::vector<ds_bitvec> sp_genes;  // by species
  std::vector<ds_bitvec> sp_props;  // by species
  std::list<int> doc_ids;
};
