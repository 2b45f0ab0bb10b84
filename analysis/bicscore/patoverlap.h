// Pattern-overlap reduction of the bicluster set an expression-sequence database has loaded.
//
// reduce_bic_set() runs three stages on the database's BicSet: unify_on_range() merges biclusters
// of one motif pattern whose ranges overlap when their gene union scores at least both stored
// scores; find_hot_genes() finds, per active bicluster, the genes without which its gene set
// scores strictly lower under the pattern-association score (scope "PatScore"); the reduction
// pass then drops, from every pair whose blocks of hot genes by condition nodes overlap by more
// than max_overlap, the member with the lower stored score. The survivors are written, renumbered
// from 0, as bicluster key and data tables and a five-column motif table (id, pattern, range
// start, range end, hot fraction) that the motif reader does not take back. The merges change the
// database's set in place; a second run works on the set as the first left it, so one object
// serves one run. Progress lines go to standard error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "analysis/bicscore/assocpatscore.h"
#include "stdalg/ds/bitvec.h"

class ExpSeqDB;
class options;

class BicSetPatOverlapReduce {
 public:
  // Needs the database's expression graph and weight scheme. Reads the PatScore keys (VarGroup
  // both as a plain int and as an int array naming a gene group of the graph), and the statistics
  // tables Tables::score_tab (fatal when it cannot be opened) and Tables::glob_score_tab.
  BicSetPatOverlapReduce(ExpSeqDB& db, options& opts, const std::string& scope);
  BicSetPatOverlapReduce(const BicSetPatOverlapReduce&) = delete;
  BicSetPatOverlapReduce& operator=(const BicSetPatOverlapReduce&) = delete;

  void find_hot_genes();
  void unify_on_range();
  void reduce_bic_set(float max_overlap, std::ostream& key_out, std::ostream& data_out,
                      std::ostream& motif_out);
  // The pairwise pass and the tables, on the hot genes as they stand.
  void reduce_pass(float max_overlap, std::ostream& key_out, std::ostream& data_out,
                   std::ostream& motif_out);

  ExpSeqDB& db;
  std::vector<ds_bitvec> hot_genes;
  BicAssocPatScore pat_score;
  int var_group = 0;

 private:
  // Pattern and range of bicluster b, or "none", -1, -1 past the motif entries.
  std::string pattern_of(int b) const;
  int range_start_of(int b) const;
  int range_end_of(int b) const;
};
