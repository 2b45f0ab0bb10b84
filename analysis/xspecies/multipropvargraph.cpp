// Multi-species property graph: construction, the layer table rows by kind, and completion of
// every species with an expression data set.
#include "analysis/xspecies/multipropvargraph.h"

#include <climits>
#include <fstream>
#include <iostream>

#include "analysis/propbic/propgraph.h"
#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "analysis/xspecies/proprankings.h"
#include "base/error.h"
#include "base/options.h"
#include "base/tablereader.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"
#include "nucbox/pssmset.h"
#include "stdalg/ds/bitvec.h"

namespace {
// Slot numbers are indexes into each species graph's layers vector. put_layer grows that vector to
// slot + 1, so a species whose first row is Pheno gets five entries at once, with slots 0 to 3
// null until other rows fill them.
enum Slot { kExprSlot = 0, kPssmSlot = 1, kAnnotSlot = 2, kLocaSlot = 3, kPhenoSlot = 4 };
}  // namespace

// One parsed table row. Only these six fields are kept; build_all reads the row number, the third
// and fourth fields and the last field, then drops them.
struct MultiPropVarGraph::Row {
  int species;
  std::string kind, scope, path, arg, arg2;
};

// Every per-species pointer table is sized to the universe count and nulled, and promoters gets
// one default entry per species. Graph s is built over species s's universe with scope
// GraphScopes[s].
MultiPropVarGraph::MultiPropVarGraph(SpeciesPhylogeny& phylo_in, options& opts_in)
    : phylo(phylo_in), opts(opts_in), loca_val_space(opts_in, "LocaProbValSpace", false) {
  const int n = (int)phylo.m_univs.size();
  graphs.assign(n, nullptr);
  wgt_schemes.assign(n, nullptr);
  br_graphs.assign(n, nullptr);
  br_wgt_schemes.assign(n, nullptr);
  expr_sets.assign(n, nullptr);
  loca_sets.assign(n, nullptr);
  pheno_sets.assign(n, nullptr);
  promoters.resize(n);
  pssm_sets.assign(n, nullptr);
  // Any nonzero integer turns randomisation on; 5 gives true just as 1 does.
  randomize_graphs = opts.get_int("MultiGraph", "Randomize", true) != 0;
  num_species = n;
  for (int s = 0; s < n; ++s) {
    // The array is fetched inside the loop, so with zero species GraphScopes is never read, and a
    // malformed or absent key does no harm.
    const std::vector<std::string>& scopes = *opts.get_strs("MultiGraph", "GraphScopes", true);
    if ((int)scopes.size() <= s)
      FATAL("MultiGraph::GraphScopes has " << scopes.size() << " entries; species " << s
                                           << " needs one (" << n << " species)");
    VarUniverse* univ = phylo.get_specie_univ(s);
    own_graphs_.push_back(std::make_unique<PropVarGraphLayers>(*univ, opts, scopes[s]));
    // graphs[s] only borrows; the unique_ptr keeps the graph at one address while own_graphs_
    // grows.
    graphs[s] = own_graphs_.back().get();
  }
}

MultiPropVarGraph::~MultiPropVarGraph() {
  // Users before what they use: schemes, graphs, layers, then the data behind the layers.
  own_schemes_.clear();
  own_array_classes_.clear();
  own_graphs_.clear();
  own_aco_.clear();
  own_pssm_layers_.clear();
  own_annot_layers_.clear();
  own_classes_.clear();
  own_pssms_.clear();
  own_sets_.clear();
}

