// The expression-sequence database: construction, the loaders of every input and the three graph
// views. Sections: construction and avoid-vars table; expression (three forms, property key
// tables, full matrix); location and phenotype; graph views; bicluster sets; promoters, PSSMs and
// gene classes.
#include "analysis/seqdb/expseqdb.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "analysis/expbic/bicset.h"
#include "analysis/expbic/wgtscheme.h"
#include "analysis/propbic/binrel.h"
#include "analysis/propbic/pbicset.h"
#include "analysis/propbic/proplayers.h"
#include "analysis/propbic/propwgt.h"
#include "base/error.h"
#include "base/numparse.h"
#include "base/tablereader.h"
#include "kudu/varclasses.h"
#include "model/arraysets.h"
#include "nucbox/pssmset.h"

namespace {

// The scope a sub-object of the database reads its keys under: the value of scope::key when the
// store holds that single value, "Default" otherwise.
std::string sub_scope(options& opts, const std::string& scope, const char* key) {
  return opts.has(scope, key) ? std::string(opts.get_str(scope, key, true)) : "Default";
}

// A value space made by the scope rule: under "Default" it reads no keys and starts empty.
ValSpaceAutoProb make_val_space(options& opts, const std::string& scope, const char* key) {
  return ValSpaceAutoProb(opts, sub_scope(opts, scope, key), !opts.has(scope, key));
}

// The path of a table named under "Tables" that a loader needs; fatal, naming the key and the
// path, when it cannot be opened (missing, unreadable or a folder): a run without it would go on
// with nothing read in its place.
std::string needed_table(options& opts, const char* key, const char* what) {
  const std::string path = opts.get_str("Tables", key, true);
  std::ifstream in;
  if (!open_table_file(in, path))
    FATAL("cannot open " << what << " " << path << " (Tables::" << key << ")");
  return path;
}

// Genes of a universe built from a matrix head: each costs a variable object and its name
// (about 200 bytes), so the bound stays near 1 GB.
constexpr int kMaxMatrixGenes = 5000000;
// Conditions of a matrix head; the matrix reader bounds genes times conditions as well.
constexpr int kMaxMatrixConds = 10000000;

}  // namespace

// ---- construction and avoid-vars table

ExpSeqDB::ExpSeqDB(options& o, const std::string& s, bool skip_universe)
    : opts(o),
      scope(s),
      expr_val_space(make_val_space(o, s, "ValSpaceScope")),
      univ(&expr_val_space),
      gene_mask(0),
      expr_dset(&univ),
      exp_graph(univ, expr_dset, o, sub_scope(o, s, "GraphScope"), false),
      prop_graph(univ, o, sub_scope(o, s, "GraphScope")),
      loca_val_space(make_val_space(o, s, "LocaValSpaceScope")),
      loca_dset(&univ),
      pheno_val_space(make_val_space(o, s, "PhenoValSpaceScope")),
      pheno_dset(&univ) {
  // A data set takes the universe's value space; location and phenotype have their own.
  loca_dset.m_val_space = &loca_val_space;
  pheno_dset.m_val_space = &pheno_val_space;
  if (skip_universe) return;

  const std::string varob = opts.get_str("Tables", "varob", true);
  std::ifstream objects;
  if (!open_table_file(objects, varob)) FATAL("cannot open varob table " << varob);
  univ.read_tabs(objects, objects, varob);
  std::cerr << "univ inited" << std::endl;
  objects.close();
  gene_mask.set_size(univ.num_vars());
  gene_mask.set(true);

  if (opts.has("Tables", "avoid_vars")) {
    init_avoid_vars(needed_table(opts, "avoid_vars", "avoid vars table"));
    std::cerr << "scpope is " << scope << std::endl;
  }
}

ExpSeqDB::~ExpSeqDB() {
  // Weight schemes before the graphs they weigh, the layers after the property scheme and before
  // the property graph, bicluster sets after their schemes.
  delete exp_wgt_scheme;
  delete prop_wgt_scheme;
  delete_layers();
  delete bic_set;
  delete pbic_set;
  delete gene_classes;
  delete pssms;
  delete br_wgt_scheme;
  delete br_graph;
  delete array_classes;
}

