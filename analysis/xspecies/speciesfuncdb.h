// The species functional database: for every species of a phylogeny its property data set (genes
// by properties such as expression conditions), its annotation classes and its array gene sets,
// beside one annotation key table that all species share.
//
// Built for a phylogeny, loaded with read_prop_key or read_sp_keys (data sets) and read_annots
// (key table, classes, array sets) in either order, then handed by reference to the property
// rankings, the cross-species annotation modules and the conserved responses of two species,
// which read the members directly. The database owns its data sets.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/xspecies/annotskey.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"

class SpeciesPhylogeny;
class StateDataSetReal;

class SpeciesFuncDB {
 public:
  // One empty data set and one empty array gene-set table per species, over the species'
  // universe (taken twice through get_specie_univ, traced each time); one empty class table each.
  explicit SpeciesFuncDB(const SpeciesPhylogeny& phylo);
  ~SpeciesFuncDB();
  SpeciesFuncDB(const SpeciesFuncDB&) = delete;
  SpeciesFuncDB& operator=(const SpeciesFuncDB&) = delete;

  // Species property key table: property id, species index, an unused word, reader type (these
  // four may span lines), one separator character, then TAB-separated parameter names and values
  // to the line end. Every record loads through its species' data set; then every species'
  // experiment key file ("<species name>_expk.txt" in the working directory) is written. A record
  // that does not read whole is fatal: "<source> line <N>: ..."; so is a table without a record.
  void read_prop_key(std::istream& in, const std::string& source);
  // Pairs of species index and property key file (read by the data set itself); then the
  // experiment key files.
  void read_sp_keys(std::istream& in, const std::string& source);
  // The annotation key table from the first stream, then per record of the species directory
  // table (species index, class directory, array directory) that species' classes
  // (goclskey.txt, clsassoc.txt) and array gene sets (arrk.txt, arrd.txt). A bad record and a
  // file of the four that cannot be opened are fatal, naming the table and line.
  void read_annots(std::istream& annots, const std::string& annots_source, std::istream& species,
                   const std::string& species_source);

  const SpeciesPhylogeny& phylo_;
  AnnotsKey annots_key_;
  std::vector<VarClasses> classes_;         // by species index
  std::vector<StateDataSetReal*> dsets_;    // by species index, owned
  std::vector<ArraysGeneSets> array_sets_;  // by species index

 private:
  void write_expk_files();
};