// Rows may come in any order and for any species. Completion waits until the whole table is read,
// so every layer of a species is in place before build_layers. An unknown kind is only reported;
// its fields are already consumed, so the next row still starts aligned. With 3 species, a species
// field of 3 is fatal.
void MultiPropVarGraph::build_all(std::istream& in, const std::string& source) {
  TableReader rows(in, source);
  while (rows.more()) {
    Row r;
    rows.int_field("a row number");
    r.species = rows.int_field("a species", 0, num_species - 1);
    rows.word("the third field");
    rows.int_field("an integer fourth field");
    r.kind = rows.word("a layer kind");
    r.scope = rows.word("a scope");
    r.path = rows.word("a path");
    r.arg = rows.word("an argument");
    r.arg2 = rows.word("a second argument");
    rows.word("the last field");
    // Only the first argument maps "-" to empty. For GE that empty mode matches no standardisation
    // branch, and for PSSM and the table layers it means length 0 or no file suffix; arg2 is
    // always used as written.
    if (r.arg == "-") r.arg.clear();
    if (r.kind == "GE")
      add_ge(r);
    else if (r.kind == "PSSM")
      add_pssm(r, rows);
    else if (r.kind == "Annot")
      add_annot(r);
    else if (r.kind == "ChIP")
      add_table_layer(r, rows, true);
    else if (r.kind == "Pheno")
      add_table_layer(r, rows, false);
    else
      std::cerr << "Unkown layer type " << r.kind << std::endl;
  }
  // Species that have only PSSM, Annot, ChIP or Pheno layers keep an unbuilt graph and a null
  // weight scheme.
  for (int s = 0; s < num_species; ++s)
    if (expr_sets[s]) complete(s);
}

// The vector is padded with nulls and never shrinks. A later layer for the same slot overwrites
// the pointer, while the earlier layer stays owned.
void MultiPropVarGraph::put_layer(int s, int slot, PropVarLayerBase* layer) {
  std::vector<PropVarLayerBase*>& layers = graphs[s]->layers;
  if ((int)layers.size() < slot + 1) layers.resize(slot + 1, nullptr);
  layers[slot] = layer;
}

// Each GE row makes a fresh data set and layer, so a repeated row replaces expr_sets[s] and slot
// 0. The first argument picks the mode; any other word, "-" included, leaves the values as read.
void MultiPropVarGraph::add_ge(const Row& r) {
  const int s = r.species;
  std::cerr << "add GE layer for " << s << std::endl;
  own_sets_.push_back(std::make_unique<StateDataSetReal>(phylo.get_specie_univ(s)));
  StateDataSetReal* data = own_sets_.back().get();
  expr_sets[s] = data;
  data->read_prop_key(r.path);
  std::cerr << "will std" << std::endl;
  const std::string& mode = r.arg;
  if (mode == "Standartize") {
    data->cond_standartize(false, 0);
  } else if (mode == "GeneStandartize") {
    data->gene_standartize(false, 0);
  } else if (mode == "AparamStandatize" || mode == "AparamVals" || mode == "AparamConds") {
    // Every experiment bit is set, so the rankings cover all m_E experiments.
    ds_bitvec all(data->m_E);
    all.set(true);
    const PropRankings ranks(*data, all, s);
    if (mode == "AparamStandatize")
      ranks.init_dataset_genes_ranks(*data, s, -1);
    else if (mode == "AparamVals")
      ranks.init_dataset_genes_rank_rank(*data, s, -1);
    else
      ranks.init_dataset_props_rank(*data, s, -1);
  }
  std::cerr << "done std" << std::endl;
  own_aco_.push_back(std::make_unique<PropVarLayerACO>(*data, opts, r.scope));
  put_layer(s, kExprSlot, own_aco_.back().get());
}

// The same length is used for reading the promoters and the PSSM set. Key positions come out
// shifted by it: length 8 gives m_from 8, and "-" gives 0. The motif files are pssmk.txt and
// pssmd.txt inside the directory named by the second argument.
void MultiPropVarGraph::add_pssm(const Row& r, const TableReader& rows) {
  const int s = r.species;
  // The promoter length: "-" (empty) is 0, anything else a whole non-negative integer.
  const int len = r.arg.empty() ? 0 : rows.to_int(r.arg, "a promoter length", 0, INT_MAX);
  std::ifstream fasta;
  if (!open_table_file(fasta, r.path)) FATAL("cannot open promoter file " << r.path);
  VarUniverse* univ = phylo.get_specie_univ(s);
  promoters[s].read_fasta(len, *univ, fasta, false, false, r.path);
  own_pssms_.push_back(std::make_unique<PssmSet>());
  PssmSet* pssms = own_pssms_.back().get();
  pssm_sets[s] = pssms;
  pssms->read(r.arg2 + "/pssmk.txt", r.arg2 + "/pssmd.txt", len, 0, 0.025f, false);
  // The layer refers into promoters[s], which is filled in place here.
  own_pssm_layers_.push_back(std::make_unique<PropVarLayerPSSM>(*pssms, promoters[s], opts, r.scope));
  put_layer(s, kPssmSlot, own_pssm_layers_.back().get());
}