void ExpSeqDB::delete_layers() {
  for (auto& l : aco_layers_) l.reset();
  pssm_layer_.reset();
  annot_layer_.reset();
}

void ExpSeqDB::init_avoid_vars(const std::string& file) {
  std::ifstream in;
  if (!open_table_file(in, file)) FATAL("cannot open avoid vars table " << file);
  gene_mask.set_size(univ.num_vars());
  gene_mask.set(true);

  struct Row {
    LineNo line;
    std::vector<std::string> fields;
  };
  TableReader table(in, file);
  std::vector<Row> rows;
  while (table.next()) rows.push_back({table.number(), table.words()});

  const int n = univ.num_vars();
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::string>& f = rows[i].fields;
    const std::string at = file + " line " + std::to_string(rows[i].line);
    if (f.size() < 3) {
      // A row cut short on the last line is an unfinished table end, not an error.
      if (i + 1 == rows.size()) {
        std::cerr << "avoid vars table " << at << ": last row cut short, ignored" << std::endl;
        break;
      }
      FATAL(at << ": a row needs three fields");
    }
    int dummy, id;
    if (!parse_int(f[0], dummy)) FATAL(at << ": \"" << excerpt(f[0]) << "\" is not an integer");
    if (!parse_int(f[1], id)) FATAL(at << ": \"" << excerpt(f[1]) << "\" is not a gene id");
    if (id < 0 || id >= n) {
      std::cerr << "avoid vars table " << at << ": gene id " << id
                << " lies outside the universe of " << n << " genes, row skipped" << std::endl;
      continue;
    }
    std::cerr << "avoid " << id << " name " << f[2] << std::endl;
    gene_mask.clr_ind(id);
  }
}

// ---- expression

void ExpSeqDB::init_expression() {
  std::string type;
  if (opts.has("Tables", "ExprFileType")) type = opts.get_str("Tables", "ExprFileType", true);

  if (type == "key") {
    read_prop_key(std::string(opts.get_str("Tables", "ExprTxtFile", true)));
  } else if (type == "txt") {
    std::map<std::string, std::string> params;
    params["file"] = needed_table(opts, "ExprTxtFile", "expression text table");
    params["key_col"] = opts.get_str("Tables", "ExprTxtFileKeyCol", true);
    params["first_data_col"] = opts.get_str("Tables", "ExprTxtFileDataCol", true);
    params["one_array_type"] = opts.get_str("Tables", "ForceOneArrayType", true);
    expr_dset.read_txt(params, 0, "Tables::ExprTxtFile");
  } else {
    const std::string expr = opts.get_str("Tables", "expr", true);
    std::ifstream values;
    if (!open_table_file(values, expr)) FATAL("cannot open expd table " << expr);
    const std::string expk = opts.get_str("Tables", "expk", true);
    std::ifstream key;
    if (!open_table_file(key, expk)) FATAL("cannot open expk_tab table " << expk);
    if (opts.get_int("Tables", "HaveArraySetTables", true) == 0) {
      const float dflt = opts.get_float("ProbValSpace", "ExpressDefaultVal", true);
      expr_dset.read(key, expk, values, expr, dflt);
      if (opts.get_int("ProbValSpace", "UseAutomaticDiscretization", true) != 0)
        expr_val_space.reinit_auto(expr_dset);
    } else {
      const std::string arrk = opts.get_str("Tables", "arrk", true);
      std::ifstream array_key;
      if (!open_table_file(array_key, arrk)) FATAL("cannot open arrk_tab table " << arrk);
      const std::string arrd = opts.get_str("Tables", "arrd", true);
      std::ifstream array_data;
      if (!open_table_file(array_data, arrd)) FATAL("cannot open arrd_tab table " << arrd);
      const float dflt = opts.get_float("ProbValSpace", "ExpressDefaultVal", true);
      expr_dset.read_multi(key, expk, values, expr, array_key, arrk, array_data, arrd, dflt);
    }
  }
  renew_array_classes();
}

void ExpSeqDB::renew_array_classes() {
  // The weight schemes keep a reference to the array classes they were built with.
  if (array_classes && (exp_wgt_scheme || prop_wgt_scheme))
    retired_arrays_.emplace_back(array_classes);
  else
    delete array_classes;
  array_classes = new ArrayVarEC(expr_dset);
}

