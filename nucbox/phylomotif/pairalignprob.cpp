// Pairwise promoter alignment probabilities: forward-backward, row pruning and the pair cache.
#include "nucbox/phylomotif/pairalignprob.h"

#include <cfloat>
#include <cmath>
#include <iostream>

#include "base/error.h"
#include "nucbox/phylomotif/bincache.h"

// offset1 reads seq1.size(), so seq1 must stay declared before offset1; the coded sequence leaves
// out the leading slack, so two NULs in front give offset1 = 2.
SeqPairAlignProb::SeqPairAlignProb(const DnaSequence& promoter1, PairAlignParams& p,
                                   PairAlignParams& c)
    : seq1(promoter1), params(p), counts(c),
      offset1(static_cast<int>(promoter1.size() - seq1.size())) {}

float SeqPairAlignProb::compute(const DnaSequence& promoter2, bool accumulate) {
  seq2 = DnaCodeSequence(promoter2);
  offset2 = static_cast<int>(promoter2.size() - seq2.size());
  const float total = aligner.direct_prof_align(seq1, seq2, params, counts, accumulate);
  // The posteriors need only the match state; the four gap matrices would double the memory of
  // every aligner a gene keeps alive.
  std::vector<std::vector<float>>().swap(aligner.m_fwd_x);
  std::vector<std::vector<float>>().swap(aligner.m_fwd_y);
  std::vector<std::vector<float>>().swap(aligner.m_back_x);
  std::vector<std::vector<float>>().swap(aligner.m_back_y);
  return total;
}

void SeqPairAlignProb::compute_best(float subopti) {
  const int len1 = static_cast<int>(seq1.size());
  const int len2 = static_cast<int>(seq2.size());
  // Rows are full positions of the first promoter; slack rows keep -1, which write() treats as a
  // row without pairs.
  row_first.resize(offset1 + len1, -1);
  row_end.resize(offset1 + len1, -1);
  std::cerr << "offs " << offset1 << " max pos " << len1 << std::endl;
  for (int a = 0; a < len1; ++a) {
    // The match matrices carry two border rows and columns, hence the + 2 on both indexes.
    const std::vector<float>& f = aligner.m_fwd_m[a + 2];
    const std::vector<float>& b = aligner.m_back_m[a + 2];
    float best = -FLT_MAX;
    for (int j = 0; j < len2; ++j) {
      const float v = f[j + 2] + b[j + 2];
      if (v > best) best = v;
    }
    row_first[a + offset1] = static_cast<int>(best_pairs.size());
    // Two passes, since the cut depends on the row's maximum: with best -5.0 and subopti -2.3 the
    // cut is -7.3, so -7.0 is kept and -7.3 is not; at subopti 0 or above no column passes, not
    // even the best.
    const float cut = best + subopti;
    for (int j = 0; j < len2; ++j) {
      const float v = f[j + 2] + b[j + 2];
      // Stored scores are F + B without the total subtracted; columns are full positions of the
      // second promoter.
      if (v > cut) best_pairs.emplace_back(j + offset2, v);
    }
    row_end[a + offset1] = static_cast<int>(best_pairs.size());
  }
  std::cerr << "done, init " << best_pairs.size() << " pairs " << std::endl;
}

float SeqPairAlignProb::kmer_align_prob(int i, int j, int k) const {
  const int a = i - offset1;
  // Only the slack side is tested; a + k and b + k must stay inside the coded promoters.
  if (a < 0) return -FLT_MAX;
  const int b = j - offset2;
  if (b < 0) return -FLT_MAX;
  return aligner.m_fwd_m[a + 2][b + 2] + aligner.m_back_m[a + k + 2][b + k + 2] - aligner.m_tot_lp;
}

void SeqPairAlignProb::write(std::ostream& out) const {
  for (std::size_t i = 0; i < row_first.size(); ++i) {
    bin_put_int(out, static_cast<int32_t>(i));
    if (row_first[i] >= 0)
      for (int e = row_first[i]; e < row_end[i]; ++e) {
        bin_put_int(out, best_pairs[e].first);
        bin_put_float(out, best_pairs[e].second);
      }
    // Every row, slack rows included, gets its index and the terminator, so the indexes run 0, 1,
    // 2, ... as read() demands.
    bin_put_int(out, -1);
    bin_put_float(out, -1.0f);
  }
}

void SeqPairAlignProb::read(std::istream& in, const std::string& source) {
  BinCacheIn bin(in, source);
  loaded = true;
  int32_t row;
  int32_t last = -1;
  while (bin.try_int(row)) {
    if (row < 0) bin.fail("negative row " + std::to_string(row));
    // write() emits every row from 0 on; a gap or a repeat is not a pair cache, and a forged row
    // index cannot size the tables.
    if (row != last + 1)
      bin.fail("row " + std::to_string(row) + " after row " + std::to_string(last));
    last = row;
    if (row >= (int)row_first.size()) {
      row_first.resize(static_cast<std::size_t>(row) + 1, 0);
      row_end.resize(static_cast<std::size_t>(row) + 1, 0);
    }
    // Rows read back never hold -1: a slack row becomes an empty range, which write() emits with
    // the same bytes.
    row_first[row] = static_cast<int>(best_pairs.size());
    for (;;) {
      const int32_t col = bin.need_int("pair column");
      const float score = bin.need_float("pair score");
      // Only the column marks the terminator; its score is read and not checked.
      if (col == -1) break;
      if (col < 0) bin.fail("negative column " + std::to_string(col));
      if (!std::isfinite(score))
        bin.fail("row " + std::to_string(row) + " column " + std::to_string(col) + ": score " +
                 std::to_string(score) + " is not finite");
      best_pairs.emplace_back(col, score);
    }
    row_end[row] = static_cast<int>(best_pairs.size());
  }
}
