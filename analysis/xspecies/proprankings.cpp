// Property rankings: the rank tables and the three data-set transforms.
#include "analysis/xspecies/proprankings.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <list>

#include "analysis/seqdb/expseqdb.h"
#include "analysis/xspecies/phyloinfo.h"
#include "analysis/xspecies/speciesfuncdb.h"
#include "base/error.h"
#include "model/arraysets.h"
#include "model/dataset.h"
#include "model/phylogeny.h"
#include "model/varuniverse.h"
#include "stdalg/alg/stats.h"
#include "stdalg/ds/bitvec.h"

// Ranks every property of every species; the gene count comes from each species' universe.
PropRankings::PropRankings(const SpeciesFuncDB& db) {
  const int S = phylo_species_count(db.phylo_);
  gene_ranks_.resize(S);
  rank_counts_.resize(S);
  for (int i = 0; i < S; ++i) {
    std::cerr << "sorting for specie " << i << std::endl;
    const StateDataSetReal& ds = *db.dsets_[i];
    ds_bitvec props(ds.m_E);
    // Every property of the species is selected.
    props.set(true);
    const int n = traced_univ(db.phylo_, i)->num_vars();
    init_one_sp(ds, props, i, n);
  }
}

PropRankings::PropRankings(const ExpSeqDB& db, const ds_bitvec& props) {
  // Ranks the chosen properties of the expression data as species 0.
  init_one_sp(db.expr_dset, props, 0, db.univ.num_vars());
}

PropRankings::PropRankings(const StateDataSetReal& ds, const ds_bitvec& props, int sp) {
  init_one_sp(ds, props, sp, ds.num_vars());
}

void PropRankings::init_one_sp(const StateDataSetReal& ds, const ds_bitvec& props, int sp, int n) {
  // Grows the tables to sp + 1 entries, leaving lower species empty; a later call with a lower sp
  // would cut the higher species off.
  gene_ranks_.resize(sp + 1);
  rank_counts_.resize(sp + 1);
  // With at most 65534 genes, ranks run up to 65533 and never reach kNoRank.
  if (n > 65534)
    FATAL_AT("PropRankings", 43,
             "Compat data representation requires max gene id < 2^16, max_gid is " << n);
  // Every property gets a full row of kNoRank and a count of 0, so unselected properties read as
  // unranked.
  gene_ranks_[sp].assign(props.size, std::vector<unsigned short>(n, kNoRank));
  rank_counts_[sp].assign(props.size, 0);

  for (ds_bitvec_iter it(props); (int)it != -1; ++it) {
    const int p = it;
    // The array that measured p, when the data set has array gene sets.
    const std::vector<bool>* measured = nullptr;
    // An experiment with no array entry, or a negative one, is ranked over all genes.
    if (ds.m_arrays && p < (int)ds.m_exp_array.size() && ds.m_exp_array[p] >= 0) {
      const int a = ds.m_exp_array[p];
      if (a >= ds.m_arrays->num_arrays())
        FATAL("Experiment " << p << " names array " << a << ", one of "
                            << ds.m_arrays->num_arrays() << " arrays");
      measured = &ds.m_arrays->array_genes[a];
    }
    // Unranked genes (missing, not a number, unmeasured) change no running quantity, so they are
    // left out before the sort; NaN would break the ordering the sort needs.
    std::vector<int> order;
    for (int g = 0; g < n; ++g) {
      const float v = ds.m_vals[g][p];
      if (v == kMissingVal || std::isnan(v)) continue;
      if (measured && !(*measured)[g]) continue;
      order.push_back(g);
    }
    // The stable sort puts values in ascending order; ties keep gene order, but they share one
    // rank anyway.
    std::stable_sort(order.begin(), order.end(), IndirectMatSort<float>(ds.m_vals, p));

    std::vector<unsigned short>& rank = gene_ranks_[sp][p];
    // position is the rank at which the current run starts; run_len and run hold the run of equal
    // values.
    unsigned short position = 0, run_len = 0;
    float run_value = 0;
    std::vector<int> run;
    int count = 0;
    // A run of two or more gets its start plus half its length, rounded down. For example, three
    // 2s after one smaller value get 1 + 1 = 2. A single value keeps the rank it was given in the
    // loop.
    auto close_run = [&] {
      if (run_len >= 2)
        for (int m : run) rank[m] = (unsigned short)(position + run_len / 2);
      position = (unsigned short)(position + run_len);
    };
    for (int g : order) {
      const float v = ds.m_vals[g][p];
      ++count;
      // The run_len check makes the first value start a run rather than compare against the
      // initial run_value.
      if (run_len > 0 && v == run_value) {
        ++run_len;
        run.push_back(g);
      } else {
        close_run();
        run_len = 1;
        run_value = v;
        run.assign(1, g);
      }
      // Sets a provisional rank equal to the run's start; close_run overwrites it when the run has
      // two or more genes.
      rank[g] = position;
    }
    close_run();
    // The count of ranked genes is the denominator that the transforms use.
    rank_counts_[sp][p] = count;
    std::cerr << "final pn " << count << std::endl;
  }
}

