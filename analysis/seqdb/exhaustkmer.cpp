// The exhaustive k-mer scorer: one pattern index per promoter window, rebuilt at each window
// change, and the walk over its entries.
#include "analysis/seqdb/exhaustkmer.h"

#include "analysis/seqdb/expseqdb.h"
#include "base/error.h"
#include "base/options.h"

ExhaustScoreKMer::ExhaustScoreKMer(ExpSeqDB& db, const ds_bitvec& genes, options& opts,
                                   const std::string& scope)
    : gene_set(&genes),
      kmer_len(opts.get_int(scope, "K", true)),
      kmer_index(db.univ, db.promoters) {
  range_step = opts.get_int(scope, "Step", true);
  // A step of 0 would rebuild the first window for ever.
  if (range_step < 1) FATAL("ExhaustScoreKMer " << scope << "::Step is " << range_step
                                                << ", it must be at least 1");
  range_interval = opts.get_int(scope, "RangeInterval", true);
  max_promoter = opts.get_int(scope, "MaxPromoter", true);
  min_promoter = opts.get_int(scope, "MinPromoter", true);
  min_gap = opts.get_int(scope, "MinGapSize", true);
  if (min_gap < 0) FATAL("ExhaustScoreKMer " << scope << "::MinGapSize is " << min_gap
                                             << ", it must not be negative");
  max_gap = opts.get_int(scope, "MaxGapSize", true);
  restart(genes);
}

void ExhaustScoreKMer::build_window() {
  // The index clips the window's start positions to each promoter text.
  kmer_index.init(kmer_len, 0, min_gap, max_gap, *gene_set, range_from,
                  range_from + range_interval);
  cur_pat = kmer_index.get_pat_begin();
  pat_end = kmer_index.get_pat_end();
}

void ExhaustScoreKMer::restart(const ds_bitvec& genes) {
  range_from = min_promoter;
  gene_set = &genes;
  build_window();
}

void ExhaustScoreKMer::operator++() {
  if (cur_pat == pat_end) FATAL("Trying to ++ invalid state");
  ++cur_pat;
  if (cur_pat != pat_end) return;
  range_from += range_step;
  if (range_from <= max_promoter - range_interval) build_window();
}
