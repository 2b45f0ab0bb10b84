// In-memory genomes for the tests of the k-mer indexes, matchers and association-pattern search:
// a generated gene universe with one promoter per gene, in letter and in packed form, and the
// patterns those tests search for.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "model/varuniverse.h"
#include "nucbox/dnaseq.h"
#include "nucbox/promoters.h"
#include "stdalg/ds/bitvec.h"

// The packed form of letters: A C G T as their bases, every other letter the filler, as the packed
// FASTA reader stores them.
inline DnaDenseSequence dense_of(const std::string& s) {
  std::vector<unsigned char> codes;
  for (char c : s) {
    switch (c) {
      case 'A': codes.push_back(1); break;
      case 'G': codes.push_back(2); break;
      case 'C': codes.push_back(4); break;
      case 'T': codes.push_back(8); break;
      default: codes.push_back(DnaDenseSequence::filler); break;
    }
  }
  DnaDenseSequence d;
  d.pack(codes);
  return d;
}

struct TestGenome {
  explicit TestGenome(const std::vector<std::string>& seqs) : univ(nullptr) {
    const int n = static_cast<int>(seqs.size());
    univ.init_idspace(n);
    letters.m_promoters.resize(seqs.size());
    dense.m_promoters.resize(seqs.size());
    for (int g = 0; g < n; ++g) {
      auto& lp = letters.m_promoters[g];
      lp.m_seq = DnaSequence(seqs[g]);
      lp.m_gene_var_id = g;
      lp.m_empty = false;
      lp.m_eff_len = static_cast<int>(seqs[g].size());
      auto& dp = dense.m_promoters[g];
      dp.m_seq = dense_of(seqs[g]);
      dp.m_gene_var_id = g;
      dp.m_empty = false;
      dp.m_eff_len = lp.m_eff_len;
    }
  }
  int size() const { return letters.id_space_size(); }

  VarUniverse univ;
  DnaSeqGenomePromoters<DnaSequence> letters;
  DnaSeqGenomePromoters<DnaDenseSequence> dense;
};

// The set of all n genes.
inline ds_bitvec all_genes(int n) {
  ds_bitvec v(n);
  v.set(true);
  return v;
}

// A pattern of type P from its text, with its search window [from, to) and mismatch allowance.
template <class P>
P pattern_of(const std::string& text, int from = 0, int to = -1, int mismatch = 0) {
  P p;
  p.init_str(text);
  p.m_from_range = from;
  p.m_to_range = to;
  p.m_mismatch = mismatch;
  return p;
}

// A random promoter over the letters of alphabet (repeat a letter to weight it).
inline std::string random_seq(std::mt19937& rng, int len, const std::string& alphabet) {
  std::string s;
  for (int i = 0; i < len; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
  return s;
}
