// Property rankings: for every species and property (an experiment column of the species'
// property data set) the rank of every gene by its value, as an unsigned 16-bit number (65535 for
// a gene without a rank: missing value, not a number, or not measured by the property's array),
// and the number of ranked genes. Genes of equal value share one rank: s + floor(k / 2) for a run
// of k equal values after s smaller ones.
//
// Built from a species functional database (every species, every property), from the expression
// data of an expression-sequence database or from one data set for chosen properties; read by the property support discrimination. Three transforms write
// values derived from the ranks back into a data set: relative ranks, per-gene standardised
// relative ranks, and each gene's order of the properties by rank.
#pragma once

#include <vector>

class ExpSeqDB;
class SpeciesFuncDB;
class StateDataSetReal;
class ds_bitvec;

class PropRankings {
 public:
  static constexpr unsigned short kNoRank = 65535;

  // Every property of every species' data set; traces "sorting for specie ".
  explicit PropRankings(const SpeciesFuncDB& db);
  // The properties set in props of the database's expression data set, as species 0, over the
  // genes of its universe; the universe and the expression values must be loaded.
  PropRankings(const ExpSeqDB& db, const ds_bitvec& props);
  // The properties set in props of ds, filed as species sp (entries below sp stay empty).
  PropRankings(const StateDataSetReal& ds, const ds_bitvec& props, int sp);

  // Ranks the properties of ds set in props over genes 0 .. gene_count - 1 as species sp. More
  // than 65534 genes is fatal.
  void init_one_sp(const StateDataSetReal& ds, const ds_bitvec& props, int sp, int gene_count);

  // Transforms over species sp's tables (sel -1: every property); each writes ds's values.
  // Relative rank r / n, or the missing value for an unranked gene.
  void init_dataset_props_rank(StateDataSetReal& ds, int sp, int sel) const;
  // Per gene, relative ranks standardised by their mean and population deviation over the
  // properties that rank it; missing where unranked or where the deviation is 0 or not a number.
  void init_dataset_genes_ranks(StateDataSetReal& ds, int sp, int sel) const;
  // Per gene, its ranked properties in ascending rank get 0, 1/m, 2/m, ...; properties that rank
  // no gene keep their values.
  void init_dataset_genes_rank_rank(StateDataSetReal& ds, int sp, int sel) const;

  std::vector<std::vector<std::vector<unsigned short>>> gene_ranks_;  // species, property, gene
  std::vector<std::vector<int>> rank_counts_;                          // species, property
};
