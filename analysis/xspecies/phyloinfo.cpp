// Quiet phylogeny look-ups.
#include "analysis/xspecies/phyloinfo.h"

#include "model/phylogeny.h"
#include "model/varuniverse.h"

// The species count is the number of universe slots, whether or not a slot is filled.
int phylo_species_count(const SpeciesPhylogeny& phylo) { return (int)phylo.m_univs.size(); }

// The node count comes from the parent table, so it includes the inner nodes.
int phylo_node_count(const SpeciesPhylogeny& phylo) { return (int)phylo.m_parent.size(); }

namespace {
// The species whose own tables serve species s.
int owner_of(const SpeciesPhylogeny& phylo, int s) {
  // If s lies past the sharing map, or its entry is -1, the species serves itself.
  const int donor = s < (int)phylo.m_univ_map.size() ? phylo.m_univ_map[s] : -1;
  return donor == -1 ? s : donor;
}
}  // namespace

int species_gene_count(const SpeciesPhylogeny& phylo, int s) {
  if (s < 0 || s >= (int)phylo.m_univs.size()) return 0;
  const int o = owner_of(phylo, s);
  // An owner index out of range, or an empty universe slot, counts as zero genes.
  if (o < 0 || o >= (int)phylo.m_univs.size() || !phylo.m_univs[o]) return 0;
  return phylo.m_univs[o]->num_vars();
}

const std::vector<int>* species_prot_len(const SpeciesPhylogeny& phylo, int s) {
  if (s < 0 || s >= (int)phylo.m_univs.size()) return nullptr;
  const int o = owner_of(phylo, s);
  if (o < 0 || o >= (int)phylo.m_prot_len.size()) return nullptr;
  const std::vector<int>& row = phylo.m_prot_len[o];
  // A table shorter than the gene count gives null, so any non-null result can be indexed by every
  // gene id.
  if ((int)row.size() < species_gene_count(phylo, s)) return nullptr;
  return &row;
}

VarUniverse* traced_univ(const SpeciesPhylogeny& phylo, int s) {
  // get_specie_univ is not const; it is used here only to look up the universe.
  return const_cast<SpeciesPhylogeny&>(phylo).get_specie_univ(s);
}