void ExpSeqDB::release_expression() {
  std::cerr << "will release expset" << std::endl;
  expr_dset.reset();
  std::cerr << "done release expset" << std::endl;
}

void ExpSeqDB::read_prop_key(const std::string& file) {
  std::ifstream in;
  if (!open_table_file(in, file)) FATAL("cannot open gekey file " << file);
  read_prop_key(in, file);
}

void ExpSeqDB::read_prop_key(std::istream& in, const std::string& source) {
  TableReader table(in, source);
  bool any = false;
  while (table.next()) {
    any = true;
    // A line that is not a record (a "# note", a header) is fatal: the records after it would
    // be lost without a word.
    PropKeyRecord r = parse_prop_key_record(table);
    if (!r.has_params)
      FATAL("no params at property key table line " << r.id << " (" << table.where() << ")");
    if (!is_prop_key_format(r.format))
      table.fail("\"" + r.format + "\" is not a format word (txt, tab or geo)");
    std::cerr << "will read, file is " << r.params["file"] << "\n";
    expr_dset.read_key(r.format, r.params, r.id, table.where());
  }
  // A key table without a record would leave the expression empty.
  if (!any) FATAL(source << ": holds no property key record");
}

void ExpSeqDB::full_init_from_matrix(std::istream& in, bool cond_std, bool gene_std,
                                     bool gene_log, const std::string& source) {
  TableReader table(in, source);
  // Line 1: the gene count and the condition count, nothing else.
  std::vector<std::string> head;
  if (table.next()) head = table.words();
  int genes = 0, conds = 0;
  if (head.size() < 2 || !parse_int(head[0], genes) || !parse_int(head[1], conds)) {
    std::cerr << "TARPEL: Cant parse matrix header line (" << table.where() << ")" << std::endl;
    std::exit(1);
  }
  if (head.size() > 2)
    table.fail("the matrix header holds more than the gene and condition counts");
  table.to_int(head[0], "a gene count", 0, kMaxMatrixGenes);
  table.to_int(head[1], "a condition count", 0, kMaxMatrixConds);
  univ.init_idspace(genes);
  expr_dset.read_mat(table, conds);
  if (gene_std) expr_dset.gene_standartize(gene_log, 0);
  if (cond_std) expr_dset.cond_standartize(false, 0);
  renew_array_classes();
  if (opts.get_int("ProbValSpace", "UseAutomaticDiscretization", true) != 0)
    expr_val_space.reinit_auto(expr_dset);
}

// ---- location and phenotype

void ExpSeqDB::read_dataset(StateDataSetReal& data, const char* values_key, const char* key_key,
                            const char* default_scope, const char* default_key) {
  const std::string values_file = opts.get_str("Tables", values_key, true);
  std::ifstream values;
  if (!open_table_file(values, values_file)) FATAL("cannot open expd table " << values_file);
  const std::string key_file = opts.get_str("Tables", key_key, true);
  std::ifstream key;
  if (!open_table_file(key, key_file)) FATAL("cannot open expk_tab table " << key_file);
  const float dflt = opts.get_float(default_scope, default_key, true);
  data.read(key, key_file, values, values_file, dflt);
}

void ExpSeqDB::init_location() {
  read_dataset(loca_dset, "locar", "locak", "LocaProbValSpace", "LocaDefaultVal");
}

void ExpSeqDB::init_phenotype() {
  read_dataset(pheno_dset, "phenor", "phenok", "PhenoProbValSpace", "PhenoDefaultVal");
}

// ---- graph views