// The relative rank of gene g under property p is r / count. A property with count 0 has only
// kNoRank entries, so it never divides by 0.
void PropRankings::init_dataset_props_rank(StateDataSetReal& ds, int sp, int) const {
  const auto& ranks = gene_ranks_[sp];
  const int P = (int)ranks.size();
  // ds is assumed to have no more genes than each rank row holds.
  const int G = ds.num_vars();
  for (int g = 0; g < G; ++g)
    for (int p = 0; p < P; ++p) {
      const unsigned short r = ranks[p][g];
      ds.set_var_s_state(p, g, r == kNoRank ? kMissingVal : (float)r / (float)rank_counts_[sp][p]);
    }
}

void PropRankings::init_dataset_genes_ranks(StateDataSetReal& ds, int sp, int) const {
  const auto& ranks = gene_ranks_[sp];
  const int P = (int)ranks.size();
  const int G = ds.num_vars();
  for (int g = 0; g < G; ++g) {
    float sum = 0, sum_sq = 0;
    int m = 0;
    for (int p = 0; p < P; ++p) {
      if (ranks[p][g] == kNoRank) continue;
      const float x = (float)ranks[p][g] / (float)rank_counts_[sp][p];
      sum += x;
      sum_sq += x * x;
      ++m;
    }
    // A gene that no property ranks gives m = 0, so mean and deviation are 0/0, which is NaN, and
    // the gene is marked unusable below.
    const float mean = sum / (float)m;
    // The population variance is computed as E[x²] minus mean²; float rounding can push it
    // slightly below 0, and then the square root is NaN.
    const float var = sum_sq / (float)m - mean * mean;
    const float dev = std::sqrt(var);
    std::cerr << "gid " << g << " ap e " << mean << " std " << dev << std::endl;
    // A deviation of 0 (one property, or equal relative ranks) or NaN standardises nothing.
    const bool usable = dev > 0;
    for (int p = 0; p < P; ++p) {
      const unsigned short r = ranks[p][g];
      float value = kMissingVal;
      if (r != kNoRank && usable) value = ((float)r / (float)rank_counts_[sp][p] - mean) / dev;
      ds.set_var_s_state(p, g, value);
    }
  }
}

void PropRankings::init_dataset_genes_rank_rank(StateDataSetReal& ds, int sp, int) const {
  const auto& ranks = gene_ranks_[sp];
  const int P = (int)ranks.size();
  const int G = ds.num_vars();
  // Made once: each gene's sort starts from the order the previous gene left.
  std::list<int> props;
  for (int p = 0; p < P; ++p) props.push_back(p);
  for (int g = 0; g < G; ++g) {
    // list::sort is stable, so properties of equal rank keep the order the previous gene left;
    // kNoRank, the largest value, sorts last.
    props.sort(IndirectVecVecSort<unsigned short>(ranks, g));
    int m = 0;
    // m, the number of properties that rank gene g, is the denominator.
    for (int p = 0; p < P; ++p)
      if (ranks[p][g] != kNoRank) ++m;
    int k = 0;
    for (int q : props) {
      // A property that ranks no gene is skipped, so its values in ds stay as they were.
      if (rank_counts_[sp][q] == 0) continue;
      if (ranks[q][g] == kNoRank) {
        ds.set_var_s_state(q, g, kMissingVal);
      } else {
        // The k-th ranked property in rank order gets k / m; with m = 3 the values are 0, 1/3 and
        // 2/3.
        ds.set_var_s_state(q, g, (float)k / (float)m);
        ++k;
      }
    }
  }
}