void MultiPropVarGraph::add_annot(const Row& r) {
  const int s = r.species;
  // The layer's scope is looked up under the row's scope section; if AnnotsLayerScope is missing
  // there, get_str fails fatally.
  const std::string scope = opts.get_str(r.scope, "AnnotsLayerScope", true);
  own_classes_.push_back(std::make_unique<VarClasses>());
  VarClasses* classes = own_classes_.back().get();
  VarUniverse* univ = phylo.get_specie_univ(s);
  // Unopenable class files leave the table empty; the reader reports them.
  classes->read(r.path, r.arg, univ->num_vars(), nullptr);
  own_annot_layers_.push_back(std::make_unique<PropVarLayerAnnot>(*classes, opts, scope));
  put_layer(s, kAnnotSlot, own_annot_layers_.back().get());
}

// The file names are the directory plus a suffix taken from the first argument. For example, path
// d/loc with "_a" gives d/loc/expr_a.txt and d/loc/expk_a.txt, and "-" gives expr.txt and
// expk.txt. The default for genes missing from the table is parsed from arg2.
void MultiPropVarGraph::add_table_layer(const Row& r, const TableReader& rows, bool location) {
  const int s = r.species;
  const std::string expr_path = r.path + "/expr" + r.arg + ".txt";
  std::ifstream values;
  if (!open_table_file(values, expr_path))
    FATAL_AT("MultiPropVarGraph", location ? 127 : 144,
             "cannot open expr table " << expr_path << "\n");
  const std::string key_path = r.path + "/expk" + r.arg + ".txt";
  std::ifstream key;
  if (!open_table_file(key, key_path))
    FATAL_AT("MultiPropVarGraph", location ? 131 : 148,
             "cannot open expk_tab table " << key_path << "\n");
  const double dflt = rows.to_double(r.arg2, "a default value");
  own_sets_.push_back(std::make_unique<StateDataSetReal>(phylo.get_specie_univ(s)));
  StateDataSetReal* data = own_sets_.back().get();
  // Only location sets switch to the shared loca_val_space; phenotype sets keep the value space
  // the data set starts with.
  if (location) {
    data->m_val_space = &loca_val_space;
    loca_sets[s] = data;
  } else {
    pheno_sets[s] = data;
  }
  data->read(key, values, (float)dflt);
  if (location) std::cerr << "done read loca" << std::endl;
  own_aco_.push_back(std::make_unique<PropVarLayerACO>(*data, opts, r.scope));
  put_layer(s, location ? kLocaSlot : kPhenoSlot, own_aco_.back().get());
  if (location) std::cerr << "done add loca layer" << std::endl;
}

// The RandomGraph keys are read only here, so they are required only when Randomize is on and some
// species completes. WgtCalcScopes is checked per completed species: with 2 entries, completing
// species 2 is fatal, while species 0 and 1 complete normally.
void MultiPropVarGraph::complete(int s) {
  PropVarGraphLayers& graph = *graphs[s];
  graph.build_layers();
  if (randomize_graphs) {
    const std::vector<float>& ranges = *opts.get_floats("RandomGraph", "ProbRanges", true);
    const int factor = opts.get_int("RandomGraph", "RandFactor", true);
    graph.randomize(factor, ranges);
  }
  // The scheme is built over these classes and the graph, so both are kept owned for its lifetime.
  own_array_classes_.push_back(std::make_unique<ArrayVarEC>(*expr_sets[s]));
  const ArrayVarEC& classes = *own_array_classes_.back();
  const std::vector<std::string>& scopes = *opts.get_strs("MultiGraph", "WgtCalcScopes", true);
  if ((int)scopes.size() <= s)
    FATAL("MultiGraph::WgtCalcScopes has " << scopes.size() << " entries; species " << s
                                            << " needs one");
  own_schemes_.push_back(
      std::make_unique<PropWgtSchemeGroupIndeg>(graph, classes, opts, scopes[s], true));
  wgt_schemes[s] = own_schemes_.back().get();
}