void ExpSeqDB::init_graph() {
  // Released values leave the array classes but no matrix to build from.
  if (!array_classes || expr_dset.m_vals.rows != univ.num_vars())
    FATAL("Cannot call init_Graph before init_expression");
  if (exp_wgt_scheme) FATAL("Cannot call init_graph twice: the condition-gene graph is built");
  const std::string graph_scope = opts.get_str(scope, "GraphScope", true);
  const int cond_orient = opts.get_int(graph_scope, "AllowConditionOrientation", true);
  const int var_orient = opts.get_int(graph_scope, "AllowVarOrientation", true);
  exp_graph.init(opts, graph_scope, cond_orient != 0, var_orient != 0);
  std::cerr << "DB max exp node of graph is " << exp_graph.max_exp_node << std::endl;
  const float model_p = opts.get_float(scope, "PU", true);
  const std::string wgt_scope = opts.get_str(scope, "WgtCalcScope", true);
  exp_wgt_scheme =
      new WgtSchemeGroupIndeg(exp_graph, *array_classes, opts, wgt_scope, model_p, true);
}

void ExpSeqDB::init_lgraph(int randomize) {
  if (!array_classes) FATAL("Cannot call init_lgraph before init_expression");
  if (prop_wgt_scheme) FATAL("Cannot call init_lgraph twice: the property graph is built");

  auto place = [this](int slot, PropVarLayerBase* layer) {
    if (static_cast<int>(prop_graph.layers.size()) <= slot) prop_graph.layers.resize(slot + 1);
    prop_graph.layers[slot] = layer;
  };
  // A data-set slot needs a value matrix over the universe (an unread or released set has none).
  auto loaded = [this](const StateDataSetReal& d) { return d.m_vals.rows == univ.num_vars(); };

  if (opts.get_int(scope, "UseExprLayer", true) == 1) {
    const std::string s = opts.get_str(scope, "GraphScope", true);
    if (!loaded(expr_dset))
      FATAL("Cannot call init_lgraph with UseExprLayer before init_expression");
    aco_layers_[0] = std::make_unique<PropVarLayerACO>(expr_dset, opts, s);
    place(0, aco_layers_[0].get());
  }
  if (opts.get_int(scope, "UsePssmLayer", true) == 1) {
    const std::string s = opts.get_str(scope, "PSSMLayerScope", true);
    if (!pssms) FATAL("Cannot call init_lgraph with UsePssmLayer before init_pssms");
    if (promoters.id_space_size() == 0)
      FATAL("Cannot call init_lgraph with UsePssmLayer before init_sequence");
    pssm_layer_ = std::make_unique<PropVarLayerPSSM>(*pssms, promoters, opts, s);
    place(1, pssm_layer_.get());
  }
  if (opts.get_int(scope, "UseAnnotLayer", true) == 1) {
    const std::string s = opts.get_str(scope, "AnnotsLayerScope", true);
    if (!gene_classes) FATAL("Cannot call init_lgraph with UseAnnotLayer before init_gene_classes");
    annot_layer_ = std::make_unique<PropVarLayerAnnot>(*gene_classes, opts, s);
    place(2, annot_layer_.get());
  }
  if (opts.get_int(scope, "UseLocaLayer", true) == 1) {
    const std::string s = opts.get_str(scope, "LocaGraphScope", true);
    if (!loaded(loca_dset)) FATAL("Cannot call init_lgraph with UseLocaLayer before init_location");
    aco_layers_[1] = std::make_unique<PropVarLayerACO>(loca_dset, opts, s);
    place(3, aco_layers_[1].get());
  }
  if (opts.get_int(scope, "UsePhenoLayer", true) == 1) {
    const std::string s = opts.get_str(scope, "PhenoGraphScope", true);
    if (!loaded(pheno_dset))
      FATAL("Cannot call init_lgraph with UsePhenoLayer before init_phenotype");
    aco_layers_[2] = std::make_unique<PropVarLayerACO>(pheno_dset, opts, s);
    place(4, aco_layers_[2].get());
  }

  prop_graph.build_layers();
  if (randomize != 0) {
    const std::vector<float> ranges = *opts.get_floats("RandomGraph", "ProbRanges", true);
    const int factor = opts.get_int("RandomGraph", "RandFactor", true);
    prop_graph.randomize(factor, ranges);
  }
  const std::string wgt_scope = opts.get_str(scope, "WgtCalcScope", true);
  prop_wgt_scheme = new PropWgtSchemeGroupIndeg(prop_graph, *array_classes, opts, wgt_scope, true);
}

