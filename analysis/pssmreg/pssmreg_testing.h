// Test helpers of the motif regressions: promoter tables from strings, planted-motif data, the
// brute-force window score, a quiet runner and a scratch working directory. Used by the unit
// tests only.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/scratch_testing.h"
#include "nucbox/dnaseq.h"
#include "nucbox/kmercode.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

namespace pssmreg_test {

template <class F>
std::string quietly(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// A promoter table from texts; a text with leading NULs has them as front padding (the effective
// length counts the rest).
inline DnaSeqGenomePromoters<DnaSequence> promoters_of(const std::vector<std::string>& seqs) {
  DnaSeqGenomePromoters<DnaSequence> p;
  p.m_promoters.resize(seqs.size());
  for (std::size_t g = 0; g < seqs.size(); ++g) {
    auto& pr = p.m_promoters[g];
    pr.m_seq = DnaSequence(seqs[g]);
    pr.m_gene_var_id = static_cast<int>(g);
    pr.m_empty = false;
    std::size_t pad = 0;
    while (pad < seqs[g].size() && seqs[g][pad] == '\0') ++pad;
    pr.m_eff_len = static_cast<int>(seqs[g].size() - pad);
  }
  return p;
}

inline ds_bitvec set_of(int n, const std::vector<int>& ids) {
  ds_bitvec v(n);
  for (int i : ids) v.set_ind(i);
  return v;
}

inline ds_bitvec all_of(int n) {
  ds_bitvec v(n);
  v.set(true);
  return v;
}

inline std::string random_text(std::mt19937& rng, int len, const std::string& alphabet = "ACGT") {
  std::string s;
  for (int i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
  return s;
}

// Columns of base weights (A, C, G, T), one per position.
using Columns = std::vector<std::array<double, 4>>;

// Brute-force score over every window that fits: sum of the products of the column weights, on
// the forward strand and, with bidir, on the reverse complement. Four-letter texts only.
inline double brute_score(const std::string& s, const Columns& cols, bool bidir) {
  const int K = static_cast<int>(cols.size()), L = static_cast<int>(s.size());
  double total = 0;
  for (int i = 0; i + K <= L; ++i) {
    double f = 1, r = 1;
    for (int j = 0; j < K; ++j) {
      f *= cols[j][kmer_base_code(s[i + j])];
      r *= cols[j][3 - kmer_base_code(s[i + K - 1 - j])];
    }
    total += f + (bidir ? r : 0.0);
  }
  return total;
}

// Random promoters, some holding planted sites of the consensus of cols.
struct PlantedData {
  PlantedData(int genes, int len, const Columns& cols, const std::string& consensus, double a,
              double b, bool bidir, unsigned seed) {
    std::mt19937 rng(seed);
    for (int g = 0; g < genes; ++g) {
      std::string s = random_text(rng, len);
      const int sites = g % 3;
      for (int k = 0; k < sites; ++k) {
        const int at = rng() % (len - consensus.size());
        s.replace(at, consensus.size(), consensus);
      }
      seqs.push_back(s);
      values.push_back(static_cast<float>(a + b * brute_score(s, cols, bidir)));
    }
    promoters = promoters_of(seqs);
    genes_set = all_of(genes);
  }
  std::vector<std::string> seqs;
  std::vector<float> values;
  DnaSeqGenomePromoters<DnaSequence> promoters;
  ds_bitvec genes_set;
};

// The RMS values of the "pos p RMS x" trace lines, in order.
inline std::vector<double> traced_rms(const std::string& trace) {
  std::vector<double> out;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t r = line.find(" RMS ");
    if (line.rfind("pos ", 0) == 0 && r != std::string::npos)
      out.push_back(std::stod(line.substr(r + 5)));
  }
  return out;
}

// Runs the test body in a fresh scratch directory (the regressions write into the working one).
class ScratchDir {
 public:
  ScratchDir() : old_(std::filesystem::current_path()) {
    dir_ = kit_testing::scratch_path("pssmreg",
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path path() const { return dir_; }

 private:
  std::filesystem::path old_, dir_;
};

}  // namespace pssmreg_test
