// Cross-species annotation modules. For every annotation of the species database's key table the
// annotation's class is tested in every species by that species' support discriminator (is the
// class concentrated at one end of some property's ranking?). An annotation supported in two or
// more species becomes a module: the supporting properties of the tested species, and, in place of
// the class genes, DOCs chosen greedily (ascending score, no shared gene) among those that touch
// the class genes and carry support. Each module is written as a header line and two tables.
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <vector>

#include "analysis/xspecies/modphy.h"
#include "analysis/xspecies/proprankings.h"
#include "analysis/xspecies/propsupportdiscrim.h"

class SpeciesPhylogeny;
class SpeciesFuncDB;
class DorthoUniverse;
class options;

class CrosPModSet {
 public:
  // Ranks the database's properties, reads MaxGok, MinGok, MaxClassSize, Logit, SigLogPV,
  // ScoreThreshEachStep and SupLogit (all required) and binds one discriminator per species with
  // the limit SigLogPV - ln(gene count).
  CrosPModSet(const SpeciesFuncDB& db, const DorthoUniverse& universe, options& opts,
              const std::string& scope);

  // Walks annotation ids MinGok .. U - 1 (U = MaxGok, or the key table's size for -1) and writes
  // every module: "M<TAB>cross annotation from <description>" on heads, its DOC and property
  // tables on docs and props. MinGok below 0 or U beyond the key table is fatal.
  void init_from_annots(std::ostream& heads, std::ostream& docs, std::ostream& props);
  // Replaces the module's genes by candidate DOCs in ascending score, skipping overlaps.
  void docify(ModPhy& module);
  // Sum of the discriminators' deltas over the DOC's domains in the species tested.
  float score_doc(int doc, ModPhy& module);
  void filter_pareto_mophy() {}

  const SpeciesPhylogeny& phylo;
  const SpeciesFuncDB& func_db;
  PropRankings rankings;
  const DorthoUniverse& doc_univ;
  std::vector<PropSupportDiscrim> discrims;
  std::list<ModPhy> modules;
  std::list<int> cand_docs;
  std::vector<float> doc_scores;
  int max_gok;
  int min_gok;
  int max_class_size;
  bool logit;

 private:
  std::vector<char> tested_;  // species tested for the current annotation
};