void ExpSeqDB::init_br_graph(int randomize) {
  if (univ.num_vars() == 0) FATAL("Cannot call init_br_graph before the gene universe is loaded");
  // The weights refer to the graph: both go together.
  delete br_wgt_scheme;
  br_wgt_scheme = nullptr;
  delete br_graph;
  br_graph = new BinRelGraphLayers();
  const std::string key_file = opts.get_str("Tables", "layer_key", true);
  std::ifstream key;
  if (!open_table_file(key, key_file))
    FATAL("cannot open bin relation layer key table " << key_file);
  const std::string rel_file = opts.get_str("Tables", "br_rels", true);
  std::ifstream rels;
  if (!open_table_file(rels, rel_file)) FATAL("cannot open bin relation table " << rel_file);
  br_graph->read_tables(key, rels, univ.num_vars(), key_file, rel_file);
  if (randomize != 0) br_graph->randomize(opts.get_int("RandomGraph", "BRRandFactor", true));
  const std::string wgt_scope = opts.get_str(scope, "BinRelWgtCalcScope", true);
  br_wgt_scheme = new BinRelWgtSchemeDegree(*br_graph, opts, wgt_scope, true);
}

// ---- bicluster sets

void ExpSeqDB::init_bicset() {
  if (!exp_wgt_scheme) FATAL("Cannot call init_bicset before init_graph");
  delete bic_set;
  bic_set = new BicSet(exp_graph, *exp_wgt_scheme);
  const std::string data_path = needed_table(opts, "bicd", "bicluster data table");
  const std::string key_path = needed_table(opts, "bick", "bicluster key table");
  bic_set->read(key_path, data_path);
  // The motif table is optional: a study without motifs has none. A motif table that cannot be
  // opened is reported ("Cannot open bicm file " and the path) and the set keeps no pattern:
  // every bicluster reads as pattern "none" with ranges -1.
  bic_set->read_bicm(opts.get_str("Tables", "bicm", true));
}

void ExpSeqDB::init_pbicset() {
  if (!prop_wgt_scheme) FATAL("Cannot call init_pbicset before init_lgraph");
  delete pbic_set;
  pbic_set = new PBicSet(prop_graph, *prop_wgt_scheme);
  const std::string data_path = needed_table(opts, "bicd", "bicluster data table");
  const std::string key_path = needed_table(opts, "bick", "bicluster key table");
  pbic_set->read(key_path, data_path);
}

// ---- promoters, PSSMs and gene classes

void ExpSeqDB::init_sequence(bool dense) {
  const std::string file = needed_table(opts, "Promoters", "promoter file");
  std::cerr << "will read " << file << std::endl;
  const int len = opts.get_int("Tables", "PromoterLength", true);
  std::ifstream in(file);
  if (in) skip_byte_order_mark(in);
  const int use_orf2 = opts.get_int("Tables", "UseOrf2ForFasta", true);
  promoters.read_fasta(len, univ, in, use_orf2 != 0, false);
  std::cerr << "done read dense genome" << std::endl;
  if (dense) {
    in.close();
    std::ifstream again(file);
    if (again) skip_byte_order_mark(again);
    dense_promoters.read_fasta(len, univ, again, false, false);
  }
}

void ExpSeqDB::init_pssms() {
  // The PSSM layer keeps a reference to the set it was built on.
  if (pssms && pssm_layer_)
    retired_pssms_.emplace_back(pssms);
  else
    delete pssms;
  pssms = new PssmSet();
  const int offset = opts.get_int("Tables", "pssm_max_range", true);
  const std::string data_file = opts.get_str("Tables", "pssm_data", true);
  const std::string key_file = opts.get_str("Tables", "pssm_key", true);
  pssms->read(key_file, data_file, offset, 0, 0.025f, false);
}

void ExpSeqDB::init_gene_classes() {
  // The annotation layer keeps a reference to the table it was built on.
  if (gene_classes && annot_layer_)
    retired_classes_.emplace_back(gene_classes);
  else
    delete gene_classes;
  gene_classes = new VarClasses();
  const std::string key = needed_table(opts, "goclskey", "class key table");
  const std::string assoc = needed_table(opts, "clsassoc", "class membership table");
  gene_classes->read(key, assoc, univ.num_vars(), nullptr);
}
