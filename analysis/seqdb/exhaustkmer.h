// The exhaustive k-mer scorer: walks every k-mer and gapped k-mer that the promoters of a gene set
// hold, window by window along the promoter texts, with the genes that hold each.
//
// For the window [range_from, range_from + range_interval) it indexes the set's promoters
// (KMerAggragator over the database's promoter table) at the start positions that leave room for
// the widest pattern inside the window, and presents the index's entries in byte order; then the
// next window, Step further on, while its start is at most MaxPromoter - RangeInterval (the first
// window always). The caller reads cur_pat (pattern text and gene set) and range_from, scores the
// candidate, and advances with ++; cur_pat == pat_end means finished. Only the current window's
// index exists; what cur_pat shows is valid until the next window is built.
#pragma once

#include <string>

#include "nucbox/kmerindex.h"
#include "stdalg/ds/bitvec.h"

class ExpSeqDB;
class options;

class ExhaustScoreKMer {
 public:
  // Reads K, Step, RangeInterval, MaxPromoter, MinPromoter, MinGapSize and MaxGapSize (Step below
  // 1 and MinGapSize below 0 are fatal), then restarts on genes, which spans the universe and
  // must outlive the scorer like db.
  ExhaustScoreKMer(ExpSeqDB& db, const ds_bitvec& genes, options& opts, const std::string& scope);

  // The first window again, for genes.
  void restart(const ds_bitvec& genes);
  // The next candidate, in this window or a later one; fatal when finished.
  void operator++();

  const ds_bitvec* gene_set;
  int kmer_len;
  KMerAggragator<DnaSequence> kmer_index;
  KMerAggragator<DnaSequence>::const_iterator cur_pat;
  KMerAggragator<DnaSequence>::const_iterator pat_end;
  int range_from = 0;
  int range_step;
  int range_interval;
  int max_promoter;
  int min_promoter;
  int min_gap;
  int max_gap;

 private:
  void build_window();
};
