// Test helpers of the bicluster scoring library: temporary file names, the exact statistics of
// small gene sets enumerated subset by subset, promoters and PSSMs from text, random score
// statistics, and the study database with its bicluster set that the reductions work on.
// Header-only; tests only.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/bicscore/kelpcalc.h"
#include "analysis/expbic/expbic_testing.h"
#include "analysis/seqdb/expseqdb.h"
#include "analysis/seqdb/seqdb_testing.h"
#include "base/scratch_testing.h"
#include "nucbox/promoters.h"
#include "nucbox/pssm.h"

namespace bicscore_test {

inline std::string temp_path(const std::string& name) {
  return kit_testing::scratch_path("bicscore", name);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Calls f(subset) for every k-subset of 0 .. n - 1, as a vector of indices.
template <class F>
void for_subsets(int n, int k, F&& f) {
  std::vector<int> idx(k);
  for (int i = 0; i < k; ++i) idx[i] = i;
  while (true) {
    f(idx);
    int i = k - 1;
    while (i >= 0 && idx[i] == n - k + i) --i;
    if (i < 0) return;
    ++idx[i];
    for (int j = i + 1; j < k; ++j) idx[j] = idx[j - 1] + 1;
  }
}

inline ds_bitvec all_of(int n) {
  ds_bitvec v(n);
  v.set(true);
  return v;
}

// Promoters holding the given sequences, gene by gene.
inline DnaSeqGenomePromoters<DnaSequence> promoters_of(const std::vector<std::string>& seqs) {
  DnaSeqGenomePromoters<DnaSequence> p;
  p.m_promoters.resize(seqs.size());
  for (std::size_t g = 0; g < seqs.size(); ++g) p.m_promoters[g].m_seq = DnaSequence(seqs[g]);
  return p;
}

// A PSSM of the given columns (A, C, G, T), each normalised.
inline DnaPSSM pssm_of(const std::vector<std::vector<float>>& cols) {
  DnaPSSM p;
  p.resize(static_cast<int>(cols.size()));
  for (std::size_t i = 0; i < cols.size(); ++i) {
    for (int b = 0; b < 4; ++b) p.m_cols[i].m_prob[b] = cols[i][b];
    p.m_cols[i].normalize();
  }
  return p;
}

// Rows "r k 0 0 0" for every row id below rows and set size 1 .. sizes - 1: the cells a test's own
// statistics leave at zero, put before its rows (a later row overwrites an earlier one), since a
// table must hold every cell.
inline std::string zero_stats(int rows, int sizes) {
  std::string t;
  for (int r = 0; r < rows; ++r)
    for (int k = 1; k < sizes; ++k) t += std::to_string(r) + " " + std::to_string(k) + " 0 0 0\n";
  return t;
}

// Random score statistics for E conditions and set sizes 1-5, from the seed; no global rows.
inline void load_stats(KELPCalc& calc, int E, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::ostringstream t;
  for (int e = 0; e < E; ++e)
    for (int k = 1; k < 6; ++k) {
      const float mean = 0.2f * k * u(rng);
      t << e << ' ' << k << ' ' << mean << ' ' << mean + 0.4f + std::fabs(u(rng)) << ' '
        << mean + 0.1f * u(rng) << '\n';
    }
  std::istringstream in(t.str()), glob("");
  calc.read_score_stat(in, glob, "x.stat");
}

// The score table of a study as given, and a global table that does not open.
inline void put_score_tables(seqdb_test::Study& s, const std::string& rows) {
  s.table("score_tab", "score.tab", rows);
  s.opt("[Tables]\nglob_score_tab = " + s.dir + "/none.glob\n");
}

// The database of a study with its expression, graph and bicluster set loaded.
inline std::unique_ptr<ExpSeqDB> bicset_db(options& o) {
  std::unique_ptr<ExpSeqDB> db;
  seqdb_test::stderr_of([&] {
    db = std::make_unique<ExpSeqDB>(o, "DB", false);
    db->init_expression();
    db->init_graph();
    db->init_bicset();
  });
  return db;
}

}  // namespace bicscore_test
