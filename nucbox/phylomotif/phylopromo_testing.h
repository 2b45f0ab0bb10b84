// Test helpers of the phylogenetic motif EM: species trees read from generated species tables
// (species 0 owns a gene universe, the others share it), promoters set in place, a fixed pair-HMM
// parameter set, options from text and scratch directories.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/options.h"
#include "base/scratch_testing.h"
#include "model/varuniverse.h"
#include "nucbox/phylomotif/phylopromo.h"

// A fresh directory under the test temp dir, removed when the test process ends.
inline std::string scratch_dir(const std::string& tag) { return kit_testing::scratch_dir("pm_" + tag); }

inline std::string write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Reads a species table for the tree given by parents (leaves 0 .. S - 1 first), species named
// by names, G genes "g0" .. named alias "a0" ...; records are written in id order, so a node's
// first child is its child of smaller id.
inline void read_tree(SpeciesPhyloPromo& pp, const std::vector<int>& parents, int S,
                      const std::vector<std::string>& names, int G, const std::string& dir) {
  std::string vars;
  for (int g = 0; g < G; ++g)
    vars += std::to_string(g) + " g" + std::to_string(g) + " gene 0 0 a" + std::to_string(g) +
            " s" + std::to_string(g) + " c\n";
  const std::string vpath = write_file(dir + "/vars.txt", vars);
  std::ostringstream tab;
  for (int v = 0; v < (int)parents.size(); ++v) {
    if (v == 0)
      tab << v << " " << names[v] << " 0 " << vpath;
    else if (v < S)
      tab << v << " " << names[v] << " -1 map";
    else
      tab << v << " in" << v << " 1 x";
    tab << " " << parents[v] << " 0 0.1 0.2 w none\n";
  }
  std::istringstream in(tab.str());
  testing::internal::CaptureStderr();
  pp.read_tables(in);
  testing::internal::GetCapturedStderr();
}

// Gives species s the promoters seqs[s][g] (already at their stored length).
inline void set_promoters(SpeciesPhyloPromo& pp, const std::vector<std::vector<std::string>>& seqs) {
  pp.promoters.resize(pp.species_count());
  for (int s = 0; s < (int)seqs.size(); ++s) {
    auto& table = pp.promoters[s].m_promoters;
    table.resize(seqs[s].size());
    for (int g = 0; g < (int)seqs[s].size(); ++g) {
      table[g].m_seq = DnaSequence(seqs[s][g]);
      table[g].m_gene_var_id = g;
      table[g].m_empty = seqs[s][g].empty();
    }
  }
}

// Match-heavy pair HMM over T C G A: long matches, rare gaps, 80% identical pairs.
inline PairAlignParams test_pair_params() {
  PairAlignParams p;
  p.m_mm_lp = logf(0.9f);
  p.m_mg_lp = logf(0.04f);
  p.m_gg_lp = logf(0.5f);
  p.m_gm_lp = logf(0.45f);
  p.m_mf_lp = logf(0.02f);
  p.m_gf_lp = logf(0.05f);
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) p.m_subs_lp[a * 4 + b] = logf(a == b ? 0.2f : 0.2f / 12);
  return p;
}

inline void set_all_pair_params(SpeciesPhyloPromo& pp) {
  const int n = pp.species_count();
  pp.pair_params.assign(static_cast<std::size_t>(n) * n, test_pair_params());
}

inline void read_options(options& o, const std::string& text) {
  std::istringstream in(text);
  o.read(in, false);
}
