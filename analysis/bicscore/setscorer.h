// The part that both incremental expression gene-set scorers (kelpcalc.h, assocpatscore.h) share:
// the scored set in a working bicluster, its genes' nodes, and the per-row score statistics
// (statstab.h) that every condition value is measured against, read from a table or taken from an
// assessment.
#pragma once

#include <iosfwd>
#include <string>

#include "analysis/bicscore/statstab.h"
#include "analysis/expbic/biclust.h"
#include "stdalg/ds/bitvec.h"

class ExpVarGraphBase;
class WgtSchemeBase;
class options;

class ExpSetScorer : public ScoreStatRows {
 public:
  // An empty set over the graph's genes; no statistics until read_set_options.
  ExpSetScorer(const ExpVarGraphBase& graph, WgtSchemeBase& scheme);

  // The per-row statistics from stat (source: its file name, for messages); glob_stat is not read.
  void read_score_stat(std::istream& stat, std::istream& glob_stat, const std::string& source);
  // Takes the three tables of an assessment.
  void init_from_assess(const ScoreStatRows& assess);
  void del_gene(int gene);

  const ExpVarGraphBase& m_graph;
  WgtSchemeBase& m_wgt_scheme;
  DynBiclust m_bic;
  ds_bitvec m_genes;
  int m_var_group = 0;
  int m_var_count = 0;
  bool m_logit = false;

 protected:
  // Reads VarGroup (a gene group of the graph) and AssessMaxVars (at least 1) from scope and makes
  // the tables, one row per condition.
  void read_set_options(options& opts, const std::string& scope);
  // The gene's node in group; a gene or group outside the graph, or a gene without that node, is
  // fatal.
  int gene_node(int gene, int group) const;
  // Empties the bicluster and the set.
  void clear_set();
  // Adds the VarGroup node of every gene of genes to the bicluster; with mark, to the set too.
  void add_set_nodes(const ds_bitvec& genes, bool mark);
  // The statistics column of the current set and the factor that scales its values to it: the set
  // size with factor 1, or for a set of m_max_vars genes or more the last column with factor
  // (m_max_vars - 1) / size. A column beyond the tables is fatal.
  int column(float& f) const;
};
