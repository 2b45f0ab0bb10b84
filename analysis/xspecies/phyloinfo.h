// Quiet look-ups in a species phylogeny for the cross-species classes: sizes and the per-species
// tables reached through the universe-sharing map, without the trace lines of get_specie_univ
// (used where a reader checks a record, not where the analyses fetch a universe).
#pragma once

#include <vector>

class SpeciesPhylogeny;

int phylo_species_count(const SpeciesPhylogeny& phylo);
int phylo_node_count(const SpeciesPhylogeny& phylo);
// The gene count of species s's universe (its own or the one it shares); 0 when it has none.
int species_gene_count(const SpeciesPhylogeny& phylo, int s);
// The protein lengths of species s, by gene id, through the sharing map; null when none were read
// or the table is shorter than the species' gene count.
const std::vector<int>* species_prot_len(const SpeciesPhylogeny& phylo, int s);

class VarUniverse;
// get_specie_univ (with its trace lines) on a phylogeny held as const: the look-up changes nothing.
VarUniverse* traced_univ(const SpeciesPhylogeny& phylo, int s);
