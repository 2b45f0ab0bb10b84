// The expression-sequence database: every input of one study, loaded from the file names of the
// options scope "Tables", with the graph views built on them.
//
// The constructor makes the value spaces, the empty data sets and the two graph shells, and
// (unless told to skip it) loads the gene universe and applies the avoid-vars table. Each loader
// then fills its members; callers run the loaders they need, each once, in this order of needs:
//   init_expression / full_init_from_matrix   expression values and the array classes
//   init_location, init_phenotype             the other two data sets (need the universe)
//   init_sequence, init_pssms, init_gene_classes  promoters, PSSMs, gene classes
//   init_graph      condition-gene graph and its weights (needs the array classes)
//   init_lgraph     layered property graph and its weights (array classes + each used slot's input)
//   init_br_graph   gene-relation graph and its weights (needs the universe)
//   init_bicset / init_pbicset  stored bicluster sets (need init_graph / init_lgraph)
// The graph-view and bicluster-set loaders end in a fatal "Cannot call ..." message when an input
// they need is missing. A table named under "Tables" that a loader reads and cannot open is
// fatal, naming the table, its path and its key (the avoid-vars table, the text expression table,
// the promoters, the bicluster key and data tables and the class tables included). The one
// exception is the optional bicluster motif table (Tables::bicm): a study without motifs has
// none, and init_bicset reports "Cannot open bicm file " with the path and loads the set without
// patterns. The analyses read the members directly; the database owns every object its pointer
// members and the property graph's layer slots hold.
//
// Avoid-vars table: rows of three blank- or TAB-separated fields, an unused integer, a gene id of
// the universe and a gene name (for the progress line only).
// Property key table: per line an integer id, a format word ("txt", "tab" or "geo"), one separator
// character, then TAB-separated name/value pairs up to the line end (blanks are kept; a "\r" before
// the line end is dropped). Any other line is fatal.
// Matrix stream of full_init_from_matrix: "genes conditions" on line 1, then one row per gene:
// a label and one blank-preceded value per condition.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "analysis/expbic/acograph.h"
#include "analysis/propbic/propgraph.h"
#include "base/options.h"
#include "model/autoprob.h"
#include "model/dataset.h"
#include "model/varuniverse.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

class ArrayVarEC;
class BicSet;
class BinRelGraphLayers;
class BinRelWgtSchemeDegree;
class PBicSet;
class PropVarLayerACO;
class PropVarLayerAnnot;
class PropVarLayerPSSM;
class PropWgtSchemeBase;
class PssmSet;
class VarClasses;
class WgtSchemeBase;

class ExpSeqDB {
 public:
  // Value spaces and graph shells take their scopes from the keys ValSpaceScope,
  // LocaValSpaceScope, PhenoValSpaceScope and GraphScope of `scope` when present, else "Default"
  // (a "Default" value space reads no keys). With skip_universe false, loads Tables::varob and
  // applies Tables::avoid_vars when that key is present.
  ExpSeqDB(options& opts, const std::string& scope, bool skip_universe);
  ~ExpSeqDB();
  ExpSeqDB(const ExpSeqDB&) = delete;
  ExpSeqDB& operator=(const ExpSeqDB&) = delete;

  // Sets every gene of the universe in gene_mask, then clears the genes the table lists. A gene
  // id outside the universe is reported and skipped; a row cut short on the last line is ignored.
  void init_avoid_vars(const std::string& file);

  // Expression in the form Tables::ExprFileType names ("key", "txt", else the two-table form),
  // then new array classes.
  void init_expression();
  // Empties the expression values; the experiments and the array classes stay.
  void release_expression();
  // Reads a property key table and hands each line to the expression data set's key reader; a
  // table without a record is fatal.
  void read_prop_key(const std::string& file);
  // source names the table in messages (its file name).
  void read_prop_key(std::istream& in, const std::string& source);
  // Universe ("Gene0" ...) and expression from one matrix stream, for a database made with
  // skip_universe; standardises genes (on log2 values with gene_log), then conditions, on request.
  // source names the matrix in messages (its file name).
  void full_init_from_matrix(std::istream& in, bool cond_std, bool gene_std, bool gene_log,
                             const std::string& source = "expression matrix");

  void init_location();
  void init_phenotype();

  void init_graph();
  // Slots 0 expression, 1 PSSMs, 2 gene classes, 3 location, 4 phenotype; a slot is used when its
  // switch is exactly 1.
  void init_lgraph(int randomize);
  void init_br_graph(int randomize);

  void init_bicset();
  void init_pbicset();

  void init_sequence(bool dense);
  void init_pssms();
  void init_gene_classes();

  options& opts;
  std::string scope;
  ValSpaceAutoProb expr_val_space;
  VarUniverse univ;
  ds_bitvec gene_mask;
  StateDataSetReal expr_dset;
  ArrayVarEC* array_classes = nullptr;
  DnaSeqGenomePromoters<DnaDenseSequence> dense_promoters;
  DnaSeqGenomePromoters<DnaSequence> promoters;
  ExpVarGraphACO exp_graph;
  PropVarGraphLayers prop_graph;
  WgtSchemeBase* exp_wgt_scheme = nullptr;
  PropWgtSchemeBase* prop_wgt_scheme = nullptr;
  BicSet* bic_set = nullptr;
  PBicSet* pbic_set = nullptr;
  VarClasses* gene_classes = nullptr;
  PssmSet* pssms = nullptr;
  BinRelGraphLayers* br_graph = nullptr;
  BinRelWgtSchemeDegree* br_wgt_scheme = nullptr;
  ValSpaceAutoProb loca_val_space;
  StateDataSetReal loca_dset;
  ValSpaceAutoProb pheno_val_space;
  StateDataSetReal pheno_dset;

 private:
  // The layers init_lgraph placed in prop_graph's slots; a layer is destroyed through its own
  // class, so each kind has its own owner.
  std::unique_ptr<PropVarLayerACO> aco_layers_[3];  // slots 0, 3, 4
  std::unique_ptr<PropVarLayerPSSM> pssm_layer_;
  std::unique_ptr<PropVarLayerAnnot> annot_layer_;
  // Objects a loader run again replaced while a weight scheme or a layer still refers to them;
  // they live as long as the database.
  std::vector<std::unique_ptr<ArrayVarEC>> retired_arrays_;
  std::vector<std::unique_ptr<PssmSet>> retired_pssms_;
  std::vector<std::unique_ptr<VarClasses>> retired_classes_;

  void delete_layers();
  // Makes new array classes over expr_dset in place of the current ones.
  void renew_array_classes();
  // Experiment key table and value table of a data set, both named under "Tables".
  void read_dataset(StateDataSetReal& data, const char* values_key, const char* key_key,
                    const char* default_scope, const char* default_key);
};
