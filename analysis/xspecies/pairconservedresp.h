// Conserved responses of two species. Over the domain-ortholog clusters that both species share
// (independent DOCs at their lowest common ancestor with domains in both: the pair DOCs), every
// condition of species 1 is correlated with every condition of species 2 (Spearman over per-DOC
// mean values); significant pairs become candidates, a one-to-one set of them is chosen greedily
// in ascending p-value (the response table), and the gene pairs of every pair DOC, and the genes
// of one species among themselves, are then correlated over the chosen condition pairs.
//
// Road: construct, calc (fill_rvecs, calc_corrs, pairing, calc_doc_corr), then write_table and
// calc_one_sp_best_corr as wanted. The database and the DOC universe must share one phylogeny.
#pragma once

#include <iosfwd>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "analysis/xspecies/conservedresp.h"

class SpeciesPhylogeny;
class DorthoUniverse;
class SpeciesFuncDB;
class options;

class PairConservedResp {
 public:
  // Reads MaxPropVal, MaxCorPV, MinPropCount, FullPairLog, DumpPairs, DocorTabFile and
  // PairTabFile (all required) and writes "PairConserv spids ".
  PairConservedResp(int sp1, int sp2, SpeciesFuncDB& db, DorthoUniverse& du, options& opts,
                    const std::string& scope);

  // fill_rvecs, calc_corrs, pairing, then the DOC correlation table
  // (DocorTabFile.<name1><name2>).
  void calc();
  // Pair DOCs and the per-DOC species-2 means of every condition with their orders.
  void fill_rvecs();
  // Per-DOC species-1 means of condition c1 and their order; count := DOCs with a value.
  void fill_vec1(int c1, int& count);
  // Every condition pair correlated; candidates below MaxCorPV / (E1 E2) kept, and written to the
  // pair table (PairTabFile.<name1><name2>) when DumpPairs is on.
  void calc_corrs();
  // p-value of the rank correlation of the current species-1 condition with species-2 condition
  // c2; corr and n receive the correlation and the DOCs used (corr 0 and p 1 when not computed).
  double calc_pair_corr(int c2, float& corr, int& n);
  // Greedy one-to-one choice of candidates in ascending p-value, appended to best_resps_.
  void pairing();
  // "k<TAB>row" per chosen pair; a failed write is fatal.
  void write_table(std::ostream& out);
  // Rows of this species pair set best_resps_[index]; the list grows to index + 1. Rows may span
  // lines; a bad field or an index beyond the bound is fatal: "<source> line <N>: ...".
  void read_table(std::istream& in, const std::string& source);
  // Rank correlation of gene g1 (species 1) and g2 (species 2) over the chosen pairs; -FLT_MAX
  // when 9 or fewer pairs have both values.
  float calc_gene_pair_corr(int doc, int g1, int g2, double& p, int& count, bool flag);
  // One row per domain pair (species 1 x species 2) of every pair DOC with a correlation.
  void calc_doc_corr(std::ostream& os);
  // For every gene of species s in a pair DOC, its best-correlated gene of s among those sharing no
  // pair DOC with it; with a usable dump stream also the gene value table. A failed write of the
  // best-partner table is fatal.
  void calc_one_sp_best_corr(std::ostream& out, int s, std::ostream& dump);

  int sp1_;
  int sp2_;
  int lca_ = -1;
  SpeciesPhylogeny& phylo_;
  DorthoUniverse& dortho_;
  SpeciesFuncDB& func_db_;
  std::vector<ConservedResp> cand_resps_;
  std::vector<ConservedResp> best_resps_;
  std::list<std::pair<float, int>> cand_order_;
  std::vector<float> vals1_;
  std::vector<std::vector<float>> vals2_;
  std::vector<float> ranks1_;
  std::vector<float> ranks2_;
  std::list<int> order1_;
  std::vector<std::list<int>> order2_;
  std::vector<int> counts2_;
  std::list<int> doc_idx_;
  std::vector<int> pair_docs_;
  std::vector<float> gene_vals1_, gene_vals2_;
  std::vector<float> gene_ranks1_, gene_ranks2_;
  float max_prop_val_;
  float max_cor_pv_;
  int min_prop_count_;
  bool full_pair_log_;
  bool dump_pairs_;
  std::string& docor_tab_file_;
  std::string& pair_tab_file_;

 private:
  // Mean value of the DOC's genes of species s in condition c, or the missing value.
  float doc_mean(int doc, int s, int c, bool mark_cover, std::vector<char>* covered) const;
  // target := pair-DOC indices in ascending order of values, missing ones removed.
  void ascending_order(const std::vector<float>& values, std::list<int>& target);
  std::string out_name(const std::string& stem) const;
};
